#pragma once

#include <QString>

namespace davlo {

// Renames an item within one file system and refuses to replace anything at `to`: plain
// rename(2) would silently replace an empty folder. Returns 0 or the errno (EEXIST when `to`
// is taken, EXDEV across file systems).
int renameNoReplace(const QString& from, const QString& to);

} // namespace davlo
