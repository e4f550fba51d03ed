/*
 * Drives BottleStore against a throwaway home folder and checks what it leaves on disk, what the
 * launcher was started with, which alert is set and how often changed fires. The usual path is
 * TempHome, then a bottle made in it, then a store built from the home's services, then one store
 * action. Launcher runs are asynchronous, so tests wait for launcherEnded before they read the
 * recorded arguments. A FailingWrites object makes writes fail while it is in scope, and links
 * leading out of a bottle check that the store neither writes nor deletes through them.
 */
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "bottles/MacApps.h"
#include "bottles/Programs.h"
#include "platform/AtomicFile.h"
#include "platform/PropertyList.h"
#include "tests/support/CallLog.h"
#include "tests/support/FakeFileChooser.h"
#include "tests/support/FakeWorkspace.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <sys/stat.h>

using namespace davlo;

namespace {

// The cast is unchecked, so the store must have been built from services whose workspace really is
// a FakeWorkspace. The returned reference lets a test read recorded icons and revealed paths even
// from a const store.
test::FakeWorkspace& fakeWorkspace(const BottleStore& store)
{
    return static_cast<test::FakeWorkspace&>(*store.services().workspace);
}

// Works like fakeWorkspace, with the same unchecked cast. A test can set the answer the chooser
// will give and afterwards read what it was asked.
test::FakeFileChooser& fakeChooser(const BottleStore& store)
{
    return static_cast<test::FakeFileChooser&>(*store.services().fileChooser);
}

// Every file and folder below root, as relative paths, sorted.
QStringList treeOf(const QString& root)
{
    QStringList entries;
    const QDir base(root);
    // Hidden brings in names that start with a dot, and System brings in links whose target is
    // missing. Without both, a stray file of that kind would escape an exact comparison of the
    // tree.
    QDir::Filters filters = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    // A std::function rather than auto, because the lambda has to call itself by name.
    std::function<void(const QString&)> walk = [&](const QString& folder) {
        for (const QFileInfo& info : QDir(folder).entryInfoList(filters)) {
            entries.append(base.relativeFilePath(info.filePath()));
            // A link to a folder is listed but not entered, so a link cycle cannot recurse forever
            // and files outside root stay out of the result.
            if (info.isDir() && !info.isSymLink())
                walk(info.filePath());
        }
    };
    walk(root);
    // The walk appends a folder and then its contents, in the order of each listing. Sorting the
    // full relative paths gives an order that expected lists can be written in, for example
    // Contents before Contents/Info.plist.
    entries.sort();
    return entries;
}

// Returns the permission bits of the file that path leads to, following links. The mask drops the
// file type, so a regular file with mode 0100755 gives 0755. A failed stat gives 0, which looks
// the same as a file with no permissions at all.
mode_t permissionsOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot with the same name before the suffix. Tests that need a bottle make their own TempHome, so
// the preferred language set at the start is the state they share.
class TestMacApps : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test. English is fixed here because the file chooser test
    // compares the dialog title with literal English text.
    void initTestCase() { L10n::setPreferredLanguages({QStringLiteral("en")}); }

    // ---- Mac-app shortcuts ----

    void bundleFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("plain") << QStringLiteral("Game Launcher") << QStringLiteral("Game Launcher");
        QTest::newRow("slash and colon") << QStringLiteral("A/B: C") << QStringLiteral("A-B- C");
        QTest::newRow("control characters") << QStringLiteral("A\tB\nC\x1f") << QStringLiteral("A-B-C-");
        QTest::newRow("others kept") << QStringLiteral("Ü & 'x' $y") << QStringLiteral("Ü & 'x' $y");
    }
    void bundleFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, fileName);
        QCOMPARE(macAppFileName(name), fileName);
    }

    // The identifier depends on the path alone, so making a shortcut for the same program again
    // yields the same one. Case counts: Game.exe and game.exe get different identifiers.
    void identifierIsUnsignedAndStable()
    {
        const QString a = macAppIdentifier(QStringLiteral("/x/Game.exe"));
        QCOMPARE(a, macAppIdentifier(QStringLiteral("/x/Game.exe")));
        QVERIFY(a != macAppIdentifier(QStringLiteral("/x/game.exe")));
        // The empty path is included because it too must give a complete identifier with a number
        // at its end.
        for (const QString& path : {QString(), QStringLiteral("/x/Game.exe"), QStringLiteral("C:\\ü")}) {
            const QString id = macAppIdentifier(path);
            QVERIFY(id.startsWith(QStringLiteral("local.fennow.app.")));
            bool ok = false;
            // The prefix local.fennow.app. is 17 characters long, so mid(17) is the number. It has
            // to fit an unsigned 64-bit value.
            id.mid(17).toULongLong(&ok);
            // The digit check rules out a leading sign or space that the conversion might accept.
            // An empty rest makes ok false first, so front is not called on an empty string.
            QVERIFY2(ok && id.mid(17).front().isDigit(), qPrintable(id));
        }
    }

    void shortcutBundleLayout()
    {
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        BottleStore store(home.services());
        // The name holds a slash and a colon, so the cleaned bundle file name and the unchanged
        // name in Info.plist can be told apart.
        const WinProgram program{
            QStringLiteral("Tools/Setup: Pro"), bottle.driveCURL() + QStringLiteral("/a.exe"), false, {}};

        const std::optional<QString> bundle = store.makeMacApp(program, bottle);
        const QString expected =
            home.home() + QStringLiteral("/Applications/Fennow Apps/Tools-Setup- Pro.app");
        QCOMPARE(bundle, expected);
        QCOMPARE(store.alertMessage(), std::nullopt);
        // Comparing the whole tree also catches leftovers, such as a temporary file from writing
        // or an empty Resources folder.
        QCOMPARE(treeOf(expected),
                 (QStringList{QStringLiteral("Contents"), QStringLiteral("Contents/Info.plist"),
                              QStringLiteral("Contents/MacOS"), QStringLiteral("Contents/MacOS/launch")}));

        const QString launch = expected + QStringLiteral("/Contents/MacOS/launch");
        // Both paths stand in single quotes, so bash expands nothing in them. Because of exec the
        // launcher takes over the shell's process, and both output streams are discarded.
        QCOMPARE(test::TempHome::readFile(launch), "#!/bin/bash\nexec '" + bottle.launcherURL().toUtf8() +
                                                       "' WSS-installer '" + program.path.toUtf8() +
                                                       "' >/dev/null 2>&1\n");
        // The script is the bundle's executable and is started directly, so it needs its execute
        // bits.
        QCOMPARE(permissionsOf(launch), mode_t(0755));

        const QByteArray infoBytes =
            test::TempHome::readFile(expected + QStringLiteral("/Contents/Info.plist"));
        QVERIFY(infoBytes.startsWith("<?xml"));
        const QVariantMap info =
            plist::readDictionary(expected + QStringLiteral("/Contents/Info.plist")).value();
        // The count makes the test fail on an extra key, which the single lookups below would not
        // notice.
        QCOMPARE(info.size(), 6);
        QCOMPARE(info.value(QStringLiteral("CFBundleExecutable")), QVariant(QStringLiteral("launch")));
        QCOMPARE(info.value(QStringLiteral("CFBundleIdentifier")), QVariant(macAppIdentifier(program.path)));
        // The name shown to the user keeps its slash and colon; only the file name is cleaned.
        QCOMPARE(info.value(QStringLiteral("CFBundleName")), QVariant(program.name));
        QCOMPARE(info.value(QStringLiteral("CFBundlePackageType")), QVariant(QStringLiteral("APPL")));
        QCOMPARE(info.value(QStringLiteral("LSUIElement")), QVariant(true));
        QCOMPARE(info.value(QStringLiteral("LSApplicationCategoryType")),
                 QVariant(QStringLiteral("public.app-category.games")));
        // No icon data: no icon.
        QVERIFY(fakeWorkspace(store).icons.isEmpty());
    }

    // Rows give a folder above the bottle and a program file name that bash would split, expand or
    // run if the quoting in the launch script were incomplete.
    void launchScriptStartsExactlyThatProgram_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("program");
        QTest::newRow("spaces") << QStringLiteral("My Bottles") << QStringLiteral("C:/Program Files/A B.exe");
        QTest::newRow("single quotes") << QStringLiteral("Bob's") << QStringLiteral("it's 'quoted'.exe");
        QTest::newRow("shell characters")
            << QStringLiteral("$HOME `x`") << QStringLiteral("$(touch pwned) \"a\"; b.exe");
    }
    // Runs the generated script for real and reads back the arguments the launcher received. This
    // tests the quoting through bash itself rather than by comparing script text.
    void launchScriptStartsExactlyThatProgram()
    {
        QFETCH(QString, folder);
        QFETCH(QString, program);
        test::TempHome home;
        const Bottle made = home.makeBottle(QStringLiteral("Games"));
        // The bottle itself lies below a folder with the same kind of name.
        const QString moved = home.scratch(folder) + QStringLiteral("/Games.app");
        // The bottle is made under its usual path first and then moved below the oddly named
        // folder, so the launcher path in the script needs quoting as well as the program path.
        QVERIFY(QDir().rename(made.url(), moved));
        // The first Bottle still refers to the old place, so a new one is made from the moved path
        // and used from here on.
        const Bottle bottle(moved);
        const QString path = bottle.driveCURL() + QLatin1Char('/') + program;
        test::TempHome::writeFile(path, "MZ");
        BottleStore store(home.services());
        const std::optional<QString> bundle =
            store.makeMacApp({QStringLiteral("Game"), path, false, {}}, bottle);
        QVERIFY(bundle);

        QProcess shell;
        // If bash ran the $(touch pwned) part of a file name, the file would appear in the working
        // directory. A known folder is set so that the last check can look for it there.
        shell.setWorkingDirectory(home.scratch(QStringLiteral("cwd")));
        shell.start(*bundle + QStringLiteral("/Contents/MacOS/launch"), {});
        QVERIFY(shell.waitForFinished(30000));
        QCOMPARE(shell.exitCode(), 0);
        const QList<test::RecordedCall> calls = test::readLauncherLog(bottle);
        QCOMPARE(calls.size(), 1);
        // The program path must arrive as one argument, with its spaces, quotes and dollar signs
        // unchanged.
        QCOMPARE(calls.first().argv, (QStringList{QStringLiteral("WSS-installer"), path}));
        QVERIFY(!QFileInfo::exists(home.scratch(QStringLiteral("cwd")) + QStringLiteral("/pwned")));
    }

    // A second shortcut with the same name takes the place of the first at the same path, although
    // it starts another program. Nothing of the old bundle may remain in it.
    void sameNameReplacesTheWholeBundle()
    {
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        BottleStore store(home.services());
        const QString bundle =
            store.makeMacApp({QStringLiteral("Game"), QStringLiteral("/a.exe"), false, "ico"}, bottle)
                .value_or(QString());
        // Finder keeps a folder's custom icon in a file named Icon followed by a carriage return.
        // It is written by hand here to stand for an icon left by the first shortcut.
        test::TempHome::writeFile(bundle + QStringLiteral("/Icon\r"), "old icon");
        QCOMPARE(fakeWorkspace(store).icons.value(bundle), QByteArray("ico"));

        QCOMPARE(store.makeMacApp({QStringLiteral("Game"), QStringLiteral("/b.exe"), false, {}}, bottle),
                 bundle);
        // The second program has no icon data, so a surviving file would show the first program's
        // icon. Its absence also shows that the folder was replaced and not merged into.
        QVERIFY(!QFileInfo::exists(bundle + QStringLiteral("/Icon\r")));
        QVERIFY(
            test::TempHome::readFile(bundle + QStringLiteral("/Contents/MacOS/launch")).contains("'/b.exe'"));
    }

    void failedWriteReportsAndGivesNone()
    {
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        BottleStore store(home.services());
        {
            // Writes fail until the end of this block, when the destructor runs. The checks after
            // the block therefore run with normal writing again.
            FailingWrites failing;
            QCOMPARE(store.makeMacApp({QStringLiteral("Game"), QStringLiteral("/a.exe"), false, {}}, bottle),
                     std::nullopt);
        }
        // The alert has to name the file that could not be written, which is the launch script.
        QVERIFY(store.alertMessage() && store.alertMessage()->contains(QStringLiteral("launch")));

        // The shortcuts folder cannot be made: a file stands in its place.
        QVERIFY(QDir(home.home() + QStringLiteral("/Applications/Fennow Apps")).removeRecursively());
        test::TempHome::writeFile(home.home() + QStringLiteral("/Applications/Fennow Apps"), "x");
        // Clears the alert of the first failure. Otherwise the last check would pass even if the
        // second failure reported nothing.
        store.setAlertMessage(std::nullopt);
        QCOMPARE(store.makeMacApp({QStringLiteral("Game"), QStringLiteral("/a.exe"), false, {}}, bottle),
                 std::nullopt);
        QVERIFY(store.alertMessage());
    }

    void addAllWritesListedProgramsAndRevealsThem()
    {
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        BottleStore store(home.services());

        // Never scanned: nothing is written or shown.
        store.addAllToLaunchpad(bottle);
        QVERIFY(!QFileInfo::exists(home.home() + QStringLiteral("/Applications/Fennow Apps")));
        QVERIFY(fakeWorkspace(store).revealed.isEmpty());

        // The programs are saved as B, then A, so the order of the revealed paths below shows
        // sorting and not the order of saving.
        store.saveCustomPrograms({{QStringLiteral("B"), QStringLiteral("/b.exe"), true, {}},
                                  {QStringLiteral("A"), QStringLiteral("/a.exe"), true, {}}},
                                 bottle);
        // The program list fills in asynchronously. Calling addAllToLaunchpad before both entries
        // are there would meet the same empty list as the call above.
        QTRY_COMPARE_WITH_TIMEOUT(store.programs().value(bottle.id()).size(), 2, 30000);
        store.addAllToLaunchpad(bottle);
        const QString apps = home.home() + QStringLiteral("/Applications/Fennow Apps/");
        const QStringList written{apps + QStringLiteral("A.app"), apps + QStringLiteral("B.app")};
        // One reveal with both bundles is expected, not one reveal per program, which would give
        // two inner lists.
        QCOMPARE(fakeWorkspace(store).revealed, QList<QStringList>{written});
    }

    // ---- Run Command ----

    void runCommandNames_data()
    {
        QTest::addColumn<QString>("saveName");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("programName");
        QTest::newRow("empty") << QString() << QStringLiteral("last-run") << QString();
        QTest::newRow("spaces and tabs") << QStringLiteral(" \t ") << QStringLiteral("last-run") << QString();
        QTest::newRow("trimmed") << QStringLiteral("\t My Tool ") << QStringLiteral("My Tool")
                                 << QStringLiteral("My Tool");
        QTest::newRow("slash") << QStringLiteral("a/b") << QStringLiteral("a-b") << QStringLiteral("a/b");
        QTest::newRow("line break not trimmed")
            << QStringLiteral("x\n") << QStringLiteral("x-") << QStringLiteral("x\n");
        QTest::newRow("other scripts")
            << QStringLiteral("게임_1.0") << QStringLiteral("--_1.0") << QStringLiteral("게임_1.0");
    }
    // Follows one command through all its effects: the script file, the custom program entry and
    // the launcher start.
    void runCommandNames()
    {
        QFETCH(QString, saveName);
        QFETCH(QString, fileName);
        QFETCH(QString, programName);
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        BottleStore store(home.services());

        store.runCommand(QStringLiteral("dir"), bottle, saveName);
        const QString file = bottle.scriptsURL() + QLatin1Char('/') + fileName + QStringLiteral(".bat");
        QCOMPARE(test::TempHome::readFile(file), QByteArray("@echo off\r\ndir\r\n"));
        // Exactly one file may be in the scripts folder, so a leftover temporary file would fail
        // here.
        QCOMPARE(test::folderEntries(bottle.scriptsURL()), QStringList{fileName + QStringLiteral(".bat")});
        const QList<WinProgram> custom = loadCustomPrograms(bottle);
        if (programName.isEmpty())
            QVERIFY(custom.isEmpty());
        else
            QCOMPARE(custom, (QList<WinProgram>{{programName, file, false, {}}}));
        // The launcher runs in the background, so its log is read after the run has ended.
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(bottle, 1), 30000);
        QCOMPARE(test::readLauncherLog(bottle).first().argv,
                 (QStringList{QStringLiteral("WSS-installer"), file}));
    }

    // Line feeds become CR LF and existing CR LF pairs are not doubled. One more CR LF always
    // follows the script, so a text that already ends in a line break gets an empty last line, and
    // an empty script gives the echo line plus an empty one.
    void runCommandLineEnds_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QString() << QByteArray("@echo off\r\n\r\n");
        QTest::newRow("LF") << QStringLiteral("a\nb") << QByteArray("@echo off\r\na\r\nb\r\n");
        QTest::newRow("mixed") << QStringLiteral("a\r\nb\nc\r\n")
                               << QByteArray("@echo off\r\na\r\nb\r\nc\r\n\r\n");
        // A carriage return without a line feed is not treated as a line end and passes through as
        // it is.
        QTest::newRow("lone CR kept") << QStringLiteral("a\rb") << QByteArray("@echo off\r\na\rb\r\n");
        QTest::newRow("UTF-8 without BOM")
            << QStringLiteral("echo é") << QByteArray("@echo off\r\necho \xc3\xa9\r\n");
    }
    void runCommandLineEnds()
    {
        QFETCH(QString, script);
        QFETCH(QByteArray, bytes);
        QCOMPARE(runCommandScript(script), bytes);
    }

    // The script must be on disk before anything else happens. If writing fails, no entry may
    // point to a missing file and the launcher must not be started with it.
    void runCommandFailedWriteAddsAndRunsNothing()
    {
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        BottleStore store(home.services());
        {
            FailingWrites failing;
            store.runCommand(QStringLiteral("dir"), bottle, QStringLiteral("Saved"));
        }
        QVERIFY(store.alertMessage());
        QVERIFY(loadCustomPrograms(bottle).isEmpty());
        // A start that should not happen gives no event to wait for, so the test allows a wrong
        // one some time to reach the log.
        QTest::qWait(200);
        QVERIFY(test::readLauncherLog(bottle).isEmpty());
    }

    void runCommandNeverWritesOutOfTheBottle_data()
    {
        QTest::addColumn<QString>("link"); // relative to drive_c
        QTest::addColumn<bool>("dangling");
        QTest::newRow("script links out") << "vantrel-scripts/last-run.bat" << false;
        // The dangling link is a case of its own: a check that merely asks whether the target
        // exists would find nothing there, and a plain write would then create the file outside
        // the bottle.
        QTest::newRow("dangling script link") << "vantrel-scripts/last-run.bat" << true;
        QTest::newRow("scripts folder links out") << "vantrel-scripts" << false;
    }
    void runCommandNeverWritesOutOfTheBottle()
    {
        QFETCH(QString, link);
        QFETCH(bool, dangling);
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        const QString outside = home.scratch(QStringLiteral("elsewhere"));
        // The link's name decides the case: with .bat the script itself is the link, without it
        // the whole scripts folder is.
        const bool folder = !link.endsWith(QLatin1String(".bat"));
        const QString target =
            outside + (folder ? QStringLiteral("/scripts") : QStringLiteral("/target.bat"));
        if (folder)
            QDir().mkpath(target);
        else
            QDir().mkpath(bottle.scriptsURL());
        if (!folder && !dangling)
            test::TempHome::writeFile(target, "keep");
        // Creates the link inside drive_c before the store exists. In the script cases the scripts
        // folder was made just above, since a link needs an existing parent.
        QVERIFY(QFile::link(target, bottle.driveCURL() + QLatin1Char('/') + link));
        BottleStore store(home.services());

        store.runCommand(QStringLiteral("del /q C:\\"), bottle, QString());
        // The alert names the link itself, so last-run.bat for the script rows and vantrel-scripts
        // for the folder row, together with the bottle's name.
        QCOMPARE(store.alertMessage(),
                 std::optional<QString>(L10n::format(QStringLiteral("alert.bottle.linkOutside"),
                                                     {QFileInfo(link).fileName(), bottle.name()})));
        if (folder)
            QVERIFY(test::folderEntries(target).isEmpty());
        else if (dangling)
            QVERIFY(!QFileInfo::exists(target));
        else
            QCOMPARE(test::TempHome::readFile(target), QByteArray("keep"));
        // As with a failed write, the launcher must not start, so the test waits a fixed time
        // before reading the log.
        QTest::qWait(200);
        QVERIFY(test::readLauncherLog(bottle).isEmpty());
    }

    // ---- Steam login repair ----

    void steamLoginRepairClearsWebCacheOnly()
    {
        test::TempHome home;
        BottleStore store(home.servicesWithSetupScript("#!/bin/bash\nexit 0\n"));
        const Bottle steam = home.makeBottle(QStringLiteral("Steam"));
        const QString users = steam.driveCURL() + QStringLiteral("/users/");
        const QString local = QStringLiteral("/AppData/Local/Steam/");
        test::TempHome::writeFile(
            users + QStringLiteral("steamuser") + local + QStringLiteral("htmlcache/Cache/x"), "x");
        test::TempHome::writeFile(users + QStringLiteral("steamuser") + local + QStringLiteral("config.vdf"),
                                  "keep");
        // Another user's cache is a link to a folder outside the bottle: only the link goes.
        const QString outside = home.scratch(QStringLiteral("elsewhere"));
        test::TempHome::writeFile(outside + QStringLiteral("/precious"), "keep");
        QDir().mkpath(users + QStringLiteral("linked") + local);
        // Here the cache folder itself is the link. Removing it has to delete the link and leave
        // the files at its destination.
        QVERIFY(QFile::link(outside, users + QStringLiteral("linked") + local + QStringLiteral("htmlcache")));

        store.repairSteamLogin(steam);
        // Two launcher runs are awaited, the stop and the start. The cache checks come afterwards
        // because the repair goes on after repairSteamLogin returns.
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(steam, 2), 30000);
        const QList<test::RecordedCall> calls = test::readLauncherLog(steam);
        QCOMPARE(calls.at(0).argv, QStringList{QStringLiteral("WSS-wineserverkill")});
        // The start after the repair passes no arguments to the launcher.
        QCOMPARE(calls.at(1).argv, QStringList());

        QVERIFY(
            !QFileInfo::exists(users + QStringLiteral("steamuser") + local + QStringLiteral("htmlcache")));
        QCOMPARE(test::TempHome::readFile(users + QStringLiteral("steamuser") + local +
                                          QStringLiteral("config.vdf")),
                 QByteArray("keep"));
        // isSymLink looks at the link itself. exists would follow it, and would also be false if
        // the link remained but its destination had been deleted.
        QVERIFY(
            !QFileInfo(users + QStringLiteral("linked") + local + QStringLiteral("htmlcache")).isSymLink());
        QCOMPARE(test::TempHome::readFile(outside + QStringLiteral("/precious")), QByteArray("keep"));
        QCOMPARE(store.alertMessage(), std::nullopt);
    }

    void steamLoginRepairStaysInsideTheBottle()
    {
        test::TempHome home;
        BottleStore store(home.servicesWithSetupScript("#!/bin/bash\nexit 0\n"));
        const Bottle steam = home.makeBottle(QStringLiteral("Steam"));
        const QString users = steam.driveCURL() + QStringLiteral("/users/");
        // The path names a file inside the cache and is used twice: below the ordinary user, where
        // it must vanish, and below the outside folder, where it must stay.
        const QString cache = QStringLiteral("/AppData/Local/Steam/htmlcache/x");
        test::TempHome::writeFile(users + QStringLiteral("steamuser") + cache, "x");
        // A whole user folder that links out of the bottle: its cache is someone else's.
        const QString outside = home.scratch(QStringLiteral("elsewhere"));
        test::TempHome::writeFile(outside + cache, "keep");
        QVERIFY(QFile::link(outside, users + QStringLiteral("linked")));

        store.repairSteamLogin(steam);
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(steam, 2), 20000);
        QVERIFY(!QFileInfo::exists(users + QStringLiteral("steamuser") + cache));
        QCOMPARE(test::TempHome::readFile(outside + cache), QByteArray("keep"));
        // The link of the user folder stays too, unlike a cache folder that is itself a link.
        QVERIFY(QFileInfo(users + QStringLiteral("linked")).isSymLink());
    }

    // Destroying the store while a repair is under way must not cancel the clearing, but it does
    // cancel the start that would follow.
    void steamLoginRepairWithStoreGoneStillClears()
    {
        test::TempHome home;
        const Bottle steam = home.makeBottle(QStringLiteral("Steam"));
        const QString cache = steam.driveCURL() + QStringLiteral("/users/u/AppData/Local/Steam/htmlcache");
        test::TempHome::writeFile(cache + QStringLiteral("/x"), "x");
        {
            BottleStore store(home.servicesWithSetupScript("#!/bin/bash\nexit 0\n"));
            // The store goes out of scope right after this call, so the rest of the repair runs
            // without it.
            store.repairSteamLogin(steam);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(cache), 30000);
        // The cache is gone before a start would be logged, so a wrong second run gets time to
        // show up.
        QTest::qWait(300);
        // Only the stop ran; the bottle was not started again.
        QCOMPARE(test::readLauncherLog(steam).size(), 1);
    }

    // Rows walk down the path to the cache, making a different folder on the way the link each
    // time. Checking just the user folder or just the last one would miss some of them.
    void steamLoginRepairNeverDeletesThroughALinkedFolder_data()
    {
        QTest::addColumn<QString>("linked"); // the folder on the way that is a link out of the bottle
        QTest::newRow("user") << "u";
        QTest::newRow("AppData") << "u/AppData";
        QTest::newRow("Local") << "u/AppData/Local";
        QTest::newRow("Steam") << "u/AppData/Local/Steam";
    }
    void steamLoginRepairNeverDeletesThroughALinkedFolder()
    {
        QFETCH(QString, linked);
        test::TempHome home;
        BottleStore store(home.servicesWithSetupScript("#!/bin/bash\nexit 0\n"));
        const Bottle steam = home.makeBottle(QStringLiteral("Steam"));
        const QString users = steam.driveCURL() + QStringLiteral("/users/");
        // Cuts the linked part off the path to the cache. For u/AppData, nine characters, it
        // leaves /Local/Steam/htmlcache, which is where the cache would be found below the link's
        // destination.
        const QString cacheBelow = QStringLiteral("u/AppData/Local/Steam/htmlcache").mid(linked.size());
        // The link's destination holds a cache of its own at the same place below it.
        const QString outside = home.scratch(QStringLiteral("elsewhere"));
        test::TempHome::writeFile(outside + cacheBelow + QStringLiteral("/precious"), "keep");
        // Makes the real folders above the link but not the link's own name, which must be free
        // for QFile::link. For the row u this is the users folder itself.
        QDir().mkpath(QFileInfo(users + linked).path());
        QVERIFY(QFile::link(outside, users + linked));

        store.repairSteamLogin(steam);
        // The repair still runs to its end, with both stop and start, although there is no cache
        // it may clear.
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(steam, 2), 20000);
        QCOMPARE(test::TempHome::readFile(outside + cacheBelow + QStringLiteral("/precious")),
                 QByteArray("keep"));
        QVERIFY(QFileInfo(users + linked).isSymLink());
    }

    // ---- Restart and Steam's self-update block ----

    void restartStopsThenBoots_data()
    {
        QTest::addColumn<int>("stopStatus");
        QTest::newRow("stop succeeds") << 0;
        QTest::newRow("stop fails") << 3;
    }
    void restartStopsThenBoots()
    {
        QFETCH(int, stopStatus);
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        const QString log = bottle.contentsURL() + QStringLiteral("/Logs/launcher.log");
        // Replaces the bottle's launcher with a recorder that uses the row's status. The log path
        // has to be the one readLauncherLog reads for this bottle, or the calls below would not be
        // found.
        test::writeRecordingProgram(bottle.launcherURL(), log, stopStatus);
        BottleStore store(home.services());
        store.restartBottle(bottle);
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(bottle, 2), 20000);
        const QList<test::RecordedCall> calls = test::readLauncherLog(bottle);
        // The order matters: the stop is recorded before the boot.
        QCOMPARE(calls.at(0).argv, QStringList{QStringLiteral("WSS-wineserverkill")});
        QCOMPARE(calls.at(1).argv, QStringList{QStringLiteral("WSS-wineboot")});
    }

    // Takes the block through on, on again over foreign content, and off. The state is read back
    // through isSteamAutoUpdateBlocked, and off means that the file is gone, not that it is empty.
    void steamUpdateBlockWritesExactlyThatFile()
    {
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Steam"));
        const QString config = bottle.steamURL() + QStringLiteral("/steam.cfg");
        // The Steam folder must exist beforehand, since blocking does not create it.
        QVERIFY(QDir().mkpath(bottle.steamURL()));
        BottleStore store(home.services());
        QSignalSpy changed(&store, &BottleStore::changed);
        QVERIFY(!store.isSteamAutoUpdateBlocked(bottle));

        store.setSteamAutoUpdateBlocked(bottle, true);
        QCOMPARE(test::TempHome::readFile(config), QByteArray("BootStrapperInhibitAll=Enable\n"));
        // The text is 29 characters plus one line feed, so there is no byte order mark and no CR
        // LF.
        QCOMPARE(test::TempHome::readFile(config).size(), 30);
        QVERIFY(store.isSteamAutoUpdateBlocked(bottle));
        QCOMPARE(changed.size(), 1);

        // An earlier, different content is replaced whole.
        test::TempHome::writeFile(config, "BootStrapperInhibitAll=Disable\nmore=1\n");
        store.setSteamAutoUpdateBlocked(bottle, true);
        QCOMPARE(test::TempHome::readFile(config), QByteArray("BootStrapperInhibitAll=Enable\n"));

        store.setSteamAutoUpdateBlocked(bottle, false);
        QVERIFY(!QFileInfo::exists(config));
        QVERIFY(!store.isSteamAutoUpdateBlocked(bottle));
        // One signal came from each of the three calls: block, block again and unblock.
        QCOMPARE(changed.size(), 3);
        QCOMPARE(store.alertMessage(), std::nullopt);
    }

    // A Steam folder linked out of the bottle gets neither the file nor its removal.
    void steamUpdateBlockStaysInTheBottle()
    {
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Steam"));
        const QString outside = home.home() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(outside));
        // Makes only the parent, because the Steam folder's own name is needed for the link.
        QVERIFY(QDir().mkpath(QFileInfo(bottle.steamURL()).absolutePath()));
        QVERIFY(QFile::link(outside, bottle.steamURL()));
        BottleStore store(home.services());
        store.setSteamAutoUpdateBlocked(bottle, true);
        QVERIFY(store.alertMessage().has_value());
        QVERIFY(!QFileInfo::exists(outside + QStringLiteral("/steam.cfg")));

        // Cleared so that the alert checked after the unblock must come from that call.
        store.setAlertMessage(std::nullopt);
        // Now there is a file that an unblock through the link would delete. It has to keep its
        // content, and the refusal has to be reported.
        test::TempHome::writeFile(outside + QStringLiteral("/steam.cfg"), "kept\n");
        store.setSteamAutoUpdateBlocked(bottle, false);
        QVERIFY(store.alertMessage().has_value());
        QCOMPARE(test::TempHome::readFile(outside + QStringLiteral("/steam.cfg")), QByteArray("kept\n"));
    }

    void steamUpdateBlockFailureIsShownAndAnnounced()
    {
        test::TempHome home;
        // No Steam folder: the file cannot be written there.
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        BottleStore store(home.services());
        QSignalSpy changed(&store, &BottleStore::changed);
        store.setSteamAutoUpdateBlocked(bottle, true);
        QVERIFY(store.alertMessage().has_value());
        QVERIFY(!store.alertMessage()->isEmpty());
        // The signal fires even though nothing was written, so listeners cannot take it as proof
        // of success and must read the state again.
        QCOMPARE(changed.size(), 1);
        QVERIFY(!store.isSteamAutoUpdateBlocked(bottle));
    }

    // ---- Game profiles ----

    void resetGameProfilesRemovesOnlyThoseKeys()
    {
        test::TempHome home;
        test::TempHome::BottleOptions options;
        options.plist.insert(QStringLiteral("DavloGameProfile_10"), QStringLiteral("skip:dx11"));
        options.plist.insert(QStringLiteral("DavloGameProfile_20"), QStringLiteral("auto-applied"));
        // This key lacks the underscore and what follows it, so it must survive. A match on the
        // shorter prefix would remove it.
        options.plist.insert(QStringLiteral("DavloGameProfile"), QStringLiteral("not a game"));
        // The list starts out in binary form. The check after the reset shows that it is written
        // back as XML.
        options.binaryPlist = true;
        const Bottle bottle = home.makeBottle(QStringLiteral("Steam"), options);
        BottleStore store(home.services());
        QCOMPARE(store.bottlePlist(bottle).value(QStringLiteral("DavloGameProfile_10")),
                 QVariant(QStringLiteral("skip:dx11")));
        QSignalSpy changed(&store, &BottleStore::changed);

        store.resetGameProfiles(bottle);
        QCOMPARE(changed.size(), 1);
        QVERIFY(test::TempHome::readFile(bottle.infoPlistURL()).startsWith("<?xml"));
        // The expected list is the full original without the two profile keys, so a lost or
        // altered entry elsewhere would also fail.
        QVariantMap expected = options.plist;
        expected.remove(QStringLiteral("DavloGameProfile_10"));
        expected.remove(QStringLiteral("DavloGameProfile_20"));
        QCOMPARE(store.bottlePlist(bottle), expected);
    }

    void resetGameProfilesWithoutKeysWritesNothing()
    {
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        const QDateTime before = QFileInfo(bottle.infoPlistURL()).fileTime(QFile::FileModificationTime);
        const QByteArray bytes = test::TempHome::readFile(bottle.infoPlistURL());
        BottleStore store(home.services());
        QSignalSpy changed(&store, &BottleStore::changed);
        // Moves the clock on, so that a rewrite would give the file a different modification time.
        // Comparing bytes alone would miss a rewrite with the same content.
        QTest::qWait(20);
        store.resetGameProfiles(bottle);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(QFileInfo(bottle.infoPlistURL()).fileTime(QFile::FileModificationTime), before);
        QCOMPARE(test::TempHome::readFile(bottle.infoPlistURL()), bytes);
    }

    // Unlike a failed change of the update block, a failed reset sets no alert. The changed signal
    // still fires once, and the profile key is still in the list.
    void resetGameProfilesFailedWriteIsSilent()
    {
        test::TempHome home;
        test::TempHome::BottleOptions options;
        options.plist.insert(QStringLiteral("DavloGameProfile_10"), QStringLiteral("skip:dx12"));
        const Bottle bottle = home.makeBottle(QStringLiteral("Steam"), options);
        BottleStore store(home.services());
        QSignalSpy changed(&store, &BottleStore::changed);
        {
            FailingWrites failing;
            store.resetGameProfiles(bottle);
        }
        QCOMPARE(store.alertMessage(), std::nullopt);
        QCOMPARE(changed.size(), 1);
        // Reads the list again after the block has ended, to show that the failed write left the
        // old content in place.
        QVERIFY(store.bottlePlist(bottle).contains(QStringLiteral("DavloGameProfile_10")));
    }

    // ---- File chooser ----

    void chooserStartsInDriveCOrDownloads()
    {
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        BottleStore store(home.services());
        test::FakeFileChooser& chooser = fakeChooser(store);

        // The fake has no answer yet, which acts like a cancelled dialog. The question is still
        // recorded and appears first in the list below.
        QCOMPARE(store.chooseWindowsProgram(bottle), std::nullopt);
        chooser.answer = QStringLiteral("/picked/setup.exe");
        QCOMPARE(store.chooseWindowsProgram(std::nullopt), QStringLiteral("/picked/setup.exe"));
        const QString title = QStringLiteral("Choose a Windows program or installer");
        QCOMPARE(chooser.asked,
                 (QList<QPair<QString, QString>>{{title, bottle.driveCURL()},
                                                 {title, home.home() + QStringLiteral("/Downloads")}}));
    }
};

// Runs the tests with a QCoreApplication and no window system. Its event loop is what lets
// background work go on during the QTRY waits and qWait.
QTEST_GUILESS_MAIN(TestMacApps)
#include "tst_macapps.moc"
