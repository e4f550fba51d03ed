#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace davlo {

// Words in a file's path, shortcut target or batch text that mark a known piracy tool, in the
// order they are tried.
const QStringList& piracyMarkers();

// The first marker, in list order, that occurs anywhere in the file's full path or, by the
// file's extension, in a shortcut's target path (.lnk) or a batch file's UTF-8 text (.bat);
// none when no marker occurs. Letter case is ignored. Reads at most the one file; an unreadable
// shortcut or batch file is judged by its path alone.
std::optional<QString> piracyMarker(const QString& file);

} // namespace davlo
