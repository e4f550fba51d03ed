#pragma once

// What the stand-in layer noticed that the real system would reject or that tests want to count.

#include <string>
#include <vector>

namespace fakemtl {

enum class Counter {
    textures,
    commandBuffers,
    commandQueues,
    drawables,
    timers,
    queues,
    scalers,
    allocators,
    textLayouts
};

void count(Counter counter);
long counterValue(Counter counter);
const char* counterName(Counter counter);

void validationError(std::string message);
// A line about an object the layer made, for tests to read in the report.
void note(std::string line);
std::vector<std::string> validationErrors();

// One line of counters and every validation error, as the test game prints them at its end.
std::string report();

} // namespace fakemtl
