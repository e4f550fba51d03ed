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
    // The process's threads; one, of the pid itself, unless set.
    void setThreads(qint32 pid, const QList<qint32>& threads)
    {
        std::lock_guard lock(m_mutex);
        m_threads.insert(pid, threads);
    }
    // The threads of the process that are lowered now, in thread order.
    QList<qint32> loweredThreads(qint32 pid) const
    {
        std::lock_guard lock(m_mutex);
        QList<qint32> lowered;
        for (const qint32 tid : threadsLocked(pid))
            if (m_lowered.contains(tid))
                lowered.append(tid);
        return lowered;
    }
    // Runs after each successful lowering, on the caller's thread (outside the fake's lock).
    std::function<void(qint32)> afterLowering;

    QList<qint32> lowerableThreads(qint32 pid) const override
    {
        std::lock_guard lock(m_mutex);
        QList<qint32> threads;
        if (!m_startTimes.contains(pid))
            return threads;
        for (const qint32 tid : threadsLocked(pid))
            if (!m_lowered.contains(tid))
                threads.append(tid);
        return threads;
    }
    QList<qint32> lower(qint32 pid, const QList<qint32>& threads) override
    {
        QList<qint32> lowered;
        {
            std::lock_guard lock(m_mutex);
            m_calls.append(QStringLiteral("lower %1").arg(pid));
            if (m_failing.contains(pid) || !m_startTimes.contains(pid))
                return lowered;
            for (const qint32 tid : threads) {
                if (threadsLocked(pid).contains(tid) && !m_lowered.contains(tid)) {
                    m_lowered.insert(tid);
                    lowered.append(tid);
                }
            }
        }
        if (afterLowering && !lowered.isEmpty())
            afterLowering(pid);
        return lowered;
    }
    bool restore(qint32 pid, const QList<qint32>& threads) override
    {
        std::lock_guard lock(m_mutex);
        m_calls.append(QStringLiteral("restore %1").arg(pid));
        for (const qint32 tid : threadsLocked(pid))
            if (threads.isEmpty() || threads.contains(tid))
                m_lowered.remove(tid);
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
    QList<qint32> threadsLocked(qint32 pid) const { return m_threads.value(pid, QList<qint32>{pid}); }

    mutable std::mutex m_mutex;
    QHash<qint32, QList<qint32>> m_threads;
    QSet<qint32> m_lowered;
    QHash<qint32, qint64> m_startTimes;
    qint64 m_clockStep = 0;
    QString m_bootId = QStringLiteral("boot-1");
    QSet<qint32> m_failing;
    QStringList m_calls;
};

} // namespace davlo::test
