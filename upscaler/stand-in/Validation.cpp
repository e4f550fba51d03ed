/*
 * Collects what the layer counts, notes and finds wrong, and turns it into one text for tests.
 * Counters are independent atomics, so counting takes no lock; messages and notes share one mutex
 * and keep their order of arrival. The report reads these parts one after another, so it is not a
 * single snapshot if other threads are still adding.
 */
#include "Validation.h"

#include <array>
#include <atomic>
#include <mutex>

namespace fakemtl {
namespace {

// Sets both the size of the counter array and the order in the report. An enumerator's value is
// its array index, so a new one must be listed here too, or counting it would go past the end.
constexpr std::array kCounters{Counter::textures,  Counter::commandBuffers, Counter::commandQueues,
                               Counter::drawables, Counter::timers,         Counter::queues,
                               Counter::scalers,   Counter::allocators,     Counter::textLayouts};

std::atomic<long> gCounters[kCounters.size()];

struct Errors
{
    std::mutex mutex;
    std::vector<std::string> list;
    std::vector<std::string> notes;
};

// Never destroyed: a library's exit handler may still report while statics are torn down.
Errors& errors()
{
    static Errors* e = new Errors;
    return *e;
}

} // namespace

void count(Counter counter)
{
    // Relaxed order keeps the total exact but orders no other memory between threads.
    gCounters[static_cast<size_t>(counter)].fetch_add(1, std::memory_order_relaxed);
}

long counterValue(Counter counter)
{
    return gCounters[static_cast<size_t>(counter)].load(std::memory_order_relaxed);
}

const char* counterName(Counter counter)
{
    switch (counter) {
    case Counter::textures:
        return "textures";
    case Counter::commandBuffers:
        return "commandBuffers";
    case Counter::commandQueues:
        return "commandQueues";
    case Counter::drawables:
        return "drawables";
    case Counter::timers:
        return "timers";
    case Counter::queues:
        return "queues";
    case Counter::scalers:
        return "scalers";
    case Counter::allocators:
        return "allocators";
    case Counter::textLayouts:
        return "textLayouts";
    }
    return "?";
}

void validationError(std::string message)
{
    std::lock_guard lock(errors().mutex);
    errors().list.push_back(std::move(message));
}

void note(std::string line)
{
    std::lock_guard lock(errors().mutex);
    errors().notes.push_back(std::move(line));
}

std::vector<std::string> validationErrors()
{
    std::lock_guard lock(errors().mutex);
    // Returns a copy, made under the lock, so the caller can walk it while other threads add
    // errors.
    return errors().list;
}

std::string report()
{
    std::string text;
    {
        // The inner scope releases the mutex before validationErrors() takes it again below;
        // holding it until then would deadlock, as std::mutex is not recursive.
        std::lock_guard lock(errors().mutex);
        for (const auto& n : errors().notes)
            text += n + "\n";
    }
    text += "counters";
    for (Counter c : kCounters)
        text += std::string(" ") + counterName(c) + "=" + std::to_string(counterValue(c));
    text += "\n";
    const auto list = validationErrors();
    text += "validation errors=" + std::to_string(list.size()) + "\n";
    for (const auto& e : list)
        text += "validation: " + e + "\n";
    return text;
}

} // namespace fakemtl
