/*
 * Exercises BottleStore against real folders in a temporary home: which folders count as bottles,
 * how they are sorted, and when signals and alerts are raised. A test usually puts bottles or
 * look-alikes on disk first and then constructs the store, whose constructor already scans. Disk
 * changes made later are brought in by reloadBottles() or by the workspace's
 * applicationBecameActive signal before the list is checked again. Each test has its own TempHome,
 * so no state passes between tests. The home is declared before the store and therefore outlives
 * it.
 */
#include "bottles/BottleStore.h"
#include "bottles/Engines.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

using namespace davlo;

namespace {
// Keeps the store's order, so comparing the result checks the sorting as well as the membership.
QStringList names(const QList<Bottle>& bottles)
{
    QStringList out;
    for (const Bottle& b : bottles)
        out << b.name();
    return out;
}
} // namespace

class TestBottleStore : public QObject
{
    Q_OBJECT
private slots:
    // With no bottle made, the store starts silently: no alert, and the bundled engine is still
    // offered.
    void emptyOrMissingFolder()
    {
        test::TempHome home;
        BottleStore store(home.services());
        QVERIFY(store.bottles().isEmpty());
        QVERIFY(!store.alertMessage());
        QCOMPARE(store.engines(), QList<Engine>{bundledEngine()});
    }

    void onlyRealBottlesAreListed()
    {
        test::TempHome home;
        home.makeBottle(QStringLiteral("Good"));
        // Everything else about this bottle is default, so the missing execute permission alone
        // has to keep it off the list.
        test::TempHome::BottleOptions noExec;
        noExec.executableWine = false;
        home.makeBottle(QStringLiteral("NoExec"), noExec);
        QDir().mkpath(home.bottlesFolder() + QStringLiteral("/Empty.app/Contents"));
        // Has an executable wine in the right place, so only the upper-case suffix can rule it
        // out: ".app" is matched case-sensitively.
        test::TempHome::writeFile(home.bottlesFolder() +
                                      QStringLiteral("/Upper.APP/Contents/SharedSupport/wine/bin/wine"),
                                  "#!/bin/sh\n", true);
        // A leading dot does not exclude a bottle. This one has nothing but its wine, which shows
        // that launcher and settings are not required while the wine is executable.
        test::TempHome::writeFile(home.bottlesFolder() +
                                      QStringLiteral("/.Hidden.app/Contents/SharedSupport/wine/bin/wine"),
                                  "#!/bin/sh\n", true);
        test::TempHome::writeFile(home.bottlesFolder() + QStringLiteral("/notes.txt"), "x");
        BottleStore store(home.services());
        QCOMPARE(names(store.bottles()), (QStringList{".Hidden", "Good"}));
    }

    // A bottle whose wine leads nowhere stays listed so that an engine can be picked for it;
    // folders that are no bottles stay out.
    void bottleWhoseWineLeadsNowhere_data()
    {
        // "wine" selects how the bottle's wine is broken, "missing" takes away one more part.
        // Launcher and settings are what still identify a bottle once its wine cannot be run, so
        // losing either one drops it from the list.
        QTest::addColumn<QString>("wine");
        QTest::addColumn<QString>("missing"); // "", "launcher" or "settings"
        QTest::addColumn<bool>("listed");
        QTest::newRow("engine folder gone") << "gone engine"
                                            << "" << true;
        QTest::newRow("engine folder gone, own wine too") << "gone engine, no own wine"
                                                          << "" << true;
        QTest::newRow("own wine set aside, nothing in its place") << "set aside"
                                                                  << "" << true;
        // Unlike the "set aside" row, no kept copy and no link remain here, so launcher and
        // settings alone are not enough.
        QTest::newRow("no wine at all") << "none"
                                        << "" << false;
        QTest::newRow("engine folder gone, no launcher") << "gone engine"
                                                         << "launcher" << false;
        QTest::newRow("engine folder gone, no settings") << "gone engine"
                                                         << "settings" << false;
        QTest::newRow("own wine set aside, no launcher") << "set aside"
                                                         << "launcher" << false;
    }
    void bottleWhoseWineLeadsNowhere()
    {
        QFETCH(QString, wine);
        QFETCH(QString, missing);
        QFETCH(bool, listed);
        test::TempHome home;
        // An intact neighbour proves that the scan goes on past the broken bottle.
        home.makeBottle(QStringLiteral("Good"));
        test::TempHome::BottleOptions options;
        options.launcher = missing != QLatin1String("launcher");
        options.writePlist = missing != QLatin1String("settings");
        const Bottle broken = home.makeBottle(QStringLiteral("Broken"), options);
        // The name under which a bottle's own wine is kept while something else takes its place.
        const QString keep = broken.wineFolderURL() + QStringLiteral(".sikarugir");
        // Matches both "gone engine" rows. The folder has to be moved away first, because a link
        // cannot be created under a name still in use; the link's target never exists, so it
        // dangles.
        if (wine.startsWith(QLatin1String("gone engine"))) {
            QVERIFY(QDir().rename(broken.wineFolderURL(), keep));
            QVERIFY(QFile::link(home.scratch(QStringLiteral("Engines")) + QStringLiteral("/gone/wine"),
                                broken.wineFolderURL()));
            if (wine.endsWith(QLatin1String("no own wine")))
                QVERIFY(QDir(keep).removeRecursively());
        } else if (wine == QLatin1String("set aside")) {
            QVERIFY(QDir().rename(broken.wineFolderURL(), keep));
        } else {
            QVERIFY(QDir(broken.wineFolderURL()).removeRecursively());
        }
        BottleStore store(home.services());
        QCOMPARE(names(store.bottles()), listed ? (QStringList{"Broken", "Good"}) : QStringList{"Good"});
        // A bottle whose wine cannot be resolved counts as being on the bundled engine, not on the
        // engine that is gone.
        if (listed)
            QCOMPARE(store.currentEngine(broken), bundledEngine());
    }

    // Case is ignored and digit runs compare by value, so "game 2" precedes "Game 10" (2 < 10).
    // The space counts too: "Item 09b" precedes "item9" because a space sorts before a digit. Were
    // it skipped, 09 and 9 would tie and the trailing "b" would put it last.
    void finderOrder()
    {
        test::TempHome home;
        for (const char* n : {"Game 10", "game 2", "Alpha", "Steam", "item9", "Item 09b"})
            home.makeBottle(QString::fromLatin1(n));
        BottleStore store(home.services());
        QCOMPARE(names(store.bottles()),
                 (QStringList{"Alpha", "game 2", "Game 10", "Item 09b", "item9", "Steam"}));
    }

    void publishesOnlyChanges()
    {
        test::TempHome home;
        home.makeBottle(QStringLiteral("A"));
        BottleStore store(home.services());
        // The spies are attached after construction, so the first load is not counted.
        QSignalSpy bottles(&store, &BottleStore::bottlesChanged);
        QSignalSpy engines(&store, &BottleStore::enginesChanged);
        store.reloadBottles();
        QCOMPARE(bottles.count(), 0);
        QCOMPARE(engines.count(), 0);

        // Only the engine list differs now. Each list is compared on its own, so bottlesChanged
        // stays silent.
        home.makeEngine(QStringLiteral("wine-9"));
        store.reloadBottles();
        QCOMPARE(bottles.count(), 0);
        QCOMPARE(engines.count(), 1);

        home.makeBottle(QStringLiteral("B"));
        emit home.services().workspace->applicationBecameActive(); // another workspace: no effect
        QCOMPARE(bottles.count(), 0);
    }

    void reloadsWhenApplicationBecomesActive()
    {
        test::TempHome home;
        // Kept in a variable because the store listens to this very workspace; calling services()
        // again would give a different one.
        const Services services = home.services();
        BottleStore store(services);
        QSignalSpy bottles(&store, &BottleStore::bottlesChanged);
        home.makeBottle(QStringLiteral("New"));
        emit services.workspace->applicationBecameActive();
        // Checked without waiting: the reload is finished by the time the emit returns.
        QCOMPARE(bottles.count(), 1);
        QCOMPARE(names(store.bottles()), QStringList{"New"});
    }

    void linkedBottleFollowsItsVolume()
    {
        test::TempHome home;
        const QString volume = home.scratch(QStringLiteral("Volume"));
        const Bottle linked = home.makeLinkedBottle(QStringLiteral("Far"), volume);
        BottleStore store(home.services());
        QCOMPARE(store.bottles(), QList<Bottle>{linked});
        // The bottle is known by its link in the bottles folder, not by the target on the volume.
        QCOMPARE(store.bottles().first().url(), home.bottlesFolder() + QStringLiteral("/Far.app"));

        // Renaming the target leaves the link dangling, just as unmounting the volume would. The
        // bottle goes while it dangles and compares equal to the old one on return.
        const QString unmounted = volume + QStringLiteral("-away");
        QVERIFY(QDir().rename(volume, unmounted));
        store.reloadBottles();
        QVERIFY(store.bottles().isEmpty());
        QVERIFY(QDir().rename(unmounted, volume));
        store.reloadBottles();
        QCOMPARE(store.bottles(), QList<Bottle>{linked});
    }

    // A folder name that is not valid UTF-8 cannot be handed on as a path: the bottle cannot be
    // listed, but the user is told once instead of it vanishing without a word.
    void undecodableFolderNameIsReported()
    {
        test::TempHome home;
        home.makeBottle(QStringLiteral("Good"));
        // Paths stay raw bytes from here on, since a QString could not carry the invalid byte back
        // to the file system unchanged.
        const QByteArray folder = QFile::encodeName(home.bottlesFolder()) + '/';
        // The bytes 0xff and 0xfe never occur in valid UTF-8. Two distinct bad bottles are needed
        // to show that reports are remembered per folder.
        const QByteArray notABottle = "Not\xff.app", bad = "Bad\xff.app", worse = "Worse\xfe.app";
        // The temporary folder's own clean-up lists by decoded names and cannot remove these.
        const auto removeRawNames = qScopeGuard([&] {
            // Declared after home, the guard runs before the home's destructor, also when a failed
            // check returns early. Names not created yet do no harm: remove_all just returns 0 for
            // them.
            for (const QByteArray& raw : {notABottle, bad, worse})
                std::filesystem::remove_all(std::string((folder + raw).constData()));
        });
        // The bottle is first built complete under a valid name, so that after the rename only its
        // name keeps it from being listed.
        const auto giveRawName = [&](const Bottle& bottle, const QByteArray& raw) {
            return ::rename(QFile::encodeName(bottle.url()).constData(), (folder + raw).constData()) == 0;
        };
        // Not a bottle: nothing to say.
        QCOMPARE(::mkdir((folder + notABottle).constData(), 0755), 0);
        BottleStore store(home.services());
        QCOMPARE(names(store.bottles()), QStringList{"Good"});
        QVERIFY(!store.alertMessage());

        QVERIFY(giveRawName(home.makeBottle(QStringLiteral("Bad")), bad));
        store.reloadBottles();
        QCOMPARE(names(store.bottles()), QStringList{"Good"});
        QVERIFY(store.alertMessage());
        QVERIFY2(store.alertMessage()->startsWith(QStringLiteral("“Bad\uFFFD.app” can’t be listed: ")),
                 qPrintable(*store.alertMessage()));

        // Said once: later reloads keep quiet about the same folder.
        store.setAlertMessage(std::nullopt);
        // The alert was cleared first, as otherwise the old text would hide whether this reload
        // raised it again.
        store.reloadBottles();
        QVERIFY(!store.alertMessage());

        // "Bad" is still on disk, yet the new alert names only "Worse": the folder already
        // reported is skipped.
        QVERIFY(giveRawName(home.makeBottle(QStringLiteral("Worse")), worse));
        store.reloadBottles();
        QVERIFY(store.alertMessage());
        QVERIFY2(store.alertMessage()->startsWith(QStringLiteral("“Worse\uFFFD.app” can’t be listed: ")),
                 qPrintable(*store.alertMessage()));
        QCOMPARE(names(store.bottles()), QStringList{"Good"});
    }

    // Three calls give two signals: unset to "first", "first" to "second", and nothing for the
    // repeated "second".
    void laterAlertReplacesEarlier()
    {
        test::TempHome home;
        BottleStore store(home.services());
        QSignalSpy spy(&store, &BottleStore::alertMessageChanged);
        store.setAlertMessage(QStringLiteral("first"));
        store.setAlertMessage(QStringLiteral("second"));
        store.setAlertMessage(QStringLiteral("second"));
        QCOMPARE(store.alertMessage(), std::optional<QString>(QStringLiteral("second")));
        QCOMPARE(spy.count(), 2);
    }
};

QTEST_GUILESS_MAIN(TestBottleStore)
#include "tst_bottlestore.moc"
