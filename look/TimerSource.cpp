/*
 * One shared source, made on first use, turns each delayed call into a Qt single-shot timer.
 */
#include "look/TimerSource.h"

#include <QTimer>

namespace davlo {
namespace {

class EventLoopTimers final : public TimerSource
{
public:
    void callLater(std::chrono::milliseconds delay, QObject* context, std::function<void()> call) override
    {
        // Even with a zero delay, this returns before the call runs.
        QTimer::singleShot(delay, context, std::move(call));
    }
};

} // namespace

std::shared_ptr<TimerSource> TimerSource::eventLoop()
{
    static const auto timers = std::make_shared<EventLoopTimers>();
    return timers;
}

} // namespace davlo
