#pragma once

#include "bottles/Bottle.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace davlo {

// Writes and removals inside a bottle. A bottle can come from anywhere, so a link in it must
// never carry a write or a removal out of it. The bottle itself may be reached through links (a
// bottle on another volume is), so everything is judged against its real location.

// Where `path`, a path in the bottle, really lies once every link on the way is followed
// (dangling ones too: a write would create their targets); none when that is outside the
// bottle's real folder, or the links loop.
std::optional<QString> realPathInBottle(const Bottle& bottle, const QString& path);

// Writes the file atomically where it really lies in the bottle. Refused, with nothing written,
// when a link leads out of the bottle. The text in *error on failure is from the string tables.
bool writeBottleFile(const Bottle& bottle, const QString& path, const QByteArray& data,
                     QString* error = nullptr);

// Makes the folder and its missing parents, refused as writeBottleFile is.
bool makeBottleFolder(const Bottle& bottle, const QString& path, QString* error = nullptr);

// makeBottleFolder for the file's folder, then writeBottleFile. When either fails, the folders
// made for the file are removed again (those still empty): a failed write leaves the bottle as
// it was.
bool writeBottleFileMakingFolders(const Bottle& bottle, const QString& path, const QByteArray& data,
                                  QString* error = nullptr);

// Removes the item (a link as the link, a folder with everything in it) when the folder it
// stands in lies inside the bottle; refused as writeBottleFile is otherwise.
bool removeFromBottle(const Bottle& bottle, const QString& path, QString* error = nullptr);

} // namespace davlo
