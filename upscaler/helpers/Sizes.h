#pragma once

// The size arithmetic of drawable substitution. No state.

#include "upscaler/stand-in/Metal.h"

namespace davlo::upscale {

// Requests below this in either dimension are never upscaled.
inline constexpr double kMinUpscaleInput = 64;

// A size above the limit in either dimension, scaled down to fit it with its aspect ratio kept and
// rounded to whole pixels (halves away from zero); a size within the limit unchanged.
fakemtl::Size fitWithin(fakemtl::Size size, unsigned long maxW, unsigned long maxH);

// At least 64 by 64 and smaller than the output in both dimensions; equal in one is not smaller.
bool shouldUpscale(fakemtl::Size requested, fakemtl::Size output);

// A layer's size in points times its scale, rounded to whole pixels (halves away from zero).
fakemtl::Size pixelSize(fakemtl::Size bounds, double contentsScale);

// The scaler's colour processing for a pixel format: linear for the sRGB formats, HDR for half floats,
// perceptual otherwise.
unsigned long colorProcessingMode(unsigned long pixelFormat);

// Textures a layer's ring holds: 3, or the layer's maximum drawable count from 4 on.
unsigned long ringTarget(unsigned long maximumDrawableCount);

} // namespace davlo::upscale
