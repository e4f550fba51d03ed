#pragma once

// The text of bench files: file names, the header line and interval lines. No state.

#include <cstdint>
#include <string>
#include <string_view>

namespace davlo::upscale {

struct FrameSizes
{
    std::uint32_t inW = 0, inH = 0, outW = 0, outH = 0;
    bool upscaled = false;
};

// The file a process writes for a DAVLO_BENCH_FILE value: "<folder><seconds>-<pid>.txt" for a folder
// value, the value itself otherwise.
std::string benchFilePath(std::string_view value, long unixSeconds, int pid);

// Creates a folder and its missing parents; failures are left for the file open to notice.
void createFolders(const std::string& folder);

// The version text of the D3DMetal framework at frameworkPath (null when none was loaded): the short
// version, else the bundle version, of the first Info.plist that can be read; "unknown" otherwise.
std::string d3dmetalVersion(const char* frameworkPath);

// Control characters become "?", so a version read from a bottle cannot split the header line.
std::string sanitizeVersion(std::string_view version);

// The header line, newline included.
std::string headerLine(const FrameSizes& sizes, std::string_view version);

// The line of the interval between two frame times in milliseconds with three decimals, whatever the
// process's locale; 0 when the later time is not after the earlier one, never a wrapped difference.
void appendInterval(std::string& text, std::uint64_t earlier, std::uint64_t later);

} // namespace davlo::upscale
