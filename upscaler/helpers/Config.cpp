/*
 * Turns environment variables into a Config through a lookup function the caller supplies, so the
 * parsing does not depend on the real environment.
 */
#include "upscaler/helpers/Config.h"

#include "upscaler/UpscaleContract.h"

#include <cstdio>
#include <cstring>

namespace davlo::upscale {
namespace {

const char* lookUp(EnvironmentLookup lookup, std::string_view name)
{
    return lookup(std::string(name).c_str());
}

bool isOn(const char* value)
{
    // Compares the whole text, so "10" or "true" counts as off.
    return value && kOn == value;
}

} // namespace

bool scanSize(const char* value, unsigned& width, unsigned& height)
{
    return value && std::sscanf(value, "%ux%u", &width, &height) == 2;
}

Config readConfig(EnvironmentLookup lookup)
{
    Config config;
    config.upscale = isOn(lookUp(lookup, kUpscaleVar));
    const char* bench = lookUp(lookup, kBenchFileVar);
    if (bench && *bench)
        config.benchPath = bench;
    if (!config.active())
        return config;

    config.log = lookUp(lookup, kLogVar) != nullptr;
    config.label = isOn(lookUp(lookup, kLabelVar));
    config.anyLayer = lookUp(lookup, kAnyLayerVar) != nullptr;
    unsigned w = 0, h = 0;
    // A value like "800" stores a width and still fails the scan, so the fields are set only after
    // a full one.
    if (scanSize(lookUp(lookup, kOutputVar), w, h)) {
        config.testOutW = w;
        config.testOutH = h;
    }
    w = h = 0;
    // "1280x32" is dropped as a whole, and both limits keep their defaults.
    if (scanSize(lookUp(lookup, kMaxVar), w, h) && w >= 64 && h >= 64) {
        config.maxW = w;
        config.maxH = h;
    }
    return config;
}

} // namespace davlo::upscale
