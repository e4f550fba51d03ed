#include "PropertyList.h"

#include <cstdio>
#include <cstdlib>
#include <plist/plist.h>
#include <string_view>
#include <vector>

namespace fakemtl {
namespace {

constexpr long kMaxPlistBytes = 16 * 1024 * 1024;

std::optional<std::vector<char>> readFile(const char* path)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return std::nullopt;
    std::vector<char> bytes;
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (static_cast<long>(bytes.size()) > kMaxPlistBytes) {
            std::fclose(f);
            return std::nullopt;
        }
    }
    std::fclose(f);
    return bytes;
}

} // namespace

std::optional<PlistTexts> readPlistTexts(const char* path)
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
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(root, &it);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(root, it, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            if (key && plist_get_node_type(item) == PLIST_STRING) {
                char* value = nullptr;
                plist_get_string_val(item, &value);
                if (value)
                    texts->emplace_back(key, value);
                std::free(value);
            }
            std::free(key);
        }
        std::free(it);
    }
    plist_free(root);
    return texts;
}

} // namespace fakemtl
