#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace davlo {

// Lowering another process of the same user into the background and taking it out again.
// Lowering must stay reversible without privileges, so it never touches the nice value.
class ProcessPriority
{
public:
    virtual ~ProcessPriority() = default;

    // The threads of the process that lower() would take: those in the normal class.
    virtual QList<qint32> lowerableThreads(qint32 pid) const = 0;
    // Puts those of `threads` (of the process) that are still in the normal class into the
    // background class; returns the ones it lowered.
    virtual QList<qint32> lower(qint32 pid, const QList<qint32>& threads) = 0;
    // Takes those of `threads` that are in the background class out of it again, every thread of
    // the process when `threads` is empty (a record that names none). Threads another lowering
    // took stay as they are. True when the process exists and nothing failed.
    virtual bool restore(qint32 pid, const QList<qint32>& threads) = 0;
    // When the process started, in clock ticks since boot; none when there is no such process.
    // No step of the wall clock (NTP after a resume, a manual change) moves it.
    virtual std::optional<qint64> startTicks(qint32 pid) const = 0;
    // The running boot's id: start ticks identify a process only together with it. Empty when
    // it cannot be read.
    virtual QString bootId() const = 0;
    // The start time in microseconds since 1970, the boot time plus the start ticks, as earlier
    // versions saved it; moves with every step of the wall clock. None when there is no such process.
    virtual std::optional<qint64> startTime(qint32 pid) const = 0;
};

// Batch scheduling plus the idle I/O class for every thread, and back. Only threads in the
// normal policy with the default I/O class are lowered, and only threads carrying exactly
// that pair are restored, so real-time audio threads and the like are never touched.
class LinuxProcessPriority : public ProcessPriority
{
public:
    // `procRoot` stands for /proc in the start-time readers (tests give a folder of their own).
    explicit LinuxProcessPriority(QString procRoot = QStringLiteral("/proc"));

    QList<qint32> lowerableThreads(qint32 pid) const override;
    QList<qint32> lower(qint32 pid, const QList<qint32>& threads) override;
    bool restore(qint32 pid, const QList<qint32>& threads) override;
    std::optional<qint64> startTicks(qint32 pid) const override;
    QString bootId() const override;
    std::optional<qint64> startTime(qint32 pid) const override;

private:
    QString m_procRoot;
};

// Start time of a process from /proc/<pid>/stat and the boot time, in microseconds since 1970.
std::optional<qint64> linuxProcessStartTime(qint32 pid);
// Field 22 (start time in clock ticks since boot) of a /proc/<pid>/stat text. The command
// name in parentheses may itself hold spaces and parentheses, so fields count from the last ")".
std::optional<qint64> statStartTicks(const QByteArray& stat);

} // namespace davlo
