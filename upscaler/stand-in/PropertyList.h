#pragma once

// Reading the text values of a property-list file (XML or binary), as the system's dictionary-from-file does.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fakemtl {

using PlistTexts = std::vector<std::pair<std::string, std::string>>;

// The top-level text values of the property list at path, by key; none when the file is missing, too
// large, or not a dictionary.
std::optional<PlistTexts> readPlistTexts(const char* path);

} // namespace fakemtl
