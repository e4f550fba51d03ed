#pragma once

#include "platform/ProcessPriority.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <functional>
#include <mutex>

namespace davlo::test {

// Processes that exist only as start times. Records "lower <pid>" and "restore <pid>" calls;
// safe to drive from the test while the booster's queue uses it.
class FakeProcessPriority : public ProcessPriority
{
public:
    // A process that exists, with its start time.
    void setProcess(qint32 pid, qint64 startTime)
    {
        std::lock_guard lock(m_mutex);
        m_startTimes.insert(pid, startTime);
    }
    void removeProcess(qint32 pid)
    {
        std::lock_guard lock(m_mutex);
        m_startTimes.remove(pid);
    }
    // Lowering this pid reports failure.
    void failLowering(qint32 pid)
    {
        std::lock_guard lock(m_mutex);
        m_failing.insert(pid);
    }
    QStringList calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Runs after each successful lowering, on the caller's thread (outside the fake's lock).
    std::function<void(qint32)> afterLowering;

    bool lower(qint32 pid) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_calls.append(QStringLiteral("lower %1").arg(pid));
            if (m_failing.contains(pid) || !m_startTimes.contains(pid))
                return false;
        }
        if (afterLowering)
            afterLowering(pid);
        return true;
    }
    bool restore(qint32 pid) override
    {
        std::lock_guard lock(m_mutex);
        m_calls.append(QStringLiteral("restore %1").arg(pid));
        return m_startTimes.contains(pid);
    }
    std::optional<qint64> startTime(qint32 pid) const override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_startTimes.constFind(pid);
        return it == m_startTimes.constEnd() ? std::nullopt : std::optional<qint64>(*it);
    }

private:
    mutable std::mutex m_mutex;
    QHash<qint32, qint64> m_startTimes;
    QSet<qint32> m_failing;
    QStringList m_calls;
};

} // namespace davlo::test
