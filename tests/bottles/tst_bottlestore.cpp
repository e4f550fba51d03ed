#include "bottles/BottleStore.h"
#include "bottles/Engines.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace davlo;

namespace {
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
        test::TempHome::BottleOptions noExec;
        noExec.executableWine = false;
        home.makeBottle(QStringLiteral("NoExec"), noExec);
        QDir().mkpath(home.bottlesFolder() + QStringLiteral("/Empty.app/Contents"));
        test::TempHome::writeFile(home.bottlesFolder() +
                                      QStringLiteral("/Upper.APP/Contents/SharedSupport/wine/bin/wine"),
                                  "#!/bin/sh\n", true);
        test::TempHome::writeFile(home.bottlesFolder() +
                                      QStringLiteral("/.Hidden.app/Contents/SharedSupport/wine/bin/wine"),
                                  "#!/bin/sh\n", true);
        test::TempHome::writeFile(home.bottlesFolder() + QStringLiteral("/notes.txt"), "x");
        BottleStore store(home.services());
        QCOMPARE(names(store.bottles()), (QStringList{".Hidden", "Good"}));
    }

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
        QSignalSpy bottles(&store, &BottleStore::bottlesChanged);
        QSignalSpy engines(&store, &BottleStore::enginesChanged);
        store.reloadBottles();
        QCOMPARE(bottles.count(), 0);
        QCOMPARE(engines.count(), 0);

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
        const Services services = home.services();
        BottleStore store(services);
        QSignalSpy bottles(&store, &BottleStore::bottlesChanged);
        home.makeBottle(QStringLiteral("New"));
        emit services.workspace->applicationBecameActive();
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
        QCOMPARE(store.bottles().first().url(), home.bottlesFolder() + QStringLiteral("/Far.app"));

        const QString unmounted = volume + QStringLiteral("-away");
        QVERIFY(QDir().rename(volume, unmounted));
        store.reloadBottles();
        QVERIFY(store.bottles().isEmpty());
        QVERIFY(QDir().rename(unmounted, volume));
        store.reloadBottles();
        QCOMPARE(store.bottles(), QList<Bottle>{linked});
    }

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
