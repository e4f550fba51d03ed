#pragma once

#include <QString>

namespace davlo {

// The disk space the items inside a folder take: the allocated blocks of every file, link and
// other item below it, read with lstat (links are counted as links, never followed; folders
// themselves count nothing). Hidden items are included. An item or folder that cannot be read
// counts 0, so a folder that cannot be opened gives 0. Reads files; any thread.
qint64 allocatedSize(const QString& folder);

} // namespace davlo
