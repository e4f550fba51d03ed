#include "PropertyList.h"

#include <cerrno>
#include <fcntl.h>
#include <plist/plist.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fakemtl {
namespace {

constexpr long kMaxPlistBytes = 16 * 1024 * 1024;

std::optional<std::vector<char>> readFile(const char* path)
{
    // Without blocking, and regular files only: a named pipe in the bottle would hang the game.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::vector<char>> bytes;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxPlistBytes) {
        bytes.emplace();
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || static_cast<long>(bytes->size()) + n > kMaxPlistBytes) {
                bytes.reset();
                break;
            }
            if (n == 0)
                break;
            bytes->insert(bytes->end(), buffer, buffer + n);
        }
    }
    ::close(fd);
    return bytes;
}

} // namespace

std::optional<PlistTexts> readPlistTexts(const char* path, const std::vector<std::string>& keys)
{
    auto bytes = readFile(path);
    if (!bytes || bytes->size() < 8)
        return std::nullopt;
    plist_t root = nullptr;
    const auto length = static_cast<uint32_t>(bytes->size());
    if (std::string_view(bytes->data(), 8) == "bplist00")
        plist_from_bin(bytes->data(), length, &root);
    else
        plist_from_xml(bytes->data(), length, &root);
    if (!root)
        return std::nullopt;
    std::optional<PlistTexts> texts;
    if (plist_get_node_type(root) == PLIST_DICT) {
        texts.emplace();
        // Looked up by key rather than walked: libplist asserts when it hands out a key that
        // holds NUL, and it does the same for a text read with plist_get_string_val.
        for (const std::string& key : keys) {
            plist_t item = plist_dict_get_item(root, key.c_str());
            uint64_t size = 0;
            const char* value = plist_get_string_ptr(item, &size);
            if (value)
                texts->emplace_back(key, std::string(value, size));
        }
    }
    plist_free(root);
    return texts;
}

} // namespace fakemtl
