#pragma once

#include <QObject>
#include <functional>

namespace davlo {

// Delayed work on the main thread. Views take one so tests can move time by hand.
class DelayClock
{
public:
    virtual ~DelayClock() = default;
    // Runs `task` on the main thread `milliseconds` from now, unless `context` is gone by then.
    virtual void after(int milliseconds, QObject* context, std::function<void()> task) = 0;

    // The event loop's timers.
    static DelayClock& system();
};

} // namespace davlo
