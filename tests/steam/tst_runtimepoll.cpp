#include "bottles/GameModeBooster.h"
#include "bottles/L10n.h"
#include "steam/InstallerModel.h"
#include "tests/support/FakeProcessPriority.h"
#include "tests/support/FakeRunningApps.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/Processes.h"
#include "tests/support/SetupScriptFixture.h"
#include "tests/support/TempHome.h"
#include "tests/support/Watchdog.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace davlo;
using namespace std::chrono_literals;
using State = InstallerModel::State;
using test::gameLine;
using test::waitForIdle;

namespace {

QString text(const char* key)
{
    return L10n::tr(QString::fromLatin1(key));
}

// Polls every 20 ms, so a test sees several ticks in a moment.
InstallerModel::Timing pollingTiming()
{
    InstallerModel::Timing t = test::quickTiming();
    t.runtimePollInterval = 20ms;
    return t;
}

// "play" and "setup" wait for the file "go"; "runtime-status" writes its process id to
// "poll.pid", waits while "hold-poll" exists and leaves "poll-done" behind.
const QByteArray kHeldTasks = R"(play|setup) while [ ! -e "$d/go" ]; do sleep 0.01; done ;;
runtime-status) echo $$ > "$d/poll.pid"; while [ -e "$d/hold-poll" ]; do sleep 0.01; done; touch "$d/poll-done" ;;)";

// Waits until the poll that left "poll-done" has ended and been reaped: the model reaps its
// children on the main thread as it handles their end, so by then it has seen the answer.
bool pollHandled(const test::SetupScriptFixture& f)
{
    if (!QTest::qWaitFor([&] { return QFile::exists(f.file(QStringLiteral("poll-done"))); }, 30000))
        return false;
    const qint64 pid = test::TempHome::readFile(f.file(QStringLiteral("poll.pid"))).trimmed().toLongLong();
    return pid > 0 &&
           QTest::qWaitFor([pid] { return !QFile::exists(QStringLiteral("/proc/%1").arg(pid)); }, 30000);
}

int runtimeCalls(const QStringList& calls)
{
    return calls.count(QStringLiteral("runtime-status"));
}

// A booster on fakes, but on the real thermal layer (over an empty stand-in folder) as the
// application has it, whose session has lowered one background process, so that the end of
// the session shows as "restore 10".
class BoosterRig
{
public:
    BoosterRig()
    {
        apps().apps = {{QStringLiteral("com.google.Chrome"), QStringLiteral("/apps/chrome")}};
        apps().processList = QList<ProcessInfo>{{10, QStringLiteral("/apps/chrome/chrome")}};
        priority().setProcess(10, 1000);
    }
    // Starts the session and waits until its process has been lowered.
    bool beginSession()
    {
        booster.beginSession([](const QString&) {});
        return QTest::qWaitFor([this] { return priority().calls().contains(QStringLiteral("lower 10")); },
                               30000);
    }
    bool ended() const { return priority().calls().contains(QStringLiteral("restore 10")); }
    int ends() const { return int(priority().calls().count(QStringLiteral("restore 10"))); }

private:
    QTemporaryDir m_thermalZones;
    static Services withRealThermalLayer(Services services, const QString& zones)
    {
        services.thermalState = std::make_shared<SysfsThermalState>(zones, 10);
        return services;
    }

public:
    test::TempHome home;
    Services services = withRealThermalLayer(home.services(), m_thermalZones.path());
    GameModeBooster booster{services};

private:
    test::FakeRunningApps& apps() { return static_cast<test::FakeRunningApps&>(*services.runningApps); }
    test::FakeProcessPriority& priority() const
    {
        return static_cast<test::FakeProcessPriority&>(*services.processPriority);
    }
};

// "runtime-status" runs the stand-in has recorded.
int standInPolls(const test::SetupStandIn& standIn)
{
    static const QRegularExpression call(QStringLiteral("^call \\d+ runtime-status$"),
                                         QRegularExpression::MultilineOption);
    const QString log =
        QString::fromUtf8(test::TempHome::readFile(standIn.record(QStringLiteral("calls.log"))));
    return int(log.count(call));
}

// A model whose booster is `booster`, after the stand-in has set Steam up; null on failure.
std::unique_ptr<InstallerModel> installedSteam(test::SetupStandIn& standIn, BoosterRig& booster)
{
    auto model = standIn.model(pollingTiming(), &booster.booster);
    model->performPrimaryAction();
    if (!waitForIdle(*model) || model->state() != State::ready)
        return nullptr;
    return model;
}

const SteamGame kPortal{QStringLiteral("620"), QStringLiteral("Portal 2"), QStringLiteral("Portal 2"), {}};

QByteArray storeAnswer(const QString& id, const QString& name)
{
    return QStringLiteral(R"({"%1":{"success":true,"data":{"type":"game","name":"%2"}}})")
        .arg(id, name)
        .toUtf8();
}

QString storePath(const QString& id)
{
    return QStringLiteral("GET /api/appdetails?appids=%1&l=koreana&cc=KR").arg(id);
}

// A model with a ready Steam and no games, whose store requests go to a local server.
class StoreRig
{
public:
    StoreRig()
    {
        fixture.setOutput(QStringLiteral("check"), "@@STATE|ready\n");
        fixture.services.webHosts->steamStore = server.url();
        model = fixture.model();
    }
    void add(const SteamGame& game)
    {
        model->handleLine(QString::fromUtf8(gameLine(game.id, game.name, game.id)));
    }
    std::optional<QString> cached(const QString& id) const
    {
        return fixture.services.defaults->optionalString(QStringLiteral("localizedGameName.ko.") + id);
    }
    void setCached(const QString& id, const QString& name)
    {
        fixture.services.defaults->setValue(QStringLiteral("localizedGameName.ko.") + id, name);
    }
    // Looks up a control game with a good answer and waits for its name, so that every
    // answer the server gave before has been handled too.
    bool settle()
    {
        const QString id = QString::number(900000 + ++m_controls);
        server.setResponse(QStringLiteral("/api/appdetails"),
                           {200, storeAnswer(id, QStringLiteral("대조")), "application/json"});
        add(SteamGame{id, QStringLiteral("Control"), id, {}});
        const bool done = QTest::qWaitFor([&] { return model->localizedGameNames().contains(id); }, 30000);
        QMap<QString, QString> names = model->localizedGameNames();
        names.remove(id);
        m_namesAfterSettle = names;
        m_requestsAfterSettle.clear();
        for (const QString& request : server.requests()) {
            if (!request.contains(QLatin1String("appids=9000")))
                m_requestsAfterSettle.append(request);
        }
        return done;
    }
    // The names and requests of everything but the control games.
    QMap<QString, QString> names() const { return m_namesAfterSettle; }
    QStringList requests() const { return m_requestsAfterSettle; }

    test::SetupScriptFixture fixture;
    test::LocalHttpServer server;
    std::unique_ptr<InstallerModel> model;

private:
    int m_controls = 0;
    QMap<QString, QString> m_namesAfterSettle;
    QStringList m_requestsAfterSettle;
};

} // namespace

class TestRuntimePoll : public QObject
{
    Q_OBJECT
private slots:
    void init() { L10n::setPreferredLanguages({QStringLiteral("en")}); }

    // ---- The runtime poll ----

    void pollOnlyWhenReadyAndIdle_data()
    {
        QTest::addColumn<QByteArray>("check");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("polls");
        const QByteArray ready("@@STATE|ready\n");
        QTest::newRow("ready") << ready << QByteArray("0") << ""
                               << "at once";
        QTest::newRow("checking") << QByteArray() << QByteArray("0") << ""
                                  << "never";
        QTest::newRow("not installed") << QByteArray("@@STATE|not_installed\n") << QByteArray("0") << ""
                                       << "never";
        QTest::newRow("partial") << QByteArray("@@STATE|partial\n") << QByteArray("0") << ""
                                 << "never";
        QTest::newRow("failed") << ready << QByteArray("1") << ""
                                << "never";
        QTest::newRow("installing") << QByteArray("@@STATE|not_installed\n") << QByteArray("0") << "setup"
                                    << "after the task";
        QTest::newRow("busy") << ready << QByteArray("0") << "play"
                              << "after the task";
        QTest::newRow("script missing") << ready << QByteArray("0") << "no script"
                                        << "never";
    }
    void pollOnlyWhenReadyAndIdle()
    {
        QFETCH(QByteArray, check);
        QFETCH(QByteArray, status);
        QFETCH(QString, situation);
        QFETCH(QString, polls);
        test::SetupScriptFixture f(kHeldTasks);
        f.setOutput(QStringLiteral("check"), check);
        f.setStatus(QStringLiteral("check"), status);
        auto model = std::make_unique<InstallerModel>(f.services, pollingTiming());
        // Each situation is in place before the check ends, so no tick finds the model idle.
        if (situation == QLatin1String("play")) {
            model->playGame(kPortal, QString(), std::nullopt);
        } else if (situation == QLatin1String("no script")) {
            const QString script = f.services.resources->setupScript();
            connect(model.get(), &InstallerModel::stateChanged, this, [script] { QFile::remove(script); });
        }
        if (situation.isEmpty() || situation == QLatin1String("no script"))
            QVERIFY(waitForIdle(*model));
        if (situation == QLatin1String("setup")) {
            QVERIFY(waitForIdle(*model));
            model->performPrimaryAction();
            QCOMPARE(model->state(), State::installing);
        }
        if (polls == QLatin1String("at once")) {
            QTRY_VERIFY_WITH_TIMEOUT(runtimeCalls(f.calls()) >= 1, 30000);
            return;
        }
        if (!situation.isEmpty() && situation != QLatin1String("no script"))
            QTRY_VERIFY_WITH_TIMEOUT(
                f.calls().contains(situation == QLatin1String("play") ? "play 620" : "setup"), 30000);
        // Several ticks pass.
        QTest::qWait(150);
        QCOMPARE(runtimeCalls(f.calls()), 0);
        if (polls == QLatin1String("after the task")) {
            test::TempHome::writeFile(f.file(QStringLiteral("go")), {});
            QVERIFY(waitForIdle(*model));
            QCOMPARE(model->state(), State::ready);
            QTRY_VERIFY_WITH_TIMEOUT(runtimeCalls(f.calls()) >= 1, 30000);
        }
    }

    void onePollAtATime()
    {
        test::SetupScriptFixture f(kHeldTasks);
        f.setOutput(QStringLiteral("check"), "@@STATE|ready\n");
        f.setOutput(QStringLiteral("runtime-status"), "@@RUNTIME|stopped\n");
        test::TempHome::writeFile(f.file(QStringLiteral("hold-poll")), {});
        auto model = f.model(pollingTiming());
        QTRY_COMPARE_WITH_TIMEOUT(runtimeCalls(f.calls()), 1, 30000);
        QTest::qWait(150);
        QCOMPARE(runtimeCalls(f.calls()), 1);
        // Once its answer is handled the next tick polls again.
        QFile::remove(f.file(QStringLiteral("hold-poll")));
        QTRY_VERIFY_WITH_TIMEOUT(runtimeCalls(f.calls()) >= 3, 30000);
    }

    // A poll that hangs is ended after its limit, whether it takes the TERM or not, and so is
    // what it left in its group when it died of the TERM; the next tick asks again: a Steam that
    // stopped meanwhile ends the game's session.
    void hungPollIsEndedAndTheNextAsks_data()
    {
        QTest::addColumn<QByteArray>("hang");
        QTest::newRow("takes the TERM") << QByteArray("while :; do sleep 0.01; done");
        QTest::newRow("ignores the TERM") << QByteArray("trap '' TERM; while :; do sleep 0.01; done");
        QTest::newRow("its child ignores the TERM")
            << QByteArray(R"(( trap '' TERM; echo $BASHPID > "$d/child.pid"; exec sleep 600 ) & wait)");
    }
    void hungPollIsEndedAndTheNextAsks()
    {
        QFETCH(QByteArray, hang);
        BoosterRig booster;
        QVERIFY(booster.beginSession());
        test::SetupScriptFixture f(
            QByteArray(R"(runtime-status) if mkdir "$d/first-poll" 2>/dev/null; then echo $$ > "$d/poll.pid"; )") +
            hang + R"(; fi; echo '@@RUNTIME|stopped'; exit 0 ;;)");
        f.setOutput(QStringLiteral("check"), "@@STATE|running\n");
        InstallerModel::Timing timing = pollingTiming();
        // Longer than a busy machine takes to start the poll's bash and reach its mark: a limit
        // that ends it before would leave the hung poll untested.
        timing.runtimePollTimeout = 10s;
        timing.killDelay = 1s;
        auto model = f.model(timing, &booster.booster);
        QVERIFY(model->isSteamRunning());
        // Written, not only made: the file exists a moment before its number is in it.
        const auto pollPid = [&f] {
            return test::TempHome::readFile(f.file(QStringLiteral("poll.pid"))).trimmed().toLongLong();
        };
        QTRY_VERIFY_WITH_TIMEOUT(pollPid() > 0, 30000);
        const qint64 hung = pollPid();
        const auto cleanup = qScopeGuard([hung] { ::kill(pid_t(-hung), SIGKILL); });

        QTRY_VERIFY_WITH_TIMEOUT(!model->isSteamRunning(), 60000);
        QCOMPARE(model->message(), text("message.steamStopped"));
        QTRY_VERIFY_WITH_TIMEOUT(booster.ended(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1").arg(hung)), 30000);
        if (hang.contains("child.pid")) {
            const auto childPid = [&f] {
                return test::TempHome::readFile(f.file(QStringLiteral("child.pid"))).trimmed().toLongLong();
            };
            QTRY_VERIFY_WITH_TIMEOUT(childPid() > 0, 30000);
            const qint64 child = childPid();
            QTRY_VERIFY_WITH_TIMEOUT(test::processGone(child), 30000);
        }
    }

    void answerDuringATaskIsDropped()
    {
        BoosterRig booster;
        QVERIFY(booster.beginSession());
        test::SetupScriptFixture f(kHeldTasks);
        f.setOutput(QStringLiteral("check"), "@@STATE|running\n");
        f.setOutput(QStringLiteral("runtime-status"), "@@RUNTIME|stopped\n");
        test::TempHome::writeFile(f.file(QStringLiteral("hold-poll")), {});
        auto model = f.model(pollingTiming(), &booster.booster);
        QTRY_COMPARE_WITH_TIMEOUT(runtimeCalls(f.calls()), 1, 30000);
        // Steam is being started while the poll still runs; the stale "stopped" comes after.
        model->playGame(kPortal, QString(), std::nullopt);
        QFile::remove(f.file(QStringLiteral("hold-poll")));
        QVERIFY(pollHandled(f));
        f.setOutput(QStringLiteral("runtime-status"), "@@RUNTIME|running\n");
        test::TempHome::writeFile(f.file(QStringLiteral("go")), {});
        QVERIFY(waitForIdle(*model));
        QTRY_VERIFY_WITH_TIMEOUT(runtimeCalls(f.calls()) >= 3, 30000);
        QVERIFY(model->isSteamRunning());
        QVERIFY(!booster.ended());
    }

    // A poll that began before a play and answers after the play has ended speaks of the time
    // before it: the Steam the play started is not taken for stopped.
    void answerFromBeforeATaskIsDropped()
    {
        BoosterRig booster;
        test::SetupScriptFixture f(R"(play) while [ ! -e "$d/go" ]; do sleep 0.01; done ;;
runtime-status) if mkdir "$d/first-poll" 2>/dev/null; then echo $$ > "$d/poll.pid"; while [ -e "$d/hold-poll" ]; do sleep 0.01; done; echo '@@RUNTIME|stopped'; touch "$d/poll-done"; exit 0; fi; echo '@@RUNTIME|running'; exit 0 ;;)");
        f.setOutput(QStringLiteral("check"), "@@STATE|ready\n");
        test::TempHome::writeFile(f.file(QStringLiteral("hold-poll")), {});
        auto model = f.model(pollingTiming(), &booster.booster);
        QTRY_COMPARE_WITH_TIMEOUT(runtimeCalls(f.calls()), 1, 30000);
        model->playGame(kPortal, QString(), std::nullopt);
        QVERIFY(booster.beginSession());
        test::TempHome::writeFile(f.file(QStringLiteral("go")), {});
        QVERIFY(waitForIdle(*model));
        QFile::remove(f.file(QStringLiteral("hold-poll")));
        QVERIFY(pollHandled(f));
        QTRY_VERIFY_WITH_TIMEOUT(model->isSteamRunning(), 30000);
        QVERIFY(!booster.ended());
    }

    // A play that fails starts no game: the session it began ends, whether the script fails
    // or cannot be started at all. One that succeeds keeps it.
    void failedPlayEndsTheSession_data()
    {
        QTest::addColumn<QString>("play");
        QTest::addColumn<bool>("ended");
        QTest::newRow("fails") << "fails" << true;
        QTest::newRow("killed") << "kill" << true;
        QTest::newRow("script missing") << "missing" << true;
        QTest::newRow("succeeds") << "0" << false;
    }
    void failedPlayEndsTheSession()
    {
        QFETCH(QString, play);
        QFETCH(bool, ended);
        BoosterRig booster;
        test::SetupScriptFixture f;
        f.setOutput(QStringLiteral("check"), "@@STATE|ready\n");
        f.setStatus(QStringLiteral("play"), play == QLatin1String("fails") ? "1" : play.toUtf8());
        auto model = f.model(test::quickTiming(), &booster.booster);
        if (play == QLatin1String("missing"))
            QVERIFY(QFile::remove(f.services.resources->setupScript()));
        else
            f.hold();
        // As the games page does it: the play first, then the session.
        model->playGame(kPortal, QString(), std::nullopt);
        booster.booster.beginSession([](const QString&) {});
        f.release();
        QVERIFY(waitForIdle(*model));
        if (ended) {
            QTRY_VERIFY_WITH_TIMEOUT(!booster.booster.isSessionActive(), 30000);
        } else {
            QTest::qWait(50);
            QVERIFY(booster.booster.isSessionActive());
        }
    }

    void pollRunsWithTheScriptEnvironment()
    {
        test::SetupScriptFixture f;
        f.setOutput(QStringLiteral("check"), "@@STATE|ready\n");
        auto model = f.model(pollingTiming());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(f.file(QStringLiteral("env.runtime-status"))), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(runtimeCalls(f.calls()) >= 2, 30000);
        QStringList names;
        const QStringList env =
            QString::fromUtf8(test::TempHome::readFile(f.file(QStringLiteral("env.runtime-status"))))
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : env)
            names << line.section(QLatin1Char('='), 0, 0);
        names.removeAll(QStringLiteral("PWD"));
        names.removeAll(QStringLiteral("SHLVL"));
        names.removeAll(QStringLiteral("_"));
        names.sort();
        QCOMPARE(names,
                 (QStringList{"HOME", "LANG", "LC_ALL", "PATH", "TMPDIR", "USER", "VANTREL_UI_LANGUAGE"}));
    }

    // After three polls with the same answer.
    void runtimeAnswers_data()
    {
        QTest::addColumn<QByteArray>("check");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("messageChanges");
        QTest::addColumn<bool>("sessionEnded");
        const QByteArray ready("@@STATE|ready\n");
        const QByteArray running("@@STATE|running\n");
        QTest::newRow("starts running") << ready << QByteArray("@@RUNTIME|running\n") << true
                                        << text("message.steamRunning") << 1 << false;
        QTest::newRow("both texts count as running")
            << ready << QByteArray("@@RUNTIME|stopped\nnoise @@RUNTIME|running tail\n") << true
            << text("message.steamRunning") << 1 << false;
        QTest::newRow("stops") << running << QByteArray("@@RUNTIME|stopped\n") << false
                               << text("message.steamStopped") << 1 << true;
        // No poll saw Steam run, yet the session must not outlive it.
        QTest::newRow("stopped by a ready line already")
            << running + ready << QByteArray("@@RUNTIME|stopped\n") << false << text("message.steamReady")
            << 0 << true;
        QTest::newRow("still running") << running << QByteArray("@@RUNTIME|running\n") << true
                                       << text("message.steamAlreadyRunning") << 0 << false;
        QTest::newRow("no runtime line") << running << QByteArray("@@STATE|ready\n@@RUNTIME|\n") << true
                                         << text("message.steamAlreadyRunning") << 0 << false;
        QTest::newRow("invalid UTF-8 counts as nothing")
            << running << QByteArray("@@RUNTIME|stopped \xff\n") << true
            << text("message.steamAlreadyRunning") << 0 << false;
    }
    void runtimeAnswers()
    {
        QFETCH(QByteArray, check);
        QFETCH(QByteArray, answer);
        QFETCH(bool, running);
        QFETCH(QString, message);
        QFETCH(int, messageChanges);
        QFETCH(bool, sessionEnded);
        BoosterRig booster;
        QVERIFY(booster.beginSession());
        test::SetupScriptFixture f;
        f.setOutput(QStringLiteral("check"), check);
        auto model = f.model(pollingTiming(), &booster.booster);
        // Polls without an answer change nothing; the answer counts from here on.
        QSignalSpy messages(model.get(), &InstallerModel::messageChanged);
        const int before = runtimeCalls(f.calls());
        f.setOutput(QStringLiteral("runtime-status"), answer);
        // Three polls with the answer, whichever poll was under way when it was written. A
        // session ended on a deadlocked main thread would stop the whole run here.
        {
            const test::Watchdog guard(std::chrono::minutes(2), "the polls that end the session");
            QTRY_VERIFY_WITH_TIMEOUT(runtimeCalls(f.calls()) >= before + 4, 30000);
        }
        QCOMPARE(model->isSteamRunning(), running);
        QCOMPARE(model->message(), message);
        QCOMPARE(messages.count(), messageChanges);
        if (sessionEnded) {
            QTRY_VERIFY_WITH_TIMEOUT(booster.ended(), 30000);
        } else {
            QTest::qWait(50);
            QVERIFY(!booster.ended());
        }
    }

    void pollOutlivesItsModel()
    {
        test::SetupScriptFixture f(kHeldTasks);
        f.setOutput(QStringLiteral("check"), "@@STATE|ready\n");
        test::TempHome::writeFile(f.file(QStringLiteral("hold-poll")), {});
        auto model = f.model(pollingTiming());
        QTRY_COMPARE_WITH_TIMEOUT(runtimeCalls(f.calls()), 1, 30000);
        model.reset();
        // Neither killed nor waited for: the poll finishes on its own and its answer is dropped.
        QFile::remove(f.file(QStringLiteral("hold-poll")));
        QVERIFY(pollHandled(f));
    }

    void standInRunningToStopped()
    {
        test::SetupStandIn standIn("");
        BoosterRig booster;
        auto model = installedSteam(standIn, booster);
        QVERIFY(model);
        QVERIFY(!model->isSteamRunning());

        // Steam started behind the model's back: only the poll can notice.
        QVERIFY(standIn.run(QStringLiteral("launch")).contains("@@STATE|running"));
        QTRY_VERIFY_WITH_TIMEOUT(model->isSteamRunning(), 30000);
        QCOMPARE(model->message(), text("message.steamRunning"));
        // A game's session while Steam runs: the polls keep it.
        QVERIFY(booster.beginSession());
        QTest::qWait(100);
        QVERIFY(!booster.ended());

        // Steam ends behind the model's back too.
        QVERIFY(standIn.run(QStringLiteral("stop")).contains("@@STATE|ready"));
        {
            const test::Watchdog guard(std::chrono::minutes(2), "the poll that ends the session");
            QTRY_VERIFY_WITH_TIMEOUT(!model->isSteamRunning(), 30000);
        }
        QCOMPARE(model->message(), text("message.steamStopped"));
        QTRY_VERIFY_WITH_TIMEOUT(booster.ended(), 30000);
    }

    // Quitting Steam through the model (the games page's command) ends the game session: the
    // polls after it see nothing change, since the stop already reported Steam stopped.
    void standInStopThroughTheModelEndsTheSession()
    {
        test::SetupStandIn standIn("");
        BoosterRig booster;
        auto model = installedSteam(standIn, booster);
        QVERIFY(model);
        model->launchSteam();
        QVERIFY(waitForIdle(*model));
        QVERIFY(model->isSteamRunning());
        QVERIFY(booster.beginSession());
        {
            const test::Watchdog guard(std::chrono::minutes(2), "the stop that ends the session");
            model->stopSteam();
            QVERIFY(waitForIdle(*model));
        }
        QVERIFY(!model->isSteamRunning());
        QTRY_VERIFY_WITH_TIMEOUT(booster.ended(), 30000);
        const QString stopped = model->message();
        const int before = standInPolls(standIn);
        QTRY_VERIFY_WITH_TIMEOUT(standInPolls(standIn) >= before + 3, 30000);
        QCOMPARE(model->message(), stopped);
        QCOMPARE(booster.ends(), 1);
    }

    // However the stop ends, the session ends with it; a play queued behind the stop keeps
    // the session for its game.
    void stopCommandEndsTheSession_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("playQueued");
        QTest::addColumn<bool>("ended");
        QTest::newRow("stopped") << QByteArray("0") << false << true;
        QTest::newRow("stop failed") << QByteArray("1") << false << true;
        QTest::newRow("play queued behind the stop") << QByteArray("0") << true << false;
    }
    void stopCommandEndsTheSession()
    {
        QFETCH(QByteArray, status);
        QFETCH(bool, playQueued);
        QFETCH(bool, ended);
        BoosterRig booster;
        QVERIFY(booster.beginSession());
        test::SetupScriptFixture f;
        f.setOutput(QStringLiteral("check"), "@@STATE|running\n");
        f.setOutput(QStringLiteral("stop"), "@@STATE|ready\n");
        f.setStatus(QStringLiteral("stop"), status);
        auto model = f.model(test::quickTiming(), &booster.booster);
        f.hold();
        model->stopSteam();
        QVERIFY(model->operationInProgress());
        if (playQueued)
            model->playGame(kPortal, QString(), std::nullopt);
        {
            const test::Watchdog guard(std::chrono::minutes(2), "the stop that ends the session");
            f.release();
            QVERIFY(waitForIdle(*model));
        }
        if (ended) {
            QTRY_VERIFY_WITH_TIMEOUT(booster.ended(), 30000);
        } else {
            QTest::qWait(50);
            QVERIFY(!booster.ended());
        }
    }

    // ---- Korean store names ----

    void storeAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("cached");
        const QString korean = QString::fromUtf8("포탈 2");
        QTest::newRow("Korean name") << 200 << storeAnswer("620", korean) << false << korean << korean;
        QTest::newRow("same name apart from case")
            << 200 << storeAnswer("620", "PORTAL 2") << false << QString() << "PORTAL 2";
        QTest::newRow("404 with an answer")
            << 404 << storeAnswer("620", korean) << false << QString() << QString();
        QTest::newRow("500") << 500 << storeAnswer("620", korean) << false << QString() << QString();
        QTest::newRow("dropped connection") << 200 << QByteArray() << true << QString() << QString();
        QTest::newRow("bad JSON") << 200 << QByteArray(R"({"620":{"success":true,)") << false << QString()
                                  << QString();
        QTest::newRow("top level not an object")
            << 200 << QByteArray(R"([{"620":{"success":true,"data":{"name":"x"}}}])") << false << QString()
            << QString();
        QTest::newRow("success false")
            << 200 << QByteArray(R"({"620":{"success":false,"data":{"name":"x"}}})") << false << QString()
            << QString();
        QTest::newRow("success as text")
            << 200 << QByteArray(R"({"620":{"success":"true","data":{"name":"x"}}})") << false << QString()
            << QString();
        QTest::newRow("no data") << 200 << QByteArray(R"({"620":{"success":true}})") << false << QString()
                                 << QString();
        QTest::newRow("empty name") << 200 << QByteArray(R"({"620":{"success":true,"data":{"name":""}}})")
                                    << false << QString() << QString();
        QTest::newRow("name not text") << 200 << QByteArray(R"({"620":{"success":true,"data":{"name":7}}})")
                                       << false << QString() << QString();
        QTest::newRow("another game's answer")
            << 200 << storeAnswer("621", korean) << false << QString() << QString();
    }
    void storeAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        QFETCH(QString, shown);
        QFETCH(QString, cached);
        L10n::setPreferredLanguages({QStringLiteral("ko")});
        StoreRig rig;
        test::LocalHttpServer::Response response{status, body, "application/json"};
        response.dropConnection = drop;
        rig.server.setResponse(QStringLiteral("/api/appdetails"), response);
        QSignalSpy changes(rig.model.get(), &InstallerModel::localizedGameNamesChanged);
        rig.add(kPortal);
        QTRY_VERIFY_WITH_TIMEOUT(rig.server.requests().contains(storePath("620")), 30000);
        QVERIFY(rig.settle());
        // Qt sends a request once more when the connection closed before any answer.
        const QStringList asked = rig.requests();
        QCOMPARE(asked, QStringList(asked.size(), storePath("620")));
        QVERIFY(!asked.isEmpty() && asked.size() <= (drop ? 2 : 1));
        QCOMPARE(rig.names().value(QStringLiteral("620")), shown);
        QCOMPARE(rig.names().contains(QStringLiteral("620")), !shown.isEmpty());
        QCOMPARE(rig.cached(QStringLiteral("620")).value_or(QString()), cached);
        // The control game's name is one change; a shown name is the other.
        QCOMPARE(changes.count(), shown.isEmpty() ? 1 : 2);
        // Asked once per model, whatever the outcome.
        rig.add(
            SteamGame{QStringLiteral("620"), QStringLiteral("Portal 2 (again)"), QStringLiteral("p"), {}});
        QVERIFY(rig.settle());
        QCOMPARE(rig.requests(), asked);
    }

    void cachedNames_data()
    {
        QTest::addColumn<QString>("cached");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("requested");
        QTest::newRow("differs") << QString::fromUtf8("포탈 2") << QString::fromUtf8("포탈 2") << false;
        QTest::newRow("same apart from case") << "portal 2" << QString() << false;
        QTest::newRow("empty") << "" << QString() << true;
    }
    void cachedNames()
    {
        QFETCH(QString, cached);
        QFETCH(QString, shown);
        QFETCH(bool, requested);
        L10n::setPreferredLanguages({QStringLiteral("ko")});
        StoreRig rig;
        rig.setCached(QStringLiteral("620"), cached);
        rig.add(kPortal);
        QCOMPARE(rig.model->localizedGameNames().value(QStringLiteral("620")), shown);
        QVERIFY(rig.settle());
        QCOMPARE(rig.requests(), requested ? QStringList{storePath("620")} : QStringList());
        QCOMPARE(rig.names().value(QStringLiteral("620")), shown);
    }

    void englishInterfaceAsksNothing()
    {
        StoreRig rig;
        rig.setCached(QStringLiteral("620"), QString::fromUtf8("포탈 2"));
        rig.add(kPortal);
        QVERIFY(rig.model->localizedGameNames().isEmpty());
        // The id counts as looked up: a later Korean interface does not ask for it again.
        L10n::setPreferredLanguages({QStringLiteral("ko")});
        rig.add(
            SteamGame{QStringLiteral("620"), QStringLiteral("Portal 2 (again)"), QStringLiteral("p"), {}});
        QVERIFY(rig.settle());
        QVERIFY(rig.requests().isEmpty());
        QVERIFY(rig.names().isEmpty());
    }

    void onlyDigitIdsAreLookedUp_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("letter") << "62a";
        QTest::newRow("other script's digits") << QString::fromUtf8("٦٢٠");
        QTest::newRow("fraction") << QString::fromUtf8("½");
        QTest::newRow("sign") << "-620";
        QTest::newRow("space") << " 620";
        QTest::newRow("query") << "620&l=english";
        QTest::newRow("empty") << "";
    }
    void onlyDigitIdsAreLookedUp()
    {
        QFETCH(QString, id);
        L10n::setPreferredLanguages({QStringLiteral("ko")});
        StoreRig rig;
        rig.setCached(id, QStringLiteral("Cached"));
        rig.add(SteamGame{id, QStringLiteral("Game"), QStringLiteral("g"), {}});
        QVERIFY(rig.settle());
        QVERIFY(rig.requests().isEmpty());
        QVERIFY(rig.names().isEmpty());
    }

    void onlySafeStoreHosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("testSetting");
        QTest::newRow("plain HTTP without the test setting") << "http://127.0.0.1:%1" << false;
        QTest::newRow("plain HTTP to a name") << "http://localhost:%1" << true;
        QTest::newRow("another scheme") << "ftp://127.0.0.1:%1" << true;
    }
    void onlySafeStoreHosts()
    {
        QFETCH(QString, host);
        QFETCH(bool, testSetting);
        L10n::setPreferredLanguages({QStringLiteral("ko")});
        StoreRig rig;
        WebHosts& hosts = *rig.fixture.services.webHosts;
        const WebHosts allowed = hosts;
        hosts.steamStore = QUrl(host.arg(rig.server.url().port()));
        hosts.plainHttpToLoopbackForTests = testSetting;
        rig.add(kPortal);
        hosts = allowed;
        QVERIFY(rig.settle());
        QVERIFY(rig.requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRuntimePoll)
#include "tst_runtimepoll.moc"
