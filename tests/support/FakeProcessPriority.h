#pragma once

#include "platform/ProcessPriority.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <functional>
#include <mutex>

namespace davlo::test {

// Processes that exist only as start ticks. Their start time since 1970 is the start ticks plus
// how far the wall clock has been stepped (0 at first). Records "lower <pid>" and "restore <pid>"
// calls; safe to drive from the test while the booster's queue uses it.
class FakeProcessPriority : public ProcessPriority
{
public:
    // A process that exists, with its start ticks.
    void setProcess(qint32 pid, qint64 startTicks)
    {
        std::lock_guard lock(m_mutex);
        m_startTimes.insert(pid, startTicks);
    }
    // The wall clock jumps: start times move, start ticks do not.
    void stepClock(qint64 by)
    {
        std::lock_guard lock(m_mutex);
        m_clockStep += by;
    }
    // A reboot: every process is gone and the boot id changes.
    void setBootId(const QString& id)
    {
        std::lock_guard lock(m_mutex);
        m_bootId = id;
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
    std::optional<qint64> startTicks(qint32 pid) const override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_startTimes.constFind(pid);
        return it == m_startTimes.constEnd() ? std::nullopt : std::optional<qint64>(*it);
    }
    QString bootId() const override
    {
        std::lock_guard lock(m_mutex);
        return m_bootId;
    }
    std::optional<qint64> startTime(qint32 pid) const override
    {
        const auto ticks = startTicks(pid);
        std::lock_guard lock(m_mutex);
        return ticks ? std::optional<qint64>(*ticks + m_clockStep) : std::nullopt;
    }

private:
    mutable std::mutex m_mutex;
    QHash<qint32, qint64> m_startTimes;
    qint64 m_clockStep = 0;
    QString m_bootId = QStringLiteral("boot-1");
    QSet<qint32> m_failing;
    QStringList m_calls;
};

} // namespace davlo::test
