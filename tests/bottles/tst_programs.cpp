/*
 * Exercises the list of programs shown for a bottle: shortcuts found in the Start Menu folders on
 * drive C, custom entries kept in a JSON file, and how BottleStore merges and publishes the two.
 * Tests that need a bottle create it in a temporary home, plant files there and compare the
 * resulting names, in order, with names(). A scan works on the global thread pool and its result
 * arrives through the event loop, so a test that reads a scan result from the store goes through
 * waitForScan().
 */
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "bottles/Programs.h"
#include "tests/support/FifoTrap.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <sys/stat.h>

using namespace davlo;

namespace {
// Relative to drive C. The slashes at both ends let it stand between driveCURL() and a bare file
// name.
const QString kCommonMenu = QStringLiteral("/ProgramData/Microsoft/Windows/Start Menu/Programs/");

QString userMenu(const QString& user)
{
    return QStringLiteral("/users/") + user +
           QStringLiteral("/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/");
}

// The content is plain text, so whatever a scan reports for such a file must come from its path
// alone.
void shortcut(const Bottle& b, const QString& relative)
{
    test::TempHome::writeFile(b.driveCURL() + relative, "not really a shortcut");
}

// Marks custom entries with a star, so "tool*" is custom and "Game" is a shortcut. The order is
// kept, which makes each comparison a check of the sorting too.
QStringList names(const QList<WinProgram>& programs)
{
    QStringList out;
    for (const WinProgram& p : programs)
        out << p.name + (p.custom ? QStringLiteral("*") : QString());
    return out;
}

QList<WinProgram> waitForScan(BottleStore& store, const Bottle& b)
{
    // Earlier refreshes may still be publishing; the last one to end wins, so let them finish.
    QThreadPool::globalInstance()->waitForDone();
    // Delivers what those earlier scans queued for this thread; otherwise it could arrive after
    // the new scan has started.
    QCoreApplication::processEvents();
    store.refreshPrograms(b);
    QThreadPool::globalInstance()->waitForDone();
    // The macro leaves its function with a bare return on failure, which a function returning a
    // list cannot have. The lambda confines that return, so after a timeout the failure is
    // recorded and the caller still gets a list.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!store.scanning().contains(b.id()), 30000); }();
    // value() gives an empty list for a bottle with no entry, so this result cannot tell "never
    // scanned" from "nothing found".
    return store.programs().value(b.id());
}
} // namespace

// The slots share no members, so a test can be run alone or in another order.
class TestPrograms : public QObject
{
    Q_OBJECT
private slots:
    void emptyBottle()
    {
        test::TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("B"));
        BottleStore store(home.services());
        QVERIFY(!store.programs().contains(b.id()));
        QVERIFY(waitForScan(store, b).isEmpty());
        // A finished scan leaves an entry even when it found nothing; before the scan there was
        // none.
        QVERIFY(store.programs().contains(b.id()));
    }

    void scanRules()
    {
        test::TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("B"));
        shortcut(b, kCommonMenu + QStringLiteral("Game.lnk"));
        shortcut(b, kCommonMenu + QStringLiteral("Vendor/Uninstall Game.lnk"));
        shortcut(b, kCommonMenu + QStringLiteral("Vendor/Game Uninstaller.LNK"));
        // Spelled with one "l", so it does not match the uninstaller filter and must stay in the
        // list.
        shortcut(b, kCommonMenu + QStringLiteral("Vendor/Uninstal Tool.lnk"));
        shortcut(b, kCommonMenu + QStringLiteral("Vendor/App 10.lnk"));
        shortcut(b, kCommonMenu + QStringLiteral("Vendor/readme.txt"));
        shortcut(b, kCommonMenu + QStringLiteral(".hidden/Secret.lnk"));
        shortcut(b, kCommonMenu + QStringLiteral(".Dot.lnk"));
        // Differs from the common menu's Game.lnk only in case, so the two count as one program.
        shortcut(b, userMenu(QStringLiteral("steamuser")) + QStringLiteral("GAME.lnk"));
        shortcut(b, userMenu(QStringLiteral("steamuser")) + QStringLiteral("app 2.lnk"));
        shortcut(b, userMenu(QStringLiteral("steamuser")) + QStringLiteral("Zed.lnk"));
        const QList<WinProgram> list = scanPrograms(b);
        // Of ten files five remain: both uninstallers, the text file, the two dot paths and the
        // second Game are dropped. Sorting ignores case and compares numbers by value, which puts
        // "app 2" before "App 10".
        QCOMPARE(names(list), (QStringList{"app 2", "App 10", "Game", "Uninstal Tool", "Zed"}));
        const auto game =
            std::find_if(list.begin(), list.end(), [](const WinProgram& p) { return p.name == "Game"; });
        // The common menu's entry wins over the user's. The comparison above has already shown
        // that Game is in the list, so the iterator is not end().
        QVERIFY(game->path.contains(QStringLiteral("/ProgramData/")));
        QCOMPARE(game->iconData, std::nullopt);
    }

    void shortcutIconsComeFromTargetsInTheBottle()
    {
        test::TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("B"));
        const QString fixtures = test::sourceDir() + QStringLiteral("/tests/bottles/fixtures/winbinary/");
        // Wine wrote these shortcuts pointing at C:\Games\Foo\foo.exe; the folder differs in case here.
        QVERIFY(QDir().mkpath(b.driveCURL() + QStringLiteral("/games/foo")));
        QVERIFY(QFile::copy(fixtures + QStringLiteral("pe64.exe"),
                            b.driveCURL() + QStringLiteral("/games/foo/foo.exe")));
        QDir().mkpath(b.driveCURL() + kCommonMenu);
        QVERIFY(QFile::copy(fixtures + QStringLiteral("target-only.lnk"),
                            b.driveCURL() + kCommonMenu + QStringLiteral("Foo.lnk")));
        // Same target under another file name: the program's name follows the shortcut, the icon
        // follows the target.
        QVERIFY(QFile::copy(fixtures + QStringLiteral("target-only.lnk"),
                            b.driveCURL() + kCommonMenu + QStringLiteral("Bar.lnk")));
        const QList<WinProgram> list = scanPrograms(b);
        QCOMPARE(names(list), (QStringList{"Bar", "Foo"}));
        // The explicit length keeps the zero bytes. Without it the array would end at the first
        // one and be empty, and every icon would pass.
        for (const WinProgram& p : list)
            QVERIFY(p.iconData && p.iconData->startsWith(QByteArray("\x00\x00\x01\x00", 4)));
    }

    // Follows custom entries through the file and the merged list. Adding a path twice leaves one
    // entry with the later name, and a missing name is taken from the file, so tool.exe becomes
    // "tool".
    void customEntries()
    {
        test::TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("B"));
        shortcut(b, kCommonMenu + QStringLiteral("Game.lnk"));
        BottleStore store(home.services());
        store.addCustomProgram(QStringLiteral("/nowhere/game.exe"), QStringLiteral("GAME"), b);
        store.addCustomProgram(QStringLiteral("/nowhere/tool.exe"), std::nullopt, b);
        store.addCustomProgram(QStringLiteral("/nowhere/other.bat"), QStringLiteral("First"), b);
        store.addCustomProgram(QStringLiteral("/nowhere/other.bat"), QStringLiteral("Second"), b);
        QCOMPARE(test::TempHome::readFile(b.programsFileURL()),
                 QByteArray("[{\"name\":\"GAME\",\"path\":\"/nowhere/"
                            "game.exe\"},{\"name\":\"tool\",\"path\":\"/nowhere/tool.exe\"},"
                            "{\"name\":\"Second\",\"path\":\"/nowhere/other.bat\"}]"));
        // The custom GAME is hidden by the shortcut but stays in the file; a missing file is listed.
        QCOMPARE(names(waitForScan(store, b)), (QStringList{"Game", "Second*", "tool*"}));

        // The entry is found by its path: the name "x" does not match "tool", yet tool.exe is
        // removed.
        store.removeCustomProgram(
            WinProgram{QStringLiteral("x"), QStringLiteral("/nowhere/tool.exe"), true, {}}, b);
        // Read straight from the file, the entries do not have the custom flag set, hence no
        // stars, and GAME is visible again.
        QCOMPARE(names(loadCustomPrograms(b)), (QStringList{"GAME", "Second"}));
        QVERIFY(!store.alertMessage());
    }

    void removingFromAbsentListWritesEmptyList()
    {
        test::TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("B"));
        BottleStore store(home.services());
        store.removeCustomProgram(WinProgram{QStringLiteral("x"), QStringLiteral("/x.exe"), true, {}}, b);
        // Removing from a list that does not exist is no error and still creates the file.
        QCOMPARE(test::TempHome::readFile(b.programsFileURL()), QByteArray("[]"));
    }

    // The rows cover a syntax error, a missing member, a member of the wrong type, and an object
    // where an array is expected.
    void undecodableListIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << QByteArray("{oops");
        QTest::newRow("missing path") << QByteArray("[{\"name\":\"A\"}]");
        QTest::newRow("number name") << QByteArray("[{\"name\":1,\"path\":\"/a\"}]");
        QTest::newRow("object") << QByteArray("{\"name\":\"A\",\"path\":\"/a\"}");
    }
    void undecodableListIsKeptAside()
    {
        QFETCH(QByteArray, content);
        test::TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("B"));
        test::TempHome::writeFile(b.programsFileURL(), content);
        QVERIFY(loadCustomPrograms(b).isEmpty());
        BottleStore store(home.services());
        QVERIFY(waitForScan(store, b).isEmpty());
        // Reading an undecodable list gives no entries and raises no alert.
        QVERIFY(!store.alertMessage());

        store.addCustomProgram(QStringLiteral("/n/a.exe"), std::nullopt, b);
        // The add must not destroy what could not be read: the old bytes end up unchanged under
        // the added ".bad" suffix, and the new list starts with just the added program.
        QCOMPARE(test::TempHome::readFile(b.programsFileURL() + QStringLiteral(".bad")), content);
        QCOMPARE(names(loadCustomPrograms(b)), QStringList{"a"});
    }

    // Opening a pipe for reading blocks until a writer appears, so the list's file type has to be
    // noticed before it is opened.
    void listThatIsAPipeIsKeptAside()
    {
        test::TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("B"));
        test::FifoTrap pipe(b.programsFileURL());
        QVERIFY(pipe.isValid());
        QVERIFY(loadCustomPrograms(b).isEmpty());
        BottleStore store(home.services());
        store.addCustomProgram(QStringLiteral("/n/a.exe"), std::nullopt, b);
        QVERIFY(!pipe.caughtReader());
        QCOMPARE(names(loadCustomPrograms(b)), QStringList{"a"});
        struct stat aside;
        // lstat looks at the name itself without opening it. The pipe must have been moved as it
        // is, not replaced by a regular file with copied content.
        QCOMPARE(::lstat(QFile::encodeName(b.programsFileURL() + QStringLiteral(".bad")).constData(), &aside),
                 0);
        QVERIFY(S_ISFIFO(aside.st_mode));
    }

    void listLinkedOutOfTheBottleIsNotWritten()
    {
        test::TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("B"));
        const QString outside = home.scratch(QStringLiteral("elsewhere")) + QStringLiteral("/list.json");
        test::TempHome::writeFile(outside, "[]");
        // Puts a symbolic link where the list belongs, so a write that followed it would change a
        // file outside the bottle.
        QVERIFY(QFile::link(outside, b.programsFileURL()));
        BottleStore store(home.services());
        store.addCustomProgram(QStringLiteral("/n/a.exe"), std::nullopt, b);
        // The expected text is built with the same L10n call, so the check does not depend on the
        // language in use.
        QCOMPARE(store.alertMessage(),
                 std::optional<QString>(L10n::format(QStringLiteral("alert.bottle.linkOutside"),
                                                     {QFileInfo(b.programsFileURL()).fileName(), b.name()})));
        QCOMPARE(test::TempHome::readFile(outside), QByteArray("[]"));
    }

    void equalityAndHashingCoverAllFields_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("equal");
        QTest::newRow("nothing") << "" << true;
        QTest::newRow("name") << "name" << false;
        QTest::newRow("path") << "path" << false;
        QTest::newRow("custom") << "custom" << false;
        QTest::newRow("icon bytes") << "icon" << false;
        // An absent icon and a present but empty one are different values, although both hold no
        // bytes.
        QTest::newRow("no icon against empty icon data") << "none-empty" << false;
        QTest::newRow("no icon on both") << "none" << true;
    }
    void equalityAndHashingCoverAllFields()
    {
        QFETCH(QString, change);
        QFETCH(bool, equal);
        WinProgram a{QStringLiteral("Game"), QStringLiteral("/g.lnk"), false, QByteArray("ico")};
        WinProgram b = a;
        if (change == QLatin1String("name"))
            b.name = QStringLiteral("game");
        else if (change == QLatin1String("path"))
            b.path = QStringLiteral("/G.lnk");
        else if (change == QLatin1String("custom"))
            b.custom = true;
        else if (change == QLatin1String("icon"))
            b.iconData = QByteArray("icO");
        // Both "none" rows clear the icon of a; the next branch then clears that of b or makes it
        // present but empty.
        if (change.startsWith(QLatin1String("none")))
            a.iconData.reset();
        if (change == QLatin1String("none"))
            b.iconData.reset();
        else if (change == QLatin1String("none-empty"))
            b.iconData.emplace();
        QCOMPARE(a == b, equal);
        // Hashes are compared for equal values only, since different values may share a hash.
        if (equal)
            QCOMPARE(qHash(a, 7), qHash(b, 7));
        // The set uses hash and equality together: equal values collapse to one element, different
        // ones stay two.
        QCOMPARE(QSet<WinProgram>({a, b}).size(), equal ? 1 : 2);
    }

    void decodeAcceptsExtraMembers()
    {
        const auto list = decodeCustomPrograms("[ {\"path\":\"/p\",\"extra\":3,\"name\":\"N\"} ]");
        QVERIFY(list);
        QCOMPARE(list->size(), 1);
        QCOMPARE(list->first().name, QStringLiteral("N"));
        QCOMPARE(list->first().path, QStringLiteral("/p"));
        // Only name and path are written; the custom flag and the icon are left out. Quotes and
        // backslashes come out escaped, so /a\b is stored with two backslashes.
        QCOMPARE(encodeCustomPrograms(
                     {WinProgram{QStringLiteral("Quote \"x\""), QStringLiteral("/a\\b"), true, "icon"}}),
                 QByteArray("[{\"name\":\"Quote \\\"x\\\"\",\"path\":\"/a\\\\b\"}]"));
    }

    void storeGoneDuringScan()
    {
        test::TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("B"));
        for (int i = 0; i < 50; ++i)
            shortcut(b, kCommonMenu + QStringLiteral("P%1.lnk").arg(i));
        {
            // The store is destroyed right after the scan is requested, while the bottle and its
            // files live on until the test ends.
            BottleStore store(home.services());
            store.refreshPrograms(b);
        }
        // There is no check at the end: the test passes if neither the worker nor the queued event
        // touches the destroyed store.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents(); // the queued publication finds no store
    }
};

// Creates a QCoreApplication without a GUI, which the event processing in these tests relies on.
QTEST_GUILESS_MAIN(TestPrograms)
#include "tst_programs.moc"
