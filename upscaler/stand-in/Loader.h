#pragma once

// The dynamic loader's image notifications, in place of the system loader's image-added callback.

#include <cstdint>

namespace fakemtl {

using ImageCallback = void (*)(const void* header, std::intptr_t slide);

// Calls back at once for every object already loaded, then for every object loaded later through
// openLibrary. Callbacks are never removed.
void addImageCallback(ImageCallback callback);

// dlopen that tells the image callbacks about every object it brought in.
void* openLibrary(const char* path, int flags);

// The file path of the loaded object containing the address, or null.
const char* imagePath(const void* address);

} // namespace fakemtl
