/*
 * Records what is asked of it and makes up the answers, with one mutex guarding the three record
 * lists. The accessors return copies, so a test can look at them while another thread is still
 * making calls.
 */
#include "tests/support/FakeSystemTools.h"

namespace davlo::test {

SystemTools::Result FakeSystemTools::run(const QString& tool, const QStringList& arguments,
                                         const Cancel& cancelled)
{
    const Call call{tool, arguments};
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append(call);
    }
    // The lock is already released here, so `respond` may call calls() itself. When set, it wins
    // over runForReal and pgrepFinds.
    if (respond)
        return respond(call);
    if (runForReal.contains(tool))
        return SystemTools::run(tool, arguments, cancelled);
    Result answer;
    answer.started = true;
    // Status 0 needs both the tool to be pgrep and pgrepFinds to be true.
    answer.status = tool == QLatin1String("pgrep") && pgrepFinds ? 0 : 1;
    return answer;
}

void FakeSystemTools::sleep(std::chrono::milliseconds duration)
{
    QMutexLocker lock(&m_mutex);
    m_sleeps.append(duration);
}

void FakeSystemTools::removeQuarantine(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    m_quarantineRemoved.append(path);
}

QList<FakeSystemTools::Call> FakeSystemTools::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

QList<std::chrono::milliseconds> FakeSystemTools::sleeps() const
{
    QMutexLocker lock(&m_mutex);
    return m_sleeps;
}

QStringList FakeSystemTools::quarantineRemoved() const
{
    QMutexLocker lock(&m_mutex);
    return m_quarantineRemoved;
}

} // namespace davlo::test
