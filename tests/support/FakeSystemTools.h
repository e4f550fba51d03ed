#pragma once

#include "platform/SystemTools.h"

#include <QList>
#include <QMutex>
#include <QStringList>
#include <atomic>
#include <functional>

namespace davlo::test {

// System tools that run nothing: each call is recorded and answered by `respond` (by default
// the tool ran and found nothing, status 1, unless told otherwise below); sleeps are recorded
// and return at once.
class FakeSystemTools : public SystemTools
{
public:
    struct Call
    {
        QString tool;
        QStringList arguments;
        friend bool operator==(const Call&, const Call&) = default;
    };

    // Tools of runForReal get `cancelled` passed on.
    Result run(const QString& tool, const QStringList& arguments, const Cancel& cancelled = {}) override;
    void sleep(std::chrono::milliseconds duration) override;
    QString userId() const override { return QStringLiteral("4321"); }
    void removeQuarantine(const QString& path) override;

    std::function<Result(const Call&)> respond;
    // Without `respond`: pgrep finds something while this is true (wine is running), and the
    // tools named here run for real.
    std::atomic<bool> pgrepFinds = false;
    QStringList runForReal;

    QList<Call> calls() const;
    QList<std::chrono::milliseconds> sleeps() const;
    QStringList quarantineRemoved() const;

private:
    mutable QMutex m_mutex;
    QList<Call> m_calls;
    QList<std::chrono::milliseconds> m_sleeps;
    QStringList m_quarantineRemoved;
};

} // namespace davlo::test
