#include "app/AppDelegate.h"
#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "app/TerminationSignal.h"
#include "app/Updater.h"
#include "bottles/BottleStore.h"
#include "bottles/GameModeBooster.h"
#include "platform/ProcessPriority.h"
#include "tests/support/FakeProcessPriority.h"
#include "tests/support/FakeRunningApps.h"
#include "tests/support/FakeSystemTools.h"
#include "tests/support/FakeVolumes.h"
#include "tests/support/Processes.h"
#include "tests/support/SetupStates.h"
#include "tests/support/ViewSettings.h"
#include "tests/support/Watchdog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <filesystem>
#include <optional>
#include <thread>
#include <unistd.h>

using namespace davlo;
using namespace davlo::test;

namespace {

const QString kChrome = QStringLiteral("/apps/Google Chrome.app");


// The services with the real thermal layer on a stand-in folder, as the application has it.
Services withRealThermalLayer(Services services, const QString& zones)
{
    services.thermalState = std::make_shared<SysfsThermalState>(zones, 10);
    return services;
}

// The application's pieces on a temporary home: a booster and a delegate on fakes, and the
// main window. Quitting is only counted; what the application does at its end is run by hand.
struct Rig
{
    ViewSettings views;
    SetupScriptFixture f;
    FakeRunningApps& apps = static_cast<FakeRunningApps&>(*f.services.runningApps);
    FakeProcessPriority& priority = static_cast<FakeProcessPriority&>(*f.services.processPriority);
    QTemporaryDir thermalZones;
    GameModeBooster booster{withRealThermalLayer(f.services, thermalZones.path())};
    AppDelegate delegate{f.services, booster};
    Updater updater{views.defaults(), *f.services.webHosts, QStringLiteral("1")};
    int quits = 0;
    std::unique_ptr<MainWindow> window;

    explicit Rig(bool wineRuns, const QByteArray& special = {}) : f(special)
    {
        views.settings().setValue(QStringLiteral("tutorialDone"), true);
        f.setOutput(QStringLiteral("check"), "@@STATE|ready\n");
        f.home.systemTools().pgrepFinds = wineRuns;
        delegate.setQuitAction([this] { ++quits; });
        window = std::make_unique<MainWindow>(f.services, delegate, &updater);
        window->show();
        QVERIFY(waitForIdle(window->contentView()->model()));
    }
    ~Rig()
    {
        window.reset();
        f.release();
    }
    QMessageBox* prompt() const { return delegate.quitPrompt(); }
    QStringList tools(const QString& name) const
    {
        QStringList found;
        for (const auto& call : f.home.systemTools().calls())
            if (call.tool == name)
                found.append(call.arguments.constFirst());
        return found;
    }
    // Chrome runs and is lowered by a game session.
    void beginGameSession()
    {
        apps.apps = {{QStringLiteral("com.google.Chrome"), kChrome}};
        apps.processList =
            QList<ProcessInfo>{{10, kChrome + QStringLiteral("/Contents/MacOS/Google Chrome")}};
        priority.setProcess(10, 1000);
        booster.beginSession({});
        QTRY_COMPARE_WITH_TIMEOUT(priority.calls(), QStringList{"lower 10"}, 30000);
    }
};

} // namespace

class TestApplication : public QObject
{
    Q_OBJECT

private slots:
    // Closing the main window asks to quit; what happens by what runs and what the user answers.
    void quitTable_data()
    {
        QTest::addColumn<bool>("wineRuns");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("quits");
        QTest::addColumn<bool>("stopped");
        QTest::newRow("nothing running") << false << "" << true << false;
        QTest::newRow("close everything") << true << "closeEverything" << true << true;
        QTest::newRow("keep running") << true << "keepRunning" << true << false;
        QTest::newRow("cancel") << true << "cancelQuit" << false << false;
        QTest::newRow("escape") << true << "escape" << false << false;
    }
    void quitTable()
    {
        QFETCH(bool, wineRuns);
        QFETCH(QString, answer);
        QFETCH(bool, quits);
        QFETCH(bool, stopped);
        Rig rig(wineRuns);
        // Where the application stops taking requests of later starts: before the stop it waits for.
        int decided = 0;
        std::optional<bool> stoppedWhenDecided;
        connect(&rig.delegate, &AppDelegate::quitDecided, &rig.delegate, [&] {
            ++decided;
            stoppedWhenDecided = rig.f.calls().contains(QStringLiteral("stop"));
        });
        const bool closed = rig.window->close();
        QCOMPARE(closed, !wineRuns);
        if (wineRuns) {
            QMessageBox* prompt = rig.prompt();
            QVERIFY(prompt && prompt->isVisible());
            QCOMPARE(prompt->text(), QStringLiteral("Close Steam and Windows apps too?"));
            QCOMPARE(
                prompt->informativeText(),
                QStringLiteral("Steam or other Windows programs are still running in the background. Close "
                               "everything, or keep them running after DAVLO quits?"));
            QStringList buttons;
            for (QAbstractButton* b : prompt->buttons())
                buttons.append(b->text());
            QCOMPARE(buttons.size(), 3);
            for (const char* text : {"Close Everything", "Keep Running", "Cancel"})
                QVERIFY(buttons.contains(QString::fromUtf8(text)));
            // Nothing is decided before the answer, and nothing waits for it.
            QCOMPARE(rig.quits, 0);
            QVERIFY(rig.window->isVisible());
            if (answer == QLatin1String("escape"))
                QTest::keyClick(prompt, Qt::Key_Escape);
            else
                prompt->findChild<QPushButton*>(answer)->click();
            QCoreApplication::processEvents();
        }
        QCOMPARE(rig.quits, quits ? 1 : 0);
        QCOMPARE(decided, quits ? 1 : 0);
        QCOMPARE(stoppedWhenDecided, quits ? std::optional<bool>(false) : std::nullopt);
        QCOMPARE(rig.f.calls().contains(QStringLiteral("stop")), stopped);
        QCOMPARE(rig.tools(QStringLiteral("pkill")),
                 stopped ? (QStringList{"-TERM", "-KILL"}) : QStringList());
        QCOMPARE(rig.delegate.isTerminating(), quits);
        QVERIFY(!rig.prompt());
        if (!quits) {
            // Cancel leaves the window open and reachable; asking again asks again.
            QVERIFY(rig.window->isVisible());
            QVERIFY(!rig.window->close());
            QVERIFY(rig.prompt() && rig.prompt()->isVisible());
        } else if (wineRuns) {
            // The decided quit closes the window without asking again.
            QVERIFY(rig.window->close());
            QVERIFY(!rig.prompt());
            QCOMPARE(rig.quits, 1);
        }
        rig.delegate.applicationWillTerminate();
        QCOMPARE(decided, 1);
    }

    // The Quit shortcut asks the same question.
    void quitShortcut()
    {
        Rig rig(true);
        rig.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
        QTest::keyClick(rig.window.get(), Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(rig.prompt() && rig.prompt()->isVisible(), 30000);
        // Asking twice keeps one prompt.
        QVERIFY(!rig.window->close());
        QCOMPARE(rig.window->findChildren<QMessageBox*>().size(), 1);
    }

    // A termination signal quits without asking, even with a prompt open, and the booster
    // still restores what the game session lowered.
    void terminationSignal_data()
    {
        QTest::addColumn<bool>("promptOpen");
        QTest::newRow("no prompt") << false;
        QTest::newRow("prompt open") << true;
    }
    void terminationSignal()
    {
        QFETCH(bool, promptOpen);
        Rig rig(true);
        rig.beginGameSession();
        TerminationSignal termination;
        QVERIFY(termination.isInstalled());
        connect(&termination, &TerminationSignal::received, &rig.delegate, &AppDelegate::terminate);
        rig.delegate.setQuitAction([&] {
            ++rig.quits;
            const Watchdog guard(std::chrono::seconds(30), "the end of the application");
            rig.delegate.applicationWillTerminate();
        });
        if (promptOpen)
            QVERIFY(!rig.window->close());
        ::raise(SIGTERM);
        QTRY_COMPARE_WITH_TIMEOUT(rig.quits, 1, 30000);
        QVERIFY(!rig.prompt());
        QVERIFY(!rig.f.calls().contains(QStringLiteral("stop")));
        QCOMPARE(rig.priority.calls(), (QStringList{"lower 10", "restore 10"}));
        // The window may close now; the end runs once.
        QVERIFY(rig.window->close());
        rig.delegate.applicationWillTerminate();
        QCOMPARE(rig.priority.calls().size(), 2);
    }

    void leftoversRestoredOnce()
    {
        Rig rig(false);
        rig.priority.setProcess(10, 1000);
        rig.f.services.defaults->setValue(QStringLiteral("gameModeLowered"), QStringList{"10:1000"});
        rig.delegate.applicationDidFinishLaunching();
        QCOMPARE(rig.priority.calls(), QStringList{"restore 10"});
        rig.f.services.defaults->setValue(QStringLiteral("gameModeLowered"), QStringList{"10:1000"});
        rig.delegate.applicationDidFinishLaunching();
        QCOMPARE(rig.priority.calls(), QStringList{"restore 10"});
    }

    // A setup script (and what it started) that ignores TERM does not outlive the application.
    void quitEndsSetupThatIgnoresTerm()
    {
        Rig rig(false,
                "setup) trap '' TERM; sleep 600 & echo $! > \"$d/child.pid\"; echo $$ > \"$d/setup.pid\"; "
                "wait ;;");
        rig.window->contentView()->model().runScript(QStringLiteral("setup"), {}, true);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(rig.f.file(QStringLiteral("setup.pid"))), 30000);
        QList<qint64> pids;
        for (const char* name : {"setup.pid", "child.pid"})
            pids << TempHome::readFile(rig.f.file(QString::fromLatin1(name))).trimmed().toLongLong();
        const auto cleanUp = qScopeGuard([&] {
            for (qint64 pid : pids)
                if (!processGone(pid))
                    ::kill(pid_t(pid), SIGKILL);
        });
        QVERIFY(pids[0] > 0 && pids[1] > 0);
        QVERIFY(rig.window->close());
        rig.delegate.applicationWillTerminate();
        // The script is ours and reaped by then; its child is the reaper's to collect.
        QVERIFY(processGone(pids[0]));
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pids[1]), 30000);
    }

    // Only what the quit's choice names is ended: a setup, a hanging runtime poll; Steam and a
    // game, which may run in the group of the task that started them, only with "Close
    // Everything".
    void quitEndsWhatTheChoiceNames_data()
    {
        QTest::addColumn<QString>("task");
        QTest::addColumn<QString>("answer"); // empty: nothing runs in the bottles, no prompt
        QTest::addColumn<bool>("ended");
        QTest::newRow("setup, nothing running") << "setup"
                                                << "" << true;
        QTest::newRow("setup, keep running") << "setup"
                                             << "keepRunning" << true;
        QTest::newRow("play, keep running") << "play"
                                            << "keepRunning" << false;
        QTest::newRow("launch, keep running") << "launch"
                                              << "keepRunning" << false;
        QTest::newRow("play, nothing running yet") << "play"
                                                   << "" << false;
        QTest::newRow("play, close everything") << "play"
                                                << "closeEverything" << true;
        QTest::newRow("launch, close everything") << "launch"
                                                  << "closeEverything" << true;
        QTest::newRow("runtime poll, nothing running") << "runtime-status"
                                                       << "" << true;
        QTest::newRow("runtime poll, keep running") << "runtime-status"
                                                    << "keepRunning" << true;
    }
    void quitEndsWhatTheChoiceNames()
    {
        QFETCH(QString, task);
        QFETCH(QString, answer);
        QFETCH(bool, ended);
        // Each task hangs with a child of its own, as Steam started by it would.
        Rig rig(!answer.isEmpty(),
                "setup|play|launch|runtime-status) sleep 600 & echo $$ $! > \"$d/$1.pids\"; wait ;;");
        InstallerModel::Timing timing = quickTiming();
        if (task == QLatin1String("runtime-status"))
            timing.runtimePollInterval = std::chrono::milliseconds(20);
        std::unique_ptr<InstallerModel> model = rig.f.model(timing, &rig.booster);
        if (task != QLatin1String("runtime-status"))
            model->runScript(task, task == QLatin1String("play") ? QStringList{"620"} : QStringList(),
                             task == QLatin1String("setup"));
        const QString pidFile = rig.f.file(task + QStringLiteral(".pids"));
        QTRY_VERIFY_WITH_TIMEOUT(TempHome::readFile(pidFile).endsWith('\n'), 30000);
        QList<qint64> pids;
        for (const QByteArray& pid : TempHome::readFile(pidFile).simplified().split(' '))
            pids << pid.toLongLong();
        const auto cleanUp = qScopeGuard([&] {
            for (qint64 pid : pids)
                if (pid > 0 && !processGone(pid))
                    ::kill(pid_t(pid), SIGKILL);
        });
        QCOMPARE(pids.size(), 2);

        if (answer.isEmpty()) {
            QVERIFY(rig.window->close());
        } else {
            QVERIFY(!rig.window->close());
            QVERIFY(rig.prompt());
            rig.prompt()->findChild<QPushButton*>(answer)->click();
        }
        QCOMPARE(rig.quits, 1);
        {
            const Watchdog guard(std::chrono::seconds(60), "the end of the application");
            rig.delegate.applicationWillTerminate();
        }
        for (qint64 pid : pids) {
            if (ended)
                QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 30000);
            else
                QVERIFY(!processGone(pid));
        }
    }

    // "Close Everything" with a stop that never returns: the window is gone before the quit
    // waits, and the wait ends within seconds, taking the stop with it.
    void closeEverythingWithAStopThatHangs()
    {
        Rig rig(true, "stop) trap '' TERM; sleep 600 & echo $$ $! > \"$d/stop.pids\"; wait ;;");
        std::optional<bool> shownAtSignals;
        rig.f.home.systemTools().respond = [&](const FakeSystemTools::Call& call) {
            if (call.tool == QLatin1String("pkill") && !shownAtSignals)
                shownAtSignals = rig.window->isVisible();
            SystemTools::Result r;
            r.started = true;
            r.status = call.tool == QLatin1String("pgrep") ? 0 : 1;
            return r;
        };
        QVERIFY(!rig.window->close());
        QVERIFY(rig.prompt());
        QPushButton* closeAll = rig.prompt()->findChild<QPushButton*>(QStringLiteral("closeEverything"));
        {
            const Watchdog guard(std::chrono::seconds(40), "Close Everything with a hung stop");
            closeAll->click();
        }
        QCOMPARE(rig.quits, 1);
        QCOMPARE(shownAtSignals, std::optional<bool>(false));
        for (const QByteArray& pid :
             TempHome::readFile(rig.f.file(QStringLiteral("stop.pids"))).simplified().split(' '))
            QTRY_VERIFY_WITH_TIMEOUT(processGone(pid.toLongLong()), 30000);
    }

    // A termination signal while the quit waits for a stop that does not return ends the
    // wait at once, however long the stop was given.
    void terminationSignalEndsTheQuitsWait()
    {
        Rig rig(true, "stop) trap '' TERM; sleep 600 & echo $$ $! > \"$d/stop.pids\"; wait ;;");
        rig.delegate.setScriptTimeouts({std::chrono::minutes(10), std::chrono::seconds(30)});
        TerminationSignal termination;
        QVERIFY(termination.isInstalled());
        connect(&termination, &TerminationSignal::received, &rig.delegate, &AppDelegate::terminate);
        const std::string pidFile = rig.f.file(QStringLiteral("stop.pids")).toStdString();
        // The main thread is held by the quit: the signal comes from another thread, once the
        // stop runs.
        std::jthread signaller([pidFile](std::stop_token stop) {
            while (!stop.stop_requested() && !std::filesystem::exists(pidFile))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!stop.stop_requested())
                ::kill(::getpid(), SIGTERM);
        });
        QVERIFY(!rig.window->close());
        QVERIFY(rig.prompt());
        QPushButton* closeAll = rig.prompt()->findChild<QPushButton*>(QStringLiteral("closeEverything"));
        {
            const Watchdog guard(std::chrono::seconds(60), "Close Everything after SIGTERM");
            closeAll->click();
        }
        signaller.request_stop();
        signaller.join();
        QCOMPARE(rig.quits, 1);
        for (const QByteArray& pid :
             TempHome::readFile(rig.f.file(QStringLiteral("stop.pids"))).simplified().split(' '))
            QTRY_VERIFY_WITH_TIMEOUT(processGone(pid.toLongLong()), 30000);
    }

    // Half-made copies of a run that was killed are removed at the next start; work of a
    // process that still runs is not, nor a bundle moved aside that may be the only copy.
    void launchRemovesAbandonedCopies()
    {
        Rig rig(false);
        const QString folder = rig.f.home.bottlesFolder();
        QFile stat(QStringLiteral("/proc/self/stat"));
        QVERIFY(stat.open(QIODevice::ReadOnly));
        const std::optional<qint64> ticks = statStartTicks(stat.readAll());
        QVERIFY(ticks);
        const QString self = QString::number(::getpid());
        const QStringList kept{
            QStringLiteral(".Games copy.app.davlo-partial-%1-%2-1f").arg(self).arg(*ticks),
            QStringLiteral(".Games.app.davlo-staged-999999999-1-ab"),
        };
        const QStringList abandoned{
            // Named before names carried their process.
            QStringLiteral(".Games copy.app.davlo-partial-5f3a9c"),
            QStringLiteral(".Games copy 2.app.davlo-partial-999999999-12-ab"),
            // This pid, but an earlier process that had it.
            QStringLiteral(".Games.app.davlo-removing-%1-%2-cd").arg(self).arg(*ticks + 1),
        };
        const QStringList before = test::folderEntries(folder);
        for (const QString& name : kept + abandoned)
            TempHome::writeFile(folder + QLatin1Char('/') + name + QStringLiteral("/Contents/Info.plist"),
                                "x");
        rig.delegate.applicationDidFinishLaunching();
        QStringList expected = before + kept;
        expected.sort();
        const auto entries = [&] {
            QStringList names = test::folderEntries(folder);
            names.sort();
            return names;
        };
        QTRY_COMPARE_WITH_TIMEOUT(entries(), expected, 30000);
    }

    // What killed runs left on a volume plugged in after the start is removed when it mounts.
    void mountRemovesAbandonedCopiesOnTheVolume()
    {
        Rig rig(false);
        rig.delegate.applicationDidFinishLaunching();
        const QString volume = rig.f.home.volumesFolder() + QStringLiteral("/Late");
        const QString folder = volume + QStringLiteral("/Fennow Bottles");
        TempHome::writeFile(
            folder + QStringLiteral("/.Games.app.davlo-partial-999999999-1-ab/Contents/Info.plist"), "x");
        TempHome::writeFile(folder + QStringLiteral("/Games.app/Contents/Info.plist"), "x");
        static_cast<FakeVolumes&>(*rig.f.services.volumes).mount(FakeVolumes::external(volume));
        QTRY_COMPARE_WITH_TIMEOUT(folderEntries(folder), QStringList{"Games.app"}, 30000);
    }

    // Quitting with no game session ends the idle session all the same.
    void terminationEndsTheSession()
    {
        Rig rig(false);
        rig.beginGameSession();
        QVERIFY(rig.window->close());
        QCOMPARE(rig.quits, 1);
        {
            const Watchdog guard(std::chrono::seconds(30), "the end of the application");
            rig.delegate.applicationWillTerminate();
        }
        QCOMPARE(rig.priority.calls(), (QStringList{"lower 10", "restore 10"}));
    }

    void windowMinimum()
    {
        Rig rig(false);
        rig.window->resize(700, 400);
        QCoreApplication::processEvents();
        QVERIFY(rig.window->width() >= 1080);
        QVERIFY(rig.window->height() >= 680);
        QCOMPARE(rig.window->windowTitle(), QStringLiteral("DAVLO"));
    }

    void settingsWindow()
    {
        Rig rig(false);
        rig.window->contentView()->findChild<QAbstractButton*>(QStringLiteral("settingsButton"))->click();
        QWidget* settings = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("settingsWindow") && w->isVisible())
                settings = w;
        QVERIFY(settings);
        // Opening it again brings the same window.
        rig.window->openSettings();
        int shown = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            shown += w->objectName() == QLatin1String("settingsWindow") && w->isVisible();
        QCOMPARE(shown, 1);
        settings->close();
    }

    // The application's own quit, in its own event loop: an answer that quits ends the loop
    // with every window closed at once; Cancel keeps the loop and the window.
    void quitInTheEventLoop_data()
    {
        QTest::addColumn<bool>("wineRuns");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("quits");
        QTest::newRow("nothing running") << false << "" << true;
        QTest::newRow("keep running") << true << "keepRunning" << true;
        QTest::newRow("close everything") << true << "closeEverything" << true;
        QTest::newRow("cancel") << true << "cancelQuit" << false;
    }
    void quitInTheEventLoop()
    {
        QFETCH(bool, wineRuns);
        QFETCH(QString, answer);
        QFETCH(bool, quits);
        Rig rig(wineRuns);
        rig.delegate.setQuitAction([] {
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                      Qt::QueuedConnection);
        });
        QWidget other;
        other.show();
        QTimer::singleShot(0, rig.window.get(), [&] { rig.window->close(); });
        if (!answer.isEmpty())
            QTimer::singleShot(200, rig.window.get(), [&] {
                QVERIFY(rig.prompt());
                rig.prompt()->findChild<QPushButton*>(answer)->click();
            });
        QTimer::singleShot(quits ? 60000 : 1500, rig.window.get(), [] { QCoreApplication::exit(7); });
        const int status = QApplication::exec();
        QCOMPARE(status, quits ? 0 : 7);
        // Nothing is waited for, except the stop that "Close Everything" asks for: the quit's only
        // waits are the script's stop and the pauses while Wine ends.
        if (quits && answer != QLatin1String("closeEverything")) {
            QVERIFY(!rig.f.calls().contains(QStringLiteral("stop")));
            QVERIFY(rig.f.home.systemTools().sleeps().isEmpty());
        }
        QCOMPARE(rig.window->isVisible(), !quits);
        QCOMPARE(other.isVisible(), !quits);
    }
};

QTEST_MAIN(TestApplication)
#include "tst_application.moc"
