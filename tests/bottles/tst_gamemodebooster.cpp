#include "bottles/GameModeBooster.h"
#include "bottles/GameModeSafety.h"
#include "tests/support/FakeDisplays.h"
#include "tests/support/FakeProcessPriority.h"
#include "tests/support/FakeRunningApps.h"
#include "tests/support/FakeThermalState.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Sleepers.h"
#include "tests/support/TempHome.h"
#include "tests/support/ThermalZones.h"
#include "tests/support/Watchdog.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <sched.h>
#include <unistd.h>

using namespace davlo;
using Level = ThermalState::Level;

namespace {

const QString kHot =
    QStringLiteral("Your Mac is getting hot. Lower the game's resolution or turn on Boost to cool it down.");
const QString kChrome = QStringLiteral("/apps/Google Chrome.app");
const QString kSpotify = QStringLiteral("/apps/Spotify.app");

// A booster on fakes, with user defaults in a temporary home.
struct Rig
{
    test::TempHome home;
    Services services = home.services();
    test::FakeRunningApps& apps = static_cast<test::FakeRunningApps&>(*services.runningApps);
    test::FakeProcessPriority& priority = static_cast<test::FakeProcessPriority&>(*services.processPriority);
    test::FakeDisplays& displays = static_cast<test::FakeDisplays&>(*services.displays);
    test::FakeThermalState& thermal = static_cast<test::FakeThermalState&>(*services.thermalState);
    QStringList warnings;

    GameModeBooster::Sink sink()
    {
        return [this](const QString& text) { warnings.append(text); };
    }

    // Chrome (with a helper) and Spotify run; so do a look-alike bundle, Wine and a stray path.
    void runBackgroundApps()
    {
        apps.apps = {{QStringLiteral("com.google.Chrome"), kChrome},
                     {QStringLiteral("com.example.unlisted"), QStringLiteral("/apps/Other.app")},
                     {QStringLiteral("com.spotify.client"), kSpotify}};
        apps.processList = QList<ProcessInfo>{
            {10, kChrome + QStringLiteral("/Contents/MacOS/Google Chrome")},
            {11, kChrome + QStringLiteral("2/Contents/MacOS/Look-alike")},
            {12, QStringLiteral("/usr/bin/wine")},
            {13, kChrome + QStringLiteral("/Contents/Frameworks/Helper (Renderer)")},
            {14, kSpotify + QStringLiteral("/spotify")},
            {15, QStringLiteral("/apps/Other.app/other")},
            {16, kChrome},
        };
        for (qint32 pid = 10; pid <= 16; ++pid)
            priority.setProcess(pid, pid * 100);
    }

    QString recordFolder() const { return GameModeBooster::recordFolder(services.defaults->fileName()); }
    // The records of a kind ("lowered" or "displays") as their files on disk hold them, not as
    // any object's memory does: their entries in the order of the files' names, each file's in
    // its order; a null text when there is none.
    QString recordOnDisk(const QString& kind = QStringLiteral("lowered")) const
    {
        const QStringList files =
            QDir(recordFolder()).entryList({kind + QStringLiteral("-*")}, QDir::Files, QDir::Name);
        if (files.isEmpty())
            return QString();
        QStringList entries;
        for (const QString& file : files)
            for (const QByteArray& line :
                 test::TempHome::readFile(recordFolder() + QLatin1Char('/') + file).split('\n'))
                if (!line.isEmpty())
                    entries.append(QString::fromUtf8(line));
        return entries.join(QStringLiteral(", "));
    }
    // The owners whose records of a kind are on disk.
    QStringList ownersOnDisk(const QString& kind = QStringLiteral("lowered")) const
    {
        QStringList owners =
            QDir(recordFolder()).entryList({kind + QStringLiteral("-*")}, QDir::Files, QDir::Name);
        for (QString& owner : owners)
            owner.remove(0, kind.size() + 1);
        return owners;
    }
    static QString valueOnDisk(const QString& file, const QString& key)
    {
        const QList<QByteArray> lines = test::TempHome::readFile(file).split('\n');
        for (const QByteArray& line : lines) {
            if (line.startsWith(key.toUtf8() + '='))
                return QString::fromUtf8(line.mid(key.size() + 1));
        }
        return QString();
    }
    // Earlier versions kept the lowered processes among the user defaults.
    QString oldRecordOnDisk() const
    {
        return valueOnDisk(services.defaults->fileName(), QStringLiteral("gameModeLowered"));
    }
    // Writes a record of lowered processes as the booster of `owner` does; by default this
    // process's own, whose start the fake does not know.
    void saveRecord(const QStringList& entries, const QString& owner = QString::number(::getpid())) const
    {
        test::TempHome::writeFile(recordFolder() + QStringLiteral("/lowered-") + owner,
                                  entries.join(QLatin1Char('\n')).toUtf8() + '\n');
    }

    QStringList lowerCalls() const { return priority.calls().filter(QStringLiteral("lower")); }
    QStringList restoreCalls() const { return priority.calls().filter(QStringLiteral("restore")); }

    // One display at `rate` with a 59.94 Hz and a 60 Hz mode of the same size.
    void addFastDisplay(const QString& name, double rate = 120)
    {
        displays.displays.append({name,
                                  {test::FakeDisplays::mode(name + QStringLiteral("-fast"), 2560, 1440, rate),
                                   test::FakeDisplays::mode(name + QStringLiteral("-59"), 2560, 1440, 59.94),
                                   test::FakeDisplays::mode(name + QStringLiteral("-60"), 2560, 1440, 60)},
                                  name + QStringLiteral("-fast")});
    }
};

} // namespace

class TestGameModeBooster : public QObject
{
    Q_OBJECT

private slots:
    void lowersProcessesInsideListedBundles()
    {
        Rig rig;
        rig.runBackgroundApps();
        GameModeBooster booster(rig.services);
        booster.beginSession(rig.sink());

        QTRY_COMPARE_WITH_TIMEOUT(rig.recordOnDisk(),
                                  QStringLiteral("10:1000:boot-1/10, 13:1300:boot-1/13, 14:1400:boot-1/14"), 30000);
        // Recorded before lowered: the last lowering may still be under way.
        QTRY_COMPARE_WITH_TIMEOUT(rig.lowerCalls(), QStringList({"lower 10", "lower 13", "lower 14"}), 30000);

        booster.endSession(true);
        QCOMPARE(rig.restoreCalls(), QStringList({"restore 10", "restore 13", "restore 14"}));
        QVERIFY(rig.recordOnDisk().isNull());
        QVERIFY(rig.warnings.isEmpty());
    }

    // Each process is on record before it is lowered: a crash right after lowering one leaves
    // nothing lowered that the next start does not know of.
    void recordedBeforeLowering()
    {
        Rig rig;
        rig.runBackgroundApps();
        // Touched on the booster's queue only, read after the session's end has drained it.
        QStringList unrecordedWhenLowered;
        rig.priority.afterLowering = [&rig, &unrecordedWhenLowered](qint32 pid) {
            const QString entry = QStringLiteral("%1:%2:boot-1/%1").arg(pid).arg(pid * 100);
            if (!rig.recordOnDisk().split(QStringLiteral(", ")).contains(entry))
                unrecordedWhenLowered.append(entry);
        };
        GameModeBooster booster(rig.services);
        booster.beginSession(rig.sink());
        QTRY_COMPARE_WITH_TIMEOUT(rig.lowerCalls().size(), 3, 30000);
        booster.endSession(true);
        QCOMPARE(unrecordedWhenLowered, QStringList());
    }

    // The lowering job saves its record on its thread while the application writes other
    // settings on the main thread, each as fast as it can: neither loses anything.
    void recordAndOtherSettingsWrittenAtOnce()
    {
        Rig rig;
        constexpr int kCount = 150;
        rig.apps.apps = {{QStringLiteral("com.google.Chrome"), kChrome}};
        QList<ProcessInfo> processes;
        QStringList expected;
        for (qint32 pid = 1000; pid < 1000 + kCount; ++pid) {
            processes.append({pid, kChrome + QStringLiteral("/Helpers/helper %1").arg(pid)});
            rig.priority.setProcess(pid, pid);
            expected.append(QStringLiteral("%1:%1:boot-1/%1").arg(pid));
        }
        rig.apps.processList = processes;
        // The application's settings objects: its own and the shared booster's.
        UserDefaults second(rig.services.defaults->fileName());
        QSemaphore started;
        rig.priority.afterLowering = [&started](qint32 pid) {
            if (pid == 1000)
                started.release();
        };
        GameModeBooster booster(rig.services);
        booster.beginSession(rig.sink());
        QVERIFY(started.tryAcquire(1, 30000));
        for (int i = 0; i < kCount; ++i) {
            UserDefaults& writer = i % 2 ? second : *rig.services.defaults;
            writer.setValue(QStringLiteral("setting%1").arg(i), i);
            writer.sync();
        }
        QTRY_COMPARE_WITH_TIMEOUT(rig.recordOnDisk(), expected.join(QStringLiteral(", ")), 30000);
        const QString defaultsFile = rig.services.defaults->fileName();
        for (int i = 0; i < kCount; ++i)
            QCOMPARE(Rig::valueOnDisk(defaultsFile, QStringLiteral("setting%1").arg(i)), QString::number(i));
        booster.endSession(true);
        QVERIFY(rig.recordOnDisk().isNull());
        for (int i = 0; i < kCount; ++i)
            QCOMPARE(Rig::valueOnDisk(defaultsFile, QStringLiteral("setting%1").arg(i)), QString::number(i));
    }

    void noBackgroundApplicationNoJob()
    {
        Rig rig;
        rig.runBackgroundApps();
        rig.apps.apps = {{QStringLiteral("com.example.unlisted"), QStringLiteral("/apps/Other.app")},
                         {QStringLiteral("com.google.Chrome"), QString()}};
        int listings = 0;
        rig.apps.onProcessListing = [&listings] { ++listings; };
        GameModeBooster booster(rig.services);
        booster.beginSession(rig.sink());
        booster.endSession(true);
        QCOMPARE(listings, 0);
        QVERIFY(rig.priority.calls().isEmpty());
    }

    void gameModeSetting_data()
    {
        QTest::addColumn<QByteArray>("stored"); // the INI line, empty for none
        QTest::addColumn<bool>("lowers");
        QTest::newRow("absent") << QByteArray() << true;
        QTest::newRow("false") << QByteArray("gameMode=false") << false;
        QTest::newRow("true") << QByteArray("gameMode=true") << true;
        QTest::newRow("not a Boolean") << QByteArray("gameMode=sometimes") << true;
    }
    void gameModeSetting()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, lowers);
        Rig rig;
        int listings = 0;
        rig.apps.onProcessListing = [&listings] { ++listings; };
        // Written as the INI file stores it, which reads back as text.
        test::TempHome::writeFile(rig.services.defaults->fileName(),
                                  "[General]\ncap60Hz=true\n" + stored + '\n');
        rig.services.defaults = std::make_shared<UserDefaults>(rig.services.defaults->fileName());
        rig.runBackgroundApps();
        rig.thermal.level = Level::critical;
        rig.addFastDisplay(QStringLiteral("DP-1"));
        GameModeBooster booster(rig.services);
        booster.beginSession(rig.sink());
        booster.endSession(true);
        QCOMPARE(listings, lowers ? 1 : 0);
        // The warning and the cap do not depend on it.
        QCOMPARE(rig.warnings, QStringList{kHot});
        QVERIFY(rig.displays.calls.contains(QStringLiteral("configure DP-1 DP-1-60")));
    }

    // Only processes that were lowered and still run are saved, and only they are restored.
    void savedList_data()
    {
        QTest::addColumn<qint32>("failingPid");
        QTest::addColumn<qint32>("exitingPid"); // exits once 13 has been lowered
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QStringList>("restored");
        QTest::newRow("failed lowering is not recorded")
            << 13 << 0 << "10:1000:boot-1/10, 14:1400:boot-1/14" << QStringList({"restore 10", "restore 14"});
        QTest::newRow("exited process leaves the list")
            << 0 << 10 << "13:1300:boot-1/13, 14:1400:boot-1/14" << QStringList({"restore 13", "restore 14"});
    }
    void savedList()
    {
        QFETCH(qint32, failingPid);
        QFETCH(qint32, exitingPid);
        QFETCH(QString, saved);
        QFETCH(QStringList, restored);
        Rig rig;
        rig.runBackgroundApps();
        rig.priority.failLowering(failingPid);
        rig.priority.afterLowering = [&rig, exitingPid](qint32 pid) {
            if (pid == 13)
                rig.priority.removeProcess(exitingPid);
        };
        GameModeBooster booster(rig.services);
        booster.beginSession(rig.sink());
        QTRY_COMPARE_WITH_TIMEOUT(rig.recordOnDisk(), saved, 30000);
        booster.endSession(true);
        QCOMPARE(rig.restoreCalls(), restored);
    }

    // The session ends while the background scan still runs: the scan stops at its next
    // process and the restore puts back exactly what it had lowered.
    void endedDuringScan_data()
    {
        QTest::addColumn<bool>("holdInListing");
        QTest::addColumn<QStringList>("expectedCalls");
        QTest::newRow("while listing") << true << QStringList();
        QTest::newRow("after the first lowering") << false << QStringList({"lower 10", "restore 10"});
    }
    void endedDuringScan()
    {
        QFETCH(bool, holdInListing);
        QFETCH(QStringList, expectedCalls);
        Rig rig;
        rig.runBackgroundApps();
        QSemaphore reached;
        QSemaphore release;
        const auto latch = [&] {
            reached.release();
            release.acquire();
        };
        if (holdInListing)
            rig.apps.onProcessListing = latch;
        else
            rig.priority.afterLowering = [&](qint32 pid) {
                if (pid == 10)
                    latch();
            };
        GameModeBooster booster(rig.services);
        booster.beginSession(rig.sink());
        QVERIFY(reached.tryAcquire(1, 30000));
        booster.endSession();
        release.release();
        // A second end drains the queue behind the first.
        booster.endSession(true);
        QCOMPARE(rig.priority.calls(), expectedCalls);
        QVERIFY(rig.recordOnDisk().isNull());
    }

    void reusedPidIsNotRestored()
    {
        Rig rig;
        rig.runBackgroundApps();
        GameModeBooster booster(rig.services);
        booster.beginSession(rig.sink());
        QTRY_COMPARE_WITH_TIMEOUT(rig.lowerCalls().size(), 3, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.recordOnDisk().isNull(), 30000);
        // Process 13 ends and a new process gets its id.
        rig.priority.setProcess(13, 99999);
        booster.endSession(true);
        QCOMPARE(rig.restoreCalls(), QStringList({"restore 10", "restore 14"}));
    }

    // NTP after a resume, or the user, steps the wall clock while processes are lowered: they
    // are still the same processes, and are put back.
    void clockStepKeepsNothingLowered_data()
    {
        QTest::addColumn<bool>("crash");
        QTest::newRow("end of the session") << false;
        QTest::newRow("next launch after a crash") << true;
    }
    void clockStepKeepsNothingLowered()
    {
        QFETCH(bool, crash);
        Rig rig;
        rig.runBackgroundApps();
        {
            GameModeBooster booster(rig.services);
            booster.beginSession(rig.sink());
            QTRY_COMPARE_WITH_TIMEOUT(
                rig.recordOnDisk(), QStringLiteral("10:1000:boot-1/10, 13:1300:boot-1/13, 14:1400:boot-1/14"), 30000);
            rig.priority.stepClock(-7200);
            if (!crash)
                booster.endSession(true);
        }
        if (crash) {
            GameModeBooster next(rig.services);
            next.restoreLeftovers();
        }
        QCOMPARE(rig.restoreCalls(), QStringList({"restore 10", "restore 13", "restore 14"}));
        QVERIFY(rig.recordOnDisk().isNull());
    }

    // After a reboot the same pid and start ticks belong to another process.
    void recordOfAnotherBootRestoresNothing()
    {
        Rig rig;
        rig.runBackgroundApps();
        {
            GameModeBooster crashed(rig.services);
            crashed.beginSession(rig.sink());
            QTRY_VERIFY_WITH_TIMEOUT(!rig.recordOnDisk().isNull(), 30000);
        }
        rig.priority.setBootId(QStringLiteral("boot-2"));
        GameModeBooster next(rig.services);
        next.restoreLeftovers();
        QVERIFY(rig.restoreCalls().isEmpty());
        QVERIFY(rig.recordOnDisk().isNull());
    }

    void restoreLeftovers_data()
    {
        QTest::addColumn<QString>("where"); // "record", or where earlier versions kept it
        QTest::addColumn<QString>("owner"); // of a record
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("restored");
        // The file is no record of ours, and stays as it is.
        QTest::addColumn<bool>("kept");
        // Processes 10 to 16 run in boot "boot-1", each started at tick pid * 100; the run that
        // wrote a record is gone: it died during its session.
        const QString gone = QStringLiteral("20-2000");
        QTest::newRow("nothing saved") << "" << gone << QByteArray() << QStringList() << false;
        QTest::newRow("one entry") << "record" << gone << QByteArray("10:1000:boot-1\n")
                                   << QStringList({"restore 10"}) << false;
        QTest::newRow("reused pid, exited pid, another boot and malformed entries")
            << "record" << gone
            << QByteArray("11:1000:boot-1\n30:3000:boot-1\n12\nabc:1200:boot-1\n13:x:boot-1\n\n"
                          "14:1400:boot-0\n15:1500:boot-1\n16:1600:boot-1")
            << QStringList({"restore 15", "restore 16"}) << false;
        QTest::newRow("not text") << "record" << gone << QByteArray("\xff\xfe\n") << QStringList() << false;
        QTest::newRow("owner's pid taken by another process")
            << "record" << QStringLiteral("15-1501") << QByteArray("10:1000:boot-1\n")
            << QStringList({"restore 10"}) << false;
        // Not the name of a record (a live instance's save under way goes through such a file):
        // its owner cannot be told from it, so it is not taken for a dead one's.
        QTest::newRow("malformed owner") << "record" << QStringLiteral("15-1500-x")
                                         << QByteArray("10:1000:boot-1\n") << QStringList() << true;
        QTest::newRow("owner of unknown start")
            << "record" << QStringLiteral("15") << QByteArray("10:1000:boot-1\n")
            << QStringList({"restore 10"}) << false;
        // Earlier versions saved the start time since 1970 (here equal to the ticks).
        QTest::newRow("earlier versions' entries")
            << "defaults" << gone << QByteArray("gameModeLowered=10:1000, 11:1000, 12:1200")
            << QStringList({"restore 10", "restore 12"}) << false;
        QTest::newRow("among the user defaults, as earlier versions kept it")
            << "defaults" << gone << QByteArray("gameModeLowered=10:1000:boot-1, 13:1300:boot-1")
            << QStringList({"restore 10", "restore 13"}) << false;
        QTest::newRow("in the file of earlier versions, stored as plain text")
            << "old file" << gone << QByteArray("gameModeLowered=10:1000:boot-1\ngameModeOwner=20-2000")
            << QStringList({"restore 10"}) << false;
        QTest::newRow("in the file of earlier versions, not a list of process entries")
            << "old file" << gone << QByteArray("gameModeLowered=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)")
            << QStringList() << false;
    }
    void restoreLeftovers()
    {
        QFETCH(QString, where);
        QFETCH(QString, owner);
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, restored);
        QFETCH(bool, kept);
        Rig rig;
        const QString defaultsFile = rig.services.defaults->fileName();
        const QString oldFile =
            QFileInfo(defaultsFile).absolutePath() + QStringLiteral("/gamemode-record.ini");
        if (where == QLatin1String("record"))
            test::TempHome::writeFile(rig.recordFolder() + QStringLiteral("/lowered-") + owner, stored);
        else if (where == QLatin1String("old file"))
            test::TempHome::writeFile(oldFile, "[General]\n" + stored + '\n');
        test::TempHome::writeFile(defaultsFile,
                                  "[General]\n" +
                                      (where == QLatin1String("defaults") ? stored + '\n' : QByteArray()) +
                                      "cap60Hz=false\n");
        rig.services.defaults = std::make_shared<UserDefaults>(defaultsFile);
        rig.runBackgroundApps();
        GameModeBooster booster(rig.services);
        booster.restoreLeftovers();
        QCOMPARE(rig.priority.calls(), restored);
        QCOMPARE(rig.recordOnDisk().isNull(), !kept);
        QVERIFY(!QFileInfo::exists(oldFile));
        QVERIFY(rig.oldRecordOnDisk().isNull());
        // The rest of the user defaults stays.
        QCOMPARE(Rig::valueOnDisk(defaultsFile, QStringLiteral("cap60Hz")), QStringLiteral("false"));
        QVERIFY(rig.displays.calls.isEmpty());
    }

    // Another instance of the application, still in its session, wrote the records: a start
    // leaves them and what they name to it. Once that instance has died they are leftovers.
    void recordsOfARunningOwnerStay_data()
    {
        QTest::addColumn<bool>("pidReused");
        QTest::newRow("owner died") << false;
        QTest::newRow("owner died, its pid taken by another process") << true;
    }
    void recordsOfARunningOwnerStay()
    {
        QFETCH(bool, pidReused);
        Rig rig;
        rig.runBackgroundApps();
        rig.services.defaults->setValue(QStringLiteral("cap60Hz"), true);
        rig.addFastDisplay(QStringLiteral("A"));
        const qint32 self = qint32(::getpid());
        rig.priority.setProcess(self, 4242);
        const QString owner = QStringLiteral("%1-4242").arg(self);
        const QString lowered = QStringLiteral("10:1000:boot-1/10, 13:1300:boot-1/13, 14:1400:boot-1/14");
        {
            GameModeBooster running(rig.services);
            running.beginSession(rig.sink());
            QTRY_COMPARE_WITH_TIMEOUT(rig.recordOnDisk(), lowered, 30000);
            QCOMPARE(rig.ownersOnDisk(), QStringList{owner});
            QCOMPARE(rig.recordOnDisk(QStringLiteral("displays")), QStringLiteral("A|A-fast|A-60"));
            QCOMPARE(rig.ownersOnDisk(QStringLiteral("displays")), QStringList{owner});

            GameModeBooster second(rig.services);
            second.restoreLeftovers();
            QVERIFY(rig.restoreCalls().isEmpty());
            QCOMPARE(rig.displays.currentModeId(QStringLiteral("A")), QStringLiteral("A-60"));
            QCOMPARE(rig.recordOnDisk(), lowered);
            QCOMPARE(rig.ownersOnDisk(), QStringList{owner});
            QCOMPARE(rig.recordOnDisk(QStringLiteral("displays")), QStringLiteral("A|A-fast|A-60"));
            QCOMPARE(rig.ownersOnDisk(QStringLiteral("displays")), QStringList{owner});
        }
        // The running one dies without ending its session.
        if (pidReused)
            rig.priority.setProcess(self, 4343);
        else
            rig.priority.removeProcess(self);
        GameModeBooster next(rig.services);
        next.restoreLeftovers();
        QCOMPARE(rig.restoreCalls(), QStringList({"restore 10", "restore 13", "restore 14"}));
        QCOMPARE(rig.displays.currentModeId(QStringLiteral("A")), QStringLiteral("A-fast"));
        QVERIFY(rig.recordOnDisk().isNull());
        QVERIFY(rig.ownersOnDisk().isEmpty());
        QVERIFY(rig.recordOnDisk(QStringLiteral("displays")).isNull());
        QVERIFY(rig.ownersOnDisk(QStringLiteral("displays")).isEmpty());
    }

    // A live instance saves its record through a temporary file beside it: a start in that moment
    // takes it for no record, leaves what it names lowered and the file in place, so the save
    // goes through.
    void saveUnderWayIsNoLeftover()
    {
        Rig rig;
        rig.runBackgroundApps();
        const qint32 self = qint32(::getpid());
        rig.priority.setProcess(self, 4242);
        const QString temporary = QStringLiteral("%1-4242.Ab12Cd").arg(self);
        rig.saveRecord({QStringLiteral("10:1000:boot-1")}, temporary);
        GameModeBooster starting(rig.services);
        starting.restoreLeftovers();
        QVERIFY(rig.restoreCalls().isEmpty());
        QVERIFY(QFile::exists(rig.recordFolder() + QStringLiteral("/lowered-") + temporary));
    }

    // Two instances run at once where the one-instance check could not be made: each keeps a
    // record of its own, so the second's session neither overwrites nor ends the first's, and
    // what the first lowered is put back after it crashed. Both lower the same process: each
    // records and puts back only the threads it lowered itself.
    void eachLiveOwnerKeepsItsRecord()
    {
        Rig rig;
        rig.runBackgroundApps();
        const qint32 self = qint32(::getpid());
        // One process stands in for both: its start ticks say which of them runs.
        rig.priority.setProcess(self, 4242);
        auto first = std::make_unique<GameModeBooster>(rig.services);
        first->beginSession(rig.sink());
        const QString firstEntries = QStringLiteral("10:1000:boot-1/10, 13:1300:boot-1/13, 14:1400:boot-1/14");
        QTRY_COMPARE_WITH_TIMEOUT(rig.recordOnDisk(), firstEntries, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.priority.loweredThreads(14), QList<qint32>{14}, 30000);

        // Spotify has started a thread since.
        rig.priority.setThreads(14, {14, 41});
        rig.priority.setProcess(self, 4343);
        rig.apps.apps = {{QStringLiteral("com.spotify.client"), kSpotify}};
        GameModeBooster second(rig.services);
        second.beginSession(rig.sink());
        QTRY_COMPARE_WITH_TIMEOUT(rig.recordOnDisk(), firstEntries + QStringLiteral(", 14:1400:boot-1/41"),
                                  30000);
        QCOMPARE(rig.ownersOnDisk(),
                 QStringList({QStringLiteral("%1-4242").arg(self), QStringLiteral("%1-4343").arg(self)}));
        QTRY_COMPARE_WITH_TIMEOUT(rig.priority.loweredThreads(14), (QList<qint32>{14, 41}), 30000);
        second.endSession(true);
        QCOMPARE(rig.recordOnDisk(), firstEntries);
        // The first's thread stays lowered while the first is in its session.
        QCOMPARE(rig.priority.loweredThreads(14), QList<qint32>{14});

        // The first dies in its session; the next start puts back what it lowered.
        first.reset();
        rig.priority.setProcess(self, 4444);
        GameModeBooster next(rig.services);
        next.restoreLeftovers();
        QCOMPARE(rig.restoreCalls(), QStringList({"restore 14", "restore 10", "restore 13", "restore 14"}));
        QVERIFY(rig.priority.loweredThreads(14).isEmpty());
        QVERIFY(rig.recordOnDisk().isNull());
    }

    // The record cannot be written (a full disk): nothing is lowered or switched beyond what
    // the record on disk holds, the game's session is told once, and nothing is left to put back.
    void unrecordedChangesAreNotMade_data()
    {
        QTest::addColumn<qint64>("limit"); // bytes a file may hold
        QTest::addColumn<bool>("lower");   // Game Mode on
        QTest::addColumn<bool>("cap");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("no room to lower")
            << qint64(0) << true << false << "lowered: [] | displays: DP-1-fast | record: []";
        // One entry is 18 bytes, the display's 23.
        QTest::newRow("room for one process")
            << qint64(20) << true << false
            << "lowered: [lower 10] | displays: DP-1-fast | record: [10:1000:boot-1/10]";
        QTest::newRow("no room to switch")
            << qint64(20) << false << true << "lowered: [] | displays: DP-1-fast | record: []";
    }
    void unrecordedChangesAreNotMade()
    {
        QFETCH(qint64, limit);
        QFETCH(bool, lower);
        QFETCH(bool, cap);
        QFETCH(QString, outcome);
        Rig rig;
        rig.runBackgroundApps();
        rig.services.defaults->setValue(QStringLiteral("gameMode"), lower);
        rig.services.defaults->setValue(QStringLiteral("cap60Hz"), cap);
        rig.addFastDisplay(QStringLiteral("DP-1"));
        const std::optional<QString> answer = test::underFileSizeLimit(limit, [&rig] {
            GameModeBooster booster(rig.services);
            booster.beginSession(rig.sink());
            // Told when the lowering job has given up, or at once for the cap.
            const QDeadlineTimer deadline(std::chrono::seconds(30));
            while (rig.warnings.isEmpty() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            const QString record = rig.recordOnDisk();
            const QString lowered = rig.lowerCalls().join(QLatin1Char(' '));
            const QString mode = rig.displays.currentModeId(QStringLiteral("DP-1"));
            booster.endSession(true);
            QCoreApplication::processEvents();
            return QStringLiteral("lowered: [%1] | displays: %2 | record: [%3]\n%4")
                .arg(lowered, mode, record, rig.warnings.join(QLatin1Char('\n')));
        });
        QVERIFY(answer);
        const QStringList lines = answer->split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), outcome);
        QCOMPARE(lines.mid(1),
                 QStringList{QStringLiteral(
                     "Game Mode left your other apps and displays as they were for this game: it could "
                     "not save the record it needs to put them back (File too large).")});
        QVERIFY(rig.recordOnDisk().isNull());
    }

    // The display system keeps a switched mode after a crash: the record holds a display before
    // it switches.
    void displaysRecordedBeforeSwitching()
    {
        Rig rig;
        rig.services.defaults->setValue(QStringLiteral("cap60Hz"), true);
        rig.addFastDisplay(QStringLiteral("A"));
        QStringList recordedAtSwitch;
        rig.displays.onBegin = [&rig, &recordedAtSwitch] {
            if (rig.displays.currentModeId(QStringLiteral("A")) == QLatin1String("A-fast"))
                recordedAtSwitch.append(rig.recordOnDisk(QStringLiteral("displays")));
        };
        GameModeBooster booster(rig.services);
        booster.beginSession(rig.sink());
        QCOMPARE(rig.displays.currentModeId(QStringLiteral("A")), QStringLiteral("A-60"));
        QCOMPARE(recordedAtSwitch, QStringList{QStringLiteral("A|A-fast|A-60")});
        booster.endSession();
        QVERIFY(rig.recordOnDisk(QStringLiteral("displays")).isNull());
    }

    void endWithoutSessionOnlyRemovesTheRecord()
    {
        Rig rig;
        rig.saveRecord({"10:1000:boot-1", "13:1300:boot-1"});
        rig.runBackgroundApps();
        rig.addFastDisplay(QStringLiteral("DP-1"));
        GameModeBooster booster(rig.services);
        booster.endSession(true);
        QVERIFY(rig.recordOnDisk().isNull());
        QVERIFY(rig.priority.calls().isEmpty());
        QVERIFY(rig.displays.calls.isEmpty());
    }

    void secondBeginDoesNothing()
    {
        Rig rig;
        rig.runBackgroundApps();
        rig.thermal.level = Level::serious;
        int listings = 0;
        rig.apps.onProcessListing = [&listings] { ++listings; };
        GameModeBooster booster(rig.services);
        booster.beginSession(rig.sink());
        booster.beginSession(rig.sink());
        booster.endSession(true);
        QCOMPARE(listings, 1);
        QCOMPARE(rig.warnings, QStringList{kHot});
    }

    void thermalWarnings()
    {
        Rig rig;
        rig.thermal.level = Level::serious;
        GameModeBooster booster(rig.services);
        booster.beginSession(rig.sink());
        QCOMPARE(rig.warnings.size(), 1);
        QVERIFY(rig.thermal.isWatching());
        rig.thermal.setLevel(Level::fair);
        rig.thermal.setLevel(Level::critical);
        rig.thermal.setLevel(Level::nominal);
        rig.thermal.setLevel(Level::serious);
        QCOMPARE(rig.warnings, QStringList({kHot, kHot, kHot}));
        booster.endSession();
        QVERIFY(!rig.thermal.isWatching());
        rig.thermal.setLevel(Level::critical);
        QCOMPARE(rig.warnings.size(), 3);
    }

    // The real thermal layer, as the application has it: the session watches it while it runs
    // and ends without waiting on it.
    void sessionOnTheRealThermalLayer_data()
    {
        QTest::addColumn<bool>("wait");
        QTest::newRow("at quit") << true;
        QTest::newRow("Steam stopped") << false;
    }
    void sessionOnTheRealThermalLayer()
    {
        QFETCH(bool, wait);
        Rig rig;
        QTemporaryDir zones;
        test::writeThermalZone(zones.path(), 0, 40000);
        auto thermal = std::make_shared<SysfsThermalState>(zones.path(), 10);
        rig.services.thermalState = thermal;
        rig.runBackgroundApps();
        GameModeBooster booster(rig.services);
        booster.beginSession(rig.sink());
        QTRY_COMPARE_WITH_TIMEOUT(rig.lowerCalls().size(), 3, 30000);
        test::writeThermalZone(zones.path(), 0, 90000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.warnings, QStringList{kHot}, 30000);
        {
            const test::Watchdog guard(std::chrono::seconds(30),
                                       "the end of a session on the real thermal layer");
            booster.endSession(wait);
        }
        QVERIFY(!thermal->isWatching());
        QTRY_COMPARE_WITH_TIMEOUT(rig.restoreCalls(), QStringList({"restore 10", "restore 13", "restore 14"}),
                                  30000);
        // No watch runs after the session.
        test::writeThermalZone(zones.path(), 0, 40000);
        test::writeThermalZone(zones.path(), 0, 110000);
        QTest::qWait(100);
        QCOMPARE(rig.warnings.size(), 1);

        // A later session watches again.
        booster.beginSession(rig.sink());
        QCOMPARE(rig.warnings.size(), 2);
        QVERIFY(thermal->isWatching());
        {
            const test::Watchdog guard(std::chrono::seconds(30), "the end of a second session");
            booster.endSession(true);
        }
        QVERIFY(!thermal->isWatching());
    }

    void cap60Hz_data()
    {
        QTest::addColumn<bool>("capOn");
        QTest::addColumn<QList<DisplayMode>>("modes");
        QTest::addColumn<QString>("expected");
        using test::FakeDisplays;
        const DisplayMode fast = FakeDisplays::mode("fast", 2560, 1440, 120);
        const QList<DisplayMode> usual = {fast, FakeDisplays::mode("59", 2560, 1440, 59.94),
                                          FakeDisplays::mode("60", 2560, 1440, 60)};
        QTest::newRow("120 Hz goes to 60 Hz") << true << usual << "60";
        QTest::newRow("cap off") << false << usual << "fast";
        QTest::newRow("61 Hz stays") << true
                                     << QList<DisplayMode>{FakeDisplays::mode("fast", 2560, 1440, 61),
                                                           usual[2]}
                                     << "fast";
        QTest::newRow("0 Hz stays") << true
                                    << QList<DisplayMode>{FakeDisplays::mode("fast", 2560, 1440, 0), usual[2]}
                                    << "fast";
        QTest::newRow("60 Hz of another point size")
            << true << QList<DisplayMode>{fast, {"60", 1280, 720, 2560, 1440, 60}} << "fast";
        QTest::newRow("60 Hz of another pixel size")
            << true << QList<DisplayMode>{fast, {"60", 2560, 1440, 5120, 2880, 60}} << "fast";
    }
    void cap60Hz()
    {
        QFETCH(bool, capOn);
        QFETCH(QList<DisplayMode>, modes);
        QFETCH(QString, expected);
        Rig rig;
        if (capOn)
            rig.services.defaults->setValue(QStringLiteral("cap60Hz"), true);
        rig.displays.displays = {{QStringLiteral("DP-1"), modes, QStringLiteral("fast")}};
        GameModeBooster booster(rig.services);
        booster.beginSession(rig.sink());
        QCOMPARE(rig.displays.currentModeId(QStringLiteral("DP-1")), expected);
        booster.endSession();
        QCOMPARE(rig.displays.currentModeId(QStringLiteral("DP-1")), QStringLiteral("fast"));
        QVERIFY(rig.recordOnDisk(QStringLiteral("displays")).isNull());
    }

    void capTakesFirst16Displays()
    {
        Rig rig;
        rig.services.defaults->setValue(QStringLiteral("cap60Hz"), true);
        for (int i = 0; i < 20; ++i)
            rig.addFastDisplay(QStringLiteral("D%1").arg(i));
        GameModeBooster booster(rig.services);
        booster.beginSession(rig.sink());
        for (int i = 0; i < 20; ++i) {
            const QString name = QStringLiteral("D%1").arg(i);
            QCOMPARE(rig.displays.currentModeId(name),
                     name + (i < 16 ? QStringLiteral("-60") : QStringLiteral("-fast")));
        }
    }

    void capFailures()
    {
        Rig rig;
        rig.services.defaults->setValue(QStringLiteral("cap60Hz"), true);
        rig.addFastDisplay(QStringLiteral("A"));
        rig.addFastDisplay(QStringLiteral("B"));
        rig.displays.failConfigureFor = {QStringLiteral("B")};
        {
            GameModeBooster booster(rig.services);
            booster.beginSession(rig.sink());
            QCOMPARE(rig.displays.currentModeId(QStringLiteral("A")), QStringLiteral("A-60"));
            QCOMPARE(rig.displays.currentModeId(QStringLiteral("B")), QStringLiteral("B-fast"));
            booster.endSession();
            QCOMPARE(rig.displays.currentModeId(QStringLiteral("A")), QStringLiteral("A-fast"));
        }
        // A configuration that cannot be completed leaves nothing to put back.
        rig.displays.calls.clear();
        rig.displays.failComplete = true;
        GameModeBooster booster(rig.services);
        booster.beginSession(rig.sink());
        QCOMPARE(rig.displays.calls.last(), QStringLiteral("cancel"));
        QVERIFY(rig.recordOnDisk(QStringLiteral("displays")).isNull());
        rig.displays.calls.clear();
        booster.endSession();
        QVERIFY(rig.displays.calls.isEmpty());
    }

    // Putting the mode back fails: the record stays until a later attempt really puts it back.
    void failedPutBackKeepsTheRecord_data()
    {
        QTest::addColumn<bool>("relaunch");
        QTest::newRow("next session") << false;
        QTest::newRow("next launch") << true;
    }
    void failedPutBackKeepsTheRecord()
    {
        QFETCH(bool, relaunch);
        Rig rig;
        rig.services.defaults->setValue(QStringLiteral("cap60Hz"), true);
        rig.addFastDisplay(QStringLiteral("A"));
        rig.addFastDisplay(QStringLiteral("B"));
        auto booster = std::make_unique<GameModeBooster>(rig.services);
        booster->beginSession(rig.sink());
        rig.displays.failApplyFor = {QStringLiteral("B")};
        booster->endSession();
        QCOMPARE(rig.displays.currentModeId(QStringLiteral("A")), QStringLiteral("A-fast"));
        QCOMPARE(rig.displays.currentModeId(QStringLiteral("B")), QStringLiteral("B-60"));
        QCOMPARE(rig.recordOnDisk(QStringLiteral("displays")), QStringLiteral("B|B-fast|B-60"));

        rig.displays.failApplyFor.clear();
        if (relaunch) {
            booster = std::make_unique<GameModeBooster>(rig.services);
            booster->restoreLeftovers();
        } else {
            booster->beginSession(rig.sink());
            booster->endSession();
        }
        QCOMPARE(rig.displays.currentModeId(QStringLiteral("A")), QStringLiteral("A-fast"));
        QCOMPARE(rig.displays.currentModeId(QStringLiteral("B")), QStringLiteral("B-fast"));
        QVERIFY(rig.recordOnDisk(QStringLiteral("displays")).isNull());
    }

    // Switching fails part-way (xrandr applies one display after the other): the displays that
    // did switch are recorded and put back.
    void partlySwitchedDisplaysArePutBack()
    {
        Rig rig;
        rig.services.defaults->setValue(QStringLiteral("cap60Hz"), true);
        rig.addFastDisplay(QStringLiteral("A"));
        rig.addFastDisplay(QStringLiteral("B"));
        rig.displays.failApplyFor = {QStringLiteral("B")};
        GameModeBooster booster(rig.services);
        booster.beginSession(rig.sink());
        QCOMPARE(rig.displays.currentModeId(QStringLiteral("A")), QStringLiteral("A-60"));
        QCOMPARE(rig.displays.currentModeId(QStringLiteral("B")), QStringLiteral("B-fast"));
        QCOMPARE(rig.recordOnDisk(QStringLiteral("displays")), QStringLiteral("A|A-fast|A-60"));
        rig.displays.failApplyFor.clear();
        booster.endSession();
        QCOMPARE(rig.displays.currentModeId(QStringLiteral("A")), QStringLiteral("A-fast"));
        QCOMPARE(rig.displays.currentModeId(QStringLiteral("B")), QStringLiteral("B-fast"));
        QVERIFY(rig.recordOnDisk(QStringLiteral("displays")).isNull());
    }

    // A listing that fails at launch says nothing about the displays: the record waits.
    void unlistableDisplaysKeepTheRecord()
    {
        Rig rig;
        rig.services.defaults->setValue(QStringLiteral("cap60Hz"), true);
        rig.addFastDisplay(QStringLiteral("A"));
        {
            GameModeBooster crashed(rig.services);
            crashed.beginSession(rig.sink());
        }
        rig.displays.failListing = true;
        {
            GameModeBooster booster(rig.services);
            booster.restoreLeftovers();
        }
        QCOMPARE(rig.recordOnDisk(QStringLiteral("displays")), QStringLiteral("A|A-fast|A-60"));
        rig.displays.failListing = false;
        GameModeBooster booster(rig.services);
        booster.restoreLeftovers();
        QCOMPARE(rig.displays.currentModeId(QStringLiteral("A")), QStringLiteral("A-fast"));
        QVERIFY(rig.recordOnDisk(QStringLiteral("displays")).isNull());
    }

    // The display server keeps a switched mode after a crash; the next launch puts it back,
    // unless the user has chosen another mode since.
    void restoreLeftoversPutsBackDisplays()
    {
        Rig rig;
        rig.services.defaults->setValue(QStringLiteral("cap60Hz"), true);
        rig.addFastDisplay(QStringLiteral("A"));
        rig.addFastDisplay(QStringLiteral("B"));
        {
            GameModeBooster crashed(rig.services);
            crashed.beginSession(rig.sink());
        }
        QCOMPARE(rig.recordOnDisk(QStringLiteral("displays")),
                 QStringLiteral("A|A-fast|A-60, B|B-fast|B-60"));
        rig.displays.displays[1].currentModeId = QStringLiteral("B-59");
        GameModeBooster booster(rig.services);
        booster.restoreLeftovers();
        QCOMPARE(rig.displays.currentModeId(QStringLiteral("A")), QStringLiteral("A-fast"));
        QCOMPARE(rig.displays.currentModeId(QStringLiteral("B")), QStringLiteral("B-59"));
        QVERIFY(rig.recordOnDisk(QStringLiteral("displays")).isNull());
    }

    // Real processes and the real priority layer: copies of sleep stand in for an application
    // and its helper, under a folder of the test's own.
    void lowersAndRestoresRealProcesses()
    {
        Rig rig;
        test::Sleepers sleepers;
        const QString folder = rig.home.scratch(QStringLiteral("apps/Spotify"));
        const qint32 app = sleepers.start(folder + QStringLiteral("/davlo-test-spotify"));
        const qint32 helper = sleepers.start(folder + QStringLiteral("/Helpers/helper"));
        const qint32 lookAlike = sleepers.start(folder + QStringLiteral("2/other"));
        QVERIFY(app > 0 && helper > 0 && lookAlike > 0);
        rig.services.runningApps = std::make_shared<LinuxRunningApps>(LinuxRunningApps::Table{
            {QStringLiteral("davlo-test-spotify"), QStringLiteral("com.spotify.client")}});
        rig.services.processPriority = std::make_shared<LinuxProcessPriority>();
        const auto policy = [](qint32 pid) { return sched_getscheduler(pid) & ~SCHED_RESET_ON_FORK; };
        const LinuxProcessPriority real;
        QVERIFY(!real.bootId().isEmpty());
        const QString expectedRecord =
            GameModeSafety::loweredEntry(app, *real.startTicks(app), real.bootId(), {app}) + QStringLiteral(", ") +
            GameModeSafety::loweredEntry(helper, *real.startTicks(helper), real.bootId(), {helper});

        GameModeBooster booster(rig.services);
        booster.beginSession(rig.sink());
        QTRY_COMPARE_WITH_TIMEOUT(rig.recordOnDisk(), expectedRecord, 30000);
        // Each process is recorded before it is lowered: the last lowering may still be under way.
        QTRY_COMPARE_WITH_TIMEOUT(policy(app), SCHED_BATCH, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(policy(helper), SCHED_BATCH, 30000);
        QCOMPARE(policy(lookAlike), SCHED_OTHER);
        booster.endSession(true);
        QCOMPARE(policy(app), SCHED_OTHER);
        QCOMPARE(policy(helper), SCHED_OTHER);

        // A run that dies with processes lowered leaves them to the next launch. While the run
        // that lowered them goes on (here this test's own process), a start leaves them lowered.
        {
            GameModeBooster crashed(rig.services);
            crashed.beginSession(rig.sink());
            QTRY_COMPARE_WITH_TIMEOUT(rig.recordOnDisk(), expectedRecord, 30000);
        }
        const qint32 self = qint32(::getpid());
        const QString owner = GameModeSafety::ownerTag(self, *real.startTicks(self));
        QCOMPARE(rig.ownersOnDisk(), QStringList{owner});
        GameModeBooster(rig.services).restoreLeftovers();
        QCOMPARE(policy(app), SCHED_BATCH);
        QCOMPARE(rig.recordOnDisk(), expectedRecord);
        // The run is gone: its pid now names another process, started later.
        QVERIFY(QFile::rename(rig.recordFolder() + QStringLiteral("/lowered-") + owner,
                              rig.recordFolder() + QStringLiteral("/lowered-") +
                                  GameModeSafety::ownerTag(self, *real.startTicks(self) + 1)));
        GameModeBooster next(rig.services);
        next.restoreLeftovers();
        QCOMPARE(policy(app), SCHED_OTHER);
        QCOMPARE(policy(helper), SCHED_OTHER);
    }
};

QTEST_GUILESS_MAIN(TestGameModeBooster)
#include "tst_gamemodebooster.moc"
