/*
 * Checks the list of Wine engines offered to the user and the test for a bottle whose engine was
 * exchanged. The list always starts with the bundled engine, followed by usable folders found
 * under Engines in the temporary home. Titles come from a file in each engine folder, with the
 * folder name as a fallback. The link test changes one bottle step by step, so the order of its
 * steps matters.
 */
#include "bottles/Engines.h"
#include "platform/Paths.h"
#include "tests/support/FifoTrap.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace davlo;

class TestEngines : public QObject
{
    Q_OBJECT
private slots:
    void listsInstalledEngines()
    {
        test::TempHome home;
        const QString wine9 = home.makeEngine(QStringLiteral("wine-9"), QByteArray("Wine 9 (dev)\n"));
        home.makeEngine(QStringLiteral("Wine-8"));
        // A title file with only spaces is readable, so it gives an empty title and not the folder
        // name.
        home.makeEngine(QStringLiteral("blank"), QByteArray("   "));
        // The byte E9 at the end is not valid UTF-8, so this title is dropped in favour of the
        // folder name.
        home.makeEngine(QStringLiteral("latin1"), QByteArray("caf\xe9"));
        const QString engines = home.home() + QStringLiteral("/Library/Application Support/Fennow/Engines");
        // An empty wine folder and a plain file are not engines, which leaves four plus the
        // bundled one.
        QDir().mkpath(engines + QStringLiteral("/broken/wine"));
        test::TempHome::writeFile(engines + QStringLiteral("/file"), "x");

        const QList<Engine> list = listEngines(Paths(home.home()));
        QCOMPARE(list.size(), 5);
        QCOMPARE(list.at(0), bundledEngine());
        QCOMPARE(list.at(0).id, QStringLiteral("bundled"));
        QCOMPARE(list.at(0).title, QStringLiteral("Wine 10 (stable)"));
        QVERIFY(!list.at(0).url);
        // Plain text order: upper case first.
        QCOMPARE(list.at(1).id, QStringLiteral("Wine-8"));
        QCOMPARE(list.at(1).title, QStringLiteral("Wine-8"));
        QCOMPARE(list.at(2).id, QStringLiteral("blank"));
        QCOMPARE(list.at(2).title, QString());
        QCOMPARE(list.at(3).title, QStringLiteral("latin1"));
        QCOMPARE(list.at(4), (Engine{QStringLiteral("wine-9"), QStringLiteral("Wine 9 (dev)"),
                                     wine9 + QStringLiteral("/wine")}));
    }

    void titleThatIsAPipe()
    {
        test::TempHome home;
        const QString folder = home.makeEngine(QStringLiteral("wine-9"));
        // A pipe as title must neither be read nor hide the engine; the folder name serves
        // instead.
        test::FifoTrap title(folder + QStringLiteral("/title"));
        QVERIFY(title.isValid());
        const QList<Engine> list = listEngines(Paths(home.home()));
        QVERIFY(!title.caughtReader());
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(1).title, QStringLiteral("wine-9"));
    }

    void noEnginesFolder()
    {
        test::TempHome home;
        QCOMPARE(listEngines(Paths(home.home())), QList<Engine>{bundledEngine()});
    }

    void engineLink()
    {
        test::TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("B"));
        QVERIFY(engineLinkIntact(b));
        const QString engine = home.makeEngine(QStringLiteral("wine-9"));
        // Exchanging an engine sets the bottle's own wine folder aside as .sikarugir and puts a
        // link in its place.
        QVERIFY(QDir().rename(b.wineFolderURL(), b.wineFolderURL() + QStringLiteral(".sikarugir")));
        QVERIFY(QFile::link(engine + QStringLiteral("/wine"), b.wineFolderURL()));
        QVERIFY(engineLinkIntact(b));
        // The link to the engine still works here; losing the folder set aside is enough to fail
        // the check.
        QVERIFY(QDir(b.wineFolderURL() + QStringLiteral(".sikarugir")).removeRecursively());
        QVERIFY(!engineLinkIntact(b));
        // A dangling link under that name does not count as the folder being there.
        QVERIFY(QFile::link(home.scratch(QStringLiteral("gone")) + QStringLiteral("/wine"),
                            b.wineFolderURL() + QStringLiteral(".sikarugir")));
        QVERIFY(!engineLinkIntact(b));
    }
};

QTEST_GUILESS_MAIN(TestEngines)
#include "tst_engines.moc"
