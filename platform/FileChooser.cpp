/*
 * Answers every request with no file, whatever the two arguments.
 */
#include "platform/FileChooser.h"

namespace davlo {

std::optional<QString> FileChooser::chooseFile(const QString&, const QString&)
{
    return std::nullopt;
}

} // namespace davlo
