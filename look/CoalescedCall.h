#pragma once

#include <functional>

class QObject;

namespace davlo {

// A call made once on the next turn of the event loop, however often it was asked for in this
// one: several notices of a model give one refresh. Keep it as a member of its context; the
// call is dropped when the context goes first.
class CoalescedCall
{
public:
    CoalescedCall(QObject* context, std::function<void()> call);
    CoalescedCall(const CoalescedCall&) = delete;
    CoalescedCall& operator=(const CoalescedCall&) = delete;

    void schedule();

private:
    QObject* m_context;
    std::function<void()> m_call;
    bool m_pending = false;
};

} // namespace davlo
