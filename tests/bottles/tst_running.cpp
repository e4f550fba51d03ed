/*
 * Runs a bottle store against throwaway home folders and checks what happens when a file is opened
 * in a bottle: the marker check, the installer run, the launch of a program and the choice of
 * graphics layer. The tests write real files, call the store and then look at its observable state
 * (prompt, activity, alert, program list), the bottle's property list and the log of launcher
 * calls. Launches finish asynchronously, so a test first checks what must hold when the call
 * returns and then polls for the end of the process. Child processes must be gone before the next
 * test starts, because the folders they use last only as long as the test.
 */
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "bottles/ProcessRunner.h"
#include "bottles/Running.h"
#include "platform/AtomicFile.h"
#include "platform/PropertyList.h"
#include "tests/support/CallLog.h"
#include "tests/support/TempHome.h"
#include "tests/support/WinBinaryBuilder.h"

#include <QDir>
#include <QTest>
#include <memory>
#include <sys/stat.h>

using namespace davlo;

namespace {

// Files to write below a folder: relative path -> bytes.
using Files = QMap<QString, QByteArray>;

// Gives the bytes of a shortcut with just a local target path set, to be written as the content of
// a .lnk file.
QByteArray shortcutTo(const QString& windowsPath)
{
    test::LnkBuilder lnk;
    lnk.localBasePath = windowsPath;
    return lnk.build();
}

// Gives the four graphics settings under their property list keys. Calling it with 0, 0, 0, 1
// means no layer is selected while the automatic choice stays on, which is the result the tests
// call wined3d.
QVariantMap layerFlags(int d3dmetal, int dxmt, int dxvk, int automatic)
{
    return {{QStringLiteral("D3DMETAL"), qlonglong(d3dmetal)},
            {QStringLiteral("DXMT"), qlonglong(dxmt)},
            {QStringLiteral("DXVK"), qlonglong(dxvk)},
            {QStringLiteral("FennowAutoGraphics"), qlonglong(automatic)}};
}

// A list that cannot be read becomes an empty map, so a comparison with the expected settings
// fails instead of the test crashing on an empty optional.
QVariantMap readPlist(const Bottle& bottle)
{
    return plist::readDictionary(bottle.infoPlistURL()).value_or(QVariantMap());
}

// The text contains the bottle's name, so cannotLaunch has to create its bottle as "Away" for the
// alert to match.
const QString kVanished =
    QStringLiteral("Away is no longer in the Sikarugir folder. It may have been deleted or moved.");

} // namespace

// The class has no fields: state lives in the local variables of a test, so tests do not depend on
// their order. Qt Test pairs a slot with the slot of the same name ending in _data and runs it
// once per row.
class TestRunning : public QObject
{
    Q_OBJECT

private slots:
    // Every launch's completion has arrived, so no child outlives its test.
    void cleanup() { QTRY_COMPARE_WITH_TIMEOUT(runningChildren(), 0, 30000); }

    // The expected alerts and activity texts are English literals, so the language is fixed before
    // the first test, whatever the machine is set to.
    void initTestCase() { L10n::setPreferredLanguages({QStringLiteral("en")}); }

    // ---- checkPiracyRisk ----

    void piracyMarkers_data()
    {
        // An empty marker means the file must pass without a prompt. Otherwise name and marker are
        // what the prompt has to show.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("marker");
        const QByteArray mz("MZ");
        QTest::newRow("harmless") << "Downloads/setup.exe" << mz << ""
                                  << "";
        QTest::newRow("in the file name")
            << "Downloads/installer_steamless_v2.exe" << mz << "installer_steamless_v2"
            << "steamless";
        // The marker comes from a folder, but the prompt still shows the file's own name without
        // its extension.
        QTest::newRow("folder above, any case")
            << "Downloads/Tools/GoldBerg Emu/bin/setup.exe" << mz << "setup"
            << "goldberg";
        // The text has creamapi first, but luatools comes earlier in the marker list and is
        // therefore the one reported.
        QTest::newRow("list order, not text order")
            << "Downloads/creamapi_then_luatools.exe" << mz << "creamapi_then_luatools"
            << "luatools";
        // Only the last extension is dropped for display, so steam_emu.ini.exe is shown as
        // steam_emu.ini.
        QTest::newRow("underscore marker") << "Downloads/steam_emu.ini.exe" << mz << "steam_emu.ini"
                                           << "steam_emu";
        // Markers match as plain substrings, with no word boundary needed on either side.
        QTest::newRow("inside a word") << "Downloads/MySmokeAPIHelper.msi" << mz << "MySmokeAPIHelper"
                                       << "smokeapi";
        // The shortcut's own path has no marker, so the prompt can come only from the target
        // stored inside it. The name shown is still that of the shortcut.
        QTest::newRow("shortcut target")
            << "Desktop/Game.lnk" << shortcutTo(QStringLiteral("C:\\Tools\\SteamTools\\st.exe")) << "Game"
            << "steamtools";
        QTest::newRow("shortcut target, upper-case extension")
            << "Desktop/Game.LNK" << shortcutTo(QStringLiteral("C:\\GREENLUMA\\gl.exe")) << "Game"
            << "greenluma";
        // The relative path does contain a marker, but without a local target it is not consulted
        // and no prompt appears.
        test::LnkBuilder network;
        network.networkTarget = true;
        network.relativePath = QStringLiteral("..\\steamtools\\st.exe");
        QTest::newRow("shortcut without a local target") << "Desktop/Game.lnk" << network.build() << ""
                                                         << "";
        // The bytes spell out a marker but do not form a shortcut. Raw shortcut bytes are not
        // searched, so this passes.
        QTest::newRow("damaged shortcut") << "Desktop/Game.lnk" << QByteArray("steamtools") << ""
                                          << "";
        QTest::newRow("shortcut to a batch file is not followed")
            << "Desktop/Game.lnk" << shortcutTo(QStringLiteral("C:\\run.bat")) << ""
            << "";
        QTest::newRow("batch text, any case")
            << "Downloads/start.bat" << QByteArray("@echo off\r\nCALL GreenLuma_2024.exe\r\n") << "start"
            << "greenluma";
        QTest::newRow("batch text, upper-case extension")
            << "Downloads/START.BAT" << QByteArray("creamapi") << "START"
            << "creamapi";
        // The bytes ff fe are not valid UTF-8, so the whole text is disregarded, including the
        // readable marker before them.
        QTest::newRow("batch text not UTF-8")
            << "Downloads/start.bat" << QByteArray("greenluma \xff\xfe") << ""
            << "";
        // Unreadable text does not end the check: the folder name still gives goldberg, and the
        // greenluma in the text is not reported.
        QTest::newRow("batch not UTF-8, judged by its path")
            << "Downloads/goldberg/start.bat" << QByteArray("greenluma \xff") << "start"
            << "goldberg";
        QTest::newRow("other files' contents are not read")
            << "Downloads/setup.exe" << QByteArray("MZ greenluma steamtools") << ""
            << "";
        QTest::newRow("text file") << "Downloads/readme.txt" << QByteArray("luatools") << ""
                                   << "";
        // A .cmd file is not treated like a .bat file, so its text is not read.
        QTest::newRow("command file") << "Downloads/start.cmd" << QByteArray("luatools") << ""
                                      << "";
    }
    void piracyMarkers()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(QString, marker);
        test::TempHome home;
        // Folder names are searched too, so the scratch folder must have a name free of markers or
        // the harmless rows would fail.
        const QString path = home.scratch(QStringLiteral("user")) + QLatin1Char('/') + file;
        test::TempHome::writeFile(path, bytes);
        BottleStore store(home.services());
        int proceeded = 0;
        store.checkPiracyRisk(path, [&proceeded] { ++proceeded; });
        // With no marker the continuation has already run when checkPiracyRisk returns, so no
        // waiting is needed.
        if (marker.isEmpty()) {
            QCOMPARE(proceeded, 1);
            QVERIFY(!store.riskPrompt());
            return;
        }
        // With a marker the continuation is held back in the prompt, and calling proceed runs it
        // exactly once.
        QCOMPARE(proceeded, 0);
        QVERIFY(store.riskPrompt());
        QCOMPARE(store.riskPrompt()->name, name);
        QCOMPARE(store.riskPrompt()->marker, marker);
        store.riskPrompt()->proceed();
        QCOMPARE(proceeded, 1);
    }

    void piracyMarkersInOrder()
    {
        // The namespace is spelled out because the test slot piracyMarkers hides the free function
        // inside this class. The order matters, since the first marker in the list wins when a
        // path contains several.
        QCOMPARE(davlo::piracyMarkers(), (QStringList{"luatools", "steamtools", "greenluma", "creamapi",
                                                      "smokeapi", "goldberg", "steam_emu", "steamless"}));
    }

    void specialFilesDoNotBlock_data()
    {
        QTest::addColumn<QString>("name");
        // These are the two kinds of file whose contents the marker check reads, so they are the
        // ones where opening a special file could hang.
        QTest::newRow("batch file") << "start.bat";
        QTest::newRow("shortcut") << "Game.lnk";
    }
    void specialFilesDoNotBlock()
    {
        QFETCH(QString, name);
        test::TempHome home;
        const QString pipe = home.scratch(QStringLiteral("user")) + QLatin1Char('/') + name;
        // Opening a named pipe for reading normally waits until a writer opens it, and no writer
        // ever comes here. The check has to return without such an open, or the test would hang.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QCOMPARE(piracyMarker(pipe), std::nullopt);
    }

    // ---- installIntoBottle and finishInstall ----

    void install_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("alert");
        // The letters cycle so that the end of the output differs from its start: the last 400
        // characters begin at index 600 with "c", while the first 400 begin with "a". An alert
        // showing the wrong end would not match.
        QByteArray thousand;
        for (int i = 0; i < 1000; ++i)
            thousand += char('a' + i % 26);
        const QString prefix = QStringLiteral("setup.exe did not finish installing:\n");
        QTest::newRow("success") << 0 << QByteArray("installed\n") << "";
        QTest::newRow("1,000 characters, status 3")
            << 3 << thousand << prefix + QString::fromLatin1(thousand.right(400));
        QTest::newRow("short output whole")
            << 1 << QByteArray("no disk space\n") << prefix + "no disk space\n";
        // Without output the alert is the heading alone, with its line break still at the end.
        QTest::newRow("no output") << 255 << QByteArray() << prefix;
        // The character takes three bytes in UTF-8, so the output is 1,351 bytes but 451
        // characters. Keeping the last 400 characters drops the "x" and 50 of the others, whereas
        // counting bytes would keep far fewer.
        QTest::newRow("characters, not bytes") << 2 << QByteArray("x") + QString(450, QChar(0xD55C)).toUtf8()
                                               << prefix + QString(400, QChar(0xD55C));
    }
    void install()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, output);
        QFETCH(QString, alert);
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        // Replaces the bottle's launcher with a program that logs its call, prints the given
        // output and exits with the given status, so the row decides how the installation ends.
        test::writeRecordingProgram(bottle.launcherURL(),
                                    bottle.contentsURL() + QStringLiteral("/Logs/launcher.log"), status,
                                    output);
        // This shortcut exists before the installation starts. It gives the later scan exactly one
        // program to find, at a known path.
        const QString shortcut =
            bottle.driveCURL() +
            QStringLiteral("/ProgramData/Microsoft/Windows/Start Menu/Programs/Game.lnk");
        test::TempHome::writeFile(shortcut, shortcutTo(QStringLiteral("C:\\Games\\game.exe")));
        const QString setup = home.scratch(QStringLiteral("Downloads")) + QStringLiteral("/setup.exe");
        test::TempHome::writeFile(setup, "MZ");
        BottleStore store(home.services());

        store.installIntoBottle(setup, bottle);
        QCOMPARE(store.activity(), QStringLiteral("Installing setup.exe into Games…"));
        // The bottle has not been scanned yet, so its later appearance in the list must come from
        // the scan after the installation.
        QVERIFY(!store.programs().contains(bottle.id()));
        QTRY_VERIFY_WITH_TIMEOUT(!store.activity(), 30000);
        // A missing alert is compared as an empty string, which is how the success row expresses
        // it.
        QCOMPARE(store.alertMessage().value_or(QString()), alert);
        // The rescan comes after the installer's exit, so its shortcuts show.
        QTRY_VERIFY_WITH_TIMEOUT(store.programs().contains(bottle.id()), 30000);
        QCOMPARE(store.programs().value(bottle.id()).size(), 1);
        QCOMPARE(store.programs().value(bottle.id()).first().path, shortcut);
        const QList<test::RecordedCall> calls = test::readLauncherLog(bottle);
        QCOMPARE(calls.size(), 1);
        // The setup file is handed to the launcher by its full path, after the fixed first
        // argument.
        QCOMPARE(calls.first().argv, (QStringList{QStringLiteral("WSS-installer"), setup}));
    }

    void installThroughLauncherStandIn()
    {
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        // Both the folder and the file name contain a space, and the path must still reach the
        // launcher as one argument.
        const QString setup =
            home.scratch(QStringLiteral("My Downloads")) + QStringLiteral("/Setup Tool.exe");
        test::TempHome::writeFile(setup, "MZ");
        BottleStore store(home.services());
        // Unlike installIntoBottle, this entry goes through the marker check first. The path has
        // no marker, so the installation has begun by the time the call returns.
        store.runInstaller(setup, bottle);
        QCOMPARE(store.activity(), QStringLiteral("Installing Setup Tool.exe into Games…"));
        QTRY_VERIFY_WITH_TIMEOUT(!store.activity(), 30000);
        QVERIFY(!store.alertMessage());
        const QList<test::RecordedCall> calls = test::readLauncherLog(bottle);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().argv, (QStringList{QStringLiteral("WSS-installer"), setup}));
        QCOMPARE(calls.first().exitStatus, 0);
    }

    void promptedInstallRunsOnlyWhileTheStoreLives_data()
    {
        QTest::addColumn<bool>("storeKept");
        QTest::newRow("answered in time") << true;
        QTest::newRow("answered after the store closed") << false;
    }
    void promptedInstallRunsOnlyWhileTheStoreLives()
    {
        QFETCH(bool, storeKept);
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        const QString setup =
            home.scratch(QStringLiteral("Downloads")) + QStringLiteral("/creamapi_setup.exe");
        test::TempHome::writeFile(setup, "MZ");
        auto store = std::make_unique<BottleStore>(home.services());
        store->runInstaller(setup, bottle);
        // The prompt is up and no activity is shown, so the installation has not begun before the
        // user answers.
        QVERIFY(store->riskPrompt());
        QCOMPARE(store->riskPrompt()->marker, QStringLiteral("creamapi"));
        QVERIFY(!store->activity());
        // Copied out first, because the prompt belongs to the store and can no longer be reached
        // once the store is destroyed.
        const std::function<void()> proceed = store->riskPrompt()->proceed;
        if (!storeKept)
            store.reset();
        // The copied function may outlive its store. Called after that, it must neither touch the
        // store nor start the launcher.
        proceed();
        if (storeKept) {
            QCOMPARE(store->activity(), QStringLiteral("Installing creamapi_setup.exe into Games…"));
            QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(bottle, 1), 30000);
        } else {
            // There is no event to wait for when nothing should happen, so a launcher started by
            // mistake gets 200 ms to leave a log entry.
            QTest::qWait(200);
            QVERIFY(test::readLauncherLog(bottle).isEmpty());
        }
    }

    // ---- Bottles that cannot run anything ----

    void cannotLaunch_data()
    {
        QTest::addColumn<bool>("install");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("alert");
        // Nothing was started, so there is no output to add and the alert is the heading alone.
        const QString failed = QStringLiteral("setup.exe did not finish installing:\n");
        // The same fault is reported differently by the two entries: an install says that setup
        // did not finish, while a run says that the bottle has vanished.
        for (const QString fault : {"deleted", "link to an unmounted volume"}) {
            QTest::addRow("install, %s", qPrintable(fault)) << true << fault << failed;
            QTest::addRow("run, %s", qPrintable(fault)) << false << fault << kVanished;
        }
        QTest::newRow("install, no launcher") << true << "no launcher" << failed;
    }
    void cannotLaunch()
    {
        QFETCH(bool, install);
        QFETCH(QString, fault);
        QFETCH(QString, alert);
        test::TempHome home;
        const QString volume = home.scratch(QStringLiteral("Volume"));
        test::TempHome::BottleOptions options;
        // The automatic choice is on and the program names d3d9.dll, so a run would normally
        // rewrite the property list. That makes the later check that nothing was recreated
        // meaningful.
        options.plist.insert(layerFlags(0, 0, 1, 1));
        options.launcher = fault != QLatin1String("no launcher");
        const bool linked = fault == QLatin1String("link to an unmounted volume");
        const Bottle bottle = linked ? home.makeLinkedBottle(QStringLiteral("Away"), volume, options)
                                     : home.makeBottle(QStringLiteral("Away"), options);
        const QString program = bottle.driveCURL() + QStringLiteral("/game.exe");
        test::TempHome::writeFile(program, "d3d9.dll");
        const QString setup = home.scratch(QStringLiteral("Downloads")) + QStringLiteral("/setup.exe");
        test::TempHome::writeFile(setup, "MZ");
        BottleStore store(home.services());
        // The store must know the bottle before it is removed, so that the loss is discovered at
        // launch and not while loading.
        QCOMPARE(store.bottles().size(), 1);
        // For the linked bottle the volume's folder is removed and the link stays behind, pointing
        // at nothing.
        if (fault != QLatin1String("no launcher"))
            QVERIFY(QDir(linked ? volume : bottle.url()).removeRecursively());

        if (install)
            store.installIntoBottle(setup, bottle);
        else
            store.runProgram(program, bottle);
        // Both failures are reported before the call returns.
        QVERIFY(!store.activity());
        QCOMPARE(store.alertMessage(), alert);
        // Here the bottle itself is intact, so it is scanned again even though the installation
        // failed.
        if (fault == QLatin1String("no launcher")) {
            QTRY_VERIFY_WITH_TIMEOUT(store.programs().contains(bottle.id()), 30000);
            return;
        }
        // The failed launch also drops the vanished bottle from the store's list. The existence
        // check below follows links, so it also covers a folder recreated behind the dangling
        // link.
        QVERIFY(store.bottles().isEmpty());
        // Nothing of the bottle is written again.
        QVERIFY(!QFileInfo::exists(bottle.url()));
        // A failed install still triggers a scan, even for a bottle that is gone. Waiting for its
        // result lets that work finish before the store is destroyed.
        if (install)
            QTRY_VERIFY_WITH_TIMEOUT(store.programs().contains(bottle.id()), 30000);
    }

    // ---- runProgram ----

    void automaticGraphics_data()
    {
        QTest::addColumn<QString>("bottleName");
        QTest::addColumn<QVariant>("autoFlag");
        QTest::addColumn<Files>("driveC");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QVariantMap>("flags"); // empty: nothing written

        // Stored as an integer, since the last row shows that the text "1" does not count as
        // switched on.
        const QVariant on = qlonglong(1);
        const QVariantMap d3dmetal = layerFlags(1, 0, 0, 1);
        const QVariantMap wined3d = layerFlags(0, 0, 0, 1);
        // The contents are not real programs. The choice depends on library names found in the
        // bytes, so plain text is enough.
        const Files dx11{{"Games/New/game.exe", "KERNEL32.dll d3d11.dll"}};
        // The program itself names no library, but a DLL beside it does, so the whole folder has
        // to be considered.
        const Files dx12{{"Games/New/game.exe", "MZ"}, {"Games/New/render.dll", "D3D12.dll"}};
        const Files dx9{{"Games/Old/old.exe", "d3d9.dll"}, {"Games/Old/OLD.bat", "old.exe"}};
        const Files none{{"Games/Tool/tool.exe", "MZ"}};
        // Takes the files by value, so adding one for a row leaves the shared dx9 set unchanged
        // for the others.
        auto with = [](Files files, const QString& path, const QByteArray& bytes) {
            files.insert(path, bytes);
            return files;
        };

        QTest::newRow("exe of a DX11 folder") << "Games" << on << dx11 << "Games/New/game.exe" << d3dmetal;
        QTest::newRow("exe of a DX12 folder") << "Games" << on << dx12 << "Games/New/game.exe" << d3dmetal;
        // With no library name to go by, the choice falls back to D3DMETAL.
        QTest::newRow("exe naming nothing") << "Games" << on << none << "Games/Tool/tool.exe" << d3dmetal;
        QTest::newRow("exe of a DX9 folder") << "Games" << on << dx9 << "Games/Old/old.exe" << wined3d;
        QTest::newRow("EXE in capitals")
            << "Games" << on << Files{{"Games/Old/OLD.EXE", "ddraw.dll"}} << "Games/Old/OLD.EXE" << wined3d;
        // The shortcut lies in Desktop while the DX9 files lie in Games/Old, so the folder of the
        // target has to be searched.
        QTest::newRow("shortcut: its target decides")
            << "Games" << on
            << with(dx9, "Desktop/Old.lnk", shortcutTo(QStringLiteral("C:\\Games\\Old\\old.exe")))
            << "Desktop/Old.lnk" << wined3d;
        // The path c:\GAMES\old\OLD.exe must find Games/Old/old.exe whatever the letter case on
        // disk. If the lookup failed, the result would be D3DMETAL, as in the missing target row
        // below.
        QTest::newRow("shortcut: target in other letter case")
            << "Games" << on
            << with(dx9, "Desktop/Old.LNK", shortcutTo(QStringLiteral("c:\\GAMES\\old\\OLD.exe")))
            << "Desktop/Old.LNK" << wined3d;
        // A missing target that ends in .exe still counts as a program that names nothing, so the
        // fallback is written.
        QTest::newRow("shortcut: missing .exe target")
            << "Games" << on
            << with(dx9, "Desktop/Gone.lnk", shortcutTo(QStringLiteral("C:\\Games\\Gone\\gone.exe")))
            << "Desktop/Gone.lnk" << d3dmetal;
        // When no .exe can be determined, the settings stay as they are and the launch still goes
        // ahead.
        QTest::newRow("shortcut: no target")
            << "Games" << on << with(dx9, "Desktop/Old.lnk", QByteArray("not a shortcut"))
            << "Desktop/Old.lnk" << QVariantMap();
        QTest::newRow("shortcut: not a drive path")
            << "Games" << on
            << with(dx9, "Desktop/Old.lnk", shortcutTo(QStringLiteral("\\\\server\\old.exe")))
            << "Desktop/Old.lnk" << QVariantMap();
        QTest::newRow("shortcut: to a batch file")
            << "Games" << on
            << with(dx9, "Desktop/Old.lnk", shortcutTo(QStringLiteral("C:\\Games\\Old\\OLD.bat")))
            << "Desktop/Old.lnk" << QVariantMap();
        QTest::newRow("batch file") << "Games" << on << dx9 << "Games/Old/OLD.bat" << QVariantMap();
        // The package contains a library name, yet its type alone rules out an automatic choice.
        QTest::newRow("installer package") << "Games" << on << with(dx9, "Games/Old/fix.msi", "d3d9.dll")
                                           << "Games/Old/fix.msi" << QVariantMap();
        QTest::newRow("Steam bottle") << "Steam" << on << dx9 << "Games/Old/old.exe" << QVariantMap();
        QTest::newRow("automatic choice off")
            << "Games" << QVariant(qlonglong(0)) << dx9 << "Games/Old/old.exe" << QVariantMap();
        QTest::newRow("automatic choice absent")
            << "Games" << QVariant() << dx9 << "Games/Old/old.exe" << QVariantMap();
        QTest::newRow("automatic choice as text")
            << "Games" << QVariant(QStringLiteral("1")) << dx9 << "Games/Old/old.exe" << QVariantMap();
    }
    void automaticGraphics()
    {
        QFETCH(QString, bottleName);
        QFETCH(QVariant, autoFlag);
        QFETCH(Files, driveC);
        QFETCH(QString, program);
        QFETCH(QVariantMap, flags);
        test::TempHome home;
        test::TempHome::BottleOptions options;
        // DXVK stands for the layer chosen for the previous program.
        options.plist.insert(layerFlags(0, 0, 1, 0));
        // The key is taken out and put back only for a valid value, so the "absent" row tests a
        // list that lacks the key, not one holding zero.
        options.plist.remove(QStringLiteral("FennowAutoGraphics"));
        if (autoFlag.isValid())
            options.plist.insert(QStringLiteral("FennowAutoGraphics"), autoFlag);
        const Bottle bottle = home.makeBottle(bottleName, options);
        for (auto it = driveC.cbegin(); it != driveC.cend(); ++it)
            test::TempHome::writeFile(bottle.driveCURL() + QLatin1Char('/') + it.key(), it.value());
        const QString path = bottle.driveCURL() + QLatin1Char('/') + program;
        // Read back from disk so that the comparison covers the whole list, including keys that
        // the graphics choice must not disturb.
        const QVariantMap before = readPlist(bottle);
        // A setup script whose autorun-off returns at once, for the Steam bottle.
        BottleStore store(home.servicesWithSetupScript("#!/bin/bash\nexit 0\n"));

        store.runProgram(path, bottle);
        // Written before the launcher starts.
        QVariantMap expected = before;
        // Inserting overwrites keys already present: DXVK starts at 1 and becomes 0 in a wined3d
        // row. An empty map changes nothing, so those rows demand an untouched list.
        expected.insert(flags);
        QCOMPARE(readPlist(bottle), expected);
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(bottle, 1), 30000);
        // A shortcut is handed over as itself, not as its target.
        QCOMPARE(test::readLauncherLog(bottle).first().argv,
                 (QStringList{QStringLiteral("WSS-installer"), path}));
        // By now the launcher has ended. Running a program shows no activity text, unlike
        // installing.
        QVERIFY(!store.alertMessage());
        QVERIFY(!store.activity());
    }

    void unwritableSettingsStillRun()
    {
        test::TempHome home;
        test::TempHome::BottleOptions options;
        // DXVK is selected and the automatic choice is on, while the program names d3d11.dll. The
        // store therefore has to attempt a change to D3DMETAL, and that write is the one that
        // fails.
        options.plist.insert(layerFlags(0, 0, 1, 1));
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"), options);
        const QString program = bottle.driveCURL() + QStringLiteral("/game.exe");
        test::TempHome::writeFile(program, "d3d11.dll");
        BottleStore store(home.services());
        {
            // Writes fail for as long as this object lives, so the block limits the failure to the
            // launch call.
            FailingWrites failing;
            store.runProgram(program, bottle);
        }
        // The failure is reported but does not stop the launch. The earlier choice is still on
        // disk, so DXVK reads 1 and the launcher runs with the old settings.
        QVERIFY(store.alertMessage());
        QCOMPARE(readPlist(bottle).value(QStringLiteral("DXVK")), QVariant(qlonglong(1)));
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(bottle, 1), 30000);
    }
};

// The main function made here uses no graphical application object but still provides an event
// loop, which the polling waits rely on. The moc file is included below because the Q_OBJECT class
// is defined in a source file.
QTEST_GUILESS_MAIN(TestRunning)
#include "tst_running.moc"
