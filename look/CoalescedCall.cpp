/*
 * Turns a burst of schedule() calls into one queued call, with m_pending marking that one is
 * already posted.
 */
#include "look/CoalescedCall.h"

#include <QMetaObject>
#include <QObject>

namespace davlo {

CoalescedCall::CoalescedCall(QObject* context, std::function<void()> call)
    : m_context(context), m_call(std::move(call))
{
}

void CoalescedCall::schedule()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            // Cleared before the call, so a schedule() made from inside it posts another turn.
            m_pending = false;
            m_call();
        },
        Qt::QueuedConnection);
}

} // namespace davlo
