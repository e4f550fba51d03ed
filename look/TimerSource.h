#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

namespace davlo {

// Delayed calls on the main thread. The views take one instead of starting timers
// themselves, so tests run the clock by hand.
class TimerSource
{
public:
    virtual ~TimerSource() = default;
    // Calls `call` once, `delay` from now, unless `context` is gone by then.
    virtual void callLater(std::chrono::milliseconds delay, QObject* context, std::function<void()> call) = 0;

    // Real single-shot timers of the event loop.
    static std::shared_ptr<TimerSource> eventLoop();
};

} // namespace davlo
