/*
 * Tests switching Boost, DXMT's own upscaling and the Metal HUD for a bottle through BottleStore.
 * Each test makes a temporary bottle, calls the store and then reads back the property list, the
 * custom environment commands, the copied library and the alert message. Boost depends on several
 * steps that can fail, so many tests check that a refused change leaves everything as it was and
 * says why. The alert message is shared by all operations of a store, so a test that makes a
 * second call clears it first when it has been set.
 */
#include "bottles/BottleStore.h"
#include "tests/support/CustomVariable.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace davlo;
using test::customVariable;
using test::TempHome;

namespace {

const QString kRestart = QStringLiteral("Restart Steam (or the running program) to apply this change.");
// This text also answers for other characters in the path that are not accepted, such as a colon,
// a semicolon or a tab, although it speaks of a space only.
const QString kNoSpace = QStringLiteral(
    "Boost (MetalFX upscaling) can't be used for this bottle: its folder path contains a space.");

// Where the bottle's own copy of the library belongs. The insert variable has to name this same
// path, so the tests use it for both the file and the variable.
QString library(const Bottle& b)
{
    return b.frameworksURL() + QStringLiteral("/davlo_upscale.dylib");
}

} // namespace

class TestBoostAndHud : public QObject
{
    Q_OBJECT
private slots:
    // The scale set beforehand disappears when Boost goes on, and no upscale setting is left once
    // it goes off, so the command text ends up empty. The flag is written as the number 0 and not
    // removed.
    void boostOnAndOff()
    {
        TempHome home;
        const Bottle b =
            home.makeBottle(QStringLiteral("Game"),
                            TempHome::gameBottle(
                                {{"CLI Custom Commands", QStringLiteral("export DAVLO_UPSCALE_SCALE=0.5")}}));
        BottleStore store(home.services());
        store.setUpscale(b, true, true);
        QCOMPARE(store.bottlePlist(b).value(QStringLiteral("CLI Custom Commands")).toString(),
                 QStringLiteral("export DAVLO_UPSCALE=1; export DYLD_INSERT_LIBRARIES=") + library(b));
        QCOMPARE(store.bottlePlist(b).value(QStringLiteral("DavloUpscaleDX12")), QVariant(qlonglong(1)));
        QCOMPARE(TempHome::readFile(library(b)),
                 TempHome::readFile(home.services().resources->upscalerLibrary()));
        QVERIFY(!store.alertMessage());

        store.setUpscale(b, false, true);
        QCOMPARE(store.bottlePlist(b).value(QStringLiteral("CLI Custom Commands")).toString(), QString());
        QCOMPARE(store.bottlePlist(b).value(QStringLiteral("DavloUpscaleDX12")), QVariant(qlonglong(0)));
        // The copy stays; only the variables go.
        QVERIFY(QFileInfo::exists(library(b)));
    }

    // Recording and Boost share one inserted library. Switching Boost off may remove its own
    // variable but not the insert variable while the recording flag is set, or recording would
    // silently stop.
    void recordingKeepsTheLibrary()
    {
        TempHome home;
        const Bottle b =
            home.makeBottle(QStringLiteral("Game"), TempHome::gameBottle({{"DavloBenchmark", qlonglong(1)}}));
        BottleStore store(home.services());
        store.setUpscale(b, true, false);
        store.setUpscale(b, false, false);
        QCOMPARE(customVariable(store, b, QStringLiteral("DYLD_INSERT_LIBRARIES")),
                 std::optional<QString>(library(b)));
        QVERIFY(!customVariable(store, b, QStringLiteral("DAVLO_UPSCALE")));
    }

    // The rejected characters would break the command list or the insert variable: a colon
    // separates libraries there, a semicolon separates commands, and the shell would act on the
    // others. In the last row the path is fine but the bottle is made without its Frameworks
    // folder, so the copy has nowhere to go.
    void refused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("frameworks");
        QTest::addColumn<QString>("alert");
        QTest::newRow("space") << "My Game" << true << kNoSpace;
        QTest::newRow("colon") << "Co:op" << true << kNoSpace;
        QTest::newRow("semicolon") << "Co;op" << true << kNoSpace;
        QTest::newRow("tab") << "Co\top" << true << kNoSpace;
        QTest::newRow("shell characters") << "G$(id)`id`&x|y>z" << true << kNoSpace;
        QTest::newRow("copy fails") << "Game" << false
                                    << "Boost (MetalFX upscaling) could not be installed into Game.";
    }
    void refused()
    {
        QFETCH(QString, name);
        QFETCH(bool, frameworks);
        QFETCH(QString, alert);
        TempHome home;
        TempHome::BottleOptions options =
            TempHome::gameBottle({{"CLI Custom Commands", QStringLiteral("export A=1")}});
        options.frameworks = frameworks;
        const Bottle b = home.makeBottle(name, options);
        BottleStore store(home.services());
        // The whole property list is compared, so not even a half-made change, such as the flag
        // without its variables, may remain after a refusal.
        const QVariantMap before = store.bottlePlist(b);
        store.setUpscale(b, true, true);
        QCOMPARE(store.alertMessage(), std::optional<QString>(alert));
        QCOMPARE(store.bottlePlist(b), before);

        // Turning Boost off needs no library.
        store.setAlertMessage(std::nullopt);
        store.setUpscale(b, false, true);
        QCOMPARE(store.bottlePlist(b).value(QStringLiteral("DavloUpscaleDX12")), QVariant(qlonglong(0)));
        QVERIFY(!store.alertMessage());
    }

    void noLibraryInTheApplication()
    {
        TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("Game"), TempHome::gameBottle());
        Services services = home.services();
        // A resources folder without the library leads to the same message as a failed copy. The
        // call below asks for no restart notice, yet the failure is still reported: that argument
        // does not silence errors.
        services.resources = std::make_shared<Resources>(home.scratch(QStringLiteral("empty-resources")));
        BottleStore store(services);
        store.setUpscale(b, true, false);
        QCOMPARE(store.alertMessage(), std::optional<QString>(QStringLiteral(
                                           "Boost (MetalFX upscaling) could not be installed into Game.")));
        QVERIFY(!store.isUpscaleOn(b));
    }

    // The two upscalers must not run together, so switching Boost on has to undo every trace of
    // the other: the flag, the swapchain variable and the factor in dxmt.conf. Automatic graphics
    // choice is on afterwards.
    void boostTurnsDXMTOff()
    {
        TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("Game"), TempHome::gameBottle());
        BottleStore store(home.services());
        store.setDXMTMetalFX(b, true, false);
        store.setUpscale(b, true, false);
        QVERIFY(store.isUpscaleOn(b));
        QVERIFY(!store.isDXMTBoostOn(b));
        QCOMPARE(store.bottlePlist(b).value(QStringLiteral("FennowBoost")), QVariant(qlonglong(0)));
        QCOMPARE(store.bottlePlist(b).value(QStringLiteral("FennowAutoGraphics")), QVariant(qlonglong(1)));
        QVERIFY(!customVariable(store, b, QStringLiteral("DXMT_METALFX_SPATIAL_SWAPCHAIN")));
        QVERIFY(!TempHome::readFile(b.driveCURL() + QStringLiteral("/fennow/dxmt.conf")).contains("Factor"));
    }

    void boostRefusedWhileDXMTCannotBeSwitchedOff()
    {
        TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("Game"), TempHome::gameBottle());
        BottleStore store(home.services());
        store.setDXMTMetalFX(b, true, false);
        // dxmt.conf cannot be rewritten (a file stands where its folder belongs), so the DXMT
        // mode stays on.
        const QString folder = b.driveCURL() + QStringLiteral("/fennow");
        QVERIFY(QDir(folder).removeRecursively());
        TempHome::writeFile(folder, "in the way");
        // Taken after the folder has been replaced, with the DXMT mode on, so it is the exact
        // state the refused call has to leave behind.
        const QVariantMap before = store.bottlePlist(b);
        store.setUpscale(b, true, true);
        QVERIFY(store.isDXMTBoostOn(b));
        QVERIFY(!store.isUpscaleOn(b));
        QCOMPARE(store.bottlePlist(b), before);
        QVERIFY(store.alertMessage());
        QVERIFY2(store.alertMessage()->contains(QLatin1String("Game")), qPrintable(*store.alertMessage()));
        // The library is not there either, so a refusal caused by DXMT leaves no copy in the
        // bottle.
        QVERIFY(!QFileInfo::exists(library(b)));
    }

    // The notice needs both a running program and a caller that wants it. It appears for switching
    // off as well, since a running program keeps the environment it was started with.
    void restartNotice_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("notify");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("notice");
        QTest::newRow("on, running") << true << true << true << true;
        QTest::newRow("off, running") << false << true << true << true;
        QTest::newRow("on, nothing running") << true << true << false << false;
        QTest::newRow("on, quiet") << true << false << true << false;
    }
    void restartNotice()
    {
        QFETCH(bool, on);
        QFETCH(bool, notify);
        QFETCH(bool, running);
        QFETCH(bool, notice);
        TempHome home;
        home.systemTools().pgrepFinds = running;
        const Bottle b = home.makeBottle(QStringLiteral("Game"), TempHome::gameBottle());
        BottleStore store(home.services());
        store.setUpscale(b, on, notify);
        QCOMPARE(store.alertMessage(), notice ? std::optional<QString>(kRestart) : std::nullopt);
    }

    // A change that could not be written must say so, not ask for a restart to apply it.
    void failedWriteGivesNoRestartNotice_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("fault");
        for (const char* change :
             {"boost on", "boost off", "recording on", "recording off", "dxmt on", "dxmt off"}) {
            for (const char* fault : {"missing", "not a dictionary", "link out of the bottle"})
                QTest::addRow("%s, Info.plist %s", change, fault) << change << fault;
        }
    }
    void failedWriteGivesNoRestartNotice()
    {
        QFETCH(QString, change);
        QFETCH(QString, fault);
        TempHome home;
        // A program counts as running, so a store that took the failed write for a success would
        // give the restart notice.
        home.systemTools().pgrepFinds = true;
        TempHome::BottleOptions options = TempHome::gameBottle();
        options.writePlist = false;
        const Bottle b = home.makeBottle(QStringLiteral("Game"), options);
        const QByteArray outside = "<?xml version=\"1.0\"?><plist "
                                   "version=\"1.0\"><dict><key>A</key><string>1</string></dict></plist>";
        const QString outsideFile = home.scratch(QStringLiteral("outside")) + QStringLiteral("/Info.plist");
        if (fault == QLatin1String("not a dictionary")) {
            TempHome::writeFile(b.infoPlistURL(), "not a property list");
        } else if (fault == QLatin1String("link out of the bottle")) {
            TempHome::writeFile(outsideFile, outside);
            // The link leads to a valid property list, so reading through it would work. It must
            // still not be written, as that would change a file outside the bottle; both the
            // linked path and the target are compared below.
            QVERIFY(QFile::link(outsideFile, b.infoPlistURL()));
        }
        const QByteArray before = TempHome::readFile(b.infoPlistURL());
        BottleStore store(home.services());
        // The blank in front is part of the match, so only the last word decides: "boost on"
        // switches on, "boost off" does not.
        const bool on = change.endsWith(QLatin1String(" on"));
        if (change.startsWith(QLatin1String("boost")))
            store.setUpscale(b, on, true);
        else if (change.startsWith(QLatin1String("recording")))
            store.setBenchmarkRecording(b, on);
        else
            store.setDXMTMetalFX(b, on, true);
        QVERIFY(store.alertMessage());
        QVERIFY2(*store.alertMessage() != kRestart, qPrintable(*store.alertMessage()));
        QCOMPARE(TempHome::readFile(b.infoPlistURL()), before);
        if (fault == QLatin1String("link out of the bottle"))
            QCOMPARE(TempHome::readFile(outsideFile), outside);
    }

    // METAL_HUD decides first and has to be a number: 0, a missing entry or the text "1" all mean
    // no HUD, whatever DavloHUD says. Once it is on, a missing or non-text mode falls back to fps.
    // An empty expected mode stands for none.
    void hudMode_data()
    {
        QTest::addColumn<QVariantMap>("plist");
        QTest::addColumn<QString>("mode");
        QTest::newRow("off") << QVariantMap{{"METAL_HUD", qlonglong(0)}, {"DavloHUD", "advanced"}} << "";
        QTest::newRow("absent") << QVariantMap() << "";
        QTest::newRow("METAL_HUD as text") << QVariantMap{{"METAL_HUD", "1"}} << "";
        QTest::newRow("fps") << QVariantMap{{"METAL_HUD", qlonglong(1)}, {"DavloHUD", "fps"}} << "fps";
        QTest::newRow("mode missing") << QVariantMap{{"METAL_HUD", qlonglong(1)}} << "fps";
        QTest::newRow("mode not text")
            << QVariantMap{{"METAL_HUD", qlonglong(1)}, {"DavloHUD", qlonglong(2)}} << "fps";
        QTest::newRow("advanced") << QVariantMap{{"METAL_HUD", qlonglong(1)}, {"DavloHUD", "advanced"}}
                                  << "advanced";
    }
    void hudMode()
    {
        QFETCH(QVariantMap, plist);
        QFETCH(QString, mode);
        TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("Game"), TempHome::gameBottle(plist));
        BottleStore store(home.services());
        QCOMPARE(store.hudMode(b).value_or(QString()), mode);
    }

    // The commands come out sorted by name. The fps mode sets all six HUD variables, while
    // advanced sets two and has to remove the four that start with MTL_HUD, or the limits of an
    // earlier fps mode would stay in force.
    void setHUD_data()
    {
        QTest::addColumn<QString>("mode"); // empty for none
        QTest::addColumn<QString>("commands");
        QTest::addColumn<qlonglong>("metalHud");
        QTest::newRow("none") << ""
                              << "export A=1" << 0LL;
        QTest::newRow("fps") << "fps"
                             << "export A=1; export DAVLO_UPSCALE_LABEL=1; export DXVK_HUD=fps; "
                                "export MTL_HUD_DISABLE_MENU_BAR=1; export MTL_HUD_ELEMENTS=fps; "
                                "export MTL_HUD_OPACITY=0.85; export MTL_HUD_SCALE=0.12"
                             << 1LL;
        QTest::newRow("advanced") << "advanced"
                                  << "export A=1; export DAVLO_UPSCALE_LABEL=1; export DXVK_HUD=full" << 1LL;
        QTest::newRow("another mode counts as advanced")
            << "full"
            << "export A=1; export DAVLO_UPSCALE_LABEL=1; export DXVK_HUD=full" << 1LL;
    }
    void setHUD()
    {
        QFETCH(QString, mode);
        QFETCH(QString, commands);
        QFETCH(qlonglong, metalHud);
        TempHome home;
        // Every HUD variable set before, so that each one's removal shows.
        const Bottle b = home.makeBottle(
            QStringLiteral("Game"),
            TempHome::gameBottle(
                {{"CLI Custom Commands",
                  QStringLiteral("export A=1; export DAVLO_UPSCALE_LABEL=1; export DXVK_HUD=x; "
                                 "export MTL_HUD_DISABLE_MENU_BAR=x; export MTL_HUD_ELEMENTS=x; "
                                 "export MTL_HUD_OPACITY=x; export MTL_HUD_SCALE=x")}}));
        BottleStore store(home.services());
        // A program counts as running, so the missing notice at the end comes from setHUD itself
        // and not from an idle system.
        home.systemTools().pgrepFinds = true;
        store.setHUD(b, mode.isEmpty() ? std::nullopt : std::optional<QString>(mode));
        const QVariantMap plist = store.bottlePlist(b);
        QCOMPARE(plist.value(QStringLiteral("CLI Custom Commands")).toString(), commands);
        QCOMPARE(plist.value(QStringLiteral("METAL_HUD")), QVariant(metalHud));
        // The mode is stored as given, as empty text for none and as "full" for the unknown one.
        QCOMPARE(plist.value(QStringLiteral("DavloHUD")), QVariant(mode));
        // An unknown mode is written with the variables of advanced but reads back as fps, because
        // hudMode recognises only the exact text "advanced" as that mode.
        QCOMPARE(store.hudMode(b).value_or(QString()),
                 mode == QLatin1String("full") ? QStringLiteral("fps") : mode);
        // No restart notice for the HUD.
        QVERIFY(!store.alertMessage());
    }
};

QTEST_GUILESS_MAIN(TestBoostAndHud)
#include "tst_boostandhud.moc"
