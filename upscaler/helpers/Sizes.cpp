/*
 * Holds the size and format decisions of upscaling as functions without state.
 */
#include "Sizes.h"

#include <algorithm>
#include <cmath>

namespace davlo::upscale {

fakemtl::Size fitWithin(fakemtl::Size size, unsigned long maxW, unsigned long maxH)
{
    if (size.width <= double(maxW) && size.height <= double(maxH))
        return size;
    // One factor for both sides keeps the aspect ratio: 2560x1600 within 1920x1080 takes min(0.75,
    // 0.675) and becomes 1728x1080.
    const double factor = std::min(double(maxW) / size.width, double(maxH) / size.height);
    return {std::round(size.width * factor), std::round(size.height * factor)};
}

bool shouldUpscale(fakemtl::Size requested, fakemtl::Size output)
{
    // Both sides must be strictly smaller than the output; one equal side is enough to refuse.
    return requested.width >= kMinUpscaleInput && requested.height >= kMinUpscaleInput &&
           requested.width < output.width && requested.height < output.height;
}

fakemtl::Size pixelSize(fakemtl::Size bounds, double contentsScale)
{
    return {std::round(bounds.width * contentsScale), std::round(bounds.height * contentsScale)};
}

unsigned long colorProcessingMode(unsigned long pixelFormat)
{
    switch (pixelFormat) {
    case fakemtl::kFormatRGBA8Unorm_sRGB:
    case fakemtl::kFormatBGRA8Unorm_sRGB:
        return 1;
    case fakemtl::kFormatRGBA16Float:
        return 2;
    default:
        return 0;
    }
}

unsigned long ringTarget(unsigned long maximumDrawableCount)
{
    // Counts below 3 are raised to 3, and larger ones are kept.
    return maximumDrawableCount < 4 ? 3 : maximumDrawableCount;
}

} // namespace davlo::upscale
