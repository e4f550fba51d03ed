/*
 * Runs the priority code against real sleeping child processes and against a made-up proc folder,
 * and then asks the kernel itself which scheduling policy and I/O class a thread ended up with.
 * The parser of the stat line is fed plain byte strings first; start times and ticks follow, then
 * lowering and restoring. Each case starts its own children and builds its own priority object, so
 * nothing carries over between cases. Within a case the order counts, since a restore puts back
 * only what was lowered before it.
 */
#include "platform/ProcessPriority.h"
#include "tests/support/Sleepers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace davlo;

namespace {
// The kernel adds SCHED_RESET_ON_FORK to the returned policy when that flag is set; masking it off
// lets the policies compare equal either way. A failed call gives -1, which stays negative after
// the mask and so matches no policy.
int policyOf(qint32 pid)
{
    return sched_getscheduler(pid) & ~SCHED_RESET_ON_FORK;
}
int ioClassOf(qint32 pid)
{
    // glibc has no wrapper for ioprio_get. With 1 as the first argument the kernel takes pid as
    // the id of a single thread.
    const long value = syscall(SYS_ioprio_get, 1, pid);
    // The class sits above the 13 bits that hold the level: idle at level 0 is 3 << 13 = 24576,
    // and 24576 >> 13 = 3. Errors become -1, so they cannot pass for class 0.
    return value < 0 ? -1 : int(value >> 13);
}
constexpr int kIoClassNone = 0;
constexpr int kIoClassIdle = 3;
} // namespace

class TestProcessPriority : public QObject
{
    Q_OBJECT

private slots:
    void statStartTicks_data()
    {
        QTest::addColumn<QByteArray>("stat");
        QTest::addColumn<qint64>("ticks");
        // The start time is field 22 of the stat line and the state is field 3, so it is the 20th
        // word here: S, the numbers 1 to 18, then 4242.
        const QByteArray tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 4242 20 21";
        QTest::newRow("plain name") << QByteArray("123 (sleep)" + tail) << qint64(4242);
        // The fields have to be counted from the last closing parenthesis. Counted from the first
        // one, the 20th word would be 17 instead of 4242.
        QTest::newRow("name with spaces and parentheses")
            << QByteArray("123 (a) (b) c)" + tail) << qint64(4242);
        QTest::newRow("no closing parenthesis") << QByteArray("123 sleep" + tail) << qint64(-1);
        QTest::newRow("too few fields") << QByteArray("123 (sleep) S 1 2 3") << qint64(-1);
        // 12x stands exactly in the start time's place: the field exists, and its leading digits
        // alone must not be accepted.
        QTest::newRow("field not a number")
            << QByteArray("123 (sleep) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 12x 20") << qint64(-1);
        QTest::newRow("empty") << QByteArray() << qint64(-1);
    }
    void statStartTicks()
    {
        QFETCH(QByteArray, stat);
        QFETCH(qint64, ticks);
        // An empty optional becomes -1, which no row uses as a real tick count.
        QCOMPARE(davlo::statStartTicks(stat).value_or(-1), ticks);
    }

    void startTimeOfAStartedProcess()
    {
        QTemporaryDir dir;
        test::Sleepers sleepers;
        // Brought from milliseconds to microseconds, the unit of the start time it is compared
        // with.
        const qint64 before = QDateTime::currentMSecsSinceEpoch() * 1000;
        // A command name with a space and a parenthesis, as an application may choose.
        const qint32 pid = sleepers.start(dir.filePath(QStringLiteral("a) b")));
        QVERIFY(pid > 0);
        const auto start = linuxProcessStartTime(pid);
        QVERIFY(start.has_value());
        // Clock ticks and the whole-second boot time make it coarse.
        QVERIFY2(qAbs(*start - before) < 3'000'000, qPrintable(QString::number(*start - before)));
        // Exact equality, without the tolerance above: the answer must not depend on when it is
        // asked for, and the free function and the class must agree.
        QCOMPARE(linuxProcessStartTime(pid), start);
        QCOMPARE(LinuxProcessPriority().startTime(pid), start);
    }

    // NTP after a resume, or the user, steps the wall clock: /proc/stat's boot time moves with
    // it, the start in ticks does not.
    void startTicksIgnoreClockSteps()
    {
        QTemporaryDir proc;
        // Makes the parent folders first, as the nested names need them. Opening for writing
        // truncates, so a second call replaces the file, and the file is closed on return, before
        // anything reads it.
        const auto write = [&](const QString& name, const QByteArray& bytes) {
            QDir().mkpath(QFileInfo(proc.filePath(name)).path());
            QFile file(proc.filePath(name));
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        QVERIFY(write(QStringLiteral("4242/stat"),
                      "4242 (chrome) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 123456 20 21\n"));
        QVERIFY(write(QStringLiteral("stat"), "cpu 1 2 3\nbtime 1700000000\n"));
        QVERIFY(write(QStringLiteral("sys/kernel/random/boot_id"), "0a1b2c3d-aaaa-bbbb-cccc-0123456789ab\n"));
        const LinuxProcessPriority priority(proc.path());
        QCOMPARE(priority.startTicks(4242), std::optional<qint64>(123456));
        // The newline that ends the file is not part of the id.
        QCOMPARE(priority.bootId(), QStringLiteral("0a1b2c3d-aaaa-bbbb-cccc-0123456789ab"));
        const auto before = priority.startTime(4242);
        QVERIFY(before.has_value());

        QVERIFY(write(QStringLiteral("stat"), "cpu 1 2 3\nbtime 1700003600\n"));
        QCOMPARE(priority.startTicks(4242), std::optional<qint64>(123456));
        // The boot time moved by 1700003600 - 1700000000 = 3600 seconds, and the start time has to
        // follow in full. The same object answers both times, so it must not hold on to the first
        // boot time.
        QCOMPARE(*priority.startTime(4242) - *before, qint64(3600) * 1000000);
        QVERIFY(!priority.startTicks(4243).has_value());
    }

    void startTicksOfAStartedProcess()
    {
        QTemporaryDir dir;
        test::Sleepers sleepers;
        const qint32 pid = sleepers.start(dir.filePath(QStringLiteral("app")));
        QVERIFY(pid > 0);
        const LinuxProcessPriority priority;
        const auto ticks = priority.startTicks(pid);
        QVERIFY(ticks.has_value());
        // The boot time has whole seconds only, so the part below a second comes from the ticks
        // alone. At 100 ticks per second, 12345 ticks leave 45, which is 450000 microseconds.
        const long hz = sysconf(_SC_CLK_TCK);
        // The start time is the boot time plus these ticks.
        QCOMPARE(*priority.startTime(pid) % 1000000, (*ticks % hz) * 1000000 / hz);
        QVERIFY(!priority.bootId().isEmpty());
        QCOMPARE(priority.bootId(), LinuxProcessPriority().bootId());
        QVERIFY(!priority.startTicks(0).has_value());
    }

    void noStartTimeWithoutProcess_data()
    {
        QTest::addColumn<qint32>("pid");
        // Some process calls read 0 as the caller itself; here zero and negative numbers must give
        // no answer at all.
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -1;
        QTest::newRow("beyond pid_max") << std::numeric_limits<qint32>::max();
    }
    void noStartTimeWithoutProcess()
    {
        QFETCH(qint32, pid);
        QVERIFY(!linuxProcessStartTime(pid).has_value());
    }

    void lowerAndRestore()
    {
        QTemporaryDir dir;
        test::Sleepers sleepers;
        const qint32 pid = sleepers.start(dir.filePath(QStringLiteral("app")));
        QVERIFY(pid > 0);
        LinuxProcessPriority priority;

        // The sleeper has a single thread, whose id equals the process id.
        QCOMPARE(priority.lowerableThreads(pid), QList<qint32>{pid});
        QCOMPARE(priority.lower(pid, {pid}), QList<qint32>{pid});
        QCOMPARE(policyOf(pid), SCHED_BATCH);
        QCOMPARE(ioClassOf(pid), kIoClassIdle);
        // Lowered already: nothing left to take, and a second lowering takes nothing.
        QVERIFY(priority.lowerableThreads(pid).isEmpty());
        QVERIFY(priority.lower(pid, {pid}).isEmpty());

        // An empty list names no thread and stands for the whole process.
        QVERIFY(priority.restore(pid, {}));
        QCOMPARE(policyOf(pid), SCHED_OTHER);
        QCOMPARE(ioClassOf(pid), kIoClassNone);
    }

    // A restore that names threads puts back those alone: a thread it does not name (lowered by
    // another instance), or one of another process, stays as it is.
    void restoresOnlyTheNamedThreads()
    {
        QTemporaryDir dir;
        test::Sleepers sleepers;
        const qint32 pid = sleepers.start(dir.filePath(QStringLiteral("app")));
        const qint32 other = sleepers.start(dir.filePath(QStringLiteral("other")));
        QVERIFY(pid > 0 && other > 0);
        LinuxProcessPriority priority;
        QCOMPARE(priority.lower(pid, {pid}), QList<qint32>{pid});
        QCOMPARE(priority.lower(other, {other}), QList<qint32>{other});

        // The named thread belongs to another process, so nothing is put back in either one, yet
        // the call still counts as a success.
        QVERIFY(priority.restore(pid, {other}));
        QCOMPARE(policyOf(pid), SCHED_BATCH);
        QCOMPARE(policyOf(other), SCHED_BATCH);
        QVERIFY(priority.restore(pid, {pid}));
        QCOMPARE(policyOf(pid), SCHED_OTHER);
        QCOMPARE(ioClassOf(pid), kIoClassNone);
        QCOMPARE(policyOf(other), SCHED_BATCH);
        QVERIFY(priority.restore(other, {}));
    }

    // A thread in another policy was set so by its application: lowering and restoring leave it.
    void leavesOtherPoliciesAlone()
    {
        QTemporaryDir dir;
        test::Sleepers sleepers;
        const qint32 idle = sleepers.start(dir.filePath(QStringLiteral("idle")));
        const qint32 batch = sleepers.start(dir.filePath(QStringLiteral("batch")));
        QVERIFY(idle > 0 && batch > 0);
        // SCHED_IDLE and SCHED_BATCH accept only static priority 0, which the empty braces set.
        const sched_param param{};
        QCOMPARE(sched_setscheduler(idle, SCHED_IDLE, &param), 0);
        QCOMPARE(sched_setscheduler(batch, SCHED_BATCH, &param), 0);
        LinuxProcessPriority priority;

        QVERIFY(priority.lowerableThreads(idle).isEmpty());
        QVERIFY(priority.lower(idle, {idle}).isEmpty());
        QCOMPARE(policyOf(idle), SCHED_IDLE);
        QCOMPARE(ioClassOf(idle), kIoClassNone);

        // This thread has the same policy as a lowered one but was never lowered, and its I/O
        // class was not set to idle. SCHED_BATCH alone must not be taken as a sign of lowering.
        QVERIFY(priority.restore(batch, {}));
        QCOMPARE(policyOf(batch), SCHED_BATCH);
    }

    void nothingToDoWithoutProcess()
    {
        LinuxProcessPriority priority;
        QVERIFY(priority.lowerableThreads(std::numeric_limits<qint32>::max()).isEmpty());
        QVERIFY(priority.lower(std::numeric_limits<qint32>::max(), {std::numeric_limits<qint32>::max()}).isEmpty());
        // A missing process is a failure, unlike a restore that finds none of the named threads.
        QVERIFY(!priority.restore(std::numeric_limits<qint32>::max(), {}));
    }
};

QTEST_GUILESS_MAIN(TestProcessPriority)
#include "tst_processpriority.moc"
