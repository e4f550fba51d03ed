#pragma once

// Reading text values of a property-list file (XML or binary), as the system's dictionary-from-file does.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fakemtl {

using PlistTexts = std::vector<std::pair<std::string, std::string>>;

// The top-level text values of the given keys in the property list at path, in the order of
// `keys`, each with its key; keys without a text value are left out. None when the file is
// missing, no regular file (a named pipe is refused without blocking), too large, or not a
// dictionary. Texts come back with their full length, NUL characters included.
std::optional<PlistTexts> readPlistTexts(const char* path, const std::vector<std::string>& keys);

} // namespace fakemtl
