#pragma once

#include <QString>
#include <optional>

namespace davlo {

// The one modal chooser through which the user picks a single existing file.
class FileChooser
{
public:
    virtual ~FileChooser() = default;

    // Asks for one file (no folders, any type), starting in startFolder, and waits for the
    // answer; none when the user cancels. Main thread. This base has no window to ask in and
    // always answers none; the application puts its dialog in its place.
    virtual std::optional<QString> chooseFile(const QString& title, const QString& startFolder);
};

} // namespace davlo
