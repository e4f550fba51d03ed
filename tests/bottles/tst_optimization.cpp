/*
 * Runs the optimisation of game bottles through BottleStore and checks what it leaves on disk: the
 * Info.plist, dxmt.conf, the registry files handed to wine, and the alert the user would see. A
 * test sets up a temporary home, puts a bottle in it where it needs one, and then builds the store
 * from that home's services. Optimising is asynchronous, so a test has to wait for the completion
 * callback and for background work before it reads results. The D3DMetal downloader is replaced
 * before a real bottle is optimised, as the run would otherwise start the download. Later tests
 * cover the DXMT MetalFX switch, which writes dxmt.conf and the bottle's property list together
 * and has to leave both consistent when a write fails.
 */
#include "bottles/BottleStore.h"
#include "platform/AtomicFile.h"
#include "platform/PropertyList.h"
#include "tests/support/CallLog.h"
#include "tests/support/CustomVariable.h"
#include "tests/support/FakeDisplays.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

using namespace davlo;
using test::customVariable;
using test::TempHome;

namespace {

// Compared word for word with the store's alert, so a change of wording there has to be repeated
// here. The write-failure test also uses it to tell an error alert from this notice.
const QString kRestart = QStringLiteral("Restart Steam (or the running program) to apply this change.");

// Host path of the file that programs in the bottle see as C:/fennow/dxmt.conf, since drive_c is
// their C: drive.
QString dxmtConf(const Bottle& b)
{
    return b.driveCURL() + QStringLiteral("/fennow/dxmt.conf");
}

// Replaces the bottle's wine with one that keeps a copy of every registry file it imports.
void captureRegistryImports(const Bottle& b)
{
    // The script finds the contents folder by going three levels up from its own location, so it
    // depends on where wine sits in the bottle. It appends with >> so that several imports in one
    // run add up instead of the last one replacing the others.
    TempHome::writeFile(b.wineURL(),
                        "#!/bin/bash\ncontents=\"$(dirname \"$0\")/../../..\"\n"
                        "cat \"$contents\"/drive_c/vantrel-scripts/*.reg >> \"$contents/imports.reg\"\n",
                        true);
}

// key -> value name -> data, from the REGEDIT4 files the bottle's wine imported.
QMap<QString, QMap<QString, QString>> importedRegistry(const Bottle& b)
{
    // Keys and values collect across all imported files: a key that appears twice gets the values
    // of both, and a value that appears twice keeps the later data.
    QMap<QString, QMap<QString, QString>> keys;
    QString key;
    const QString text =
        QString::fromUtf8(TempHome::readFile(b.contentsURL() + QStringLiteral("/imports.reg")));
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        // A section line sets the key for the value lines below it. For "RetinaMode"="n" the split
        // at the first quote and equals sign gives "RetinaMode, whose leading quote is dropped,
        // and the data "n" with its quotes kept, so strings stay distinct from dword data. Other
        // lines, such as the REGEDIT4 header, match neither branch and are skipped.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
            key = line.mid(1, line.size() - 2);
        else if (line.startsWith(QLatin1Char('"')) && line.contains(QStringLiteral("\"=")))
            keys[key].insert(line.section(QStringLiteral("\"="), 0, 0).mid(1),
                             line.section(QStringLiteral("\"="), 1));
    }
    return keys;
}

// The Info.plist as XML, converted by plistutil rather than by our own writer.
QString plistAsXml(const Bottle& b)
{
    // Needs plistutil on the search path. If it cannot start, takes over 30 seconds or reports an
    // error, the result is empty text, in which each key would look absent, so callers have to
    // check for that first.
    QProcess tool;
    tool.start(QStringLiteral("plistutil"),
               {QStringLiteral("-i"), b.infoPlistURL(), QStringLiteral("-f"), QStringLiteral("xml")});
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// The element that follows the key in an XML property list ("<integer>1</integer>", "<true/>").
QString xmlValueOf(const QString& xml, const QString& key)
{
    // Group 1 is the whole element: either a self-closing one such as <true/>, or a pair whose
    // closing tag must repeat the name caught in group 2. Without a match captured(1) is a null
    // string, which compares equal to an empty one; the tables below use that to expect an absent
    // key.
    const QRegularExpression re(QStringLiteral("<key>") + QRegularExpression::escape(key) +
                                QStringLiteral("</key>\\s*(<[^>]+/>|<(\\w+)>[^<]*</\\2>)"));
    return re.match(xml).captured(1);
}

// Optimizes and waits for the completion; the D3DMetal 4 download is never started for real.
void optimizeAndWait(BottleStore& store, const Bottle& b)
{
    // The downloader has to be replaced before optimize is called. Returning false takes the
    // failed-download path, which leaves its own alert behind, so an alert after this helper does
    // not by itself mean that the optimisation failed.
    store.setD3DMetalDownloader([] { return false; });
    int completions = 0;
    store.optimize(b, [&] { ++completions; });
    QTRY_COMPARE_WITH_TIMEOUT(completions, 1, 30000);
    // The completion may come before all the work has ended. Emptying the thread pool, the store's
    // background work and the event queue lets files settle and gives a wrongly repeated callback
    // the chance to be counted by the last comparison.
    QThreadPool::globalInstance()->waitForDone();
    BottleStore::waitForBackgroundWork(std::chrono::minutes(5));
    QCoreApplication::processEvents();
    QCOMPARE(completions, 1);
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Each test makes its own TempHome, so none depends on what another left behind.
class TestOptimization : public QObject
{
    Q_OBJECT
private slots:
    // The expected factor is the display width divided by 1600, held between 1.0 and 1.2. A width
    // of 1900 gives 1.1875, written as 1.19, while 1920 reaches exactly 1.2 and 5120 stays there.
    // Widths of 1919 and 1601 sit just inside the limits, where rounding to two decimals already
    // yields 1.20 and 1.00.
    void upscaleFactor_data()
    {
        QTest::addColumn<qint64>("width");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("5K") << qint64(5120) << 1.2 << QByteArray("1.20");
        QTest::newRow("2560") << qint64(2560) << 1.2 << QByteArray("1.20");
        QTest::newRow("1920") << qint64(1920) << 1.2 << QByteArray("1.20");
        QTest::newRow("1919") << qint64(1919) << 1919.0 / 1600.0 << QByteArray("1.20");
        QTest::newRow("1900") << qint64(1900) << 1900.0 / 1600.0 << QByteArray("1.19");
        QTest::newRow("1700") << qint64(1700) << 1700.0 / 1600.0 << QByteArray("1.06");
        QTest::newRow("1601") << qint64(1601) << 1601.0 / 1600.0 << QByteArray("1.00");
        QTest::newRow("1600") << qint64(1600) << 1.0 << QByteArray("1.00");
        QTest::newRow("1440") << qint64(1440) << 1.0 << QByteArray("1.00");
        QTest::newRow("no display") << qint64(0) << 1.0 << QByteArray("1.00");
    }
    void upscaleFactor()
    {
        QFETCH(qint64, width);
        QFETCH(double, factor);
        QFETCH(QByteArray, written);
        TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("Game"), TempHome::gameBottle());
        Services services = home.services();
        auto displays = std::make_shared<test::FakeDisplays>();
        // A width of 0 stands for having no display, so the fake's list is then left as it was
        // created.
        if (width > 0)
            displays->displays = {{QStringLiteral("main"),
                                   {test::FakeDisplays::mode(QStringLiteral("m"), width, 1080, 60)},
                                   QStringLiteral("m")}};
        services.displays = displays;
        BottleStore store(services);
        QCOMPARE(store.upscaleFactor(), factor);
        QVERIFY(store.writeDXMTConfig(b, true));
        // The whole file is compared, so the number must have two decimals and a point, and the
        // factor must follow the frame rate line.
        QCOMPARE(TempHome::readFile(dxmtConf(b)),
                 "# Written by Fennow\nd3d11.preferredMaxFrameRate = 60\nd3d11.metalSpatialUpscaleFactor = " +
                     written + "\n");
    }

    // Writing with the factor and then without it shows that the second call replaces the file
    // instead of adding to it, and that the factor line goes away again. The variable holds the
    // path as Windows programs see it, not the host path.
    void dxmtConfig()
    {
        TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("Game"), TempHome::gameBottle());
        BottleStore store(home.services());
        QVERIFY(store.writeDXMTConfig(b, true));
        QVERIFY(store.writeDXMTConfig(b, false));
        QCOMPARE(TempHome::readFile(dxmtConf(b)),
                 QByteArray("# Written by Fennow\nd3d11.preferredMaxFrameRate = 60\n"));
        QCOMPARE(store.customEnvironment(b).value(QStringLiteral("DXMT_CONFIG_FILE")),
                 QStringLiteral("C:/fennow/dxmt.conf"));
        QVERIFY(!store.alertMessage());
    }

    void optimizeWritesSettings_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("expected"); // key=XML element, or key= for an absent key
        // Settings that both kinds of bottle must end up with. The FennowOptimized level of 5 is
        // the one that isOptimized accepts as done.
        const QStringList common = {
            "WINEMSYNC=<integer>1</integer>",
            "WINEESYNC=<integer>1</integer>",
            "WINEDEBUG=<string>-all</string>",
            "Debug Mode=<integer>0</integer>",
            "FennowOptimized=<integer>5</integer>",
            "Try To Use GPU Info=<integer>1</integer>",
            "LSApplicationCategoryType=<string>public.app-category.games</string>",
            "NSAppSleepDisabled=<true/>",
        };
        QTest::newRow("other bottle")
            << "Game"
            << common + QStringList{"D3DMETAL=<integer>1</integer>", "DXMT=<integer>0</integer>",
                                    "DXVK=<integer>0</integer>", "FennowAutoGraphics=<integer>1</integer>"};
        // Steam keeps what its setup wrote (D3DMETAL 1 and nothing else here).
        QTest::newRow("Steam") << "Steam"
                               << common + QStringList{"D3DMETAL=<integer>1</integer>",
                                                       "DXMT=", "DXVK=", "FennowAutoGraphics="};
    }
    void optimizeWritesSettings()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, expected);
        TempHome home;
        // Both rows start with D3DMETAL at 1. The bottle's name is the sole difference between
        // them, so the name decides whether the other graphics keys get written.
        const Bottle b =
            home.makeBottle(name, TempHome::gameBottle({{QStringLiteral("D3DMETAL"), qlonglong(1)}}));
        BottleStore store(home.services());
        optimizeAndWait(store, b);
        const QString xml = plistAsXml(b);
        // Checked first because the entries that expect an absent key would pass on empty text.
        QVERIFY(!xml.isEmpty());
        // Each entry is split at its first equals sign. "DXMT=" leaves an empty right side, which
        // matches the empty result for a key that is not in the list.
        for (const QString& entry : expected)
            QCOMPARE(xmlValueOf(xml, entry.section(QLatin1Char('='), 0, 0)),
                     entry.section(QLatin1Char('='), 1));
    }

    // The command text is compared as a whole, so the order counts: variables come sorted by
    // character code, which puts D3DM before DAVLO and DYLD last. The %1 stands for the library
    // path inside the bottle, which is not known until the temporary home exists.
    void optimizeCustomCommands_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("commands");
        QTest::newRow("other bottle")
            << "Game"
            << "export D3DM_ENABLE_METALFX=1; export DXMT_CONFIG_FILE=C:/fennow/dxmt.conf; "
               "export DXVK_ASYNC=1; export DXVK_FRAME_RATE=60";
        // The first optimisation of Steam turns Boost on.
        QTest::newRow("Steam") << "Steam"
                               << "export D3DM_ENABLE_METALFX=1; export DAVLO_UPSCALE=1; "
                                  "export DXMT_CONFIG_FILE=C:/fennow/dxmt.conf; export DXVK_ASYNC=1; "
                                  "export DXVK_FRAME_RATE=60; export DYLD_INSERT_LIBRARIES=%1";
    }
    void optimizeCustomCommands()
    {
        QFETCH(QString, name);
        QFETCH(QString, commands);
        TempHome home;
        const Bottle b = home.makeBottle(name, TempHome::gameBottle());
        BottleStore store(home.services());
        optimizeAndWait(store, b);
        QCOMPARE(store.bottlePlist(b).value(QStringLiteral("CLI Custom Commands")).toString(),
                 commands.replace(QStringLiteral("%1"),
                                  b.frameworksURL() + QStringLiteral("/davlo_upscale.dylib")));
        // There is no factor line for Steam either: its Boost works through the variables above
        // and is separate from the DXMT MetalFX mode that adds the factor.
        QCOMPARE(TempHome::readFile(dxmtConf(b)),
                 QByteArray("# Written by Fennow\nd3d11.preferredMaxFrameRate = 60\n"));
        // The D3DMetal 4 download was tried and failed without touching the bottle.
        QCOMPARE(store.alertMessage(),
                 std::optional<QString>(QStringLiteral("Could not download D3DMetal 4; staying on 3.0.")));
    }

    void optimizeImportsRegistry()
    {
        TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("Game"), TempHome::gameBottle());
        // Has to come before the run, since the import calls whichever wine program is in place at
        // that moment.
        captureRegistryImports(b);
        BottleStore store(home.services());
        optimizeAndWait(store, b);
        // The maps are compared whole, so an additional key or value fails the test as much as a
        // missing one. Data is in the notation of the registry file: strings keep their inner
        // quotes and numbers their dword prefix.
        const QMap<QString, QMap<QString, QString>> expected = {
            {"HKEY_CURRENT_USER\\Software\\Wine\\Mac Driver",
             {{"RetinaMode", "\"n\""}, {"CaptureDisplaysForFullscreen", "\"y\""}}},
            {"HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver", {{"EmulateModeset", "\"y\""}}},
            {"HKEY_CURRENT_USER\\Software\\Wine\\WineDbg", {{"ShowCrashDialog", "dword:00000000"}}},
            {"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer",
             {{"NoTrayItemsDisplay", "dword:00000001"}}},
            {"HKEY_CURRENT_USER\\Control Panel\\Desktop",
             {{"FontSmoothing", "\"2\""},
              {"FontSmoothingType", "dword:00000002"},
              {"FontSmoothingOrientation", "dword:00000001"}}},
        };
        QCOMPARE(importedRegistry(b), expected);
    }

    // Boost is switched on by the first run, then off by hand, and a second run must respect that
    // choice. The setting stays in the list as 0 after it has been turned off.
    void steamBoostOnlyTheFirstTime()
    {
        TempHome home;
        const Bottle steam = home.makeBottle(QStringLiteral("Steam"), TempHome::gameBottle());
        BottleStore store(home.services());
        optimizeAndWait(store, steam);
        QVERIFY(store.isUpscaleOn(steam));
        store.setUpscale(steam, false, true);
        optimizeAndWait(store, steam);
        QVERIFY(!store.isUpscaleOn(steam));
        QCOMPARE(store.bottlePlist(steam).value(QStringLiteral("DavloUpscaleDX12")), QVariant(qlonglong(0)));

        // With the DXMT MetalFX mode on, Steam's Boost stays off and dxmt.conf keeps its factor.
        TempHome otherHome;
        // A second home gives a Steam bottle that has not been optimised before, so the run would
        // turn Boost on if FennowBoost were not already 1. Here the Boost key must be absent, not
        // merely 0.
        const Bottle dxmtSteam = otherHome.makeBottle(
            QStringLiteral("Steam"), TempHome::gameBottle({{QStringLiteral("FennowBoost"), qlonglong(1)}}));
        BottleStore other(otherHome.services());
        optimizeAndWait(other, dxmtSteam);
        QVERIFY(!other.bottlePlist(dxmtSteam).contains(QStringLiteral("DavloUpscaleDX12")));
        QVERIFY(TempHome::readFile(dxmtConf(dxmtSteam)).contains("d3d11.metalSpatialUpscaleFactor = 1.00\n"));
    }

    void optimizeVanishedBottle()
    {
        TempHome home;
        BottleStore store(home.services());
        int completions = 0;
        // The completion is checked without running the event loop, so for a missing bottle it
        // must be called before optimize returns. A caller that waits for it would otherwise hang.
        // The run must not create the missing folder either.
        store.optimize(Bottle(home.bottlesFolder() + QStringLiteral("/Gone.app")), [&] { ++completions; });
        QCOMPARE(completions, 1);
        QVERIFY(store.alertMessage());
        QVERIFY(!QFileInfo::exists(home.bottlesFolder() + QStringLiteral("/Gone.app")));
    }

    void optimizeAll_data()
    {
        QTest::addColumn<QStringList>("bottles");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QString>("progress");
        QTest::newRow("one") << QStringList{"A"} << 0 << "Optimizing 1 bottle…";
        QTest::newRow("two") << QStringList{"A", "B"} << 0 << "Optimizing 2 bottles…";
        QTest::newRow("one removed from disk") << QStringList{"A", "B", "C"} << 1 << "Optimizing 3 bottles…";
    }
    void optimizeAll()
    {
        QFETCH(QStringList, bottles);
        QFETCH(int, removed);
        QFETCH(QString, progress);
        TempHome home;
        for (const QString& name : bottles)
            home.makeBottle(name, TempHome::gameBottle());
        BottleStore store(home.services());
        store.setD3DMetalDownloader([] { return false; });
        QCOMPARE(store.bottles().size(), bottles.size());
        // Folders are deleted after the store has listed them, so optimizeAll starts with an entry
        // that no longer exists. The progress text still counts it: three bottles with one removed
        // reads as 3.
        for (int i = 0; i < removed; ++i)
            QVERIFY(QDir(store.bottles().at(i).url()).removeRecursively());
        QSignalSpy activity(&store, &BottleStore::activityChanged);
        store.optimizeAll();
        // One signal announces the start and a second one the end. The text is read before the
        // event loop runs, while the work is still under way.
        QCOMPARE(activity.count(), 1);
        QCOMPARE(store.activity(), std::optional<QString>(progress));
        // A bottle that vanished must also count as finished, or the activity would never clear.
        QTRY_VERIFY_WITH_TIMEOUT(!store.activity(), 30000);
        QCOMPARE(activity.count(), 2);
        for (const Bottle& b : store.bottles())
            QVERIFY(store.isOptimized(b));
    }

    // A run that did not take all its steps is not marked as done, so the bottle stays on offer
    // for optimising; a later run that takes them all marks it.
    void failedOptimizationIsNotMarked_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("nothing fails") << "";
        QTest::newRow("registry import fails") << "regedit";
        QTest::newRow("registry file cannot be written") << "scripts";
        QTest::newRow("dxmt.conf cannot be written") << "dxmt";
    }
    void failedOptimizationIsNotMarked()
    {
        QFETCH(QString, failure);
        TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("Game"), TempHome::gameBottle());
        // A plain file at the path of a needed folder keeps that folder from being created, so the
        // later write into it fails. The other rows have no blocker.
        const QString blocker = failure == QLatin1String("scripts") ? b.scriptsURL()
                                : failure == QLatin1String("dxmt") ? b.driveCURL() + QStringLiteral("/fennow")
                                                                   : QString();
        if (!blocker.isEmpty())
            TempHome::writeFile(blocker, "a file where the folder belongs");
        // Kept before the regedit row replaces the program, so that the original can be put back
        // for the second run. In the other rows, writing it back changes nothing.
        const QByteArray wine = TempHome::readFile(b.wineURL());
        if (failure == QLatin1String("regedit"))
            test::writeRecordingProgram(b.wineURL(), b.contentsURL() + QStringLiteral("/calls.log"), 1,
                                        "regedit says no");
        BottleStore store(home.services());
        optimizeAndWait(store, b);
        // The row with an empty failure name is the control: it alone may be marked after the
        // first run.
        QCOMPARE(store.isOptimized(b), failure.isEmpty());
        if (failure.isEmpty())
            return;
        QVERIFY(store.alertMessage());
        // Once nothing is in the way any more, the run is done and marked.
        if (!blocker.isEmpty())
            QVERIFY(QFile::remove(blocker));
        TempHome::writeFile(b.wineURL(), wine, true);
        optimizeAndWait(store, b);
        QVERIFY(store.isOptimized(b));
    }

    // The store that began the run goes before its registry import ends (the window rebuilds
    // its models on a text-size change): the bottle is marked all the same.
    void optimizeOutlivesItsStore()
    {
        // The counter is declared outside the inner block because the callback writes to it after
        // the store is gone. The block ends right after optimize returns, so the rest of the run
        // has to do without the store and must still call the completion.
        TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("Game"), TempHome::gameBottle());
        int completions = 0;
        {
            BottleStore store(home.services());
            store.setD3DMetalDownloader([] { return false; });
            store.optimize(b, [&] { ++completions; });
        }
        QTRY_COMPARE_WITH_TIMEOUT(completions, 1, 30000);
        QThreadPool::globalInstance()->waitForDone();
        BottleStore::waitForBackgroundWork(std::chrono::minutes(5));
        // A new store holds nothing from the first one, so the mark must have reached the disk.
        BottleStore later(home.services());
        QVERIFY(later.isOptimized(b));
    }

    // With nothing to do the user gets a message, and the activity must not even begin and end: no
    // signal is expected.
    void optimizeAllWithoutBottles()
    {
        TempHome home;
        BottleStore store(home.services());
        QSignalSpy activity(&store, &BottleStore::activityChanged);
        store.optimizeAll();
        QCOMPARE(store.alertMessage(), std::optional<QString>(QStringLiteral("No bottles to optimize yet.")));
        QCOMPARE(activity.count(), 0);
    }

    // A level counts from 5 upwards and real numbers are compared unrounded, so 4.9 is not enough.
    // The text "5" is refused although QVariant could convert it to a number: the stored type
    // matters, not just the value.
    void isOptimized_data()
    {
        QTest::addColumn<QVariant>("level");
        QTest::addColumn<bool>("optimized");
        QTest::newRow("5") << QVariant(qlonglong(5)) << true;
        QTest::newRow("6") << QVariant(qlonglong(6)) << true;
        QTest::newRow("4") << QVariant(qlonglong(4)) << false;
        QTest::newRow("real 5.5") << QVariant(5.5) << true;
        QTest::newRow("real 4.9") << QVariant(4.9) << false;
        QTest::newRow("text 5") << QVariant(QStringLiteral("5")) << false;
        QTest::newRow("true") << QVariant(true) << false;
        QTest::newRow("missing") << QVariant() << false;
    }
    void isOptimized()
    {
        QFETCH(QVariant, level);
        QFETCH(bool, optimized);
        TempHome home;
        const Bottle b = home.makeBottle(
            QStringLiteral("Game"),
            TempHome::gameBottle(level.isValid() ? QVariantMap{{"FennowOptimized", level}} : QVariantMap()));
        BottleStore store(home.services());
        QCOMPARE(store.isOptimized(b), optimized);
    }

    void setDXMTMetalFX_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QVariantMap>("flags");
        QTest::addColumn<bool>("factorLine");
        // Switching on selects DXMT over D3DMetal and ends automatic graphics. Switching off goes
        // back to D3DMetal, and automatic graphics returns for ordinary bottles but not for Steam.
        // DXVK is 0 in each case.
        const auto flags = [](int d3dmetal, int dxmt, int automatic, int boost) {
            return QVariantMap{{"D3DMETAL", qlonglong(d3dmetal)},
                               {"DXMT", qlonglong(dxmt)},
                               {"DXVK", qlonglong(0)},
                               {"FennowAutoGraphics", qlonglong(automatic)},
                               {"FennowBoost", qlonglong(boost)}};
        };
        QTest::newRow("on") << "Game" << true << flags(0, 1, 0, 1) << true;
        QTest::newRow("on, Steam") << "Steam" << true << flags(0, 1, 0, 1) << true;
        QTest::newRow("off") << "Game" << false << flags(1, 0, 1, 0) << false;
        QTest::newRow("off, Steam stays on D3DMetal") << "Steam" << false << flags(1, 0, 0, 0) << false;
    }
    void setDXMTMetalFX()
    {
        QFETCH(QString, name);
        QFETCH(bool, on);
        QFETCH(QVariantMap, flags);
        QFETCH(bool, factorLine);
        TempHome home;
        // DXMT starts at the opposite of the wanted state, 0 before switching on and 1 before
        // switching off, so a call that did nothing could not pass.
        const Bottle b =
            home.makeBottle(name, TempHome::gameBottle({{QStringLiteral("DXMT"), qlonglong(on ? 0 : 1)}}));
        BottleStore store(home.services());
        store.setDXMTMetalFX(b, on, true);
        const QVariantMap plist = store.bottlePlist(b);
        for (auto it = flags.cbegin(); it != flags.cend(); ++it)
            QCOMPARE(plist.value(it.key()), it.value());
        QCOMPARE(store.isDXMTBoostOn(b), on);
        // Switching off must remove the variable, not set it to 0.
        QCOMPARE(customVariable(store, b, QStringLiteral("DXMT_METALFX_SPATIAL_SWAPCHAIN")),
                 on ? std::optional<QString>("1") : std::nullopt);
        QCOMPARE(TempHome::readFile(dxmtConf(b)).contains("metalSpatialUpscaleFactor"), factorLine);
        QVERIFY(!store.alertMessage());
    }

    // Boost and the DXMT MetalFX mode exclude each other. Turning the second on has to clear the
    // first completely: the flag goes to 0 and both variables that Boost put into the custom
    // commands are removed, including the one that loads its library.
    void dxmtTurnsBoostOff()
    {
        TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("Game"), TempHome::gameBottle());
        BottleStore store(home.services());
        store.setUpscale(b, true, false);
        QVERIFY(store.isUpscaleOn(b));
        store.setDXMTMetalFX(b, true, false);
        QCOMPARE(store.bottlePlist(b).value(QStringLiteral("DavloUpscaleDX12")), QVariant(qlonglong(0)));
        QVERIFY(!customVariable(store, b, QStringLiteral("DAVLO_UPSCALE")));
        QVERIFY(!customVariable(store, b, QStringLiteral("DYLD_INSERT_LIBRARIES")));
        QVERIFY(store.isDXMTBoostOn(b));
    }

    // The notice needs both conditions: the caller asked for it and something is running. Each of
    // the last two rows lacks one of them.
    void dxmtRestartNotice_data()
    {
        QTest::addColumn<bool>("notify");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("notice");
        QTest::newRow("running") << true << true << true;
        QTest::newRow("nothing running") << true << false << false;
        QTest::newRow("quiet") << false << true << false;
    }
    void dxmtRestartNotice()
    {
        QFETCH(bool, notify);
        QFETCH(bool, running);
        QFETCH(bool, notice);
        TempHome home;
        home.systemTools().pgrepFinds = running;
        const Bottle b = home.makeBottle(QStringLiteral("Game"), TempHome::gameBottle());
        BottleStore store(home.services());
        store.setDXMTMetalFX(b, true, notify);
        QCOMPARE(store.alertMessage(), notice ? std::optional<QString>(kRestart) : std::nullopt);
    }

    void dxmtConfigWriteFailureStopsTheSwitch()
    {
        TempHome home;
        // With a program running and notification requested, a switch that went through would show
        // the restart notice. That makes the check for a different alert meaningful.
        home.systemTools().pgrepFinds = true;
        const Bottle b = home.makeBottle(QStringLiteral("Game"), TempHome::gameBottle());
        BottleStore store(home.services());
        const QVariantMap before = store.bottlePlist(b);
        {
            // Writes fail while this object lives; the block ends it before the results are read.
            // The property list must be exactly as before, so the bottle is not left in DXMT mode
            // without its configuration.
            FailingWrites failing;
            store.setDXMTMetalFX(b, true, true);
        }
        QVERIFY(store.alertMessage());
        QVERIFY(store.alertMessage() != kRestart);
        QCOMPARE(store.bottlePlist(b), before);
    }

    void dxmtConfigFailures()
    {
        TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("Game"), TempHome::gameBottle());
        BottleStore store(home.services());
        {
            FailingWrites failing;
            QVERIFY(!store.writeDXMTConfig(b, false));
        }
        QVERIFY(store.alertMessage());
        // A failed write leaves no partial file, and the variable is not set, so programs are not
        // pointed at a file that does not exist.
        QVERIFY(!QFileInfo::exists(dxmtConf(b)));
        QVERIFY(!store.customEnvironment(b).contains(QStringLiteral("DXMT_CONFIG_FILE")));

        // A file where the folder belongs.
        store.setAlertMessage(std::nullopt);
        // Succeeds whether or not the failed write had already created the folder, since removing
        // a missing folder counts as success.
        QVERIFY(QDir(b.driveCURL() + QStringLiteral("/fennow")).removeRecursively());
        TempHome::writeFile(b.driveCURL() + QStringLiteral("/fennow"), "in the way");
        QVERIFY(!store.writeDXMTConfig(b, false));
        QVERIFY(store.alertMessage());

        // A vanished bottle is no failure to show.
        store.setAlertMessage(std::nullopt);
        QVERIFY(!store.writeDXMTConfig(Bottle(home.bottlesFolder() + QStringLiteral("/Gone.app")), true));
        QVERIFY(!store.alertMessage());
    }

    void dxmtConfigNeverWritesOutOfTheBottle_data()
    {
        QTest::addColumn<QString>("link"); // relative to drive_c
        QTest::newRow("folder links out") << "fennow";
        QTest::newRow("file links out") << "fennow/dxmt.conf";
    }
    void dxmtConfigNeverWritesOutOfTheBottle()
    {
        QFETCH(QString, link);
        TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("Game"), TempHome::gameBottle());
        const QString outside = home.scratch(QStringLiteral("elsewhere"));
        const QString target = outside + QStringLiteral("/target");
        // The file row needs a real fennow folder to hold the link and a target with known
        // content. In the folder row the link itself takes the place of fennow, so that folder
        // must not be created first.
        if (link.endsWith(QLatin1String(".conf"))) {
            TempHome::writeFile(target, "keep");
            QDir().mkpath(b.driveCURL() + QStringLiteral("/fennow"));
        } else {
            QDir().mkpath(target);
        }
        QVERIFY(QFile::link(target, b.driveCURL() + QLatin1Char('/') + link));
        BottleStore store(home.services());
        QVERIFY(!store.writeDXMTConfig(b, true));
        QVERIFY(store.alertMessage());
        // Listing the outer folder also catches stray files next to the target, such as a
        // temporary file from an atomic write. The target itself must then be still empty or still
        // hold its text, depending on the row.
        QCOMPARE(test::folderEntries(outside), QStringList{QStringLiteral("target")});
        if (QFileInfo(target).isDir())
            QVERIFY(test::folderEntries(target).isEmpty());
        else
            QCOMPARE(TempHome::readFile(target), QByteArray("keep"));
        QVERIFY(!store.customEnvironment(b).contains(QStringLiteral("DXMT_CONFIG_FILE")));
    }
};

// A QCoreApplication without a GUI is enough: it provides the event loop that the timed waits and
// queued callbacks need.
QTEST_GUILESS_MAIN(TestOptimization)
#include "tst_optimization.moc"
