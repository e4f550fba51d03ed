/*
 * Moves a process's threads into batch scheduling with idle I/O and back, thread by thread,
 * through Linux system calls. lowerableThreads() names candidates, lower() checks them again and
 * returns those it changed, and restore() takes that list to undo the change. The pair of policy
 * and I/O class is itself the mark of a lowered thread, so no other record is kept here. The
 * start-time and boot-id readers follow the given proc root, while threads are listed from /proc
 * itself.
 */
#include "platform/ProcessPriority.h"

#include "platform/StrictNumbers.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace davlo {

namespace {

// glibc has no wrappers for the ioprio calls, so the kernel's values are spelled out. The class
// sits above a 13-bit level: idle is 3 << 13 = 24576, and shifting back gives 3.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassNone = 0;
constexpr int kIoprioClassIdle = 3;

QByteArray readProcFile(const QString& path)
{
    QFile f(path);
    // /proc files report a size of 0, so read until the end.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A snapshot: threads may start or end right after it. A process that is gone gives an empty list.
QList<pid_t> threadsOf(qint32 pid)
{
    QList<pid_t> threads;
    const QStringList names =
        QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (const auto tid = parseStrictInteger<pid_t>(name.toLatin1()); tid && *tid > 0)
            threads.append(*tid);
    }
    return threads;
}

int ioprioClass(pid_t tid)
{
    const long value = syscall(SYS_ioprio_get, kIoprioWhoProcess, tid);
    // The -1 of a failed call equals no class, so a thread that has just ended passes neither the
    // check for lowering nor the one for restoring.
    return value < 0 ? -1 : int((value >> kIoprioClassShift) & 0x7);
}

bool setIoprioClass(pid_t tid, int ioClass)
{
    return syscall(SYS_ioprio_set, kIoprioWhoProcess, tid, ioClass << kIoprioClassShift) == 0;
}

// Both policies used here accept only a static priority of 0. The reset-on-fork flag travels
// inside the policy argument, so callers pass on the thread's own: leaving it out would ask to
// clear it, which the kernel refuses without privileges.
bool setPolicy(pid_t tid, int policy, int resetOnFork)
{
    const sched_param param{};
    return sched_setscheduler(tid, policy | resetOnFork, &param) == 0;
}

// In the normal policy with the default I/O class: what lowering takes, so real-time audio
// threads and the like are never touched.
bool isNormal(pid_t tid)
{
    const int policy = sched_getscheduler(tid);
    return policy >= 0 && (policy & ~SCHED_RESET_ON_FORK) == SCHED_OTHER && ioprioClass(tid) == kIoprioClassNone;
}

std::optional<qint64> bootTimeSeconds(const QString& procRoot)
{
    const QByteArrayList lines = readProcFile(procRoot + QStringLiteral("/stat")).split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("btime "))
            return parseStrictInteger<qint64>(line.mid(6).trimmed());
    }
    return std::nullopt;
}

std::optional<qint64> startTicksUnder(const QString& procRoot, qint32 pid)
{
    if (pid <= 0)
        return std::nullopt;
    return statStartTicks(readProcFile(procRoot + QStringLiteral("/%1/stat").arg(pid)));
}

std::optional<qint64> startTimeUnder(const QString& procRoot, qint32 pid)
{
    const auto ticks = startTicksUnder(procRoot, pid);
    const auto boot = bootTimeSeconds(procRoot);
    const long hz = sysconf(_SC_CLK_TCK);
    if (!ticks || !boot || hz <= 0)
        return std::nullopt;
    // Whole seconds and the remainder are scaled apart, so a large tick count is not multiplied by
    // a million first. With boot at 1000 s, 12345 ticks and 100 ticks a second: 1000000000 +
    // 123000000 + 450000 = 1123450000.
    return *boot * 1000000 + (*ticks / hz) * 1000000 + (*ticks % hz) * 1000000 / hz;
}

} // namespace

QList<qint32> LinuxProcessPriority::lowerableThreads(qint32 pid) const
{
    QList<qint32> threads;
    for (const pid_t tid : threadsOf(pid)) {
        if (isNormal(tid))
            threads.append(tid);
    }
    return threads;
}

QList<qint32> LinuxProcessPriority::lower(qint32 pid, const QList<qint32>& threads)
{
    QList<qint32> lowered;
    const QList<pid_t> current = threadsOf(pid);
    for (const qint32 tid : threads) {
        // A thread id of another process, or one that has ended and been reused, is not ours.
        if (!current.contains(tid) || !isNormal(tid))
            continue;
        const int resetOnFork = sched_getscheduler(tid) & SCHED_RESET_ON_FORK;
        if (!setPolicy(tid, SCHED_BATCH, resetOnFork))
            continue;
        // Half a change would not be recognised by restore(): undo the policy.
        if (!setIoprioClass(tid, kIoprioClassIdle)) {
            setPolicy(tid, SCHED_OTHER, resetOnFork);
            continue;
        }
        lowered.append(tid);
    }
    return lowered;
}

bool LinuxProcessPriority::restore(qint32 pid, const QList<qint32>& threads)
{
    const QList<pid_t> current = threadsOf(pid);
    // No threads means no process, which counts as failure; a living process with nothing to
    // restore counts as success.
    bool ok = !current.isEmpty();
    for (const pid_t tid : current) {
        if (!threads.isEmpty() && !threads.contains(tid))
            continue;
        const int policy = sched_getscheduler(tid);
        if (policy < 0 || (policy & ~SCHED_RESET_ON_FORK) != SCHED_BATCH ||
            ioprioClass(tid) != kIoprioClassIdle)
            continue;
        // The call stands before `&& ok` so that it still runs after an earlier failure: one
        // stubborn thread does not keep the others lowered.
        ok = setPolicy(tid, SCHED_OTHER, policy & SCHED_RESET_ON_FORK) && ok;
        ok = setIoprioClass(tid, kIoprioClassNone) && ok;
    }
    return ok;
}

LinuxProcessPriority::LinuxProcessPriority(QString procRoot) : m_procRoot(std::move(procRoot)) {}

std::optional<qint64> LinuxProcessPriority::startTicks(qint32 pid) const
{
    return startTicksUnder(m_procRoot, pid);
}

QString LinuxProcessPriority::bootId() const
{
    return QString::fromLatin1(
        readProcFile(m_procRoot + QStringLiteral("/sys/kernel/random/boot_id")).trimmed());
}

std::optional<qint64> LinuxProcessPriority::startTime(qint32 pid) const
{
    return startTimeUnder(m_procRoot, pid);
}

std::optional<qint64> statStartTicks(const QByteArray& stat)
{
    const qsizetype close = stat.lastIndexOf(')');
    // The text of a process that is gone is empty and ends here.
    if (close < 0)
        return std::nullopt;
    // After the command name: field 3 (state) onwards, so field 22 is the 20th.
    const QByteArrayList fields = stat.mid(close + 1).simplified().split(' ');
    if (fields.size() < 20)
        return std::nullopt;
    const auto ticks = parseStrictInteger<qint64>(fields.at(19));
    if (!ticks || *ticks < 0)
        return std::nullopt;
    return ticks;
}

std::optional<qint64> linuxProcessStartTime(qint32 pid)
{
    return startTimeUnder(QStringLiteral("/proc"), pid);
}

} // namespace davlo
