#pragma once

// What the application and davlo_upscale agree on: the file name of the library, the environment
// variables that load and configure it, and the bench files it writes. Standard library only.

#include <cstdint>
#include <string_view>

namespace davlo::upscale {

// The library's file name, in the resources and in a bottle's Contents/Frameworks.
inline constexpr std::string_view kLibraryFileName = "davlo_upscale.dylib";

// Names the library to load into every process of a bottle; the loader reads it, the library does not.
inline constexpr std::string_view kInsertLibrariesVar = "DYLD_INSERT_LIBRARIES";

// Read once when the library loads.
inline constexpr std::string_view kUpscaleVar = "DAVLO_UPSCALE";            // exactly kOn: upscaling
inline constexpr std::string_view kBenchFileVar = "DAVLO_BENCH_FILE";       // not empty: recording
inline constexpr std::string_view kLabelVar = "DAVLO_UPSCALE_LABEL";        // exactly kOn: label
inline constexpr std::string_view kLogVar = "DAVLO_UPSCALE_LOG";            // present: diagnostics
inline constexpr std::string_view kAnyLayerVar = "DAVLO_UPSCALE_ANY_LAYER"; // present: every layer
inline constexpr std::string_view kOutputVar = "DAVLO_UPSCALE_OUTPUT";      // "<w>x<h>": fixed output
inline constexpr std::string_view kMaxVar = "DAVLO_UPSCALE_MAX";            // "<w>x<h>": output limit
// Never read by the library; the application only removes it.
inline constexpr std::string_view kScaleVar = "DAVLO_UPSCALE_SCALE";

inline constexpr std::string_view kOn = "1";

// A DAVLO_BENCH_FILE value ending in this character names a folder that gets one file per process;
// any other value is the file itself.
inline constexpr char kFolderSuffix = '/';
constexpr bool namesFolder(std::string_view benchFileValue)
{
    return !benchFileValue.empty() && benchFileValue.back() == kFolderSuffix;
}

// First line of a bench file: this prefix, then "in=<w>x<h> out=<w>x<h> upscale=<0|1> d3dmetal=<version>".
// Every further line is one frame interval in milliseconds with three decimals.
inline constexpr std::string_view kBenchHeaderPrefix = "# davlo-bench v1 ";
static_assert(kBenchHeaderPrefix.size() == 17);
inline constexpr std::string_view kHeaderInKey = "in";
inline constexpr std::string_view kHeaderOutKey = "out";
inline constexpr std::string_view kHeaderUpscaleKey = "upscale";
inline constexpr std::string_view kHeaderD3DMetalKey = "d3dmetal";
inline constexpr std::string_view kUnknownVersion = "unknown";

// Nothing is written until this many frames were recorded (or the file was written before).
inline constexpr std::uint32_t kMinFramesForFirstWrite = 120;
// Frames recorded per process at most, so at most one interval fewer.
inline constexpr std::uint32_t kMaxRecordedFrames = 1'000'000;

} // namespace davlo::upscale
