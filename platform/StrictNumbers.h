#pragma once

#include <QByteArray>
#include <charconv>
#include <optional>
#include <type_traits>

namespace davlo {

// A decimal integer that is the whole text: no spaces, no other characters, no overflow.
// An optional "-" sign; a "+" sign only when `allowPlus` (from_chars never takes one).
template <typename T> std::optional<T> parseStrictInteger(QByteArray text, bool allowPlus = false)
{
    static_assert(std::is_integral_v<T>);
    if (allowPlus && text.startsWith('+')) {
        text.remove(0, 1);
        if (text.startsWith('-'))
            return std::nullopt;
    }
    T value{};
    const char* end = text.constData() + text.size();
    const auto [ptr, ec] = std::from_chars(text.constData(), end, value);
    if (text.isEmpty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

} // namespace davlo
