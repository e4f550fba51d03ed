/*
 * Reports loaded objects to registered callbacks by comparing the loader's current list with the
 * headers already seen. addImageCallback replays the whole list to a newcomer, and openLibrary
 * looks for additions after a successful dlopen. Both work under one mutex.
 */
#include "Loader.h"

#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <vector>

namespace fakemtl {
namespace {

struct Images
{
    std::recursive_mutex mutex; // a callback may itself open a library
    std::vector<ImageCallback> callbacks;
    std::vector<const void*> seen;
};

Images& images()
{
    static Images* i = new Images;
    return *i;
}

struct Loaded
{
    const void* header;
    std::intptr_t slide;
};

std::vector<Loaded> loadedObjects()
{
    std::vector<Loaded> list;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            // The ELF header sits at the start of the first loadable segment.
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& ph = info->dlpi_phdr[i];
                if (ph.p_type == PT_LOAD && ph.p_offset == 0) {
                    // The header address is the load offset plus the segment's own address: offset
                    // 0 with p_vaddr 0x400000 gives header 0x400000 and slide 0.
                    static_cast<std::vector<Loaded>*>(data)->push_back(
                        {reinterpret_cast<const void*>(info->dlpi_addr + ph.p_vaddr),
                         static_cast<std::intptr_t>(info->dlpi_addr)});
                    break;
                }
            }
            return 0;
        },
        &list);
    return list;
}

// Tells every callback about objects it has not heard of yet. Called with the lock held.
void announceNewObjects(Images& i)
{
    for (const Loaded& object : loadedObjects()) {
        bool known = false;
        for (const void* h : i.seen)
            known = known || h == object.header;
        if (known)
            continue;
        // Recorded before the callbacks run, so one that opens a library and re-enters this
        // function does not announce the same object again.
        i.seen.push_back(object.header);
        for (ImageCallback cb : i.callbacks)
            cb(object.header, object.slide);
    }
}

} // namespace

void addImageCallback(ImageCallback callback)
{
    Images& i = images();
    std::lock_guard lock(i.mutex);
    // Older callbacks hear of new objects first. The new callback joins afterwards, so it hears of
    // them once, from the loop below, not twice.
    announceNewObjects(i);
    i.callbacks.push_back(callback);
    for (const Loaded& object : loadedObjects())
        callback(object.header, object.slide);
}

void* openLibrary(const char* path, int flags)
{
    void* handle = dlopen(path, flags);
    if (handle) {
        Images& i = images();
        std::lock_guard lock(i.mutex);
        announceNewObjects(i);
    }
    return handle;
}

const char* imagePath(const void* address)
{
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname || !info.dli_fname[0])
        return nullptr;
    return info.dli_fname;
}

} // namespace fakemtl
