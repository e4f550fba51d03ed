/*
 * Takes bottles through their life on real files: creation, rename, duplicate, delete, moves
 * between disks and engine switches. A bottle on a volume is a link in the bottles folder that
 * leads to its bundle in the volume's "Fennow Bottles" folder, so most tests check both sides.
 * Tests through BottleStore start background work and then wait on the activity line, the alert or
 * the bottle list. Crash tests call the file functions in a child process killed at a named step,
 * then replay the journal as the next start would. The helpers that fail or watch copies, writes
 * and removals act while their object lives, hence the inner scopes.
 */
#include "bottles/BottleStore.h"
#include "bottles/FileMoves.h"
#include "bottles/L10n.h"
#include "bottles/LifeCycle.h"
#include "bottles/ProcessRunner.h"
#include "bottles/Programs.h"
#include "platform/AtomicFile.h"
#include "platform/PropertyList.h"
#include "tests/support/FakeVolumes.h"
#include "tests/support/FakeWorkspace.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Processes.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace davlo;

namespace {

// The cast is unchecked: it holds for services built by the test home, whose volumes are the fake
// ones. Services with other volumes must not be passed in.
test::FakeVolumes& fakeVolumes(const Services& services)
{
    return static_cast<test::FakeVolumes&>(*services.volumes);
}

// Mounts a writable external volume at path for the store; gives its bottles folder.
QString plugIn(const BottleStore& store, const QString& volume)
{
    // Goes through mount(), which sends the notice that makes the store scan again. Tests that
    // append to the volume list directly do so before the store has looked, when nothing is cached
    // yet.
    fakeVolumes(store.services()).mount(test::FakeVolumes::external(volume));
    return volume + QStringLiteral("/Fennow Bottles");
}

// Whether the launcher of the bundle at path was asked to end everything in the bottle.
bool wasStopped(const QString& bundle)
{
    // The log lies inside the bundle and travels with it. After a rename, move or delete this has
    // to be asked with the bundle's new place, or with a link that leads there.
    return test::TempHome::readFile(bundle + QStringLiteral("/Contents/Logs/launcher.log"))
        .contains("argv WSS-wineserverkill\n");
}

QVariantMap plistOf(const QString& bundle)
{
    // A missing or unreadable plist gives an empty map, so a check of a value then fails by
    // comparison and the test does not crash.
    return plist::readDictionary(bundle + QStringLiteral("/Contents/Info.plist")).value_or(QVariantMap());
}

// Unchecked in the same way as the volumes: it depends on the store having been given the test
// home's workspace.
test::FakeWorkspace& fakeWorkspace(const BottleStore& store)
{
    return static_cast<test::FakeWorkspace&>(*store.services().workspace);
}

// Every entry under the folder, at any depth (hidden ones too), relative to it and sorted.
QStringList treeEntries(const QString& folder)
{
    // Walks down by calling itself and puts the parent's name before each inner one: a folder A
    // that holds b gives "A" and "A/b". Just what isRealFolder accepts is entered.
    QStringList entries;
    for (const QString& entry : test::folderEntries(folder)) {
        entries << entry;
        if (isRealFolder(folder + QLatin1Char('/') + entry))
            for (const QString& inner : treeEntries(folder + QLatin1Char('/') + entry))
                entries << entry + QLatin1Char('/') + inner;
    }
    return entries;
}

// Pages of the file's cache not yet on disk (dirty or being written); none when the kernel
// cannot tell (cachestat came with Linux 6.5).
std::optional<quint64> unwrittenPages(const QString& file)
{
    struct
    {
        // For cachestat a length of 0 means up to the end of the file, so this range covers the
        // whole of it.
        quint64 offset = 0, length = 0;
    } range;
    struct
    {
        // The kernel fills this structure by position. The five 64-bit fields and their order must
        // stay as they are, whatever they are called here.
        quint64 cache, dirty, writeback, evicted, recentlyEvicted;
    } stat{};
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // Called by number, as the C library may have no wrapper for it. An older kernel answers with
    // an error, which becomes "none" below and lets the caller skip its test.
    const long r = ::syscall(451 /* cachestat */, fd, &range, &stat, 0);
    ::close(fd);
    if (r != 0)
        return std::nullopt;
    // A page waiting to be written and a page being written are counted apart by the kernel, and
    // neither is on the disk yet. Just a sum of 0 means that the data has arrived.
    return stat.dirty + stat.writeback;
}

// The journal records in the folder.
QStringList journalRecords(const QString& folder)
{
    // Matches the marker anywhere in the name, because a record's name begins with that of the
    // bottle, as in ".Games.app.davlo-journal-" and so on.
    return test::folderEntries(folder).filter(QStringLiteral(".davlo-journal-"));
}

// The descriptors of this process open on the folder.
QSet<int> descriptorsOf(const QString& folder)
{
    // The links in /proc/self/fd show resolved paths. The folder has to be resolved too, or a link
    // anywhere in the temporary path would make nothing match.
    const QString wanted = QFileInfo(folder).canonicalFilePath();
    QSet<int> found;
    // The System filter is needed to list links that lead to no ordinary file, such as those of
    // pipes and sockets. An unmatched entry is simply passed over.
    for (const QString& name : QDir(QStringLiteral("/proc/self/fd"))
                                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (QFileInfo(QStringLiteral("/proc/self/fd/") + name).symLinkTarget() == wanted)
            found.insert(name.toInt());
    return found;
}

// Kills its process when the move reaches the step, as a crash would cut it there.
struct CutAt : MoveSteps
{
    // The name is kept as bytes so that it can be compared with what moveStepName gives. SIGKILL
    // cannot be caught, so no destructor and no cleanup runs, and what is on disk at the step is
    // what the next start finds.
    explicit CutAt(const QString& step) : step(step.toLatin1()) {}
    void reached(MoveStep reached) override
    {
        if (step == moveStepName(reached))
            ::raise(SIGKILL);
    }
    // The second hook carries the step as text. Renames, duplicates and deletes are cut through
    // this same structure, with step names such as "linked" or "bundle trashed".
    void passed(const QString& reached) override
    {
        if (step == reached.toLatin1())
            ::raise(SIGKILL);
    }
    QByteArray step;
};

// Waits until the store's activity line is gone again.
bool settles(BottleStore& store)
{
    // Call it right after starting the operation: the line is set before the starting call
    // returns, so an empty line here means the end and not a start still to come. The wait runs
    // the event loop, which the store needs to receive its results. Removal of an old copy may
    // still be going on afterwards.
    return QTest::qWaitFor([&] { return !store.activity(); }, 20000);
}

// A bottle "Games" on this machine or on a volume, and a move of it that crosses file systems
// whichever way it goes: the source lies on the home's file system, a volume destination on
// the other one, and the way back crosses them too.
struct CrossingMove
{
    // Example of the three ways: "here" to "volume" goes from the home to /W on the other file
    // system; "volume" to "volume" goes from /V under the home to /W on the other one; "volume" to
    // "here" starts at /V on the other file system and ends in the home. In each case the source
    // and the destination lie on different file systems, so a plain rename cannot do the move and
    // the copying path is taken.
    CrossingMove(const QString& from, const QString& to)
        : ready(other.isValid()),
          sourceVolume((to == QLatin1String("volume") ? home.volumesFolder() : other.path()) +
                       QStringLiteral("/V")),
          games(from == QLatin1String("here") ? home.makeBottle(QStringLiteral("Games"))
                                              : home.makeLinkedBottle(QStringLiteral("Games"), sourceVolume)),
          destination(to == QLatin1String("volume")
                          ? std::optional<QString>(other.path() + QStringLiteral("/W/Fennow Bottles"))
                          : std::nullopt),
          destBundle(destination ? *destination + QStringLiteral("/Games.app") : games.url())
    {
        // The destination's volume is there: a move never makes a volume's own folder.
        if (destination)
            QDir().mkpath(QFileInfo(*destination).path());
    }
    // One row for each way, with the columns "from" and "to" ("here" or "volume") and `more`.
    template <typename... More> static void addRows(const char* suffix, const More&... more)
    {
        // The fold expression adds the further columns after "from" and "to", in the order given.
        // A caller must declare its own columns in that same order before it asks for the rows.
        const auto add = [&](const char* name, const char* from, const char* to) {
            QTestData& row = QTest::addRow("%s%s", name, suffix)
                             << QString::fromLatin1(from) << QString::fromLatin1(to);
            ((row << more), ...);
        };
        add("from this Mac to a volume", "here", "volume");
        add("between volumes", "volume", "volume");
        add("from a volume back to this Mac", "volume", "here");
    }
    // Mounts the destination's volume for the store, whose moves check that it is there.
    void plugIn(const BottleStore& store) const
    {
        // The volume is the folder above "Fennow Bottles", which is what gets mounted. The leading
        // colons are needed because this method hides the free function of the same name.
        if (destination)
            ::plugIn(store, QFileInfo(*destination).path());
    }
    // The move's files as a crash cuts them: the child making them is killed at the step.
    bool cutAt(const QString& step) const
    {
        // The callers verify the result before they look at the files, so that a step that was
        // never reached does not pass for a cut. The files live on in the parent's temporary
        // folders.
        return test::killedInChild([&] {
            CutAt cut(step);
            // Paths to where the bundle lay follow it, as the store has them.
            const QString source = symlinkTarget(games.url()).value_or(games.url());
            // Filled just for a bottle that starts on a volume. A bottle in the bottles folder is
            // named by its entry there, and that path stays good after the move, so there is
            // nothing to rewrite.
            QList<CustomCommands::PathMove> moves;
            if (source != games.url())
                moves.append({source, destBundle});
            // The empty braces leave out the check that the destination is still mounted. There is
            // no store in the child to ask.
            moveBottleFiles(destination, destBundle, games, source, {}, moves, &cut);
        });
    }
    // The members are initialised in this order and the later ones use the earlier: the volume's
    // path needs both file systems, the bottle needs the volume's path, and the destination bundle
    // needs the destination or the bottle. Reordering them would read members that are not yet
    // made.
    test::TempHome home;
    test::OtherFileSystem other;
    bool ready;
    QString sourceVolume;
    Bottle games;
    std::optional<QString> destination;
    QString destBundle;
};

} // namespace

class TestLifeCycle : public QObject
{
    Q_OBJECT
private slots:
    // The alerts and activity lines below are compared with their English texts, so the language
    // must not come from the machine that runs the tests.
    void initTestCase() { L10n::setPreferredLanguages({QStringLiteral("en")}); }

    // ---- symlinkTarget and volumes ----

    void symlinkTargetOfEntries()
    {
        test::TempHome home;
        const Bottle plain = home.makeBottle(QStringLiteral("Plain"));
        // "Not a link" and "not there" give the same empty answer. A caller that has to tell the
        // two apart needs a further check.
        QCOMPARE(symlinkTarget(plain.url()), std::nullopt);
        QCOMPARE(symlinkTarget(home.bottlesFolder() + QStringLiteral("/Missing.app")), std::nullopt);

        // A relative link is read from the folder that holds it, not from the current directory.
        // Its destination does not exist here, and the answer must come all the same, as it has to
        // for an unplugged disk.
        QVERIFY(QFile::link(QStringLiteral("../X/B.app"), home.bottlesFolder() + QStringLiteral("/Rel.app")));
        QCOMPARE(symlinkTarget(home.bottlesFolder() + QStringLiteral("/Rel.app")),
                 QDir::cleanPath(home.bottlesFolder() + QStringLiteral("/../X/B.app")));
        const Bottle linked =
            home.makeLinkedBottle(QStringLiteral("Far"), home.volumesFolder() + QStringLiteral("/Ext"));
        QCOMPARE(symlinkTarget(linked.url()),
                 home.volumesFolder() + QStringLiteral("/Ext/Fennow Bottles/Far.app"));
    }

    void usableVolumes_data()
    {
        QTest::addColumn<VolumeInfo>("volume");
        QTest::addColumn<bool>("usable");
        const QString v = QStringLiteral("/media/u/Games");
        // After the path come three flags, in the order internal, startup disk, read-only. A
        // volume is usable when it is external, is not the startup disk and can be written to.
        QTest::newRow("external writable disk") << VolumeInfo{v, false, false, false} << true;
        QTest::newRow("read-only image") << VolumeInfo{v, false, false, true} << false;
        QTest::newRow("startup disk") << VolumeInfo{v, false, true, false} << false;
        QTest::newRow("internal second disk") << VolumeInfo{v, true, false, false} << false;
        // An unknown answer counts against the volume. Here the internal flag has no value, and in
        // the next row the read-only flag has none.
        QTest::newRow("internal unknown") << VolumeInfo{v, std::nullopt, false, false} << false;
        QTest::newRow("read-only unknown") << VolumeInfo{v, false, false, std::nullopt} << false;
        QTest::newRow("mounted elsewhere")
            << VolumeInfo{QStringLiteral("/mnt/share"), false, false, false} << false;
        // The prefixes end in a slash, so a volume has to lie below one of them. "/media/u" itself
        // does not begin with "/media/u/".
        QTest::newRow("the prefix folder itself")
            << VolumeInfo{QStringLiteral("/media/u"), false, false, false} << false;
    }
    void usableVolumes()
    {
        QFETCH(VolumeInfo, volume);
        QFETCH(bool, usable);
        QCOMPARE(isUsableVolume(volume, {QStringLiteral("/media/u/"), QStringLiteral("/run/media/u/")}),
                 usable);
    }

    void externalVolumesAreCachedUntilMountNotices()
    {
        test::TempHome home;
        const Services services = home.services();
        test::FakeVolumes& volumes = fakeVolumes(services);
        const QString a = home.volumesFolder() + QStringLiteral("/A");
        // Assigned directly and without a notice, which is fine because no store has asked yet.
        // The read-only volume is there to show that the list is filtered.
        volumes.volumes = {test::FakeVolumes::external(a),
                           VolumeInfo{home.volumesFolder() + QStringLiteral("/RO"), false, false, true}};
        BottleStore store(services);
        QCOMPARE(store.externalVolumes(), QStringList{a});
        QCOMPARE(store.externalVolumes(), QStringList{a});
        // The count goes up when the disks are really looked at. Two questions and one scan mean
        // that the second answer came from the cache.
        QCOMPARE(volumes.scans, 1);
        // Shared by every store of the process.
        BottleStore other(services);
        QCOMPARE(other.externalVolumes(), QStringList{a});
        QCOMPARE(volumes.scans, 1);

        const QString b = home.volumesFolder() + QStringLiteral("/B");
        volumes.mount(test::FakeVolumes::external(b));
        // The mount notice makes the cache stale, and this question causes the one new scan.
        QCOMPARE(store.externalVolumes(), (QStringList{a, b}));
        QCOMPARE(volumes.scans, 2);
        volumes.unmount(a);
        volumes.unmount(b);
        // Two notices with no question between them cost one scan: a notice marks the list as
        // stale and the next question reads it. An empty result is kept as well, so the second
        // question adds nothing to the count.
        QCOMPARE(store.externalVolumes(), QStringList());
        QCOMPARE(store.externalVolumes(), QStringList());
        QCOMPARE(volumes.scans, 3);
    }

    void customBottleDirectory_data()
    {
        QTest::addColumn<QString>("stored"); // "-" for nothing stored
        QTest::addColumn<QStringList>("mounted");
        QTest::addColumn<QString>("expected"); // "-" for none
        QTest::newRow("unset, one volume") << "-" << QStringList{"Games"} << "Games/Fennow Bottles";
        // The first volume in the order of mounting is taken, not the first by name.
        QTest::newRow("unset, first of two") << "-" << QStringList{"B", "A"} << "B/Fennow Bottles";
        QTest::newRow("unset, none") << "-" << QStringList{} << "-";
        QTest::newRow("local") << "local" << QStringList{"Games"} << "-";
        QTest::newRow("stored volume") << "A" << QStringList{"B", "A"} << "A/Fennow Bottles";
        // A stored choice that is not mounted gives none. It must not fall over to another disk,
        // where the user would not look for the bottle.
        QTest::newRow("stored volume gone") << "C" << QStringList{"B", "A"} << "-";
    }
    void customBottleDirectory()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, mounted);
        QFETCH(QString, expected);
        test::TempHome home;
        const Services services = home.services();
        const QString root = home.volumesFolder() + QLatin1Char('/');
        for (const QString& name : mounted)
            fakeVolumes(services).volumes.append(test::FakeVolumes::external(root + name));
        // The stored value is either the word "local" or the volume's full path, so the row's
        // short name is completed except for that word.
        if (stored != QLatin1String("-"))
            services.defaults->setValue(QStringLiteral("bottleStorage"),
                                        stored == QLatin1String("local") ? stored : root + stored);
        BottleStore store(services);
        const std::optional<QString> folder = store.customBottleDirectory();
        QCOMPARE(folder.value_or(QStringLiteral("-")),
                 expected == QLatin1String("-") ? expected : root + expected);
        // Asking for the folder must not create it. It is made when a bottle is really put there.
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("Games/Fennow Bottles")));
    }

    // ---- Creation ----

    void createThroughSetupScript_data()
    {
        QTest::addColumn<bool>("onVolume");
        QTest::newRow("bottles folder") << false;
        QTest::newRow("external volume") << true;
    }
    void createThroughSetupScript()
    {
        QFETCH(bool, onVolume);
        test::TempHome home;
        const Services services = home.services();
        // The real setup script is not part of each test environment, so the test steps aside
        // where it is missing.
        if (!QFileInfo::exists(services.resources->setupScript()))
            QSKIP("no setup script stand-in");
        const QString volume = home.volumesFolder() + QStringLiteral("/Games");
        if (onVolume)
            fakeVolumes(services).volumes.append(test::FakeVolumes::external(volume));
        BottleStore store(services);
        // The outer optional tells that the callback came, the inner one whether it brought a
        // bottle. A failed creation is thus different from one that has not ended.
        std::optional<std::optional<Bottle>> result;
        store.runCreateBottle(QStringLiteral("Work"), [&](const std::optional<Bottle>& b) { result = b; });
        QCOMPARE(store.activity(), QStringLiteral("Creating bottle “Work”…"));
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
        QVERIFY2(!store.alertMessage(), qPrintable(store.alertMessage().value_or(QString())));
        QVERIFY(!store.activity());
        QVERIFY(result->has_value());
        QCOMPARE((*result)->url(), home.bottlesFolder() + QStringLiteral("/Work.app"));
        QCOMPARE(test::bottleNames(store.bottles()), QStringList{"Work"});
        // The entry is in the bottles folder in both rows. On a volume it is a link to the bundle
        // there, and otherwise it is the bundle itself and has no destination.
        QCOMPARE(symlinkTarget((*result)->url()),
                 onVolume ? std::optional<QString>(volume + QStringLiteral("/Fennow Bottles/Work.app"))
                          : std::nullopt);
    }

    void createFailures_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("alert");
        // The second error line replaces "disk full", and the ordinary line after it does not
        // count. The script's last word on the cause is what the user reads.
        QTest::newRow("last error line wins")
            << QByteArray(
                   "echo '@@ERROR|disk full'; echo progress; echo '@@ERROR|no space'; echo tail; exit 1\n")
            << "no space";
        // An error line with no text still counts as one: the alert is empty and does not become
        // the general message with the script's output.
        QTest::newRow("empty error line") << QByteArray("echo '@@ERROR|'; exit 3\n") << "";
        // The script prints 600 times "a" and then 400 times "b". Just the last 400 characters are
        // kept, so exactly the "b" part follows the general message.
        QTest::newRow("no error line, long output")
            << QByteArray("printf 'a%.0s' $(seq 600); printf 'b%.0s' $(seq 400); exit 1\n")
            << QStringLiteral("The bottle could not be created:\n") + QString(400, QLatin1Char('b'));
        // The star marks a row where the wording comes from the shell. The test asks for the
        // general message at the start and the rest of this text somewhere in it.
        QTest::newRow("script that cannot run") << QByteArray("exec /nonexistent/tool\n") << "*nonexistent";
        // The dash stands for no alert. A script that ends well but leaves no bottle gives the
        // caller nothing, and the store does not claim an error.
        QTest::newRow("success without the bottle") << QByteArray("exit 0\n") << "-";
    }
    void createFailures()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, alert);
        test::TempHome home;
        BottleStore store(home.servicesWithSetupScript(script));
        int calls = 0;
        // Starts with a bottle in it, so that finding none later proves the callback really handed
        // over an empty value.
        std::optional<Bottle> bottle = Bottle(QStringLiteral("/x"));
        store.runCreateBottle(QStringLiteral("Work"), [&](const std::optional<Bottle>& b) {
            ++calls;
            bottle = b;
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 20000);
        QCOMPARE(bottle, std::nullopt);
        QVERIFY(!store.activity());
        if (alert == QLatin1String("-"))
            QVERIFY(!store.alertMessage());
        else if (alert.startsWith(QLatin1Char('*')))
            QVERIFY2(store.alertMessage()->startsWith(QStringLiteral("The bottle could not be created:\n")) &&
                         store.alertMessage()->contains(alert.mid(1)),
                     qPrintable(*store.alertMessage()));
        else
            QCOMPARE(store.alertMessage(), alert);
        // Time for a second callback to arrive. The caller must be told once, even where the
        // script both reports an error and ends.
        QTest::qWait(50);
        QCOMPARE(calls, 1);
    }

    void createPassesTheVolumeFolderOnly_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("expectVariable");
        // With no stored choice the mounted volume is used and its folder is passed. "local" and a
        // volume that is not mounted pass no variable at all, although a usable volume is present.
        QTest::newRow("unset") << "-" << true;
        QTest::newRow("local") << "local" << false;
        QTest::newRow("unmounted volume") << "/media/nobody/Gone" << false;
    }
    void createPassesTheVolumeFolderOnly()
    {
        QFETCH(QString, stored);
        QFETCH(bool, expectVariable);
        test::TempHome home;
        const QString record = home.scratch(QStringLiteral("rec")) + QStringLiteral("/env");
        // The form with a dash and no colon prints "unset" just when the variable does not exist.
        // A variable passed with an empty value would show as nothing at all, so the two cases
        // stay apart in the record.
        Services services = home.servicesWithSetupScript(
            "printf '%s|%s|%s' \"${FENNOW_BOTTLE_DIR-unset}\" \"$1\" \"$2\" > '" + record.toUtf8() + "'\n");
        const QString volume = home.volumesFolder() + QStringLiteral("/Games");
        fakeVolumes(services).volumes.append(test::FakeVolumes::external(volume));
        if (stored != QLatin1String("-"))
            services.defaults->setValue(QStringLiteral("bottleStorage"), stored);
        BottleStore store(services);
        bool done = false;
        store.runCreateBottle(QStringLiteral("My Game"), [&](const std::optional<Bottle>&) { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        // The name has a space in it and must arrive as one argument, so the expected record is
        // for example "unset|create-bottle|My Game".
        const QString expected =
            (expectVariable ? volume + QStringLiteral("/Fennow Bottles") : QStringLiteral("unset")) +
            QStringLiteral("|create-bottle|My Game");
        QCOMPARE(QString::fromUtf8(test::TempHome::readFile(record)), expected);
    }

    void createWithoutScript()
    {
        test::TempHome home;
        Services services = home.services();
        // An empty folder as the resources means that there is no setup script to find.
        services.resources = std::make_shared<Resources>(home.scratch(QStringLiteral("empty")));
        BottleStore store(services);
        int calls = 0;
        store.runCreateBottle(QStringLiteral("Work"), [&](const std::optional<Bottle>& b) {
            ++calls;
            QVERIFY(!b);
        });
        // No waiting here: with nothing to run, the callback comes before runCreateBottle returns.
        // Code that starts a creation must be ready for that.
        QCOMPARE(calls, 1);
        QCOMPARE(store.alertMessage(), L10n::tr(QStringLiteral("error.internalScriptMissing")));
        QVERIFY(!store.activity());
    }

    void createCompletionSkippedWhenStoreIsGone()
    {
        test::TempHome home;
        // The script sleeps so that it is still running when the store is deleted.
        auto* store = new BottleStore(home.servicesWithSetupScript("sleep 0.2; exit 0\n"));
        bool called = false;
        // Children from earlier tests may still be there, so the wait is for the number to return
        // to this value and not to zero.
        const int before = runningChildren();
        store->runCreateBottle(QStringLiteral("Work"), [&](const std::optional<Bottle>&) { called = true; });
        delete store;
        // Until the script's end has been handled, however long a busy machine takes.
        QTRY_COMPARE_WITH_TIMEOUT(runningChildren(), before, 30000);
        QVERIFY(!called);
    }

    // ---- Rename ----

    void renamePlainBottle_data()
    {
        QTest::addColumn<QString>("newName");
        QTest::newRow("plain") << "Play";
        // The name Steam is refused as a starting point in renameRefused, yet it is open as a new
        // name.
        QTest::newRow("another bottle may become Steam") << "Steam";
    }
    void renamePlainBottle()
    {
        QFETCH(QString, newName);
        test::TempHome home;
        const Bottle work = home.makeBottle(QStringLiteral("Work"));
        BottleStore store(home.services());
        store.renameBottle(work, newName);
        // A rename shows no line that could be waited for here, so the test waits for the bottle
        // list to carry the new name.
        QTRY_COMPARE_WITH_TIMEOUT(test::bottleNames(store.bottles()), QStringList{newName}, 20000);
        const QString renamed = home.bottlesFolder() + QLatin1Char('/') + newName + QStringLiteral(".app");
        QVERIFY(wasStopped(renamed));
        // The name exists twice, as the folder's name and inside the plist, and both have to
        // follow.
        QCOMPARE(plistOf(renamed).value(QStringLiteral("CFBundleName")), QVariant(newName));
        QVERIFY(!store.alertMessage());
    }

    void renameVolumeBottle()
    {
        test::TempHome home;
        const QString volume = home.volumesFolder() + QStringLiteral("/Ext");
        const Bottle work = home.makeLinkedBottle(QStringLiteral("Work"), volume);
        BottleStore store(home.services());
        store.renameBottle(work, QStringLiteral("Play"));
        QTRY_COMPARE_WITH_TIMEOUT(test::bottleNames(store.bottles()), QStringList{"Play"}, 20000);
        const QString real = volume + QStringLiteral("/Fennow Bottles/Play.app");
        // Three things change for a volume bottle: the bundle's folder on the volume, the link's
        // own name and where the link leads. The two folder listings below show that neither old
        // name stays behind.
        QCOMPARE(symlinkTarget(home.bottlesFolder() + QStringLiteral("/Play.app")), real);
        QCOMPARE(test::folderEntries(home.bottlesFolder()), QStringList{"Play.app"});
        QCOMPARE(test::folderEntries(volume + QStringLiteral("/Fennow Bottles")), QStringList{"Play.app"});
        QCOMPARE(plistOf(real).value(QStringLiteral("CFBundleName")), QVariant(QStringLiteral("Play")));
        QVERIFY(wasStopped(real));
    }

    void renameOntoExistingNameChangesNothing_data()
    {
        QTest::addColumn<QString>("occupant");
        QTest::newRow("bottle") << "bottle";
        QTest::newRow("empty folder") << "folder";
        // A link that leads nowhere does not exist for a check that follows links. The rename has
        // to look at the entry itself to see that the name is taken.
        QTest::newRow("dangling link") << "link";
    }
    void renameOntoExistingNameChangesNothing()
    {
        QFETCH(QString, occupant);
        test::TempHome home;
        const Bottle work = home.makeBottle(QStringLiteral("Work"));
        if (occupant == QLatin1String("bottle"))
            home.makeBottle(QStringLiteral("Play"));
        else if (occupant == QLatin1String("link"))
            QFile::link(home.volumesFolder() + QStringLiteral("/Gone/Fennow Bottles/Play.app"),
                        home.bottlesFolder() + QStringLiteral("/Play.app"));
        else
            QDir().mkpath(home.bottlesFolder() + QStringLiteral("/Play.app"));
        // Kept as raw bytes, so that even a harmless rewrite of the settings would be noticed
        // afterwards.
        const QByteArray before = test::TempHome::readFile(work.infoPlistURL());
        BottleStore store(home.services());
        store.renameBottle(work, QStringLiteral("Play"));
        QTRY_VERIFY_WITH_TIMEOUT(store.alertMessage().has_value(), 20000);
        QVERIFY2(store.alertMessage()->contains(QStringLiteral("same name already exists")),
                 qPrintable(*store.alertMessage()));
        QCOMPARE(test::TempHome::readFile(work.infoPlistURL()), before);
        QVERIFY(QFileInfo::exists(work.wineURL()));
        // Refused before anything running in the bottle was ended.
        QVERIFY(!wasStopped(work.url()));
        // The system's rename call replaces an empty folder without a word. The folder must still
        // be empty, which shows that the bottle was not moved onto it.
        if (occupant == QLatin1String("folder"))
            QCOMPARE(test::folderEntries(home.bottlesFolder() + QStringLiteral("/Play.app")), QStringList());
    }

    // A volume bottle's new name taken beside it on the volume: refused before it is stopped.
    void renameOntoNameTakenOnTheVolume()
    {
        test::TempHome home;
        const QString volume = home.volumesFolder() + QStringLiteral("/Ext");
        const Bottle work = home.makeLinkedBottle(QStringLiteral("Work"), volume);
        // The name is free in the bottles folder and taken just beside the bundle, so a check of
        // the bottles folder alone would miss it.
        QDir().mkpath(volume + QStringLiteral("/Fennow Bottles/Play.app"));
        BottleStore store(home.services());
        store.renameBottle(work, QStringLiteral("Play"));
        // Looked at without waiting: the refusal comes before renameBottle returns.
        QVERIFY(store.alertMessage().has_value());
        QVERIFY2(store.alertMessage()->contains(QStringLiteral("same name already exists")),
                 qPrintable(*store.alertMessage()));
        QCOMPARE(test::folderEntries(home.bottlesFolder()), QStringList{"Work.app"});
        QVERIFY(!wasStopped(work.url()));
    }

    // The name it has already: nothing is done, nothing stopped, nothing reported.
    void renameToItsOwnNameDoesNothing()
    {
        test::TempHome home;
        const Bottle work = home.makeBottle(QStringLiteral("Work"));
        BottleStore store(home.services());
        store.renameBottle(work, QStringLiteral("Work"));
        QVERIFY(!store.alertMessage());
        // A rename asked for afterwards ends after anything the first one would have done.
        store.renameBottle(work, QStringLiteral("Play"));
        QTRY_COMPARE_WITH_TIMEOUT(test::bottleNames(store.bottles()), QStringList{"Play"}, 30000);
        const QString play = home.bottlesFolder() + QStringLiteral("/Play.app");
        // The plist gets the new name after the folder has it, so a correct bottle list does not
        // yet mean that the settings are written. This is waited for separately.
        QTRY_VERIFY_WITH_TIMEOUT(plistOf(play).value(QStringLiteral("CFBundleName")) == QVariant("Play"),
                                 30000);
        QVERIFY2(!store.alertMessage(), qPrintable(store.alertMessage().value_or(QString())));
        QCOMPARE(test::TempHome::readFile(play + QStringLiteral("/Contents/Logs/launcher.log"))
                     .count("argv WSS-wineserverkill\n"),
                 1);
    }

    // Settings that cannot be written after the folder was renamed (a full disk): the folder
    // goes back to its old name and the notice says the bottle was not renamed.
    void renameWhoseSettingsCannotBeWrittenIsUndone_data()
    {
        QTest::addColumn<bool>("onVolume");
        QTest::newRow("in the bottles folder") << false;
        QTest::newRow("on a volume") << true;
    }
    void renameWhoseSettingsCannotBeWrittenIsUndone()
    {
        QFETCH(bool, onVolume);
        test::TempHome home;
        const QString volume = home.volumesFolder() + QStringLiteral("/Ext");
        const Bottle work = onVolume ? home.makeLinkedBottle(QStringLiteral("Work"), volume)
                                     : home.makeBottle(QStringLiteral("Work"));
        const QByteArray before = test::TempHome::readFile(work.infoPlistURL());
        BottleStore store(home.services());
        {
            // Settings writes on this thread fail as on a full disk; the rename's writes are made
            // here. Its record's writes go through, as its record lies elsewhere.
            FailingWrites full(0, QStringLiteral("Info.plist"));
            // The object above lets no write to a file named Info.plist succeed. The folder's
            // rename goes through first, so the code has to come back from a state that is already
            // changed.
            store.renameBottle(work, QStringLiteral("Play"));
            QTRY_VERIFY_WITH_TIMEOUT(store.alertMessage().has_value(), 30000);
        }
        // The notice names both names and the file, and ends with the system's own text for a full
        // disk.
        QCOMPARE(*store.alertMessage(),
                 QStringLiteral("“Work” was not renamed to “Play”: “Info.plist” couldn’t be saved: ") +
                     QString::fromLocal8Bit(std::strerror(ENOSPC)));
        // For a volume bottle both the link and the bundle must carry the old name again. Had just
        // one gone back, the link would lead nowhere and the bottle would vanish from the list.
        QCOMPARE(test::bottleNames(store.bottles()), QStringList{"Work"});
        QCOMPARE(test::folderEntries(home.bottlesFolder()), QStringList{"Work.app"});
        if (onVolume) {
            QCOMPARE(symlinkTarget(work.url()), volume + QStringLiteral("/Fennow Bottles/Work.app"));
            QCOMPARE(test::folderEntries(volume + QStringLiteral("/Fennow Bottles")),
                     QStringList{"Work.app"});
        }
        QCOMPARE(test::TempHome::readFile(work.infoPlistURL()), before);
    }

    void renameRefused_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // The Steam bottle keeps its name whatever the new one is. The other rows have an ordinary
        // bottle and a new name that is not allowed: hidden, with a slash, or empty.
        QTest::newRow("Steam bottle") << "Steam"
                                      << "Other";
        QTest::newRow("leading dot") << "Work"
                                     << ".hidden";
        QTest::newRow("slash") << "Work"
                               << "a/b";
        QTest::newRow("empty") << "Work"
                               << "";
    }
    void renameRefused()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        test::TempHome home;
        const Bottle bottle = home.makeBottle(from);
        BottleStore store(home.services());
        store.renameBottle(bottle, to);
        // The refusal is there at once. The pause after it gives a stop or rename that was started
        // anyway the time to show.
        QCOMPARE(store.alertMessage(), L10n::tr(QStringLiteral("bottle.invalidName")));
        QTest::qWait(100);
        QCOMPARE(test::bottleNames(store.bottles()), QStringList{from});
        QVERIFY(!wasStopped(bottle.url()));
    }

    // ---- Duplicate ----

    void duplicateNaming()
    {
        test::TempHome home;
        test::TempHome::BottleOptions options;
        options.plist.insert(QStringLiteral("CFBundleName"), QStringLiteral("Games"));
        const Bottle games = home.makeBottle(QStringLiteral("Games"), options);
        // The marker says who set the bottle up. A copy must not inherit it, while the original
        // has to keep it, and both are checked below.
        test::TempHome::writeFile(games.contentsURL() + QStringLiteral("/.vantrelsetup-owner"), "setup");
        BottleStore store(home.services());
        // The original is duplicated three times. The first copy has no number, and the counting
        // begins with 2: "Games copy", "Games copy 2", "Games copy 3".
        for (const char* expected : {"Games copy", "Games copy 2", "Games copy 3"}) {
            store.duplicateBottle(games);
            QCOMPARE(store.activity(), QStringLiteral("Duplicating Games…"));
            QVERIFY(settles(store));
            QVERIFY2(!store.alertMessage(), qPrintable(store.alertMessage().value_or(QString())));
            const QString copy =
                home.bottlesFolder() + QLatin1Char('/') + QLatin1String(expected) + QStringLiteral(".app");
            const QVariantMap settings = plistOf(copy);
            QCOMPARE(settings.value(QStringLiteral("CFBundleName")), QVariant(QLatin1String(expected)));
            const QString identifier = settings.value(QStringLiteral("CFBundleIdentifier")).toString();
            QVERIFY(identifier.startsWith(QStringLiteral("local.vantrel.bottle.")));
            // The fixed beginning is 21 characters long, so what follows is the identifier's own
            // part: 36 characters, which is a UUID with hyphens and without braces, in capitals.
            const QString uuid = identifier.mid(21);
            QCOMPARE(uuid.size(), 36);
            QCOMPARE(uuid, uuid.toUpper());
            QVERIFY(!QFileInfo::exists(copy + QStringLiteral("/Contents/.vantrelsetup-owner")));
            // This link leads out of the bottle. It has to be copied as a link, because following
            // it would pull in whatever lies behind it.
            QVERIFY(
                QFileInfo(copy + QStringLiteral("/Contents/SharedSupport/prefix/dosdevices/z:")).isSymLink());
        }
        QCOMPARE(test::bottleNames(store.bottles()),
                 (QStringList{"Games", "Games copy", "Games copy 2", "Games copy 3"}));
        QVERIFY(QFileInfo::exists(games.contentsURL() + QStringLiteral("/.vantrelsetup-owner")));
        QCOMPARE(plistOf(games.url()).value(QStringLiteral("CFBundleIdentifier")),
                 QVariant(QStringLiteral("com.example.bottle")));
        // A copy leaves the original running, unlike a rename or a move, which end everything in
        // the bottle first.
        QVERIFY(!wasStopped(games.url()));
    }

    // A bottle with a name up to the file system's limit moves to a volume and back, and is
    // duplicated (the copy's name cut to fit).
    void longNameMovesAndIsDuplicated_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("copy");
        const QString long190(190, QLatin1Char('g'));
        // 251 characters and the four of ".app" make 255, the longest file name common Linux file
        // systems take. The copy's name keeps 246 of them and adds the five of " copy", which is
        // 251 again. Working names used on the way have to fit into the same limit.
        const QString longest(251, QLatin1Char('g'));
        QTest::newRow("190 characters") << long190 << long190 + QStringLiteral(" copy");
        QTest::newRow("the longest name") << longest << longest.left(246) + QStringLiteral(" copy");
    }
    void longNameMovesAndIsDuplicated()
    {
        QFETCH(QString, name);
        QFETCH(QString, copy);
        test::TempHome home;
        test::OtherFileSystem other;
        if (!other.isValid())
            QSKIP("no second file system");
        const Bottle bottle = home.makeBottle(name);
        BottleStore store(home.services());
        const QString destination = plugIn(store, other.path() + QStringLiteral("/Ext"));
        store.moveBottle(bottle, destination);
        QVERIFY(settles(store));
        QVERIFY2(!store.alertMessage(), qPrintable(store.alertMessage().value_or(QString())));
        QCOMPARE(symlinkTarget(bottle.url()), destination + QLatin1Char('/') + name + QStringLiteral(".app"));
        store.moveBottle(bottle, std::nullopt);
        QVERIFY(settles(store));
        QVERIFY2(!store.alertMessage(), qPrintable(store.alertMessage().value_or(QString())));
        QVERIFY(!QFileInfo(bottle.url()).isSymLink());
        store.duplicateBottle(bottle);
        QVERIFY(settles(store));
        QVERIFY2(!store.alertMessage(), qPrintable(store.alertMessage().value_or(QString())));
        // Both lists are sorted before they are compared, so this test says nothing about the
        // order in which bottles are shown.
        QStringList names = test::bottleNames(store.bottles()), expected{name, copy};
        names.sort();
        expected.sort();
        QCOMPARE(names, expected);
    }

    void duplicateNameSkipsEveryExistingEntry()
    {
        test::TempHome home;
        home.makeBottle(QStringLiteral("Games"));
        // An empty folder is no bottle and is not listed as one, but it occupies the name all the
        // same.
        QDir().mkpath(home.bottlesFolder() + QStringLiteral("/Games copy.app"));
        QCOMPARE(duplicateName(home.bottlesFolder(), QStringLiteral("Games")),
                 QStringLiteral("Games copy 2"));
        QVERIFY(QFile::link(QStringLiteral("/nowhere"),
                            home.bottlesFolder() + QStringLiteral("/Games copy 2.app")));
        // A dangling link holds its name as well: the copy could never be put in its place.
        QCOMPARE(duplicateName(home.bottlesFolder(), QStringLiteral("Games")),
                 QStringLiteral("Games copy 3"));
    }

    // A link left behind by a bottle whose volume is gone must not make the copy fail.
    void duplicateBesideDanglingLink_data()
    {
        QTest::addColumn<bool>("onVolume");
        QTest::newRow("plain bottle") << false;
        QTest::newRow("volume bottle") << true;
    }
    void duplicateBesideDanglingLink()
    {
        QFETCH(bool, onVolume);
        test::TempHome home;
        const QString volume = home.volumesFolder() + QStringLiteral("/Ext");
        const Bottle games = onVolume ? home.makeLinkedBottle(QStringLiteral("Games"), volume)
                                      : home.makeBottle(QStringLiteral("Games"));
        const QString dangling = home.bottlesFolder() + QStringLiteral("/Games copy.app");
        // The link leads to a folder that does not exist, so it is not listed as a bottle while
        // its name is taken.
        QVERIFY(QFile::link(volume + QStringLiteral("/Gone/Games copy.app"), dangling));
        BottleStore store(home.services());
        store.duplicateBottle(games);
        QVERIFY(settles(store));
        QVERIFY2(!store.alertMessage(), qPrintable(store.alertMessage().value_or(QString())));
        // The list leaves the dangling link out, so the copy with the number 2 is the second
        // bottle shown.
        QCOMPARE(test::bottleNames(store.bottles()), (QStringList{"Games", "Games copy 2"}));
        QVERIFY(QFileInfo(dangling).isSymLink());
        if (onVolume)
            QCOMPARE(symlinkTarget(home.bottlesFolder() + QStringLiteral("/Games copy 2.app")),
                     volume + QStringLiteral("/Fennow Bottles/Games copy 2.app"));
    }

    void duplicateVolumeBottle()
    {
        test::TempHome home;
        const QString volume = home.volumesFolder() + QStringLiteral("/Ext");
        const Bottle games = home.makeLinkedBottle(QStringLiteral("Games"), volume);
        BottleStore store(home.services());
        store.duplicateBottle(games);
        QVERIFY(settles(store));
        QVERIFY(!store.alertMessage());
        const QString copy = volume + QStringLiteral("/Fennow Bottles/Games copy.app");
        // The copy lies beside its original on the volume, and the bottles folder gets a new link
        // to it. Both steps are needed before the copy is listed.
        QCOMPARE(symlinkTarget(home.bottlesFolder() + QStringLiteral("/Games copy.app")), copy);
        QCOMPARE(plistOf(copy).value(QStringLiteral("CFBundleName")), QVariant(QStringLiteral("Games copy")));
        QCOMPARE(test::bottleNames(store.bottles()), (QStringList{"Games", "Games copy"}));
    }

    void failedDuplicateLeavesNoHalfCopy()
    {
        test::TempHome home;
        const Bottle games = home.makeBottle(QStringLiteral("Games"));
        BottleStore store(home.services());
        QSignalSpy bottlesChanged(&store, &BottleStore::bottlesChanged);
        {
            // Two files are copied before the next one fails, so there is a half copy on disk that
            // has to be cleared away.
            FailingCopies failing(2);
            store.duplicateBottle(games);
            QVERIFY(settles(store));
        }
        QVERIFY(store.alertMessage());
        QCOMPARE(test::folderEntries(home.bottlesFolder()), QStringList{"Games.app"});
        // Nothing changed in the list, so no signal may say that it did.
        QCOMPARE(bottlesChanged.count(), 0);
    }

    // Two copies of one bottle started together each get a name of their own.
    void concurrentDuplicatesTakeTheirOwnNames()
    {
        test::TempHome home;
        const Bottle games = home.makeBottle(QStringLiteral("Games"));
        BottleStore store(home.services());
        // The second request is made before the first copy can have ended. Both begin from the
        // same free name, and the later one has to find a new name when it comes to take its
        // place.
        store.duplicateBottle(games);
        store.duplicateBottle(games);
        // Waits for three bottles first, as the activity line alone does not tell how many of the
        // two copies have ended.
        QTRY_COMPARE_WITH_TIMEOUT(test::bottleNames(store.bottles()).size(), 3, 30000);
        QVERIFY(settles(store));
        QVERIFY2(!store.alertMessage(), qPrintable(store.alertMessage().value_or(QString())));
        QCOMPARE(test::bottleNames(store.bottles()), (QStringList{"Games", "Games copy", "Games copy 2"}));
        // The settings must carry the name the copy finally got, not the one it set out with.
        QCOMPARE(plistOf(home.bottlesFolder() + QStringLiteral("/Games copy 2.app"))
                     .value(QStringLiteral("CFBundleName")),
                 QVariant(QStringLiteral("Games copy 2")));
    }

    // The progress line of a copy still under way stays when another copy ends first.
    void progressLineOfARunningDuplicateStays()
    {
        test::TempHome home;
        const Bottle games = home.makeBottle(QStringLiteral("Games"));
        const Bottle other = home.makeBottle(QStringLiteral("Other"));
        BottleStore store(home.services());
        std::atomic<bool> released{false};
        // Holds the thread of the copy that waits. The watcher runs in the copying threads, so
        // both variables have to be atomic.
        std::atomic<Qt::HANDLE> held{nullptr};
        // Whatever happens below, the held copy goes on before this test's variables go.
        const auto release = qScopeGuard([&] {
            released = true;
            BottleStore::waitForBackgroundWork(std::chrono::seconds(30));
        });
        {
            // The first copy to reach a file waits until released; the other one runs.
            WatchedCopies watch([&] {
                Qt::HANDLE none = nullptr;
                const Qt::HANDLE self = QThread::currentThreadId();
                // The first thread to arrive finds the empty value, stores itself and waits. The
                // same thread at a later file finds its own id and stays too. Another thread finds
                // an id that is not its own and leaves, so its copy runs to the end. Which of the
                // two bottles is held depends on timing, and the checks work for both.
                if (!held.compare_exchange_strong(none, self) && none != self)
                    return;
                while (!released)
                    QThread::msleep(2);
            });
            store.duplicateBottle(games);
            store.duplicateBottle(other);
            // A third bottle means that the free copy has ended while the other one is still held.
            // Its line must therefore be up at this moment.
            QTRY_COMPARE_WITH_TIMEOUT(test::bottleNames(store.bottles()).size(), 3, 30000);
            QVERIFY(store.activity().has_value());
            released = true;
            QVERIFY(settles(store));
        }
        QVERIFY2(!store.alertMessage(), qPrintable(store.alertMessage().value_or(QString())));
        QCOMPARE(test::bottleNames(store.bottles()),
                 (QStringList{"Games", "Games copy", "Other", "Other copy"}));
    }

    // Every other operation ends only its own progress line: the line of a copy still under way
    // stays, or comes back, when the other one ends.
    void otherOperationsEndOnlyTheirOwnLine_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("registry switch") << "registry";
        QTest::newRow("program install") << "install";
        QTest::newRow("optimisation") << "optimize";
        QTest::newRow("launcher install") << "launcher";
        QTest::newRow("D3DMetal download") << "d3dmetal";
    }
    void otherOperationsEndOnlyTheirOwnLine()
    {
        QFETCH(QString, operation);
        test::TempHome home;
        const Bottle games = home.makeBottle(QStringLiteral("Games"));
        const Bottle other = home.makeBottle(QStringLiteral("Other"));
        BottleStore store(home.services());
        // The line that has to come back after each of the operations.
        const std::optional<QString> copying(QStringLiteral("Duplicating Games…"));
        std::atomic<bool> copyReleased{false};
        std::atomic<bool> downloadReleased{false};
        std::atomic<bool> downloading{false};
        // A failed check returns from the test at once. The guard then frees both waiting threads
        // and waits for them, because they use variables of this function.
        const auto release = qScopeGuard([&] {
            copyReleased = downloadReleased = true;
            BottleStore::waitForBackgroundWork(std::chrono::seconds(30));
        });
        // Stands in for the download: it tells that it began, waits to be released and then
        // reports a failure. It must not run on the main thread, which goes on meanwhile and
        // releases it.
        store.setD3DMetalDownloader([&] {
            downloading = true;
            while (!downloadReleased)
                QThread::msleep(2);
            return false;
        });
        // The D3DMetal download shows its line only when no other is up: it starts first.
        if (operation == QLatin1String("d3dmetal")) {
            store.ensureD3DMetal4(other);
            QCOMPARE(store.activity(), std::optional<QString>(QStringLiteral("Downloading D3DMetal 4…")));
            QTRY_VERIFY_WITH_TIMEOUT(downloading.load(), 30000);
        }
        // Holds each copied file until the release, so the duplicate is under way during the whole
        // operation that is tested.
        WatchedCopies watch([&] {
            while (!copyReleased)
                QThread::msleep(2);
        });
        store.duplicateBottle(games);
        QCOMPARE(store.activity(), copying);
        if (operation == QLatin1String("registry")) {
            const QString log = other.contentsURL() + QStringLiteral("/Logs/wine.log");
            // Switching a registry value shows no line of its own that this test could wait for.
            // It waits for the command in the log and then watches for three seconds that the
            // copy's line does not move.
            store.setRegistryDWORD(other, QStringLiteral("HKCU\\Software\\X"), QStringLiteral("Y"), 1);
            QTRY_VERIFY_WITH_TIMEOUT(test::TempHome::readFile(log).contains("reg"), 30000);
            // No completion to wait for: give the run's end time to take the line down.
            QVERIFY(!QTest::qWaitFor([&] { return store.activity() != copying; }, 3000));
        } else if (operation == QLatin1String("install")) {
            QSignalSpy scans(&store, &BottleStore::scanningChanged);
            store.installIntoBottle(QStringLiteral("C:/setup.exe"), other);
            // The install puts its own line up before the call returns, over that of the copy. The
            // check at the end is that the copy's line comes back.
            QVERIFY(store.activity() != copying);
            // The install ends with a scan of the bottle's programs.
            QTRY_VERIFY_WITH_TIMEOUT(scans.count() > 0, 30000);
        } else if (operation == QLatin1String("optimize")) {
            store.optimizeAll();
            QVERIFY(store.activity() != copying);
        } else if (operation == QLatin1String("launcher")) {
            Launcher offer;
            offer.name = QStringLiteral("Store");
            offer.fileName = QStringLiteral("StoreSetup.exe");
            // Fails without a download: nothing listens there, or plain HTTP is refused.
            offer.url = QUrl(QStringLiteral("http://127.0.0.1:9/StoreSetup.exe"));
            store.installLauncher(offer);
            QVERIFY(store.activity() != copying);
            QTRY_VERIFY_WITH_TIMEOUT(store.alertMessage().has_value(), 30000);
        } else {
            // The released download reports failure, which raises an alert. Its line was up before
            // the copy began, so its end must not take the copy's line with it.
            downloadReleased = true;
            QTRY_VERIFY_WITH_TIMEOUT(store.alertMessage().has_value(), 30000);
        }
        // Waited for and not compared at once, since the end of the other operation reaches the
        // store through the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(store.activity(), copying, 30000);
        copyReleased = true;
        QVERIFY(settles(store));
        QCOMPARE(test::bottleNames(store.bottles()), (QStringList{"Games", "Games copy", "Other"}));
    }

    // Quitting cancels a copy under way at its next file and leaves nothing behind; the copy
    // never runs on the pool that the application object waits for when it goes.
    void quitCancelsCopies_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("duplicate") << "duplicate";
        QTest::newRow("move from another file system") << "move";
    }
    void quitCancelsCopies()
    {
        QFETCH(QString, operation);
        test::TempHome home;
        test::OtherFileSystem other;
        const bool move = operation == QLatin1String("move");
        if (move && !other.isValid())
            QSKIP("no second file system");
        const QString volumeBottles = other.path() + QStringLiteral("/V/Fennow Bottles");
        const Bottle games =
            move ? home.makeLinkedBottle(QStringLiteral("Games"), other.path() + QStringLiteral("/V"))
                 : home.makeBottle(QStringLiteral("Games"));
        BottleStore store(home.services());
        // The global pool has to be idle at the start. Any thread active in it during the copying
        // can then be counted as the copy's.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
        std::atomic<int> looks{0}, onGlobalPool{0};
        {
            WatchedCopies watch([&] {
                if (QThreadPool::globalInstance()->activeThreadCount() > 0)
                    ++onGlobalPool;
                // Cancels from within the first file's look, with no time to wait: this runs
                // inside the work being cancelled, which cannot end before the call returns.
                if (looks++ == 0)
                    BottleStore::cancelBackgroundWork(std::chrono::milliseconds(0));
            });
            if (move)
                store.moveBottle(games, std::nullopt);
            else
                store.duplicateBottle(games);
            QVERIFY(settles(store));
        }
        // One look means that the cancelled copy stopped before its next file. A larger number
        // would mean that quitting has to wait for the copying to go on.
        QCOMPARE(looks.load(), 1);
        QCOMPARE(onGlobalPool.load(), 0);
        QCOMPARE(test::folderEntries(home.bottlesFolder()), QStringList{"Games.app"});
        QCOMPARE(test::bottleNames(store.bottles()), QStringList{"Games"});
        if (move) {
            // The cancelled move leaves the link leading to the volume, where the old bundle still
            // is and no half copy stands beside it.
            QCOMPARE(symlinkTarget(games.url()), volumeBottles + QStringLiteral("/Games.app"));
            QCOMPARE(test::folderEntries(volumeBottles), QStringList{"Games.app"});
            return;
        }
        // Copies started afterwards run normally.
        store.duplicateBottle(games);
        QVERIFY(settles(store));
        QCOMPARE(test::bottleNames(store.bottles()), (QStringList{"Games", "Games copy"}));
    }

    // A copy shows under its name only complete and with its own name and identity, so a run
    // killed at any moment never leaves a copy that passes for the original.
    void duplicateAppearsOnlyWithItsOwnSettings()
    {
        test::TempHome home;
        test::TempHome::BottleOptions options;
        options.plist.insert(QStringLiteral("CFBundleName"), QStringLiteral("Games"));
        const Bottle games = home.makeBottle(QStringLiteral("Games"), options);
        test::TempHome::writeFile(games.contentsURL() + QStringLiteral("/.vantrelsetup-owner"), "setup");
        BottleStore store(home.services());
        store.duplicateBottle(games);
        // The main thread stays still meanwhile, as nothing of a killed run would go on.
        const QString copy = home.bottlesFolder() + QStringLiteral("/Games copy.app");
        QElapsedTimer timer;
        timer.start();
        // Polls without running the event loop, so nothing the main thread would do can help.
        // Whatever is in the folder at its first appearance was put there by the copying thread
        // alone.
        while (!QFileInfo::exists(copy) && timer.elapsed() < 30000)
            QThread::msleep(2);
        QVERIFY(QFileInfo::exists(copy));
        const QVariantMap settings = plistOf(copy);
        QCOMPARE(settings.value(QStringLiteral("CFBundleName")), QVariant(QStringLiteral("Games copy")));
        QVERIFY(settings.value(QStringLiteral("CFBundleIdentifier"))
                    .toString()
                    .startsWith(QStringLiteral("local.vantrel.bottle.")));
        QVERIFY(!QFileInfo::exists(copy + QStringLiteral("/Contents/.vantrelsetup-owner")));
        QVERIFY(settles(store));
        QVERIFY(!store.alertMessage());
    }

    // ---- Variables that name the bottle's own files follow it ----

    // Recording and Boost name the bottle's library and bench folder: a renamed, copied or moved
    // bottle names its own, and a copy leaves the original's alone.
    void variablesFollowTheBottle_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("onVolume");
        QTest::newRow("rename") << "rename" << false;
        QTest::newRow("rename on a volume") << "rename" << true;
        QTest::newRow("duplicate") << "duplicate" << false;
        QTest::newRow("duplicate on a volume") << "duplicate" << true;
        QTest::newRow("move back from a volume") << "move home" << true;
        QTest::newRow("move to another volume") << "move away" << true;
    }
    void variablesFollowTheBottle()
    {
        QFETCH(QString, operation);
        QFETCH(bool, onVolume);
        test::TempHome home;
        const QString volume = home.volumesFolder() + QStringLiteral("/V");
        const QString link = home.bottlesFolder() + QStringLiteral("/Games.app");
        const QString real = onVolume ? volume + QStringLiteral("/Fennow Bottles/Games.app") : link;
        // Builds the variables from two spellings of the bottle's place: its entry in the bottles
        // folder and the bundle's real path. The two differ on a volume and each has to be
        // replaced by its own successor. One variable without a path stands between them and must
        // stay as it is.
        const auto commands = [](const QString& entry, const QString& bundle) {
            return QStringLiteral("export DAVLO_BENCH_FILE=") + entry +
                   QStringLiteral("/Contents/davlo-bench/; export DXVK_ASYNC=1; "
                                  "export DYLD_FALLBACK_LIBRARY_PATH=") +
                   entry + QStringLiteral("/Contents/Frameworks:") + bundle +
                   QStringLiteral("/Contents/SharedSupport/wine/lib; export DYLD_INSERT_LIBRARIES=") + entry +
                   QStringLiteral("/Contents/Frameworks/davlo_upscale.dylib; export REAL_PATH=") + bundle +
                   QStringLiteral("/Contents/x");
        };
        const test::TempHome::BottleOptions options =
            test::TempHome::gameBottle({{QStringLiteral("CLI Custom Commands"), commands(link, real)},
                                        {QStringLiteral("DavloBenchmark"), qlonglong(1)}});
        const Bottle games = onVolume ? home.makeLinkedBottle(QStringLiteral("Games"), volume, options)
                                      : home.makeBottle(QStringLiteral("Games"), options);
        // The programs the user added by hand, through the bottle's entry and where it lies.
        const auto programs = [](const QString& entry, const QString& bundle) {
            // The third program lies in a folder that is also called Games.app but belongs to no
            // bottle. Matching by the bundle's name alone would wrongly change it.
            return encodeCustomPrograms(
                {{QStringLiteral("Inside"),
                  entry + QStringLiteral("/Contents/drive_c/Games/Inside/Inside.exe"),
                  true,
                  {}},
                 {QStringLiteral("Real"), bundle + QStringLiteral("/Contents/drive_c/r.exe"), true, {}},
                 {QStringLiteral("Elsewhere"), QStringLiteral("/opt/Games.app/x.exe"), true, {}}});
        };
        test::TempHome::writeFile(games.programsFileURL(), programs(link, real));
        BottleStore store(home.services());
        // The two places after the operation. A move leaves the entry's path as it was and changes
        // just the real one; a rename or a copy changes both. After the move home the two are the
        // same.
        QString newLink = link;
        QString newReal = real;
        if (operation == QLatin1String("rename")) {
            store.renameBottle(games, QStringLiteral("Arcade"));
            QTRY_COMPARE_WITH_TIMEOUT(test::bottleNames(store.bottles()), QStringList{"Arcade"}, 30000);
            newLink = home.bottlesFolder() + QStringLiteral("/Arcade.app");
            newReal = onVolume ? volume + QStringLiteral("/Fennow Bottles/Arcade.app") : newLink;
        } else if (operation == QLatin1String("duplicate")) {
            store.duplicateBottle(games);
            QVERIFY(settles(store));
            newLink = home.bottlesFolder() + QStringLiteral("/Games copy.app");
            newReal = onVolume ? volume + QStringLiteral("/Fennow Bottles/Games copy.app") : newLink;
        } else if (operation == QLatin1String("move home")) {
            store.moveBottle(games, std::nullopt);
            QVERIFY(settles(store));
            newReal = link;
        } else {
            const QString destination = plugIn(store, home.volumesFolder() + QStringLiteral("/W"));
            store.moveBottle(games, destination);
            QVERIFY(settles(store));
            newReal = destination + QStringLiteral("/Games.app");
        }
        QVERIFY2(!store.alertMessage(), qPrintable(store.alertMessage().value_or(QString())));
        // The whole text is compared, so the order of the variables and those without a path are
        // checked along with the replaced paths.
        QCOMPARE(plistOf(newReal).value(QStringLiteral("CLI Custom Commands")).toString(),
                 commands(newLink, newReal));
        QCOMPARE(test::TempHome::readFile(Bottle(newReal).programsFileURL()), programs(newLink, newReal));
        if (operation == QLatin1String("duplicate")) {
            // A copy rewrites its own files and leaves the original's as they were. Rewriting
            // before copying, or sharing a file between the two, would show here.
            QCOMPARE(plistOf(real).value(QStringLiteral("CLI Custom Commands")).toString(),
                     commands(link, real));
            QCOMPARE(test::TempHome::readFile(games.programsFileURL()), programs(link, real));
        }
    }

    // A bottle whose variables still lead into another bottle (renamed or copied while no window
    // was open, or by an earlier version) has them lead into itself again at its next launch.
    void launchKeepsVariablesInTheBottle_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("flag");
        // %1: the bottles folder, %2: the volumes folder.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Boost library of another bottle")
            << "DYLD_INSERT_LIBRARIES"
            << "DavloUpscaleDX12"
            << "%1/Games.app/Contents/Frameworks/davlo_upscale.dylib"
            << "%1/Arcade.app/Contents/Frameworks/davlo_upscale.dylib";
        QTest::newRow("bench folder of another bottle") << "DAVLO_BENCH_FILE"
                                                        << "DavloBenchmark"
                                                        << "%1/Games.app/Contents/davlo-bench/"
                                                        << "%1/Arcade.app/Contents/davlo-bench/";
        // The path leads to another bottle on a volume. It is turned into a path through this
        // bottle's entry in the bottles folder, not into one on that volume.
        QTest::newRow("another bottle on a volume") << "X"
                                                    << ""
                                                    << "%2/V/Fennow Bottles/Games.app/Contents/x"
                                                    << "%1/Arcade.app/Contents/x";
        // A list is taken apart at the colons. Just the part that leads into a bottle is changed,
        // and the part before it keeps its place.
        QTest::newRow("one part of a list") << "X"
                                            << ""
                                            << "/opt/a.so:%1/Games.app/b.so"
                                            << "/opt/a.so:%1/Arcade.app/b.so";
        QTest::newRow("the bottle first in a list")
            << "DYLD_FALLBACK_LIBRARY_PATH"
            << ""
            << "%1/Games.app/Contents/Frameworks:%1/Games.app/Contents/SharedSupport/wine/lib:/usr/lib"
            << "%1/Arcade.app/Contents/Frameworks:%1/Arcade.app/Contents/SharedSupport/wine/lib:/usr/lib";
        QTest::newRow("its own files") << "X"
                                       << ""
                                       << "%1/Arcade.app/Contents/x"
                                       << "%1/Arcade.app/Contents/x";
        QTest::newRow("outside any bottle") << "X"
                                            << ""
                                            << "/opt/lib.so"
                                            << "/opt/lib.so";
        // Games.app is not directly in the bottles folder but one level deeper, so it is no bottle
        // and the path stays.
        QTest::newRow("a folder beside the bottles") << "X"
                                                     << ""
                                                     << "%1/Shared/Games.app/x"
                                                     << "%1/Shared/Games.app/x";
    }
    void launchKeepsVariablesInTheBottle()
    {
        QFETCH(QString, variable);
        QFETCH(QString, flag);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        test::TempHome home;
        // Each placeholder by name: arg() with two values fills the lowest ones present.
        const auto filled = [&](QString text) {
            return text.replace(QStringLiteral("%2"), home.volumesFolder())
                .replace(QStringLiteral("%1"), home.bottlesFolder());
        };
        QVariantMap keys{
            {QStringLiteral("CLI Custom Commands"),
             QStringLiteral("export DXVK_ASYNC=1; export ") + variable + QLatin1Char('=') + filled(value)}};
        if (!flag.isEmpty())
            keys.insert(flag, qlonglong(1));
        const Bottle arcade = home.makeBottle(QStringLiteral("Arcade"), test::TempHome::gameBottle(keys));
        BottleStore store(home.services());
        bool done = false;
        store.launchBottle(arcade, {QStringLiteral("WSS-installer"), QStringLiteral("C:/game.exe")},
                           [&](int, const QString&) { done = true; });
        // Read right after launchBottle returns: the correction is made before the program starts,
        // not when it ends. The wait for the end comes last, so that the program does not outlive
        // the temporary home.
        const QMap<QString, QString> env = store.customEnvironment(arcade);
        QCOMPARE(env.value(variable), filled(expected));
        // The variable next to the corrected one must survive the rewriting of the command text.
        QCOMPARE(env.value(QStringLiteral("DXVK_ASYNC")), QStringLiteral("1"));
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    }

    // ---- Delete ----

    void deleteVolumeBottleTrashesLinkAndBundle()
    {
        test::TempHome home;
        const QString volume = home.volumesFolder() + QStringLiteral("/Ext");
        const Bottle games = home.makeLinkedBottle(QStringLiteral("Games"), volume);
        home.makeBottle(QStringLiteral("Other"));
        BottleStore store(home.services());
        int deleted = 0;
        store.deleteBottle(games, [&] { ++deleted; });
        QTRY_COMPARE_WITH_TIMEOUT(deleted, 1, 20000);
        QVERIFY2(!store.alertMessage(), qPrintable(store.alertMessage().value_or(QString())));
        QCOMPARE(test::bottleNames(store.bottles()), QStringList{"Other"});
        const QString trash = home.home() + QStringLiteral("/.local/share/Trash/files");
        // The bundle goes first, its link after it.
        QVERIFY(QFileInfo(trash + QStringLiteral("/Games.app/Contents/Info.plist")).isFile());
        // Both items have the same name, so the link, arriving second, gets a number added. It
        // stays a link in the trash and is not followed.
        QVERIFY(QFileInfo(trash + QStringLiteral("/Games.app.2")).isSymLink());
        QVERIFY(wasStopped(trash + QStringLiteral("/Games.app")));
        // The folder on the volume is empty, not gone: a delete takes the bottle and leaves the
        // place where others may lie.
        QCOMPARE(test::folderEntries(volume + QStringLiteral("/Fennow Bottles")), QStringList());
    }

    void deleteSteamDoesNothing()
    {
        test::TempHome home;
        const Bottle steam = home.makeBottle(QStringLiteral("Steam"));
        BottleStore store(home.services());
        bool deleted = false;
        // For the Steam bottle nothing happens at all, and the callback does not come either. The
        // pause is there for work that might have been started in the background.
        store.deleteBottle(steam, [&] { deleted = true; });
        QTest::qWait(200);
        QVERIFY(!deleted);
        QVERIFY(!store.alertMessage());
        QVERIFY(!wasStopped(steam.url()));
        QCOMPARE(test::bottleNames(store.bottles()), QStringList{"Steam"});
    }

    // The window's content, and the store with it, can be made anew while a delete runs.
    void deleteEndsAfterTheStoreIsGone()
    {
        test::TempHome home;
        const Bottle games = home.makeBottle(QStringLiteral("Games"));
        auto store = std::make_unique<BottleStore>(home.services());
        int deleted = 0;
        store->deleteBottle(games, [&] { ++deleted; });
        store.reset();
        // The callback comes although its store is gone, which is not so for a creation. What it
        // refers to must therefore not belong to the store.
        QTRY_COMPARE_WITH_TIMEOUT(deleted, 1, 30000);
        QVERIFY(!QFileInfo::exists(games.url()));
        const QString trash = home.home() + QStringLiteral("/.local/share/Trash/files");
        QVERIFY(QFileInfo(trash + QStringLiteral("/Games.app/Contents/Info.plist")).isFile());
    }

    void failedTrashStillCallsOnDeleted()
    {
        test::TempHome home;
        const Bottle games = home.makeBottle(QStringLiteral("Games"));
        // A file where the trash folder belongs makes the trash unusable.
        test::TempHome::writeFile(home.home() + QStringLiteral("/.local/share/Trash"), "not a folder");
        BottleStore store(home.services());
        int deleted = 0;
        store.deleteBottle(games, [&] { ++deleted; });
        // The callback tells that the delete has ended, not that it succeeded. Here the bottle is
        // still listed afterwards, and the alert is what tells the two apart.
        QTRY_COMPARE_WITH_TIMEOUT(deleted, 1, 20000);
        QVERIFY(store.alertMessage());
        QCOMPARE(test::bottleNames(store.bottles()), QStringList{"Games"});
    }

    // A delete of a bottle on a volume is all or nothing: when either the bundle or its link
    // cannot go to the trash, both stay where they were, the bottle stays listed and the notice
    // says it was not deleted.
    void deleteOfVolumeBottleIsAllOrNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("the volume is full") << "volume full";
        QTest::newRow("the home is full") << "home full";
        QTest::newRow("the volume was unplugged") << "unplugged";
    }
    void deleteOfVolumeBottleIsAllOrNothing()
    {
        QFETCH(QString, fault);
        test::TempHome home;
        const QString volume = home.volumesFolder() + QStringLiteral("/Ext");
        const Bottle games = home.makeLinkedBottle(QStringLiteral("Games"), volume);
        const QString real = volume + QStringLiteral("/Fennow Bottles/Games.app");
        BottleStore store(home.services());
        // The fake trash refuses the named path. With the bundle's path the first step fails. With
        // the entry's path the bundle is in the trash already when the link fails, so it has to be
        // brought back.
        if (fault == QLatin1String("volume full"))
            fakeWorkspace(store).fullFor << real;
        else if (fault == QLatin1String("home full"))
            fakeWorkspace(store).fullFor << games.url();
        else
            QVERIFY(QDir().rename(volume, volume + QStringLiteral(" unplugged")));
        int deleted = 0;
        store.deleteBottle(games, [&] { ++deleted; });
        QTRY_COMPARE_WITH_TIMEOUT(deleted, 1, 20000);
        QVERIFY(store.alertMessage());
        QVERIFY2(
            store.alertMessage()->startsWith(QStringLiteral("“Games.app” couldn’t be moved to the Trash: ")),
            qPrintable(*store.alertMessage()));
        // The folder gets its old name again before the checks, since the bottle can be looked at
        // just while its volume is there.
        if (fault == QLatin1String("unplugged"))
            QVERIFY(QDir().rename(volume + QStringLiteral(" unplugged"), volume));
        QCOMPARE(symlinkTarget(games.url()), real);
        QVERIFY(QFileInfo(games.wineURL()).isExecutable());
        const QString trash = home.home() + QStringLiteral("/.local/share/Trash");
        // A trash keeps the items in one folder and a description of each in another. Both must be
        // empty, or the trash would list something that was put back.
        QCOMPARE(treeEntries(trash + QStringLiteral("/files")), QStringList());
        QCOMPARE(treeEntries(trash + QStringLiteral("/info")), QStringList());
        store.reloadBottles();
        QCOMPARE(test::bottleNames(store.bottles()), QStringList{"Games"});
        // Nothing stands in the way of a later delete.
        fakeWorkspace(store).fullFor.clear();
        store.deleteBottle(games, [&] { ++deleted; });
        QTRY_COMPARE_WITH_TIMEOUT(deleted, 2, 20000);
        QCOMPARE(test::bottleNames(store.bottles()), QStringList());
        // Entries left by the first attempt would shift the numbers. The names without a gap show
        // that the failed delete left nothing in the trash.
        QCOMPARE(test::folderEntries(trash + QStringLiteral("/files")),
                 (QStringList{"Games.app", "Games.app.2"}));
    }

    // ---- Moves ----

    void moveToVolumeAndBack()
    {
        test::TempHome home;
        const QString volume = home.volumesFolder() + QStringLiteral("/Ext");
        const Bottle games = home.makeBottle(QStringLiteral("Games"));
        BottleStore store(home.services());
        const QString destination = plugIn(store, volume);

        store.moveBottle(games, destination);
        // The name shown is that of the volume, which is the folder above "Fennow Bottles" in the
        // destination.
        QCOMPARE(store.activity(), QStringLiteral("Moving Games to Ext…"));
        QVERIFY(settles(store));
        QVERIFY2(!store.alertMessage(), qPrintable(store.alertMessage().value_or(QString())));
        QCOMPARE(symlinkTarget(games.url()), destination + QStringLiteral("/Games.app"));
        // The log went along with the bundle, so the proof that the bottle was stopped before the
        // move is found at the new place.
        QVERIFY(wasStopped(destination + QStringLiteral("/Games.app")));
        QCOMPARE(test::bottleNames(store.bottles()), QStringList{"Games"});

        // No destination means the bottles folder of this machine, shown as "This Mac".
        store.moveBottle(games, std::nullopt);
        QCOMPARE(store.activity(), QStringLiteral("Moving Games to This Mac…"));
        QVERIFY(settles(store));
        QVERIFY(!store.alertMessage());
        // The link has to give way to the bundle itself. A link that was left would mean that the
        // bottle still depends on the volume.
        QVERIFY(!QFileInfo(games.url()).isSymLink());
        QVERIFY(QFileInfo(games.wineURL()).isExecutable());
        QCOMPARE(test::folderEntries(destination), QStringList());
        QCOMPARE(test::bottleNames(store.bottles()), QStringList{"Games"});
    }

    void moveBetweenVolumes()
    {
        test::TempHome home;
        test::OtherFileSystem other;
        if (!other.isValid())
            QSKIP("no second file system");
        const Bottle games =
            home.makeLinkedBottle(QStringLiteral("Games"), home.volumesFolder() + QStringLiteral("/V"));
        BottleStore store(home.services());
        const QString destination = plugIn(store, other.path() + QStringLiteral("/W"));
        store.moveBottle(games, destination);
        QCOMPARE(store.activity(), QStringLiteral("Moving Games to W…"));
        QVERIFY(settles(store));
        QVERIFY2(!store.alertMessage(), qPrintable(store.alertMessage().value_or(QString())));
        QCOMPARE(symlinkTarget(games.url()), destination + QStringLiteral("/Games.app"));
        QVERIFY(
            QFileInfo(destination + QStringLiteral("/Games.app/Contents/SharedSupport/prefix/dosdevices/z:"))
                .isSymLink());
        // The old copy goes after the move was reported.
        QTRY_COMPARE_WITH_TIMEOUT(
            test::folderEntries(home.volumesFolder() + QStringLiteral("/V/Fennow Bottles")), QStringList(),
            20000);
        QCOMPARE(test::bottleNames(store.bottles()), QStringList{"Games"});
    }

    void moveToWhereItIsDoesNothing()
    {
        test::TempHome home;
        const QString volume = home.volumesFolder() + QStringLiteral("/Ext");
        const Bottle far = home.makeLinkedBottle(QStringLiteral("Far"), volume);
        const Bottle near = home.makeBottle(QStringLiteral("Near"));
        BottleStore store(home.services());
        // Counts the changes of the activity line. None at all shows that the moves were
        // recognised as empty before anything began.
        QSignalSpy activity(&store, &BottleStore::activityChanged);
        // The trailing slash must not make the same folder look like another one. The bottle would
        // otherwise be moved onto itself.
        store.moveBottle(far, volume + QStringLiteral("/Fennow Bottles/"));
        store.moveBottle(near, std::nullopt);
        QTest::qWait(100);
        QCOMPARE(activity.count(), 0);
        QVERIFY(!wasStopped(far.url()));
        QVERIFY(!wasStopped(near.url()));
    }

    void moveOntoExistingBundleMovesNothing()
    {
        test::TempHome home;
        const QString volume = home.volumesFolder() + QStringLiteral("/Ext");
        const Bottle games = home.makeBottle(QStringLiteral("Games"));
        QDir().mkpath(volume + QStringLiteral("/Fennow Bottles/Games.app"));
        BottleStore store(home.services());
        // The volume is mounted while the arguments are worked out, before the move itself starts
        // and looks for it.
        store.moveBottle(games, plugIn(store, volume));
        QVERIFY(settles(store));
        QVERIFY(store.alertMessage());
        QVERIFY2(store.alertMessage()->startsWith(QStringLiteral("Could not move Games: ")) &&
                     store.alertMessage()->contains(QStringLiteral("same name already exists")),
                 qPrintable(*store.alertMessage()));
        QVERIFY(!QFileInfo(games.url()).isSymLink());
        // The stop comes before the collision is found, unlike in a rename, which checks the name
        // first.
        QVERIFY(wasStopped(games.url()));
        QCOMPARE(test::bottleNames(store.bottles()), QStringList{"Games"});
    }

    // Coming back from a volume copies across file systems. A copy that breaks off must not
    // stand where the bottle's link was, or the link is never put back.
    void failedMoveBackFromVolumeLeavesBottleUsable_data()
    {
        QTest::addColumn<int>("filesBeforeFailure");
        // With 0 the first file fails and hardly anything was made. With 2 there is a partial
        // copy, which must not be left in the bottles folder.
        QTest::newRow("at once") << 0;
        QTest::newRow("half way") << 2;
    }
    void failedMoveBackFromVolumeLeavesBottleUsable()
    {
        QFETCH(int, filesBeforeFailure);
        test::TempHome home;
        test::OtherFileSystem other;
        if (!other.isValid())
            QSKIP("no second file system");
        const Bottle games =
            home.makeLinkedBottle(QStringLiteral("Games"), other.path() + QStringLiteral("/V"));
        const QString real = other.path() + QStringLiteral("/V/Fennow Bottles/Games.app");
        BottleStore store(home.services());
        {
            FailingCopies failing(filesBeforeFailure);
            store.moveBottle(games, std::nullopt);
            QVERIFY(settles(store));
        }
        QVERIFY(store.alertMessage());
        QVERIFY2(store.alertMessage()->startsWith(QStringLiteral("Could not move Games: ")),
                 qPrintable(*store.alertMessage()));
        // The link is what makes the bottle usable, and it must lead to the untouched bundle. The
        // single entry checked below shows that no working folder stayed beside it.
        QCOMPARE(symlinkTarget(games.url()), real);
        QVERIFY(QFileInfo(games.wineURL()).isExecutable());
        QCOMPARE(test::folderEntries(home.bottlesFolder()), QStringList{"Games.app"});
        QCOMPARE(test::bottleNames(store.bottles()), QStringList{"Games"});
    }

    // The list may still show a bottle whose disk was unplugged. Moving it must leave its link
    // alone, so the bottle is back as soon as the disk is.
    void moveOfBottleWhoseVolumeIsGone_data()
    {
        QTest::addColumn<bool>("toVolume");
        QTest::newRow("back to this Mac") << false;
        QTest::newRow("to another volume") << true;
    }
    void moveOfBottleWhoseVolumeIsGone()
    {
        QFETCH(bool, toVolume);
        test::TempHome home;
        const QString volume = home.volumesFolder() + QStringLiteral("/V");
        const QString unplugged = home.volumesFolder() + QStringLiteral("/V unplugged");
        const Bottle games = home.makeLinkedBottle(QStringLiteral("Games"), volume);
        const QString real = volume + QStringLiteral("/Fennow Bottles/Games.app");
        BottleStore store(home.services());
        // Renaming the volume's folder is how these tests unplug a disk: the paths stop leading
        // anywhere while the files stay intact for the way back.
        QVERIFY(QDir().rename(volume, unplugged));
        const QString other = home.volumesFolder() + QStringLiteral("/W");
        store.moveBottle(games, toVolume ? std::optional<QString>(other + QStringLiteral("/Fennow Bottles"))
                                         : std::nullopt);
        QVERIFY(settles(store));
        QVERIFY(store.alertMessage());
        QVERIFY2(store.alertMessage()->startsWith(QStringLiteral("Could not move Games: ")),
                 qPrintable(*store.alertMessage()));
        QCOMPARE(symlinkTarget(games.url()), real);
        QCOMPARE(test::folderEntries(home.bottlesFolder()), QStringList{"Games.app"});
        // The other volume was never there, so no folder may appear in its place.
        QVERIFY(!QFileInfo::exists(other));

        QVERIFY(QDir().rename(unplugged, volume));
        // The link was left alone, so listing again is enough to have the bottle back once the
        // disk is.
        store.reloadBottles();
        QCOMPARE(test::bottleNames(store.bottles()), QStringList{"Games"});
    }

    // A crash during a long copy must not leave the bottle unlisted: its link keeps leading to
    // the bundle until the copy is complete.
    void moveKeepsBottleReachableWhileCopying_data()
    {
        QTest::addColumn<bool>("toVolume");
        QTest::newRow("back to this Mac") << false;
        QTest::newRow("to another volume") << true;
    }
    void moveKeepsBottleReachableWhileCopying()
    {
        QFETCH(bool, toVolume);
        test::TempHome home;
        test::OtherFileSystem other;
        if (!other.isValid())
            QSKIP("no second file system");
        const Bottle games =
            home.makeLinkedBottle(QStringLiteral("Games"), other.path() + QStringLiteral("/V"));
        // The path runs through the bottle's entry, so testing it follows the link as it is at
        // that moment. It is built once here and just read in the copying thread.
        const QByteArray wine = QFile::encodeName(games.wineURL());
        BottleStore store(home.services());
        const QString destination = plugIn(store, home.volumesFolder() + QStringLiteral("/W"));
        std::atomic<int> looks{0}, unreachable{0};
        {
            // Runs at the files of the copy, in the thread that copies. The counts are atomic
            // because the main thread reads them.
            WatchedCopies watch([&] {
                ++looks;
                if (::access(wine.constData(), X_OK) != 0)
                    ++unreachable;
            });
            store.moveBottle(games, toVolume ? std::optional<QString>(destination) : std::nullopt);
            QVERIFY(settles(store));
        }
        QVERIFY2(!store.alertMessage(), qPrintable(store.alertMessage().value_or(QString())));
        // Without this the test would pass if nothing had been copied and the bottle therefore
        // never looked at.
        QVERIFY(looks > 0);
        QCOMPARE(unreachable.load(), 0);
        if (toVolume)
            QCOMPARE(symlinkTarget(games.url()), destination + QStringLiteral("/Games.app"));
        else
            QVERIFY(!QFileInfo(games.url()).isSymLink());
        QCOMPARE(test::folderEntries(home.bottlesFolder()), QStringList{"Games.app"});
        // The old bundle is removed after the move has been reported, so its folder is waited for
        // and not compared at once.
        QTRY_COMPARE_WITH_TIMEOUT(test::folderEntries(other.path() + QStringLiteral("/V/Fennow Bottles")),
                                  QStringList(), 20000);
        QCOMPARE(test::bottleNames(store.bottles()), QStringList{"Games"});
    }

    // A quit while the old copy of a moved bottle is being removed (the copy complete) ends the
    // removal half way; the next start removes the rest. By then the bottle's entry must lead
    // to the new copy and the move must have been reported (its variables moved).
    void quitDuringRemovalOfTheOldCopyKeepsTheBottle_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        CrossingMove::addRows("");
    }
    void quitDuringRemovalOfTheOldCopyKeepsTheBottle()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        CrossingMove move(from, to);
        if (!move.ready)
            QSKIP("no second file system");
        const test::TempHome& home = move.home;
        const QString& sourceVolume = move.sourceVolume;
        const Bottle& games = move.games;
        const QString& destBundle = move.destBundle;
        BottleStore store(home.services());
        move.plugIn(store);
        const QByteArray wine = QFile::encodeName(games.wineURL());
        std::atomic<bool> reported{false};
        // With the test object as context the handler runs on the main thread. The flag is true
        // when the store shows no activity, which is how the end of the move is told.
        connect(&store, &BottleStore::activityChanged, this, [&] { reported = !store.activity(); });
        std::atomic<int> looks{0}, lost{0}, unreported{0};
        {
            WatchedRemovals watch([&](const QString&) {
                ++looks;
                // What a quit now leaves, once the next start has removed what was set aside.
                const QString real = resolvedPath(games.url());
                if (::access(wine.constData(), X_OK) != 0 || real != destBundle)
                    ++lost;
                // The removal runs on another thread, so it can wait here while the main thread
                // goes on to report the move. If removing came first and the report waited for it,
                // this would run out of time and be counted.
                if (!QTest::qWaitFor([&] { return reported.load(); }, 10000))
                    ++unreported;
            });
            // The look uses this test's locals: no removal may still run when they go.
            const auto removalsEnded = qScopeGuard([] { fileWorkPool().waitForDone(60000); });
            store.moveBottle(games, move.destination);
            QVERIFY(settles(store));
            // The old bundle is removed in one go, so there is one look. None at all would leave
            // the two counts at zero and prove nothing.
            QTRY_COMPARE_WITH_TIMEOUT(looks.load(), 1, 20000);
            QVERIFY(fileWorkPool().waitForDone(20000));
        }
        QVERIFY2(!store.alertMessage(), qPrintable(store.alertMessage().value_or(QString())));
        QCOMPARE(lost.load(), 0);
        QCOMPARE(unreported.load(), 0);
        QCOMPARE(resolvedPath(games.url()), destBundle);
        QCOMPARE(test::bottleNames(store.bottles()), QStringList{"Games"});
        if (from == QLatin1String("volume"))
            QCOMPARE(test::folderEntries(sourceVolume + QStringLiteral("/Fennow Bottles")), QStringList());
        else
            QCOMPARE(test::folderEntries(home.bottlesFolder()), QStringList{"Games.app"});
    }

    // A crash on either side of the step that gives the bottle's entry its new copy leaves
    // work that the next start resolves: the entry leads to one whole copy (the source before
    // that step, the new copy after it), no other copy stays on either side, the program list
    // leads into the bundle the entry leads to, and the move can be made again.
    void cutMoveIsResolvedAtTheNextStart_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("step");
        // The steps in the order a move goes through them. The first three come before the entry
        // is switched to the new copy, the last three at the switch or after it.
        for (const char* step : {"opened", "copied", "flushed", "swapped", "set aside", "settled"})
            CrossingMove::addRows(qPrintable(QStringLiteral(", ") + QLatin1String(step)),
                                  QString::fromLatin1(step));
    }
    void cutMoveIsResolvedAtTheNextStart()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, step);
        CrossingMove move(from, to);
        if (!move.ready)
            QSKIP("no second file system");
        const QString bottles = move.home.bottlesFolder();
        const Bottle& games = move.games;
        // Where the bundle really is before the move: the link's destination for a volume bottle,
        // the entry itself for one in the bottles folder.
        const QString source = symlinkTarget(games.url()).value_or(games.url());
        const QString game = QStringLiteral("/Contents/drive_c/game.exe");
        // The program is listed by the bundle's real path, so for a volume bottle the path goes
        // stale once the bundle lies elsewhere.
        QVERIFY(
            saveFile(games.programsFileURL(),
                     encodeCustomPrograms({WinProgram{QStringLiteral("Game"), source + game, false, {}}})));
        QVERIFY(move.cutAt(step));

        // What the next start does: first the records are worked through, then each folder is
        // swept. Folders that do not exist in a row are passed too and must do no harm.
        replayBottleJournal(bottles);
        const QStringList folders{bottles, move.sourceVolume + QStringLiteral("/Fennow Bottles"),
                                  move.other.path() + QStringLiteral("/W/Fennow Bottles")};
        for (const QString& folder : folders)
            removeAbandonedWork(folder);

        // Before the switch the source is the whole copy and the new one may be partial, so the
        // source is kept. From the switch on the entry leads to the new copy, which was flushed
        // before.
        const bool beforeSwap = QStringList{"opened", "copied", "flushed"}.contains(step);
        const QString kept = beforeSwap ? source : move.destBundle;
        QCOMPARE(resolvedPath(games.url()), kept);
        QVERIFY(QFileInfo(games.wineURL()).isExecutable());
        for (const QString& folder : folders) {
            // The bottles folder has the entry in each row. Between volumes, cut at "copied", the
            // source's folder still has its bundle and the destination's is empty; cut at
            // "swapped" it is the other way round.
            const QStringList expected = folder == bottles || folder == QFileInfo(kept).path()
                                             ? QStringList{QStringLiteral("Games.app")}
                                             : QStringList();
            QCOMPARE(test::folderEntries(folder), expected);
        }
        // Paths through the entry stay good; paths to where the bundle lay follow it.
        const QString listed = source == games.url() ? games.url() : kept;
        QCOMPARE(loadCustomPrograms(games).value(0).path, listed + game);

        // A move undone by the replay has to be possible again. Leftovers at the destination or a
        // record still in force would make this one fail.
        if (kept == source)
            QCOMPARE(moveBottleFiles(move.destination, move.destBundle, games, source).error, std::nullopt);
    }

    // A volume that is not mounted at the start keeps what a cut move left on it, and the note
    // of the move, for the start (or the mount) that finds it again.
    void cutMoveWaitsForItsVolume()
    {
        const CrossingMove move(QStringLiteral("volume"), QStringLiteral("here"));
        if (!move.ready)
            QSKIP("no second file system");
        const test::TempHome& home = move.home;
        // The bottle starts on a volume, so its entry is a link and has a destination to read.
        const QString source = *symlinkTarget(move.games.url());
        QVERIFY(move.cutAt(QStringLiteral("swapped")));
        const QString volumeFolder = QFileInfo(source).path();
        const QString away = move.other.path() + QStringLiteral("/away");
        // Just the bottles' folder on the volume is renamed, which makes the old bundle
        // unreachable. The bottle itself is already on this machine after the switch.
        QVERIFY(QDir().rename(volumeFolder, away));
        replayBottleJournal(home.bottlesFolder());
        // The first replay cannot reach the old bundle and must leave it, along with the record.
        // The second one finds it again and finishes the removal.
        QCOMPARE(test::folderEntries(away), QStringList{"Games.app"});
        QVERIFY(QDir().rename(away, volumeFolder));
        replayBottleJournal(home.bottlesFolder());
        removeAbandonedWork(home.bottlesFolder());
        QCOMPARE(test::folderEntries(volumeFolder), QStringList());
        QCOMPARE(test::folderEntries(home.bottlesFolder()), QStringList{"Games.app"});
        QVERIFY(!QFileInfo(move.games.url()).isSymLink());
    }

    // The sweep removes only what a record names and the identity confirms: another disk
    // mounted where the move's volume was (its own folder in the same place) keeps its own bottle
    // of that name, and the record waits for the disk the move wrote to.
    void cutMoveLeavesAnotherDiskAlone_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("step");
        QTest::newRow("to a volume, cut once the copy is whole") << "here"
                                                                 << "volume"
                                                                 << "flushed";
        QTest::newRow("back from a volume, cut after the swap") << "volume"
                                                                << "here"
                                                                << "swapped";
    }
    void cutMoveLeavesAnotherDiskAlone()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, step);
        const CrossingMove move(from, to);
        if (!move.ready)
            QSKIP("no second file system");
        const QString bottles = move.home.bottlesFolder();
        // The side on which the cut move left something: the destination on the way out, the
        // source on the way back.
        const QString volumeFolder =
            move.destination ? *move.destination : move.sourceVolume + QStringLiteral("/Fennow Bottles");
        QVERIFY(move.cutAt(step));
        const QString away = volumeFolder + QStringLiteral(" away");
        QVERIFY(QDir().rename(volumeFolder, away));
        const QString theirs = volumeFolder + QStringLiteral("/Games.app/Contents/Info.plist");
        // Builds a bundle with the same path as the one the record names, in a folder that is a
        // different one. Its text shows afterwards whether it was touched.
        test::TempHome::writeFile(theirs, "theirs");

        replayBottleJournal(bottles);
        removeAbandonedWork(volumeFolder);
        QCOMPARE(test::TempHome::readFile(theirs), QByteArray("theirs"));
        // The record has to stay, because the work it describes lies on the disk that is away at
        // this moment.
        QCOMPARE(journalRecords(bottles).size(), 1);
        QVERIFY(QFileInfo(move.games.wineURL()).isExecutable());

        // The move's own disk back where it was: what the move left there goes, the record too.
        QVERIFY(QDir().rename(volumeFolder, volumeFolder + QStringLiteral(" other")));
        QVERIFY(QDir().rename(away, volumeFolder));
        replayBottleJournal(bottles);
        QCOMPARE(journalRecords(bottles), QStringList());
        QCOMPARE(test::folderEntries(volumeFolder), QStringList());
        QCOMPARE(test::folderEntries(volumeFolder + QStringLiteral(" other")), QStringList{"Games.app"});
        QCOMPARE(test::folderEntries(bottles), QStringList{"Games.app"});
        // In both rows the bottle ends in the bottles folder: once because the copy was undone,
        // once because the move back was already switched.
        QCOMPARE(resolvedPath(move.games.url()), move.games.url());
        QVERIFY(QFileInfo(move.games.wineURL()).isExecutable());
    }

    // A write error during the copy reaches the move's own flush even when another flush of the
    // same disk comes first: the flushed descriptor was opened before the copy began (a
    // descriptor opened later is not told of an earlier error). The move fails and keeps its
    // source; neither a copy nor a record stays.
    void flushErrorFailsTheMove_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        CrossingMove::addRows("");
    }
    void flushErrorFailsTheMove()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        const CrossingMove move(from, to);
        if (!move.ready)
            QSKIP("no second file system");
        const QString bottles = move.home.bottlesFolder();
        const QString source = resolvedPath(move.games.url());
        struct FailingDisk : MoveSteps
        {
            void reached(MoveStep step) override
            {
                // At this step the copy has not begun. The descriptors open on the destination
                // folder are noted, as one of them has to be the one that is flushed later.
                if (step == MoveStep::opened)
                    openBeforeCopy = descriptorsOf(folder);
            }
            int flush(int descriptor) override
            {
                // Another move's flush of that disk takes the error first.
                const int other = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
                ::syncfs(other);
                ::close(other);
                ++flushes;
                // Models how a kernel tells of a write error: a descriptor that was open at the
                // time learns of it, one opened later is told that all is well. A move that opened
                // its descriptor after copying would get 0 here and succeed, and the test would
                // fail.
                return openBeforeCopy.contains(descriptor) ? EIO : 0;
            }
            QString folder;
            QSet<int> openBeforeCopy;
            int flushes = 0;
        } disk;
        disk.folder = move.destination ? *move.destination : bottles;
        const BottleMoveOutcome moved =
            moveBottleFiles(move.destination, move.destBundle, move.games, source, {}, {}, &disk);
        // Without a flush the move could have failed for another reason, or not have asked the
        // disk at all.
        QVERIFY(disk.flushes > 0);
        // The notice names the folder that holds the new bundle and ends with the system's text
        // for an input/output error.
        QCOMPARE(moved.error, QStringLiteral("“Games.app” couldn’t be moved to “%1”: %2")
                                  .arg(QFileInfo(QFileInfo(move.destBundle).path()).fileName(),
                                       QString::fromLocal8Bit(std::strerror(EIO))));
        QCOMPARE(resolvedPath(move.games.url()), source);
        QVERIFY(QFileInfo(move.games.wineURL()).isExecutable());
        QCOMPARE(test::folderEntries(bottles), QStringList{"Games.app"});
        if (move.destination)
            QCOMPARE(test::folderEntries(*move.destination), QStringList());
    }

    // A disk unplugged while a move flushes its copy: the move to it fails, the move back from
    // it succeeds, and what the move left on the disk (a whole copy, or the old bundle) goes once
    // that disk is plugged in again, by the record kept for it.
    void volumeGoneDuringTheFlush_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("to a volume") << "here"
                                     << "volume";
        QTest::newRow("back from a volume") << "volume"
                                            << "here";
    }
    void volumeGoneDuringTheFlush()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        const CrossingMove move(from, to);
        if (!move.ready)
            QSKIP("no second file system");
        const QString bottles = move.home.bottlesFolder();
        const QString source = resolvedPath(move.games.url());
        const QString volume = move.destination ? QFileInfo(*move.destination).path() : move.sourceVolume;
        const QString unplugged = volume + QStringLiteral(" unplugged");
        std::atomic<bool> plugged{true};
        struct Unplug : MoveSteps
        {
            int flush(int descriptor) override
            {
                // The real flush is done first and its result passed on, so the data is on the
                // disk when it goes. The disk is taken away once, at the first flush.
                const int r = MoveSteps::flush(descriptor);
                if (!unplugged)
                    unplugged = QDir().rename(volume, away);
                return r;
            }
            QString volume, away;
            bool unplugged = false;
        } steps;
        steps.volume = volume;
        steps.away = unplugged;
        // Stands in for the store's question whether the volume is still mounted. On the way back
        // there is no volume to check, so an empty check is passed.
        const DestinationCheck mounted =
            move.destination ? DestinationCheck([&](const QString&) { return !steps.unplugged; })
                             : DestinationCheck();
        BottleMoveOutcome moved =
            moveBottleFiles(move.destination, move.destBundle, move.games, source, mounted, {}, &steps);
        QVERIFY(steps.unplugged);
        if (move.destination) {
            QCOMPARE(moved.error,
                     QStringLiteral("“Games.app” couldn’t be moved to “Fennow Bottles”: the disk is "
                                    "no longer mounted"));
            QCOMPARE(resolvedPath(move.games.url()), source);
        } else {
            // Coming back succeeds because the new copy is already whole on this machine. Just the
            // old bundle is out of reach.
            QCOMPARE(moved.error, std::nullopt);
            QVERIFY(!QFileInfo(move.games.url()).isSymLink());
        }
        // Does the work left for after the report. The disk is away, so that work cannot be
        // completed, and the record counted below must remain for it.
        moved.finish();
        QVERIFY(QFileInfo(move.games.wineURL()).isExecutable());
        QCOMPARE(journalRecords(bottles).size(), 1);

        QVERIFY(QDir().rename(unplugged, volume));
        // With the disk back the replay clears both cases: the whole copy that was never used, or
        // the old bundle that was not yet removed.
        replayBottleJournal(bottles);
        QCOMPARE(journalRecords(bottles), QStringList());
        QCOMPARE(test::folderEntries(volume + QStringLiteral("/Fennow Bottles")), QStringList());
        QCOMPARE(test::folderEntries(bottles), QStringList{"Games.app"});
        QVERIFY(QFileInfo(move.games.wineURL()).isExecutable());
    }

    // A move that cannot write its record (the home is full) does not start, and says why, naming
    // the disk that is full.
    void moveThatCannotWriteItsRecordDoesNotStart()
    {
        const CrossingMove move(QStringLiteral("here"), QStringLiteral("volume"));
        if (!move.ready)
            QSKIP("no second file system");
        BottleMoveOutcome moved;
        {
            // No file name is given, so this is not limited to one file as in the rename test, and
            // the record cannot be written either.
            FailingWrites full(0);
            moved = moveBottleFiles(move.destination, move.destBundle, move.games, move.games.url());
        }
        // The full disk is the one with the record, not the one the bottle was to go to, and the
        // notice has to keep the two apart.
        QCOMPARE(moved.error,
                 QStringLiteral("“Games.app” couldn’t be moved to “Fennow Bottles”: “This Mac” is full: ") +
                     QString::fromLocal8Bit(std::strerror(ENOSPC)));
        QVERIFY(!QFileInfo(move.games.url()).isSymLink());
        QCOMPARE(test::folderEntries(*move.destination), QStringList());
        QCOMPARE(test::folderEntries(move.home.bottlesFolder()), QStringList{"Games.app"});
    }

    // A crash between the steps of a volume bottle's rename leaves it listed: before its new link
    // the rename is undone, after it the rename is finished (the old link goes, the name follows).
    void cutVolumeRenameIsResolved_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("renamed");
        // The new link decides. Without it the bottle is listed just through its old link, so the
        // bundle gets its old name back. Once it exists, going forward is the shorter way to a
        // consistent state.
        QTest::newRow("bundle renamed, no new link yet") << "renamed" << false;
        QTest::newRow("new link made, old one still there") << "linked" << true;
    }
    void cutVolumeRenameIsResolved()
    {
        QFETCH(QString, step);
        QFETCH(bool, renamed);
        test::TempHome home;
        const QString volume = home.volumesFolder() + QStringLiteral("/V");
        const Bottle games =
            home.makeLinkedBottle(QStringLiteral("Games"), volume,
                                  test::TempHome::gameBottle({{QStringLiteral("CFBundleName"), "Games"}}));
        const QString folder = volume + QStringLiteral("/Fennow Bottles");
        const QString arcade = home.bottlesFolder() + QStringLiteral("/Arcade.app");
        QVERIFY(test::killedInChild([&] {
            CutAt cut(step);
            // Called directly and not through a store, whose worker threads would not exist in the
            // child process.
            renameBottleFiles(games, QStringLiteral("Arcade"), arcade, &cut);
        }));
        replayBottleJournal(home.bottlesFolder());
        // The replay has settled the rename either way, so its record must be gone. A record that
        // stayed would be worked through again at the next start.
        QCOMPARE(journalRecords(home.bottlesFolder()), QStringList());
        const QString name = renamed ? QStringLiteral("Arcade") : QStringLiteral("Games");
        QCOMPARE(test::folderEntries(home.bottlesFolder()), QStringList{name + QStringLiteral(".app")});
        QCOMPARE(test::folderEntries(folder), QStringList{name + QStringLiteral(".app")});
        QCOMPARE(symlinkTarget(home.bottlesFolder() + QLatin1Char('/') + name + QStringLiteral(".app")),
                 folder + QLatin1Char('/') + name + QStringLiteral(".app"));
        // The child was killed before the settings were sure to be written. When the rename is
        // finished, the name in the plist has to be brought in line with the folder.
        QCOMPARE(plistOf(folder + QLatin1Char('/') + name + QStringLiteral(".app"))
                     .value(QStringLiteral("CFBundleName"))
                     .toString(),
                 name);
        BottleStore store(home.services());
        QCOMPARE(test::bottleNames(store.bottles()), QStringList{name});
    }

    // A crash between a volume bottle's copy and its link leaves nothing in the way: the sweep
    // removes the copy that has no link, and the next duplicate takes the name.
    void cutVolumeDuplicateLeavesNothingInTheWay()
    {
        test::TempHome home;
        const QString volume = home.volumesFolder() + QStringLiteral("/V");
        const Bottle games = home.makeLinkedBottle(QStringLiteral("Games"), volume);
        const QString folder = volume + QStringLiteral("/Fennow Bottles");
        QVERIFY(test::killedInChild([&] {
            // For a volume bottle this step comes when the copy has its final name on the volume
            // and the bottles folder has no link to it yet.
            CutAt cut(QStringLiteral("copied"));
            duplicateBottleFiles(games, home.bottlesFolder() + QStringLiteral("/Games copy.app"),
                                 QStringLiteral("Games copy"), {}, &cut);
        }));
        // Shows the state that the replay has to deal with: a complete copy on the volume that no
        // list would show and that holds the name.
        QCOMPARE(test::folderEntries(folder), (QStringList{"Games copy.app", "Games.app"}));
        replayBottleJournal(home.bottlesFolder());
        QCOMPARE(test::folderEntries(folder), QStringList{"Games.app"});
        QCOMPARE(test::folderEntries(home.bottlesFolder()), QStringList{"Games.app"});
        BottleStore store(home.services());
        store.duplicateBottle(games);
        QVERIFY(settles(store));
        QVERIFY2(!store.alertMessage(), qPrintable(store.alertMessage().value_or(QString())));
        // The duplicate gets the name without a number, which proves that the abandoned copy does
        // not count any more.
        QCOMPARE(test::bottleNames(store.bottles()), (QStringList{"Games", "Games copy"}));
    }

    // An item beside a volume bottle's bundle takes a copy's name as an entry here does: the
    // duplicate takes the next name instead of failing on the item in the way.
    void duplicateOfVolumeBottleSkipsNamesTakenOnTheVolume()
    {
        test::TempHome home;
        const QString volume = home.volumesFolder() + QStringLiteral("/V");
        const Bottle games = home.makeLinkedBottle(QStringLiteral("Games"), volume);
        QVERIFY(QDir().mkpath(volume + QStringLiteral("/Fennow Bottles/Games copy.app")));
        BottleStore store(home.services());
        store.duplicateBottle(games);
        QVERIFY(settles(store));
        QVERIFY2(!store.alertMessage(), qPrintable(store.alertMessage().value_or(QString())));
        QCOMPARE(test::bottleNames(store.bottles()), (QStringList{"Games", "Games copy 2"}));
        // The link has the same number as the bundle it leads to. The name must be free on both
        // sides, so the two are chosen together.
        QCOMPARE(symlinkTarget(home.bottlesFolder() + QStringLiteral("/Games copy 2.app")),
                 volume + QStringLiteral("/Fennow Bottles/Games copy 2.app"));
    }

    // A crash between the two steps of a volume bottle's delete (its bundle in the trash, its
    // link not yet) is finished by the sweep: no link leading nowhere stays to hold the name.
    void cutVolumeDeleteIsFinished()
    {
        test::TempHome home;
        const QString volume = home.volumesFolder() + QStringLiteral("/Ext");
        const Bottle games = home.makeLinkedBottle(QStringLiteral("Games"), volume);
        const Services services = home.services();
        QVERIFY(test::killedInChild([&] {
            // The bundle has reached the trash and the link is still in the bottles folder, the
            // one moment at which the two are apart.
            CutAt cut(QStringLiteral("bundle trashed"));
            trashBottleFiles(*services.workspace, games, &cut);
        }));
        QVERIFY(QFileInfo(games.url()).isSymLink());
        // Existence is asked through the link and fails, while the line above sees the link
        // itself. Together they show that it leads nowhere.
        QVERIFY(!QFileInfo::exists(games.url()));
        // The workspace is handed over because finishing this delete means moving the link to the
        // trash as well, not just erasing it.
        replayBottleJournal(home.bottlesFolder(), {}, services.workspace.get());
        QCOMPARE(test::folderEntries(home.bottlesFolder()), QStringList());
        const QString trash = home.home() + QStringLiteral("/.local/share/Trash/files");
        QVERIFY(QFileInfo(trash + QStringLiteral("/Games.app/Contents/Info.plist")).isFile());
        QVERIFY(QFileInfo(trash + QStringLiteral("/Games.app.2")).isSymLink());
        QCOMPARE(test::folderEntries(volume + QStringLiteral("/Fennow Bottles")), QStringList());
    }

    // A bottle whose disk was unplugged: every operation that needs its bundle says so in the
    // same words, and leaves its link for when the disk is back.
    void unpluggedDiskIsToldAsSuch_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("alert");
        QTest::newRow("delete")
            << "delete"
            << "“Games.app” couldn’t be moved to the Trash: the disk is no longer mounted";
        QTest::newRow("rename") << "rename"
                                << "“Games.app” couldn’t be moved to “Fennow Bottles”: the disk is no longer "
                                   "mounted";
        QTest::newRow("move back")
            << "move"
            << "Could not move Games: “Games.app” couldn’t be moved to “Sikarugir”: the "
               "disk is no longer mounted";
        QTest::newRow("duplicate")
            << "duplicate"
            << "“Games.app” couldn’t be copied to “Fennow Bottles”: the disk is no longer "
               "mounted";
    }
    void unpluggedDiskIsToldAsSuch()
    {
        QFETCH(QString, operation);
        QFETCH(QString, alert);
        test::TempHome home;
        const QString volume = home.volumesFolder() + QStringLiteral("/V");
        const Bottle games = home.makeLinkedBottle(QStringLiteral("Games"), volume);
        BottleStore store(home.services());
        QVERIFY(QDir().rename(volume, volume + QStringLiteral(" unplugged")));
        int deleted = 0;
        if (operation == QLatin1String("delete"))
            store.deleteBottle(games, [&] { ++deleted; });
        else if (operation == QLatin1String("rename"))
            store.renameBottle(games, QStringLiteral("Arcade"));
        else if (operation == QLatin1String("move"))
            store.moveBottle(games, std::nullopt);
        else
            store.duplicateBottle(games);
        // The stop before a change may tell first that the bottle is not there; the operation's
        // own notice comes last.
        QTRY_COMPARE_WITH_TIMEOUT(store.alertMessage().value_or(QString()), alert, 30000);
        // The alert can be up before the operation is over. The files are compared after its line
        // has gone.
        QTRY_VERIFY_WITH_TIMEOUT(!store.activity(), 30000);
        QCOMPARE(test::folderEntries(home.bottlesFolder()), QStringList{"Games.app"});
        QCOMPARE(symlinkTarget(games.url()), volume + QStringLiteral("/Fennow Bottles/Games.app"));
        // A failed delete still calls back once. The other operations have no part in this
        // counter.
        QCOMPARE(deleted, operation == QLatin1String("delete") ? 1 : 0);
    }

    // A setting changed in the window while a move is under way is refused: the move rewrites
    // the bottle's settings itself once its bundle lies elsewhere, and a write made from the old
    // ones would lose one of the two or point the moved paths back.
    void settingsWriteDuringAMoveIsRefused()
    {
        test::TempHome home;
        test::OtherFileSystem other;
        if (!other.isValid())
            QSKIP("no second file system");
        const QString real = other.path() + QStringLiteral("/V/Fennow Bottles/Games.app");
        const auto commands = [](const QString& bundle) {
            return QStringLiteral("export REAL_PATH=") + bundle + QStringLiteral("/Contents/x");
        };
        test::TempHome::BottleOptions options;
        options.plist.insert(QStringLiteral("CLI Custom Commands"), commands(real));
        const Bottle games =
            home.makeLinkedBottle(QStringLiteral("Games"), other.path() + QStringLiteral("/V"), options);
        BottleStore store(home.services());
        // The first semaphore tells the test that the copying has begun, the second one keeps the
        // copy waiting until the test has made its attempt.
        QSemaphore copying, go;
        {
            std::atomic<bool> first{true};
            WatchedCopies watch([&] {
                // Just the first file waits. A second wait would never be released and would block
                // the move.
                if (first.exchange(false)) {
                    copying.release();
                    go.acquire();
                }
            });
            store.moveBottle(games, std::nullopt);
            // The bottle is stopped first, through the main thread.
            QTRY_VERIFY_WITH_TIMEOUT(copying.available() > 0, 20000);
            // The write is refused with a false result and an alert, not queued for later, so the
            // caller has to ask again.
            QVERIFY(!store.setCustomEnvironment(games, QStringLiteral("DXVK_HUD"), QStringLiteral("1")));
            QCOMPARE(store.alertMessage(),
                     QStringLiteral(
                         "“Games” is still busy with an earlier change (a move, rename, copy, delete or "
                         "engine switch). Try again when it has finished."));
            go.release();
            QVERIFY(settles(store));
        }
        QVERIFY(!QFileInfo(games.url()).isSymLink());
        // The path written by the move is there in full, and the refused variable is not. Both
        // changes would touch the same text in the settings.
        QCOMPARE(plistOf(games.url()).value(QStringLiteral("CLI Custom Commands")).toString(),
                 commands(games.url()));
        // Once the move has ended the setting is taken, beside the moved path.
        QVERIFY(store.setCustomEnvironment(games, QStringLiteral("DXVK_HUD"), QStringLiteral("1")));
        QCOMPARE(store.customEnvironment(games).value(QStringLiteral("REAL_PATH")),
                 games.url() + QStringLiteral("/Contents/x"));
        QCOMPARE(store.customEnvironment(games).value(QStringLiteral("DXVK_HUD")), QStringLiteral("1"));
    }

    // What a cut move left of a bottle that has an operation of this run under way (here a
    // duplicate) is that operation's to meet: the sweep leaves it and its note for a later start
    // or mount, and resolves it once the bottle is free.
    void cutMoveWaitsForABusyBottle()
    {
        const CrossingMove move(QStringLiteral("here"), QStringLiteral("volume"));
        if (!move.ready)
            QSKIP("no second file system");
        // The sweep must run beside the duplicate held below.
        if (fileWorkPool().maxThreadCount() < 2)
            QSKIP("one thread for file work");
        const QString bottles = move.home.bottlesFolder();
        // The child leaves a copy at the destination and a record beside the bottle. The entry was
        // not switched, so the bottle is still usable and can be duplicated.
        QVERIFY(move.cutAt(QStringLiteral("copied")));
        // Looks for this bottle's own records by the beginning of their names. The duplicate
        // running below may keep notes of other kinds.
        const auto notes = [&] {
            return test::folderEntries(bottles).filter(QStringLiteral(".Games.app.davlo-journal-"));
        };
        QCOMPARE(notes().size(), 1);
        BottleStore store(move.home.services());
        QSemaphore copying, go;
        {
            std::atomic<bool> first{true};
            WatchedCopies watch([&] {
                if (first.exchange(false)) {
                    copying.release();
                    go.acquire();
                }
            });
            store.duplicateBottle(move.games);
            // Waits without the event loop, which works because a duplicate needs no stop of the
            // bottle and so nothing from the main thread.
            QVERIFY(copying.tryAcquire(1, 20000));
            BottleStore::removeAbandonedWork(store.services());
            // Two jobs are in the pool, the held duplicate and the sweep. One active thread means
            // that the sweep has ended, and what it left can be looked at.
            QTRY_COMPARE_WITH_TIMEOUT(fileWorkPool().activeThreadCount(), 1, 20000);
            QCOMPARE(notes().size(), 1);
            QVERIFY(isRealFolder(move.destBundle));
            go.release();
            QVERIFY(settles(store));
            QVERIFY(fileWorkPool().waitForDone(20000));
        }
        // The same sweep again, with the bottle free this time. Now the unused copy and its record
        // have to go.
        BottleStore::removeAbandonedWork(store.services());
        QVERIFY(fileWorkPool().waitForDone(20000));
        QCOMPARE(notes(), QStringList());
        QCOMPARE(test::folderEntries(*move.destination), QStringList());
        QCOMPARE(resolvedPath(move.games.url()), move.games.url());
    }

    void moveCompletesWithoutStore()
    {
        test::TempHome home;
        const QString volume = home.volumesFolder() + QStringLiteral("/Ext");
        const Bottle games = home.makeBottle(QStringLiteral("Games"));
        auto* store = new BottleStore(home.services());
        store->moveBottle(games, plugIn(*store, volume));
        // Lets the event loop run briefly so that the stop can begin. The rest of the move has to
        // go on without the store.
        QTest::qWait(10);
        delete store;
        QTRY_VERIFY_WITH_TIMEOUT(symlinkTarget(games.url()).has_value(), 20000);
    }

    // A disk unplugged while a move to it is under way: the move fails and keeps the bottle
    // where it was, and nothing is made under the mount point left behind, where the bottle
    // would lie hidden once the disk is back.
    void moveStopsWhenTheVolumeGoes_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("while the bottle stops") << "stop";
        QTest::newRow("while the bottle is copied") << "copy";
        QTest::newRow("another disk at the mount point") << "other disk";
    }
    void moveStopsWhenTheVolumeGoes()
    {
        QFETCH(QString, when);
        test::TempHome home;
        test::OtherFileSystem other;
        if (!other.isValid())
            QSKIP("no second file system");
        const Bottle games = home.makeBottle(QStringLiteral("Games"));
        BottleStore store(home.services());
        const QString volume = other.path() + QStringLiteral("/Disk");
        const QString destination = plugIn(store, volume);
        // A second folder that plays another disk. Anything written through the mount point after
        // the exchange would show up in it.
        const QString underneath = home.scratch(QStringLiteral("underneath"));
        QVERIFY(QDir().mkpath(underneath));
        {
            std::atomic<int> looks{0};
            WatchedCopies watch([&] {
                // Empties the list at the first file without sending a notice, so the move has to
                // ask again by itself and cannot rely on being told.
                if (when == QLatin1String("copy") && looks++ == 0)
                    fakeVolumes(store.services()).volumes.clear();
            });
            store.moveBottle(games, destination);
            // The stop is still under way.
            if (when == QLatin1String("stop")) {
                // This one goes with a notice, and it comes before the copying has begun.
                fakeVolumes(store.services()).unmount(volume);
            } else if (when == QLatin1String("other disk")) {
                QVERIFY(QDir().rename(volume, volume + QStringLiteral(" gone")));
                // The path is there and the list still has the volume, but it leads to a different
                // folder. Looking at the path alone would not reveal the exchange.
                QVERIFY(QFile::link(underneath, volume));
            }
            QVERIFY(settles(store));
        }
        QVERIFY(store.alertMessage());
        QCOMPARE(*store.alertMessage(),
                 QStringLiteral("Could not move Games: “Games.app” couldn’t be moved to "
                                "“Fennow Bottles”: the disk is no longer mounted"));
        QVERIFY(!QFileInfo(games.url()).isSymLink());
        QVERIFY(QFileInfo(games.wineURL()).isExecutable());
        QCOMPARE(test::folderEntries(home.bottlesFolder()), QStringList{"Games.app"});
        QCOMPARE(test::folderEntries(underneath), QStringList());
        // In the first case the move ended before it made its folder on the volume. In the second
        // the folder had been made, so it is there and must be empty.
        if (when == QLatin1String("stop"))
            QVERIFY(!QFileInfo::exists(destination));
        if (when == QLatin1String("copy"))
            QCOMPARE(test::folderEntries(destination), QStringList());
        QCOMPARE(test::bottleNames(store.bottles()), QStringList{"Games"});
    }

    // A move reports success and lets the old copy go only once the new one is on disk: a power
    // cut or a pulled disk right after must not lose the unwritten end of the copy.
    void movedCopyIsOnDiskBeforeTheOldOneGoes()
    {
        test::TempHome home;
        test::OtherFileSystem other;
        if (!other.isValid())
            QSKIP("no second file system");
        // Asked once on a folder that surely exists, just to learn whether the kernel knows the
        // call.
        if (!unwrittenPages(home.home()))
            QSKIP("the kernel cannot tell which pages are on disk");
        // Pages of a file system in memory never reach a disk.
        struct statfs fs;
        if (::statfs(QFile::encodeName(home.home()).constData(), &fs) == 0 && fs.f_type == TMPFS_MAGIC)
            QSKIP("the temporary folder has no disk");
        const Bottle games =
            home.makeLinkedBottle(QStringLiteral("Games"), other.path() + QStringLiteral("/V"));
        const QString big = QStringLiteral("/Contents/drive_c/big.bin");
        // 4 MiB, which is 1024 pages of 4 KiB. So much freshly written data is likely to be
        // waiting in memory still unless the move flushes it.
        test::TempHome::writeFile(games.url() + big, QByteArray(4 << 20, 'x'));
        BottleStore store(home.services());
        std::atomic<int> looks{0};
        std::atomic<quint64> unwritten{0};
        {
            WatchedRemovals watch([&](const QString&) {
                ++looks;
                // Looks at the new copy at the moment the old one is about to go. A file that
                // cannot be examined counts as one unwritten page, so a missing file makes the
                // test fail.
                for (const QString& file : {games.url() + big, games.infoPlistURL(), games.wineURL()})
                    unwritten += unwrittenPages(file).value_or(1);
            });
            const auto removalsEnded = qScopeGuard([] { fileWorkPool().waitForDone(60000); });
            store.moveBottle(games, std::nullopt);
            QVERIFY(settles(store));
            QTRY_COMPARE_WITH_TIMEOUT(looks.load(), 1, 20000);
            QVERIFY(fileWorkPool().waitForDone(20000));
        }
        QVERIFY2(!store.alertMessage(), qPrintable(store.alertMessage().value_or(QString())));
        QVERIFY(!QFileInfo(games.url()).isSymLink());
        // Each file's pages were added up before the removal. Zero means that losing power at that
        // moment would have cost nothing of these three files.
        QCOMPARE(unwritten.load(), quint64(0));
    }

    // A disk that fills part way through a file is told as full, not as an input/output error.
    void copyThatDoesNotFitSaysWhy_data()
    {
        QTest::addColumn<QString>("disk");
        QTest::newRow("move to a full volume") << "small volume";
        QTest::newRow("copy on a full home") << "file size limit";
    }
    void copyThatDoesNotFitSaysWhy()
    {
        QFETCH(QString, disk);
        test::TempHome home;
        const Bottle games = home.makeBottle(QStringLiteral("Games"));
        // Half of it fits.
        test::TempHome::writeFile(games.url() + QStringLiteral("/Contents/drive_c/big.bin"),
                                  QByteArray(1 << 20, 'x'));
        QString alert;
        if (disk == QLatin1String("small volume")) {
            // 768 KiB for a bottle with a file of 1 MiB: the copy starts well and runs out of room
            // in the middle of that file.
            test::SmallFileSystem volume(768 << 10);
            if (!volume.isValid())
                QSKIP("mounting a small file system needs root");
            BottleStore store(home.services());
            store.moveBottle(games, plugIn(store, volume.path() + QStringLiteral("/Disk")));
            QVERIFY(settles(store));
            alert = store.alertMessage().value_or(QString());
            QCOMPARE(test::folderEntries(volume.path() + QStringLiteral("/Disk/Fennow Bottles")),
                     QStringList());
            // The system's text must be the one for a full disk, as a copying routine that loses
            // the cause would say something more general.
            QVERIFY2(alert.endsWith(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(alert));
            // The disk that is full is named.
            QVERIFY2(alert.contains(QStringLiteral(": “Disk” is full: ")), qPrintable(alert));
        } else {
            // Directly: a store's worker threads do not survive into the child process.
            alert = test::underFileSizeLimit(512 << 10, [&] {
                        QString error;
                        copyItemNoReplace(games.url(),
                                          home.bottlesFolder() + QStringLiteral("/Games copy.app"), &error);
                        return error;
                    }).value_or(QString());
            // The limit of 512 KiB per file makes the write fail in the middle of the 1 MiB file.
            // The system calls this a file that is too large, so the cause differs from that of a
            // full disk while the path through the code is the same.
            QVERIFY2(alert.endsWith(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(alert));
        }
        QCOMPARE(test::folderEntries(home.bottlesFolder()), QStringList{"Games.app"});
        QVERIFY(QFileInfo(games.wineURL()).isExecutable());
    }

    // One operation at a time per bottle: a second one asked for while the first runs is
    // refused with a notice, and the first ends as if alone. Copies may run side by side.
    void secondOperationOnABusyBottleIsRefused_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("refused");
        QTest::newRow("move, then move") << "move"
                                         << "move" << true;
        QTest::newRow("move, then rename") << "move"
                                           << "rename" << true;
        QTest::newRow("move, then delete") << "move"
                                           << "delete" << true;
        QTest::newRow("move, then duplicate") << "move"
                                              << "duplicate" << true;
        QTest::newRow("move, then engine switch") << "move"
                                                  << "engine" << true;
        QTest::newRow("rename, then move") << "rename"
                                           << "move" << true;
        QTest::newRow("duplicate, then move") << "duplicate"
                                              << "move" << true;
        // The one pair that is permitted: copies just read the original, so they do not disturb
        // each other.
        QTest::newRow("duplicate, then duplicate") << "duplicate"
                                                   << "duplicate" << false;
    }
    void secondOperationOnABusyBottleIsRefused()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, refused);
        test::TempHome home;
        home.makeEngine(QStringLiteral("wine-9"));
        const Bottle games = home.makeBottle(QStringLiteral("Games"));
        BottleStore store(home.services());
        const QString destination = plugIn(store, home.volumesFolder() + QStringLiteral("/Ext"));
        int deleted = 0;
        const auto start = [&](const QString& operation) {
            if (operation == QLatin1String("move"))
                store.moveBottle(games, destination);
            else if (operation == QLatin1String("rename"))
                store.renameBottle(games, QStringLiteral("Arcade"));
            else if (operation == QLatin1String("delete"))
                store.deleteBottle(games, [&] { ++deleted; });
            else if (operation == QLatin1String("duplicate"))
                store.duplicateBottle(games);
            else
                store.requestEngineSwitch(store.engines().at(1), games);
        };
        // Both asked for before the first can end: its stop or copy runs in the background.
        start(first);
        // Nothing runs between the two calls that could let the first one finish. The refusal is
        // therefore certain and its alert is there without waiting.
        start(second);
        QCOMPARE(store.alertMessage(),
                 refused
                     ? std::optional<QString>(QStringLiteral(
                           "“Games” is still busy with an earlier change (a move, rename, copy, delete or "
                           "engine switch). Try again when it has finished."))
                     : std::nullopt);
        // Clears the refusal, so that an alert found at the end can come just from the first
        // operation.
        store.setAlertMessage(std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(!store.activity(), 30000);
        // A rename shows no line to wait for. An idle pool together with a list that is not empty
        // tells that its file work is done as well.
        QTRY_VERIFY_WITH_TIMEOUT(!store.bottles().isEmpty() && fileWorkPool().activeThreadCount() == 0,
                                 30000);
        QVERIFY2(!store.alertMessage(), qPrintable(store.alertMessage().value_or(QString())));
        QCOMPARE(deleted, 0);
        // The result is that of the first operation alone. A refused second one leaves no trace,
        // while two permitted copies give "Games copy" and "Games copy 2".
        const QStringList expected = first == QLatin1String("rename") ? QStringList{"Arcade"}
                                     : first == QLatin1String("move") ? QStringList{"Games"}
                                     : refused                        ? QStringList{"Games", "Games copy"}
                                               : QStringList{"Games", "Games copy", "Games copy 2"};
        QTRY_COMPARE_WITH_TIMEOUT(test::bottleNames(store.bottles()), expected, 30000);
        if (first == QLatin1String("move"))
            QCOMPARE(symlinkTarget(games.url()), destination + QStringLiteral("/Games.app"));
        // Once the first has ended the bottle takes the next one.
        if (first == QLatin1String("move")) {
            // The bottle must have been released when the first move ended. A mark that stayed
            // would refuse this one as well.
            store.moveBottle(games, std::nullopt);
            QVERIFY(settles(store));
            QVERIFY2(!store.alertMessage(), qPrintable(store.alertMessage().value_or(QString())));
            QVERIFY(!QFileInfo(games.url()).isSymLink());
        }
    }

    // A rename waiting for the bottle's stop, or a move back from a volume, that ends after its
    // store went (the window's content made anew, or a quit) still gives the bottle its name and
    // has its variables and program list follow it.
    void renameAndMoveFinishWithoutTheirStore_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("onVolume");
        QTest::newRow("rename") << "rename" << false;
        QTest::newRow("rename on a volume") << "rename" << true;
        QTest::newRow("move back from a volume") << "move home" << true;
    }
    void renameAndMoveFinishWithoutTheirStore()
    {
        QFETCH(QString, operation);
        QFETCH(bool, onVolume);
        test::TempHome home;
        const QString volume = home.volumesFolder() + QStringLiteral("/V");
        const QString link = home.bottlesFolder() + QStringLiteral("/Games.app");
        const QString real = onVolume ? volume + QStringLiteral("/Fennow Bottles/Games.app") : link;
        // Names the bundle by its real place, so the text has to change in each of the rows: with
        // the folder's name in a rename, with the disk in a move back.
        const auto commands = [](const QString& bundle) {
            return QStringLiteral("export REAL_PATH=") + bundle + QStringLiteral("/Contents/x");
        };
        const auto programs = [](const QString& bundle) {
            return encodeCustomPrograms(
                {{QStringLiteral("Game"), bundle + QStringLiteral("/Contents/drive_c/g.exe"), true, {}}});
        };
        const test::TempHome::BottleOptions options =
            test::TempHome::gameBottle({{QStringLiteral("CLI Custom Commands"), commands(real)},
                                        {QStringLiteral("CFBundleName"), "Games"}});
        const Bottle games = onVolume ? home.makeLinkedBottle(QStringLiteral("Games"), volume, options)
                                      : home.makeBottle(QStringLiteral("Games"), options);
        test::TempHome::writeFile(games.programsFileURL(), programs(real));
        auto* store = new BottleStore(home.services());
        QString newReal = link;
        if (operation == QLatin1String("rename")) {
            store->renameBottle(games, QStringLiteral("Arcade"));
            newReal = onVolume ? volume + QStringLiteral("/Fennow Bottles/Arcade.app")
                               : home.bottlesFolder() + QStringLiteral("/Arcade.app");
        } else {
            store->moveBottle(games, std::nullopt);
        }
        // Gone while the bottle is still being stopped.
        delete store;
        // The program list at the new place shows that the bundle has arrived and its paths were
        // rewritten, all without the store that started it.
        QTRY_COMPARE_WITH_TIMEOUT(test::TempHome::readFile(Bottle(newReal).programsFileURL()),
                                  programs(newReal), 30000);
        // The settings are a file of their own and may be written after the list, so the pool has
        // to be empty before they are read.
        QVERIFY(fileWorkPool().waitForDone(30000));
        const QVariantMap settings = plistOf(newReal);
        QCOMPARE(settings.value(QStringLiteral("CLI Custom Commands")).toString(), commands(newReal));
        QCOMPARE(settings.value(QStringLiteral("CFBundleName")).toString(),
                 operation == QLatin1String("rename") ? QStringLiteral("Arcade") : QStringLiteral("Games"));
    }

    // ---- Engine switch ----

    void engineRoundTrip()
    {
        test::TempHome home;
        // The second value is the engine's version text. Its line end is cut off and the rest
        // serves as the name shown in the activity line.
        const QString engineFolder = home.makeEngine(QStringLiteral("wine-9"), QByteArray("Wine 9 (dev)\n"));
        const Bottle games = home.makeBottle(QStringLiteral("Games"));
        // The content of the bottle's own wine, used as a mark to follow it through the switch and
        // back.
        const QByteArray ownWine = test::TempHome::readFile(games.wineURL());
        BottleStore store(home.services());
        QCOMPARE(store.currentEngine(games), bundledEngine());
        const Engine wine9 = store.engines().at(1);
        QSignalSpy changed(&store, &BottleStore::changed);

        int done = 0;
        store.requestEngineSwitch(wine9, games, [&] { ++done; });
        QCOMPARE(store.activity(), QStringLiteral("Switching Games to Wine 9 (dev)…"));
        QTRY_COMPARE_WITH_TIMEOUT(done, 1, 20000);
        QVERIFY(!store.activity());
        QVERIFY(!store.alertMessage());
        QVERIFY(changed.count() >= 1);
        // The bottle's wine folder becomes a link into the engine. Its own wine is set aside next
        // to it with ".sikarugir" added and not deleted, which is what makes the way back
        // possible.
        QCOMPARE(QFile::symLinkTarget(games.wineFolderURL()), engineFolder + QStringLiteral("/wine"));
        QCOMPARE(test::TempHome::readFile(games.wineFolderURL() + QStringLiteral(".sikarugir/bin/wine")),
                 ownWine);
        QCOMPARE(store.currentEngine(games), wine9);
        QVERIFY(engineLinkIntact(games));
        QVERIFY(wasStopped(games.url()));

        store.requestEngineSwitch(bundledEngine(), games, [&] { ++done; });
        QTRY_COMPARE_WITH_TIMEOUT(done, 2, 20000);
        QVERIFY(!store.alertMessage());
        // On the way back the link is removed and the kept folder takes its place again, so
        // nothing is left under the added name.
        QVERIFY(!QFileInfo(games.wineFolderURL()).isSymLink());
        QCOMPARE(test::TempHome::readFile(games.wineURL()), ownWine);
        QVERIFY(!QFileInfo::exists(games.wineFolderURL() + QStringLiteral(".sikarugir")));
        // Removing the link must not follow it. The engine is shared by all bottles that use it
        // and has to stay complete.
        QVERIFY(QFileInfo(engineFolder + QStringLiteral("/wine/bin/wine")).isExecutable());
        QCOMPARE(store.currentEngine(games), bundledEngine());
    }

    // An engine folder renamed since the bottle was switched to it: the bottle is still listed
    // and picking an engine makes it run again.
    void pickingAnEngineRepairsABottleWhoseEngineIsGone()
    {
        test::TempHome home;
        const QString engineFolder = home.makeEngine(QStringLiteral("wine-9"));
        const Bottle games = home.makeBottle(QStringLiteral("Games"));
        BottleStore store(home.services());
        int done = 0;
        store.requestEngineSwitch(store.engines().at(1), games, [&] { ++done; });
        QTRY_COMPARE_WITH_TIMEOUT(done, 1, 20000);
        // The bottle's wine is a link to the old path, which now leads nowhere. The engine itself
        // is whole and merely has another name.
        QVERIFY(QDir().rename(engineFolder, engineFolder + QStringLiteral(" old")));
        store.reloadBottles();
        QCOMPARE(test::bottleNames(store.bottles()), QStringList{"Games"});
        // The bottle is listed although it cannot run at this point. A list that demanded a
        // working wine would hide it and with it the means to repair it.
        QVERIFY(!QFileInfo(games.wineURL()).isExecutable());

        // The engine is found again under its folder's new name, so to the store it is a different
        // engine and the switch is not taken for an empty one.
        QCOMPARE(store.engines().at(1).id, QStringLiteral("wine-9 old"));
        store.requestEngineSwitch(store.engines().at(1), games, [&] { ++done; });
        QTRY_COMPARE_WITH_TIMEOUT(done, 2, 20000);
        QVERIFY2(!store.alertMessage(), qPrintable(store.alertMessage().value_or(QString())));
        QVERIFY(QFileInfo(games.wineURL()).isExecutable());
        QCOMPARE(store.currentEngine(games), store.engines().at(1));
    }

    void sameEngineCompletesAtOnce()
    {
        test::TempHome home;
        const Bottle games = home.makeBottle(QStringLiteral("Games"));
        BottleStore store(home.services());
        QSignalSpy activity(&store, &BottleStore::activityChanged);
        int done = 0;
        store.requestEngineSwitch(bundledEngine(), games, [&] { ++done; });
        // Compared without a wait: the callback comes before the call returns when there is
        // nothing to switch.
        QCOMPARE(done, 1);
        QCOMPARE(activity.count(), 0);
        QTest::qWait(100);
        QVERIFY(!wasStopped(games.url()));
    }

    void backToBuiltInWithoutKeptWineFails()
    {
        test::TempHome home;
        const QString engineFolder = home.makeEngine(QStringLiteral("wine-9"));
        const Bottle games = home.makeBottle(QStringLiteral("Games"));
        // Sets up a bottle that uses an engine but has no wine of its own set aside, so there is
        // nothing to go back to.
        removeItem(games.wineFolderURL());
        QVERIFY(makeSymbolicLink(engineFolder + QStringLiteral("/wine"), games.wineFolderURL()));
        BottleStore store(home.services());
        // The link itself leads to a complete engine. What is missing is the kept wine beside it,
        // and that is enough for the answer to be no.
        QVERIFY(!engineLinkIntact(games));
        int done = 0;
        store.requestEngineSwitch(bundledEngine(), games, [&] { ++done; });
        // The callback marks the end and comes on failure too. Whether the switch took place has
        // to be read from the alert.
        QTRY_COMPARE_WITH_TIMEOUT(done, 1, 20000);
        QVERIFY(store.alertMessage());
        QVERIFY2(store.alertMessage()->startsWith(QStringLiteral("Could not switch engine: ")),
                 qPrintable(*store.alertMessage()));
        QVERIFY(!store.activity());
        QVERIFY(QFileInfo(engineFolder + QStringLiteral("/wine/bin/wine")).isExecutable());
        // The bottle keeps the engine it had rather than no wine at all.
        QCOMPARE(QFile::symLinkTarget(games.wineFolderURL()), engineFolder + QStringLiteral("/wine"));
        store.reloadBottles();
        QCOMPARE(test::bottleNames(store.bottles()), QStringList{"Games"});
    }

    // The new link cannot be made (here its destination is longer than a path may be, as a
    // full disk refuses a long one): the bottle keeps a wine and stays listed.
    void failedSwitchLeavesTheBottleAWine_data()
    {
        QTest::addColumn<QString>("before"); // "own", "engine" or "none" (only wine.sikarugir)
        QTest::addColumn<QString>("after");  // "own" or "engine"
        QTest::newRow("from its own wine") << "own"
                                           << "own";
        QTest::newRow("from another engine") << "engine"
                                             << "engine";
        QTest::newRow("left without wine by an earlier switch") << "none"
                                                                << "own";
    }
    void failedSwitchLeavesTheBottleAWine()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        test::TempHome home;
        const QString engineFolder = home.makeEngine(QStringLiteral("wine-9"));
        const Bottle games = home.makeBottle(QStringLiteral("Games"));
        const QByteArray ownWine = test::TempHome::readFile(games.wineURL());
        const QString keep = games.wineFolderURL() + QStringLiteral(".sikarugir");
        // For two of the rows the bottle's own wine is set aside first. With "engine" a link then
        // takes its place, and with "none" the place stays empty, as when a switch was cut in the
        // middle.
        if (before != QLatin1String("own"))
            QVERIFY(QDir().rename(games.wineFolderURL(), keep));
        if (before == QLatin1String("engine"))
            QVERIFY(makeSymbolicLink(engineFolder + QStringLiteral("/wine"), games.wineFolderURL()));
        BottleStore store(home.services());
        // The link's destination has 4200 characters in its last part alone, beyond the 4096 that
        // Linux takes for a path, so making the link fails whatever the disk has free.
        const Engine tooLong{QStringLiteral("long"), QStringLiteral("Long"),
                             home.scratch(QStringLiteral("engines")) + QLatin1Char('/') +
                                 QString(4200, QLatin1Char('w'))};
        int done = 0;
        store.requestEngineSwitch(tooLong, games, [&] { ++done; });
        QTRY_COMPARE_WITH_TIMEOUT(done, 1, 20000);
        QVERIFY(store.alertMessage());
        QVERIFY2(
            store.alertMessage()->startsWith(QStringLiteral("Could not switch engine: The link “wine” ")) &&
                store.alertMessage()->endsWith(QString::fromLocal8Bit(std::strerror(ENAMETOOLONG))),
            qPrintable(*store.alertMessage()));
        // In the row without wine the failed switch leaves the bottle better than it was: the wine
        // that had been set aside is back in its place, and the extra folder is gone.
        if (after == QLatin1String("own")) {
            QVERIFY(!QFileInfo(games.wineFolderURL()).isSymLink());
            QCOMPARE(test::TempHome::readFile(games.wineURL()), ownWine);
            QVERIFY(!itemExists(keep));
        } else {
            QCOMPARE(QFile::symLinkTarget(games.wineFolderURL()), engineFolder + QStringLiteral("/wine"));
            QCOMPARE(test::TempHome::readFile(keep + QStringLiteral("/bin/wine")), ownWine);
        }
        // Nothing half-made stays beside it.
        QStringList entries{"prefix", "wine"};
        if (after == QLatin1String("engine"))
            entries << "wine.sikarugir";
        // The exact list of the folder, so a link made under a working name and not cleaned up
        // would be found. The kept wine belongs there just while the bottle uses an engine.
        QCOMPARE(test::folderEntries(QFileInfo(keep).path()), entries);
        store.reloadBottles();
        QCOMPARE(test::bottleNames(store.bottles()), QStringList{"Games"});
    }
};

QTEST_GUILESS_MAIN(TestLifeCycle)
#include "tst_lifecycle.moc"
