#include "app/AppDelegate.h"
#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "app/Updater.h"
#include "app/WindowModels.h"
#include "bottles/BottleStore.h"
#include "bottles/GameModeBooster.h"
#include "bottles/Programs.h"
#include "platform/PropertyList.h"
#include "tests/support/FakeProcessPriority.h"
#include "tests/support/FakeRunningApps.h"
#include "tests/support/SetupScriptFixture.h"
#include "tests/support/ViewSettings.h"

#include <QPointer>
#include <QtTest>

using namespace davlo;
using namespace davlo::test;

namespace {

const QString kChrome = QStringLiteral("/apps/Google Chrome.app");
const SteamGame kHarbor{QStringLiteral("10"), QStringLiteral("Harbor Lights"), QStringLiteral("Harbor"), {}};

// The main window on a fixture setup script whose tasks note when one starts while another is
// held: nothing may run beside a task, whatever the window does meanwhile.
struct Rig
{
    ViewSettings views;
    SetupScriptFixture f{"setup) echo '@@STATE|ready' ;;\n"
                         "*) [ -e \"$d/hold\" ] && echo \"$1\" >> \"$d/held-starts\" ;;"};
    FakeRunningApps& apps = static_cast<FakeRunningApps&>(*f.services.runningApps);
    FakeProcessPriority& priority = static_cast<FakeProcessPriority&>(*f.services.processPriority);
    AppDelegate delegate{f.services, f.ownBooster};
    Updater updater{views.defaults(), *f.services.webHosts, QStringLiteral("1")};
    std::unique_ptr<MainWindow> window;

    explicit Rig(const QByteArray& check)
    {
        views.settings().setValue(QStringLiteral("tutorialDone"), true);
        f.setOutput(QStringLiteral("check"), check);
        ContentView::Options options;
        options.timing = quickTiming();
        options.play.booster = &f.ownBooster;
        window = std::make_unique<MainWindow>(f.services, delegate, updater, options);
        window->show();
        if (!waitForIdle(model()))
            qFatal("check did not end");
    }
    ~Rig()
    {
        f.release();
        waitForIdle(model());
        window.reset();
    }
    InstallerModel& model() const { return window->contentView()->model(); }
    BottleStore& store() const { return window->contentView()->store(); }
    // Chrome runs and is lowered by a game session.
    void beginGameSession()
    {
        apps.apps = {{QStringLiteral("com.google.Chrome"), kChrome}};
        apps.processList = QList<ProcessInfo>{{10, kChrome + QStringLiteral("/Contents/MacOS/Google Chrome")}};
        priority.setProcess(10, 1000);
        f.ownBooster.beginSession({});
        QTRY_COMPARE_WITH_TIMEOUT(priority.calls(), QStringList{"lower 10"}, 30000);
    }
    // Changes the text size and waits until the content was made anew.
    bool changeTextSize()
    {
        QPointer<ContentView> before = window->contentView();
        const double scale = views.settings().defaults().doubleValue(QStringLiteral("textScale"), 1.0);
        views.settings().setValue(QStringLiteral("textScale"), scale == 1.0 ? 1.3 : 1.0);
        return QTest::qWaitFor([&] { return !before && window->contentView(); }, 30000);
    }
    QStringList heldStarts() const
    {
        return QString::fromUtf8(TempHome::readFile(f.file(QStringLiteral("held-starts"))))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Calls after the first `skip` ones.
    QStringList callsSince(qsizetype skip) const { return f.calls().mid(skip); }
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // A play queued behind a running list and a confirmed quit behind it outlive a text-size
    // change: the game starts, Steam stops, the session ends and what it lowered comes back;
    // the check the new views ask for follows all of it.
    void queuedPlayAndQuitOutliveATextSizeChange()
    {
        Rig rig("@@STATE|running\n");
        QPointer<InstallerModel> model = &rig.model();
        QPointer<BottleStore> store = &rig.store();
        const qsizetype before = rig.f.calls().size();
        rig.f.hold();
        model->requestRefresh();
        QTRY_COMPARE_WITH_TIMEOUT(rig.callsSince(before), QStringList{"list-games"}, 30000);
        // The list has seen the hold: its call is recorded before it looks.
        QTRY_COMPARE_WITH_TIMEOUT(rig.heldStarts(), QStringList{"list-games"}, 30000);
        rig.beginGameSession();
        model->playGame(kHarbor, QStringLiteral("d3dmetal"), std::nullopt);
        model->stopSteam();
        QCOMPARE(model->queuedRequests(), QStringList{"stop"});

        QVERIFY(rig.changeTextSize());
        QVERIFY(model && store);
        QCOMPARE(&rig.model(), model.data());
        QCOMPARE(&rig.store(), store.data());
        QCOMPARE(model->queuedRequests(), QStringList{"stop"});

        rig.f.release();
        const QStringList after{"list-games", "play 10 d3dmetal", "stop", "check"};
        QTRY_COMPARE_WITH_TIMEOUT(rig.callsSince(before).mid(0, 4), after, 60000);
        QVERIFY(waitForIdle(*model));
        QCOMPARE(rig.heldStarts(), QStringList{"list-games"});
        QTRY_COMPARE_WITH_TIMEOUT(rig.priority.calls(), (QStringList{"lower 10", "restore 10"}), 30000);
        QVERIFY(!rig.f.ownBooster.isSessionActive());
    }

    // A play that runs through a text-size change and then fails: its failure reaches the
    // window's model, which ends the session it began.
    void runningPlayThatFailsAfterATextSizeChange()
    {
        Rig rig("@@STATE|ready\n");
        QPointer<InstallerModel> model = &rig.model();
        rig.f.setStatus(QStringLiteral("play"), "1");
        rig.f.setOutput(QStringLiteral("play"), "@@MESSAGE|Steam would not start the game\n");
        rig.f.hold();
        model->playGame(kHarbor, QStringLiteral("d3dmetal"), std::nullopt);
        rig.beginGameSession();

        QVERIFY(rig.changeTextSize());
        QCOMPARE(&rig.model(), model.data());
        rig.f.release();
        QVERIFY(waitForIdle(*model));
        // The check the new views asked for ran after it and hides nothing.
        QVERIFY(model->taskFailure().has_value());
        QCOMPARE(model->taskFailure()->command, QStringLiteral("play"));
        QCOMPARE(model->taskFailure()->text, QStringLiteral("Steam would not start the game"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.priority.calls(), (QStringList{"lower 10", "restore 10"}), 30000);
        QVERIFY(!rig.f.ownBooster.isSessionActive());
    }

    // A setup running through a text-size change: the check the new views ask for waits for its
    // end, so the window reads Steam as ready, not as a setup that stopped half-way.
    void setupOutlivesATextSizeChange()
    {
        Rig rig("@@STATE|partial\n");
        InstallerModel& model = rig.model();
        QCOMPARE(model.state(), InstallerModel::State::partial);
        const qsizetype before = rig.f.calls().size();
        rig.f.setOutput(QStringLiteral("check"), "@@STATE|ready\n");
        rig.f.hold();
        model.performPrimaryAction();
        QTRY_COMPARE_WITH_TIMEOUT(rig.callsSince(before), QStringList{"setup"}, 30000);

        QVERIFY(rig.changeTextSize());
        QCOMPARE(&rig.model(), &model);
        QVERIFY(model.operationInProgress());
        rig.f.release();
        QTRY_COMPARE_WITH_TIMEOUT(rig.callsSince(before), (QStringList{"setup", "check"}), 60000);
        QVERIFY(waitForIdle(model));
        QVERIFY(rig.heldStarts().isEmpty());
        QCOMPARE(model.state(), InstallerModel::State::ready);
    }

    // A rename waiting for the bottle's programs to end when the text size changes finishes
    // with its bookkeeping: the bundle's name and the programs the user added follow it.
    void renameOutlivesATextSizeChange()
    {
        Rig rig("@@STATE|not_installed\n");
        const Bottle work = rig.f.home.makeBottle(QStringLiteral("Work"));
        // The launcher's "WSS-wineserverkill" waits while the hold file is there.
        const QString hold = rig.f.file(QStringLiteral("hold.launcher"));
        TempHome::writeFile(hold, {});
        TempHome::writeFile(work.url() + QStringLiteral("/Contents/MacOS/Sikarugir"),
                            "#!/bin/bash\nwhile [ -e '" + hold.toUtf8() + "' ]; do sleep 0.01; done\n", true);
        const QByteArray programs =
            encodeCustomPrograms({{QStringLiteral("Tool"), work.url() + QStringLiteral("/Contents/drive_c/t.exe"),
                                   true, {}}});
        TempHome::writeFile(work.programsFileURL(), programs);
        rig.store().reloadBottles();
        QTRY_COMPARE_WITH_TIMEOUT(rig.store().bottles().size(), 1, 30000);

        rig.store().renameBottle(rig.store().bottles().constFirst(), QStringLiteral("Play"));
        QVERIFY(rig.changeTextSize());
        QFile::remove(hold);
        const Bottle play(rig.f.home.bottlesFolder() + QStringLiteral("/Play.app"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.store().bottles().size() == 1 &&
                                     rig.store().bottles().constFirst().url() == play.url(),
                                 30000);
        QTRY_COMPARE_WITH_TIMEOUT(plist::readDictionary(play.contentsURL() + QStringLiteral("/Info.plist"))
                                      .value_or(QVariantMap())
                                      .value(QStringLiteral("CFBundleName"))
                                      .toString(),
                                  QStringLiteral("Play"), 30000);
        QCOMPARE(TempHome::readFile(play.programsFileURL()),
                 encodeCustomPrograms({{QStringLiteral("Tool"),
                                        play.url() + QStringLiteral("/Contents/drive_c/t.exe"), true, {}}}));
        QVERIFY(!rig.store().alertMessage());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
