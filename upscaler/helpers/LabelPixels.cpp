/*
 * Sizes the upscaling label and encodes its pixels, using only the arguments passed in. The output
 * height gives the font size, which together with the measured text width gives the metrics that
 * labelFits checks against the frame. The finished bitmap then goes through convertLabelPixels,
 * whose cases must match those of labelBytesPerPixel, since labelFormat relies on the latter to
 * say what is supported.
 */
#include "LabelPixels.h"

#include "upscaler/stand-in/Metal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace davlo::upscale {

std::string labelText(unsigned long inW, unsigned long inH, unsigned long outW, unsigned long outH)
{
    // Four 20-digit numbers and the fixed text come to 107 characters, so nothing is cut.
    char text[128];
    std::snprintf(text, sizeof text, "DAVLO Boost  MetalFX %lux%lu -> %lux%lu", inW, inH, outW, outH);
    return text;
}

double labelFontSize(unsigned long outH)
{
    // An output height of 1080 gives 18; 720 would give 12 and is raised to 14.
    return std::max(14.0, std::round(double(outH) / 60.0));
}

LabelMetrics labelMetrics(double typographicWidth, double fontSize)
{
    LabelMetrics m;
    m.padding = 0.5 * fontSize;
    // Rounded up so the text is not clipped: at font size 18 a text 300.2 wide gets 9 on each
    // side, so 319 wide, and ceil(28.8) = 29 high.
    m.width = static_cast<unsigned long>(std::ceil(typographicWidth + 2 * m.padding));
    m.height = static_cast<unsigned long>(std::ceil(1.6 * fontSize));
    return m;
}

bool labelFits(const LabelMetrics& metrics, unsigned long outW, unsigned long outH)
{
    return outW / 2 >= metrics.width && outH / 4 >= metrics.height;
}

bool labelFormat(unsigned long pixelFormat)
{
    return labelBytesPerPixel(pixelFormat) != 0;
}

unsigned labelBytesPerPixel(unsigned long pixelFormat)
{
    switch (pixelFormat) {
    case fakemtl::kFormatBGRA8Unorm:
    case fakemtl::kFormatBGRA8Unorm_sRGB:
    case fakemtl::kFormatRGB10A2Unorm:
        return 4;
    case fakemtl::kFormatRGBA16Float:
        return 8;
    default:
        return 0;
    }
}

std::uint16_t toHalf(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    std::uint32_t mantissa = bits & 0x7FFFFFu;
    // A NaN keeps one mantissa bit set, as it would otherwise turn into infinity.
    if (exponent == 0xFF) // infinity or NaN
        return std::uint16_t(sign | 0x7C00u | (mantissa ? 0x200u : 0));
    // Moves the exponent from bias 127 to bias 15: 1.0 has 127, so e is 15 and the result 0x3C00.
    // From 31 up, which starts at 65536, the value becomes infinity.
    const int e = int(exponent) - 127 + 15;
    if (e >= 31)
        return std::uint16_t(sign | 0x7C00u);
    if (e <= 0) {
        // Below 2^-25, less than half the smallest half-precision step, the value rounds to zero
        // and keeps its sign. Zero itself ends here too.
        if (e < -10)
            return std::uint16_t(sign);
        // Subnormal halves have no implied leading one, so it is made explicit before the shift.
        // 2^-24 has e = -9 and shift 23, which gives 1.
        mantissa |= 0x800000u;
        const unsigned shift = unsigned(14 - e);
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1), midpoint = 1u << (shift - 1);
        if (rest > midpoint || (rest == midpoint && (half & 1u)))
            ++half;
        return std::uint16_t(sign | half);
    }
    // 65520 gives 0x7BFF with a rest of exactly 0x1000; the odd value rounds up to 0x7C00,
    // infinity.
    std::uint32_t half = (std::uint32_t(e) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1FFFu;
    // A carry out of the mantissa moves into the exponent, which is the correctly rounded result.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
        ++half;
    return std::uint16_t(sign | half);
}

std::vector<std::uint8_t> convertLabelPixels(const std::uint8_t* bgra, std::size_t pixels,
                                             unsigned long pixelFormat)
{
    switch (pixelFormat) {
    case fakemtl::kFormatBGRA8Unorm:
    case fakemtl::kFormatBGRA8Unorm_sRGB:
        return std::vector<std::uint8_t>(bgra, bgra + pixels * 4);
    case fakemtl::kFormatRGB10A2Unorm: {
        std::vector<std::uint8_t> out(pixels * 4);
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint8_t* p = bgra + i * 4;
            // Red takes the low ten bits, then green, then blue; the top two are set to full
            // alpha, whatever the bitmap holds. The division truncates: 128 becomes 513, 255
            // becomes 1023.
            const std::uint32_t word =
                (p[2] * 1023u / 255u) | (p[1] * 1023u / 255u) << 10 | (p[0] * 1023u / 255u) << 20 | 3u << 30;
            // Split by hand, low byte first, so the result does not depend on the host's byte
            // order.
            const std::uint8_t bytes[4] = {std::uint8_t(word), std::uint8_t(word >> 8),
                                           std::uint8_t(word >> 16), std::uint8_t(word >> 24)};
            std::memcpy(out.data() + i * 4, bytes, 4);
        }
        return out;
    }
    case fakemtl::kFormatRGBA16Float: {
        std::vector<std::uint8_t> out(pixels * 8);
        // Alpha is fixed at 1.0 here as well; p[3] is not read.
        const std::uint16_t one = toHalf(1.0f);
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint8_t* p = bgra + i * 4;
            const std::uint16_t half[4] = {toHalf(float(p[2]) / 255.0f), toHalf(float(p[1]) / 255.0f),
                                           toHalf(float(p[0]) / 255.0f), one};
            for (int c = 0; c < 4; ++c) {
                out[i * 8 + std::size_t(c) * 2] = std::uint8_t(half[c]);
                out[i * 8 + std::size_t(c) * 2 + 1] = std::uint8_t(half[c] >> 8);
            }
        }
        return out;
    }
    default:
        return {};
    }
}

} // namespace davlo::upscale
