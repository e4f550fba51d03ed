/*
 * Implements the delay interface with Qt's single-shot timers, offered to callers as one shared
 * instance made on first use.
 */
#include "bottle-pages/DelayClock.h"

#include <QTimer>

namespace davlo {
namespace {
class TimerClock : public DelayClock
{
public:
    void after(int milliseconds, QObject* context, std::function<void()> task) override
    {
        QTimer::singleShot(milliseconds, context, std::move(task));
    }
};
} // namespace

DelayClock& DelayClock::system()
{
    static TimerClock clock;
    return clock;
}

} // namespace davlo
