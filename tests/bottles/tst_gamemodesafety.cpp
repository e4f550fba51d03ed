/*
 * Checks the helpers that choose a 60 Hz display mode and those that write and read back text
 * records of processes with a lowered priority. In the table-driven tests, Qt Test calls the slot
 * ending in _data first and then runs the slot of the same name once per row. Process facts come
 * from a FakeProcessPriority that each test fills for itself before parsing, so rows share no
 * state. The start time test is the exception and asks the system about the running test process.
 */
#include "bottles/GameModeSafety.h"
#include "tests/support/FakeProcessPriority.h"

#include <QTest>
#include <cmath>
#include <unistd.h>

using namespace davlo;
using GameModeSafety::ModeCandidate;

// The rows store lists of this type in QVariant, and QFETCH takes them out again by type.
Q_DECLARE_METATYPE(ModeCandidate)

class TestGameModeSafety : public QObject
{
    Q_OBJECT

private slots:
    // The expected value is an index into the row's list, not a rate. The test asks for 2560 by
    // 1440 throughout, so a candidate of another size must lose even at exactly 60 Hz.
    void pick60HzMode_data()
    {
        QTest::addColumn<QList<ModeCandidate>>("modes");
        QTest::addColumn<double>("currentRate");
        QTest::addColumn<qsizetype>("expected"); // -1: none
        const double nan = std::nan("");
        // 60 is 0 away from the target and 59.94 is 0.06 away, so index 2 wins although 59.94
        // comes earlier.
        QTest::newRow("120 Hz takes exact 60 over 59.94")
            << QList<ModeCandidate>{{2560, 1440, 120}, {2560, 1440, 59.94}, {2560, 1440, 60}} << 120.0
            << qsizetype(2);
        // Both rates are 0.5 Hz from 60. A later candidate must be strictly closer to replace the
        // one already held.
        QTest::newRow("equally close: the first listed wins")
            << QList<ModeCandidate>{{2560, 1440, 59.5}, {2560, 1440, 60.5}} << 120.0 << qsizetype(0);
        // The current rate must be strictly greater than 61 before a switch is worth making, so
        // 61.0 itself gives no mode.
        QTest::newRow("61 Hz is not above 61")
            << QList<ModeCandidate>{{2560, 1440, 60}} << 61.0 << qsizetype(-1);
        QTest::newRow("60 Hz keeps its mode")
            << QList<ModeCandidate>{{2560, 1440, 60}} << 60.0 << qsizetype(-1);
        QTest::newRow("0 Hz reported") << QList<ModeCandidate>{{2560, 1440, 60}} << 0.0 << qsizetype(-1);
        // Comparisons with NaN are false, so a test for "61 or less" would let this rate through.
        // It must end as no mode.
        QTest::newRow("undefined rate") << QList<ModeCandidate>{{2560, 1440, 60}} << nan << qsizetype(-1);
        QTest::newRow("other pixel width")
            << QList<ModeCandidate>{{1920, 1440, 60}} << 144.0 << qsizetype(-1);
        QTest::newRow("other pixel height")
            << QList<ModeCandidate>{{2560, 1080, 60}} << 144.0 << qsizetype(-1);
        // 58.99 is 1.01 Hz away and falls outside, while 61.0 is exactly 1 Hz away and still
        // counts, which leaves index 1.
        QTest::newRow("edges of the 1 Hz window")
            << QList<ModeCandidate>{{2560, 1440, 58.99}, {2560, 1440, 61.0}} << 144.0 << qsizetype(1);
        QTest::newRow("nothing within 1 Hz")
            << QList<ModeCandidate>{{2560, 1440, 50}, {2560, 1440, 75}} << 144.0 << qsizetype(-1);
        QTest::newRow("undefined candidate rate")
            << QList<ModeCandidate>{{2560, 1440, nan}} << 144.0 << qsizetype(-1);
        QTest::newRow("no modes") << QList<ModeCandidate>() << 144.0 << qsizetype(-1);
    }
    void pick60HzMode()
    {
        QFETCH(QList<ModeCandidate>, modes);
        QFETCH(double, currentRate);
        QFETCH(qsizetype, expected);
        // An empty result becomes -1, which cannot be mistaken for a list index.
        QCOMPARE(GameModeSafety::pick60HzMode(2560, 1440, modes, currentRate).value_or(-1), expected);
    }

    // An entry reads pid:start:boot, with an optional slash and thread list. Each row names the
    // pids that should survive parsing, in the order of their entries.
    void parseLoweredEntries_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<qint64>("clockStep");
        QTest::addColumn<QList<qint32>>("expected");
        // Processes 10, 11 and 12 run in boot "boot-1", started at ticks 1000, 1100 and 1200;
        // their start times since 1970 are the same numbers until the clock is stepped.
        QTest::newRow("matching entries in order")
            << QStringList{"12:1200:boot-1", "10:1000:boot-1"} << qint64(0) << QList<qint32>{12, 10};
        // An entry with a boot id is matched by start ticks, which do not follow the wall clock.
        // Pid 12 still has tick 1200 after the clock moves by 3600, so it is kept.
        QTest::newRow("clock stepped since")
            << QStringList{"12:1200:boot-1"} << qint64(3600) << QList<qint32>{12};
        QTest::newRow("clock stepped back")
            << QStringList{"12:1200:boot-1"} << qint64(-3600) << QList<qint32>{12};
        // Pid and ticks both fit process 10, but ticks count from boot, so the same numbers from
        // another boot say nothing about this process.
        QTest::newRow("another boot") << QStringList{"10:1000:boot-0"} << qint64(0) << QList<qint32>();
        // Pid 11 is running but started at 1100, not 1099, so the entry belongs to a process that
        // is gone.
        QTest::newRow("pid reused by a later process")
            << QStringList{"11:1099:boot-1"} << qint64(0) << QList<qint32>();
        QTest::newRow("process exited") << QStringList{"13:1300:boot-1"} << qint64(0) << QList<qint32>();
        // Entries of two pieces carry no boot id, and their second piece is compared with the
        // start time since 1970.
        QTest::newRow("earlier versions' entries in order")
            << QStringList{"12:1200", "10:1000"} << qint64(0) << QList<qint32>{12, 10};
        QTest::newRow("earlier versions' entry, pid reused")
            << QStringList{"11:1099"} << qint64(0) << QList<qint32>();
        QTest::newRow("no colon") << QStringList{"10"} << qint64(0) << QList<qint32>();
        // The first three pieces fit process 10, yet a surplus piece rejects the entry.
        QTest::newRow("four pieces") << QStringList{"10:1000:boot-1:1"} << qint64(0) << QList<qint32>();
        // Once the empty pieces are gone, "10" and "1000" remain, and the entry is read as one of
        // two pieces.
        QTest::newRow("empty pieces are dropped")
            << QStringList{":10::1000:"} << qint64(0) << QList<qint32>{10};
        QTest::newRow("non-numeric pid") << QStringList{"ten:1000"} << qint64(0) << QList<qint32>();
        QTest::newRow("non-numeric start") << QStringList{"10:10o0:boot-1"} << qint64(0) << QList<qint32>();
        QTest::newRow("spaces") << QStringList{" 10:1000"} << qint64(0) << QList<qint32>();
        // One leading plus is accepted in either number, whereas a leading space or a second sign
        // rejects the entry.
        QTest::newRow("plus signs") << QStringList{"+10:+1000"} << qint64(0) << QList<qint32>{10};
        QTest::newRow("double sign") << QStringList{"+-10:1000"} << qint64(0) << QList<qint32>();
        // 4294967306 is 2^32 + 10. Cut down to 32 bits it would become 10, a running process whose
        // start also matches.
        QTest::newRow("pid beyond 32 bits") << QStringList{"4294967306:1000"} << qint64(0) << QList<qint32>();
        QTest::newRow("start beyond 64 bits")
            << QStringList{"10:99999999999999999999:boot-1"} << qint64(0) << QList<qint32>();
        // A bad entry is skipped by itself; the good ones around it are kept in order.
        QTest::newRow("malformed among good ones")
            << QStringList{"x", "11:1100:boot-1", "", "10:1000"} << qint64(0) << QList<qint32>{11, 10};
        QTest::newRow("threads named") << QStringList{"10:1000:boot-1/10,17"} << qint64(0) << QList<qint32>{10};
        // A slash must be followed by valid threads. Dropping only the thread part would turn the
        // entry into one for the whole process, so the entire entry is rejected.
        QTest::newRow("no thread after the slash") << QStringList{"10:1000:boot-1/"} << qint64(0) << QList<qint32>();
        QTest::newRow("non-numeric thread") << QStringList{"10:1000:boot-1/10,x"} << qint64(0) << QList<qint32>();
        QTest::newRow("thread 0") << QStringList{"10:1000:boot-1/0"} << qint64(0) << QList<qint32>();
        QTest::newRow("threads on an earlier versions' entry")
            << QStringList{"10:1000/10"} << qint64(0) << QList<qint32>();
    }
    void parseLoweredEntries()
    {
        QFETCH(QStringList, entries);
        QFETCH(qint64, clockStep);
        QFETCH(QList<qint32>, expected);
        test::FakeProcessPriority processes;
        for (qint32 pid = 10; pid <= 12; ++pid)
            processes.setProcess(pid, 1000 + (pid - 10) * 100);
        // The step comes after the processes are set, so it acts on ones that are already running.
        processes.stepClock(clockStep);
        QList<qint32> pids;
        for (const GameModeSafety::LoweredEntry& entry : GameModeSafety::parseLoweredEntries(entries, processes))
            pids << entry.pid;
        // Only pids are compared here; parsedThreads checks the thread lists.
        QCOMPARE(pids, expected);
    }

    // The threads an entry names come back; one that names none means the whole process.
    void parsedThreads_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QList<qint32>>("threads");
        QTest::newRow("named") << "10:1000:boot-1/10,17" << QList<qint32>{10, 17};
        QTest::newRow("none named") << "10:1000:boot-1" << QList<qint32>();
        QTest::newRow("earlier versions' entry") << "10:1000" << QList<qint32>();
    }
    void parsedThreads()
    {
        QFETCH(QString, entry);
        QFETCH(QList<qint32>, threads);
        test::FakeProcessPriority processes;
        processes.setProcess(10, 1000);
        // The outer parentheses keep the macro from splitting the braced list at its commas.
        QCOMPARE(GameModeSafety::parseLoweredEntries({entry}, processes),
                 (QList<GameModeSafety::LoweredEntry>{{10, threads}}));
    }

    // This is the form parseLoweredEntries takes apart, so the separators must change in both
    // places together.
    void loweredEntry()
    {
        QCOMPARE(GameModeSafety::loweredEntry(4321, 987654, QStringLiteral("3f0c-aa"), {4321, 4330}),
                 QStringLiteral("4321:987654:3f0c-aa/4321,4330"));
    }

    // A record's owner: only the process of that pid and start still counts as running.
    void ownerRuns_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("runs");
        // This tag is built by ownerTag, which ties its format to what ownerRuns accepts. The
        // other rows spell their tags out.
        QTest::newRow("running") << GameModeSafety::ownerTag(10, 1000) << true;
        QTest::newRow("pid taken by a later process") << "10-1001" << false;
        QTest::newRow("no such process") << "13-1000" << false;
        QTest::newRow("pid 0") << "0-1000" << false;
        // Owner tags are stricter than lowered entries, where "+10" is accepted as a pid.
        QTest::newRow("signed pid") << "+10-1000" << false;
        QTest::newRow("spaces") << " 10-1000" << false;
        QTest::newRow("more parts") << "10-1000-1" << false;
        QTest::newRow("no start") << "10-" << false;
        QTest::newRow("empty") << "" << false;
    }
    void ownerRuns()
    {
        QFETCH(QString, tag);
        QFETCH(bool, runs);
        test::FakeProcessPriority processes;
        processes.setProcess(10, 1000);
        QCOMPARE(GameModeSafety::ownerRuns(tag, processes), runs);
    }

    // Without a boot id, start ticks cannot tell this boot's process from an earlier one's.
    void unknownBootRestoresNothingSavedByTicks()
    {
        test::FakeProcessPriority processes;
        processes.setProcess(10, 1000);
        processes.setBootId(QString());
        const QString entry = GameModeSafety::loweredEntry(10, 1000, processes.bootId(), {10});
        QCOMPARE(entry, QStringLiteral("10:1000:unknown/10"));
        // The word "unknown" must not match a system whose boot is unknown as well, and a named
        // boot cannot be confirmed either.
        QVERIFY(GameModeSafety::parseLoweredEntries({entry, "10:1000:boot-1"}, processes).isEmpty());
    }

    void processStartTime()
    {
        const auto own = GameModeSafety::processStartTime(qint32(getpid()));
        QVERIFY(own.has_value());
        QVERIFY(*own > 0);
        // No process has a negative pid, so the answer must be empty and not a start time of 0.
        QVERIFY(!GameModeSafety::processStartTime(-1).has_value());
    }
};

QTEST_GUILESS_MAIN(TestGameModeSafety)
#include "tst_gamemodesafety.moc"
