#pragma once

#include "bottles/Bottle.h"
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

// The JSON form of the custom list: an array of {"name", "path"} objects.
QByteArray encodeCustomPrograms(const QList<WinProgram>& programs);
// None when the bytes are not such an array.
std::optional<QList<WinProgram>> decodeCustomPrograms(const QByteArray& bytes);

} // namespace davlo
