#pragma once

#include "bottles/Bottle.h"
#include "bottles/BottleSettings.h"
#include "bottles/WinProgram.h"

#include <QByteArray>
#include <QList>
#include <optional>

namespace davlo {

// The programs of a bottle: its Start Menu shortcuts, then the user's own entries, sorted by
// name. Reads files only; any thread.
QList<WinProgram> scanPrograms(const Bottle& bottle);

// The user's own program list of the bottle as stored; empty on any fault.
QList<WinProgram> loadCustomPrograms(const Bottle& bottle);

// Rewrites the custom list so that paths in a moved folder (the bottle renamed or copied) lie in
// its new place; a missing, unreadable or unchanged list is left as it is. False with the reason
// in *error when the list could not be written. Any thread.
bool moveCustomProgramPaths(const Bottle& bottle, const QList<CustomCommands::PathMove>& moves,
                            QString* error = nullptr);

// The JSON form of the custom list: an array of {"name", "path"} objects.
QByteArray encodeCustomPrograms(const QList<WinProgram>& programs);
// None when the bytes are not such an array.
std::optional<QList<WinProgram>> decodeCustomPrograms(const QByteArray& bytes);

} // namespace davlo
