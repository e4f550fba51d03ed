#pragma once

// Clock, serial queues and repeating timers of the stand-in layer.

#include <cstdint>

namespace fakemtl {

// Nanoseconds of the uptime clock: CLOCK_MONOTONIC, or a virtual clock when FAKEMTL_VIRTUAL_CLOCK is set
// (it starts at one second and moves only through advanceClock).
std::uint64_t uptimeNanos();
bool usesVirtualClock();
// Moves the virtual clock on and runs every timer handler that fell due on its queue, waiting for each,
// so that timed work happens at a deterministic point. Does nothing on the real clock.
void advanceClock(std::uint64_t nanos);

class Queue;
class Timer;
using Work = void (*)(void* context);

// A serial queue with a thread of its own; never destroyed, like the system's.
Queue* queueCreate(const char* label);
const char* queueLabel(const Queue* queue);
void queueAsync(Queue* queue, Work work, void* context);

// A repeating timer firing first at startNanos of the uptime clock, then every intervalNanos. It starts
// suspended; resume it once.
Timer* timerCreate(Queue* queue, std::uint64_t startNanos, std::uint64_t intervalNanos,
                   std::uint64_t leewayNanos, Work handler, void* context);
void timerResume(Timer* timer);

} // namespace fakemtl
