#pragma once

#include "look/TimerSource.h"

#include <QList>
#include <QPointer>
#include <algorithm>

namespace davlo::test {

// Delayed calls that run only when the test moves the clock on.
class ManualTimers final : public TimerSource
{
public:
    void callLater(std::chrono::milliseconds delay, QObject* context, std::function<void()> call) override
    {
        m_calls.append({m_now + delay, m_next++, QPointer<QObject>(context), std::move(call)});
    }

    // Runs every call that falls due within the step, in the order they fall due.
    void advance(std::chrono::milliseconds step)
    {
        const std::chrono::milliseconds end = m_now + step;
        for (;;) {
            auto due = std::min_element(m_calls.begin(), m_calls.end(), [](const Call& a, const Call& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (due == m_calls.end() || due->due > end)
                break;
            const Call call = *due;
            m_calls.erase(due);
            m_now = call.due;
            if (call.context)
                call.call();
        }
        m_now = end;
    }

    int pending() const { return int(m_calls.size()); }

private:
    struct Call
    {
        std::chrono::milliseconds due;
        int order;
        QPointer<QObject> context;
        std::function<void()> call;
    };
    std::chrono::milliseconds m_now{0};
    int m_next = 0;
    QList<Call> m_calls;
};

} // namespace davlo::test
