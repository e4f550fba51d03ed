#pragma once

// The arithmetic of the upscaling label: its text, metrics, fit and pixel conversions. No state.

#include <cstdint>
#include <string>
#include <vector>

namespace davlo::upscale {

std::string labelText(unsigned long inW, unsigned long inH, unsigned long outW, unsigned long outH);

// outH / 60 rounded to whole points (halves away from zero), at least 14.
double labelFontSize(unsigned long outH);

struct LabelMetrics
{
    double padding = 0;
    unsigned long width = 0;
    unsigned long height = 0;
};

// Half the font size of padding on each side of the text; 1.6 times the font size high.
LabelMetrics labelMetrics(double typographicWidth, double fontSize);

// A label takes at most half the frame's width and a quarter of its height.
bool labelFits(const LabelMetrics& metrics, unsigned long outW, unsigned long outH);

// The formats a label can be made in: BGRA8Unorm (and sRGB), RGB10A2Unorm, RGBA16Float.
bool labelFormat(unsigned long pixelFormat);
unsigned labelBytesPerPixel(unsigned long pixelFormat);

// The label's bitmap (blue, green, red, alpha bytes per pixel) in a label format's own encoding.
std::vector<std::uint8_t> convertLabelPixels(const std::uint8_t* bgra, std::size_t pixels,
                                             unsigned long pixelFormat);

// A single-precision value as half precision, rounded to nearest even.
std::uint16_t toHalf(float value);

} // namespace davlo::upscale
