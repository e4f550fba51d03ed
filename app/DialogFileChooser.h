#pragma once

#include "platform/FileChooser.h"

namespace davlo {

// The file chooser as a modal Qt file dialog.
class DialogFileChooser : public FileChooser
{
public:
    std::optional<QString> chooseFile(const QString& title, const QString& startFolder) override;
};

} // namespace davlo
