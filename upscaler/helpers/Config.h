#pragma once

// The library's configuration, as read from its environment once at load.

#include <optional>
#include <string>

namespace davlo::upscale {

struct Config
{
    bool upscale = false;
    std::optional<std::string> benchPath;
    bool log = false;
    bool label = false;
    bool anyLayer = false;
    unsigned long testOutW = 0;
    unsigned long testOutH = 0;
    unsigned long maxW = 1920;
    unsigned long maxH = 1080;

    // With neither upscaling nor recording the library leaves the process alone.
    bool active() const { return upscale || benchPath.has_value(); }
};

using EnvironmentLookup = const char* (*)(const char* name);

// The optional variables are only looked at when upscaling or recording is on; a value that is not
// accepted keeps its default.
Config readConfig(EnvironmentLookup lookup);

// "<w>x<h>" as the C library's scan with "%ux%u" takes it: leading blanks skipped, a lower-case x,
// anything after the second number ignored. False when the scan does not give two numbers.
bool scanSize(const char* value, unsigned& width, unsigned& height);

} // namespace davlo::upscale
