/*
 * Drives InstallerModel through its public entry points and checks what it publishes while a setup
 * script runs and after it has ended. In most tests the script is the one of a Fixture, whose
 * output, exit status and moment of ending the test chooses; the StandIn tests run a fuller script
 * that goes from setup to play. Constructing a model starts its check, so a Fixture's answers are
 * set before the model is made. The usual course is then to hold the script, call the model, look
 * at what changed at once, release the script, wait for idle and compare the recorded calls. One
 * task runs at a time, and much of the code is about what waits, in which order, and which words
 * remain.
 */
#include "bottles/L10n.h"
#include "platform/FirstFrame.h"
#include "steam/InstallerModel.h"
#include "steam/SetupScriptRunner.h"
#include "tests/support/Processes.h"
#include "tests/support/SetupScriptFixture.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <memory>

using namespace davlo;
using davlo::test::processGone;
using namespace std::chrono_literals;
using State = InstallerModel::State;
using Fixture = test::SetupScriptFixture;
using StandIn = test::SetupStandIn;
using test::gameLine;
using test::quickTiming;
using test::waitForIdle;

namespace {

// Looks the key up at the moment of the call, so an expected text follows the language set at that
// time.
QString text(const char* key)
{
    return L10n::tr(QString::fromLatin1(key));
}

// Flattens a game to one comparable string, with "-" for a missing icon: the game 10 becomes
// "10|Portal|Portal|-". The expected lists in the data rows are written in this form.
QString describe(const SteamGame& game)
{
    return QStringList{game.id, game.name, game.installDirectory, game.iconPath.value_or(QStringLiteral("-"))}
        .join(QLatin1Char('|'));
}

// The published state, by name, for before/after comparisons.
QVariantMap snapshot(const InstallerModel& m)
{
    // The games are kept as an ordered list, so a change of order counts as a difference too.
    QStringList games;
    for (const SteamGame& g : m.games())
        games << describe(g);
    QVariantMap dlss;
    for (auto it = m.dlssSupport().cbegin(); it != m.dlssSupport().cend(); ++it)
        dlss.insert(it.key(), it.value());
    // These keys are the contract with the protocol test, which uses them to look up both the
    // expected change and the signal. A property added here needs an entry in kSignals as well.
    return {{"state", QVariant::fromValue(m.state())},
            {"phase", m.phase()},
            {"message", m.message()},
            {"progress", m.progress()},
            {"transferText", m.transferText()},
            {"needsUserAction", m.needsUserAction()},
            {"isSteamRunning", m.isSteamRunning()},
            {"games", games},
            {"dlssSupport", dlss},
            {"shortcutMessage", m.shortcutMessage()}};
}

// Ties each key of snapshot() to the signal that announces it. The protocol test looks up a spy
// for each snapshot key, and a key without an entry here would give it a null pointer.
const QMap<QString, const char*> kSignals = {
    {"state", SIGNAL(stateChanged())},
    {"phase", SIGNAL(phaseChanged())},
    {"message", SIGNAL(messageChanged())},
    {"progress", SIGNAL(progressChanged())},
    {"transferText", SIGNAL(transferTextChanged())},
    {"needsUserAction", SIGNAL(needsUserActionChanged())},
    {"isSteamRunning", SIGNAL(isSteamRunningChanged())},
    {"games", SIGNAL(gamesChanged())},
    {"dlssSupport", SIGNAL(dlssSupportChanged())},
    {"shortcutMessage", SIGNAL(shortcutMessageChanged())},
};

} // namespace

class TestInstallerModel : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so a test that switches to
    // Korean does not pass its language on to the body of the next one.
    void init() { L10n::setPreferredLanguages({QStringLiteral("en")}); }

    void startsCheckingAtOnce()
    {
        Fixture f;
        // Held before the model exists, because the constructor starts the check; otherwise the
        // check might end before the first comparisons.
        f.hold();
        InstallerModel model(f.services, quickTiming());
        QCOMPARE(model.state(), State::checking);
        QCOMPARE(model.phase(), text("phase.checking"));
        QCOMPARE(model.message(), text("message.checkingInstallation"));
        // Two different things are asked here: whether a script is running, and whether the model
        // counts as busy. After the check has ended without a state line, the second still holds
        // although nothing runs.
        QVERIFY(model.operationInProgress());
        QVERIFY(model.isBusy());
        QCOMPARE(model.progress(), 0.0);
        QVERIFY(model.games().isEmpty());
        f.release();
        QVERIFY(waitForIdle(model));
        QCOMPARE(f.calls(), QStringList{"check"});
        // A check that reports no state leaves the model checking, and so busy.
        QCOMPARE(model.state(), State::checking);
        QVERIFY(model.isBusy());
    }

    // At the application's start the check waits for the window's first frame, reading as
    // checking meanwhile.
    void checkWaitsForTheFirstFrame()
    {
        Fixture f;
        // The hour is far beyond the length of the test, so it is the call of drawn() below that
        // lets the check start, not the end of the hold.
        FirstFrame::hold(1h);
        // The hold belongs to the process, not to the model. The guard lifts it even when a failed
        // check leaves the function early, so later tests do not start their models under it.
        const auto drawn = qScopeGuard([] { FirstFrame::drawn(); });
        InstallerModel model(f.services, quickTiming());
        // Gives a start that was merely put off to the event loop its chance; the check still must
        // not have begun.
        QCoreApplication::processEvents();
        QCOMPARE(model.state(), State::checking);
        QVERIFY(model.isBusy());
        QVERIFY(model.runningCommand().isEmpty());
        FirstFrame::drawn();
        // The check starts inside drawn() itself, with no turn of the event loop in between.
        QCOMPARE(model.runningCommand(), QStringLiteral("check"));
        QVERIFY(waitForIdle(model));
        QCOMPARE(f.calls(), QStringList{"check"});
    }

    // What each entry point runs, and what its output and exit status make of the model.
    // Before each row the check reported "partial".
    void taskResults_data()
    {
        // The operation picks the model method to call, while the call column is the full line
        // that the script must record, such as "play 620 dxmt". Its first word serves as the
        // command name for the output and the status.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("call");
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("message");
        // What the failure of a task that leaves `state` alone publishes; empty: none.
        QTest::addColumn<QString>("failure");
        const QString resume = text("message.resumeSetup");

        QTest::newRow("check not installed")
            << "check" << QByteArray("@@STATE|not_installed\n") << QByteArray("0") << "check"
            << State::notInstalled << text("message.prepareSetup") << QString();
        // The state and the message both come from the second line; nothing of not_installed
        // remains.
        QTest::newRow("check last state wins")
            << "check" << QByteArray("@@STATE|not_installed\n@@STATE|running\n") << QByteArray("0") << "check"
            << State::ready << text("message.steamAlreadyRunning") << QString();
        QTest::newRow("check fails with its reason")
            << "check" << QByteArray("@@ERROR|No space left\n") << QByteArray("3") << "check" << State::failed
            << "No space left" << QString();
        // Without an error line the message already showing is kept, so the failure is visible in
        // the state and not in the words.
        QTest::newRow("check fails silently keeps the message")
            << "check" << QByteArray() << QByteArray("1") << "check" << State::failed
            << text("message.checkingInstallation") << QString();
        // The empty message line wiped the text, so the failure has nothing to show and the
        // general pointer to the log steps in.
        QTest::newRow("check fails after an empty message")
            << "check" << QByteArray("@@MESSAGE|\n") << QByteArray("1") << "check" << State::failed
            << text("error.seeLog") << QString();
        QTest::newRow("check killed by a signal")
            << "check" << QByteArray() << QByteArray("kill") << "check" << State::failed
            << text("message.checkingInstallation") << QString();

        // The half-way note of the earlier attempt is gone with the new one.
        QTest::newRow("setup succeeds without a state line")
            << "primary" << QByteArray() << QByteArray("0") << "setup" << State::ready << QString()
            << QString();
        // An ordinary message line, too, serves as the reason when the script fails after it.
        QTest::newRow("setup fails") << "primary" << QByteArray("@@PHASE|windows\n@@MESSAGE|Wine broke\n")
                                     << QByteArray("2") << "setup" << State::failed << "Wine broke"
                                     << QString();
        // The exit status overrules the state line: partial was reported, but the task failed. The
        // words that came with partial remain.
        QTest::newRow("setup reports partial, then fails")
            << "primary" << QByteArray("@@STATE|partial\n") << QByteArray("1") << "setup" << State::failed
            << resume << QString();

        // A failed launch leaves the state as the check set it, because the installation itself is
        // not in doubt. The failure is published apart, through taskFailure.
        QTest::newRow("launch fails, state stays")
            << "launch" << QByteArray("@@ERROR|Steam crashed\n") << QByteArray("1") << "launch"
            << State::partial << "Steam crashed"
            << "Steam crashed";
        QTest::newRow("launch reports running")
            << "launch" << QByteArray("@@STATE|running\n") << QByteArray("0") << "launch" << State::ready
            << text("message.steamAlreadyRunning") << QString();
        // The visible message stays the earlier note while taskFailure carries the general text,
        // so a silent failure is still told.
        QTest::newRow("stop fails silently") << "stop" << QByteArray() << QByteArray("1") << "stop"
                                             << State::partial << resume << text("error.seeLog");
        QTest::newRow("refresh fails") << "refresh" << QByteArray() << QByteArray("4") << "list-games"
                                       << State::partial << resume << text("error.seeLog");
        QTest::newRow("play succeeds")
            << "play" << QByteArray() << QByteArray("0") << "play 620 dxmt" << State::partial
            << L10n::format("play.starting", {"Portal 2"}) << QString();
        QTest::newRow("play fails") << "play" << QByteArray("@@ERROR|No such game\n") << QByteArray("1")
                                    << "play 620 dxmt" << State::partial << "No such game"
                                    << "No such game";
        // The line put up at the start of the play is not replaced, as the script gave no reason;
        // the separate failure holds the general text.
        QTest::newRow("play fails silently")
            << "play" << QByteArray() << QByteArray("1") << "play 620 dxmt" << State::partial
            << L10n::format("play.starting", {"Portal 2"}) << text("error.seeLog");
        QTest::newRow("shortcut fails") << "shortcut" << QByteArray("@@ERROR|No icon\n") << QByteArray("1")
                                        << "create-shortcut 620" << State::partial << "No icon"
                                        << "No icon";
        // Here both columns hold the general text: the script emptied the message, so the message
        // needs a substitute as well.
        QTest::newRow("shortcut fails after an empty message")
            << "shortcut" << QByteArray("@@MESSAGE|\n") << QByteArray("1") << "create-shortcut 620"
            << State::partial << text("error.seeLog") << text("error.seeLog");
        QTest::newRow("shortcut fails silently")
            << "shortcut" << QByteArray() << QByteArray("1") << "create-shortcut 620" << State::partial
            << resume << text("error.seeLog");
        QTest::newRow("shortcut") << "shortcut" << QByteArray("@@SHORTCUT|/x\n") << QByteArray("0")
                                  << "create-shortcut 620" << State::partial << resume << QString();
    }
    void taskResults()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, status);
        QFETCH(QString, call);
        QFETCH(State, state);
        QFETCH(QString, message);
        QFETCH(QString, failure);
        Fixture f;
        // For the check, the row's output has to be in place before the model is made, since the
        // check runs from the constructor. For the other operations the check says partial, and
        // the row's output goes to the command that follows.
        if (operation == QLatin1String("check")) {
            f.setOutput(QStringLiteral("check"), output);
            f.setStatus(QStringLiteral("check"), status);
        } else {
            f.setOutput(QStringLiteral("check"), "@@STATE|partial\n");
            f.setOutput(call.section(QLatin1Char(' '), 0, 0), output);
            f.setStatus(call.section(QLatin1Char(' '), 0, 0), status);
        }
        // The fixture hands the model over with its check already ended, so the "check" rows need
        // no call in the chain below.
        auto model = f.model();
        const SteamGame portal{
            QStringLiteral("620"), QStringLiteral("Portal 2"), QStringLiteral("Portal 2"), {}};
        if (operation == QLatin1String("primary"))
            model->performPrimaryAction();
        else if (operation == QLatin1String("launch"))
            model->launchSteam();
        else if (operation == QLatin1String("stop"))
            model->stopSteam();
        else if (operation == QLatin1String("refresh"))
            model->refreshGames();
        else if (operation == QLatin1String("play"))
            model->playGame(portal, QStringLiteral("dxmt"), std::nullopt);
        else if (operation == QLatin1String("shortcut"))
            model->createShortcut(portal);
        // The rows for "check" have nothing left to wait for here; the others have just started
        // their task.
        QVERIFY(waitForIdle(*model));
        QCOMPARE(f.calls().last(), call);
        QCOMPARE(model->state(), state);
        QCOMPARE(model->message(), message);
        // The title of a running task must be gone again after a failure too.
        QVERIFY(!model->runtimeStatusTitle());
        if (failure.isEmpty()) {
            QVERIFY(!model->taskFailure());
        } else {
            QVERIFY(model->taskFailure());
            // The failure records the bare command name, without the arguments.
            QCOMPARE(model->taskFailure()->command, call.section(QLatin1Char(' '), 0, 0));
            QCOMPARE(model->taskFailure()->text, failure);
            // The user's next command starts without it.
            f.setStatus(QStringLiteral("list-games"), "0");
            // The failure goes when the next command is asked for, not when that one ends, so the
            // check comes before the wait.
            model->requestRefresh();
            QVERIFY(!model->taskFailure());
            QVERIFY(waitForIdle(*model));
        }
    }

    // Follows a setup that prints no state line to its end: a clean exit is enough for the model
    // to call itself ready and its phase complete.
    void setupEndsCompleteAndReady()
    {
        Fixture f;
        // The check leaves a download text behind so that there is something for the start of the
        // setup to clear.
        f.setOutput(QStringLiteral("check"), "@@STATE|not_installed\n@@DOWNLOAD|Old|1|2\n");
        f.setOutput(QStringLiteral("setup"), "@@PHASE|steam\n@@ACTION|steam_installer\n@@PROGRESS|80\n");
        auto model = f.model();
        // The units are spelt out and the singular is used: 1 gives "1 byte", 2 gives "2 bytes".
        QCOMPARE(model->transferText(), QString::fromUtf8("Old · 1 byte / 2 bytes"));
        f.hold();
        model->performPrimaryAction();
        // Starting a setup clears the download text and the progress at once.
        QCOMPARE(model->state(), State::installing);
        QCOMPARE(model->transferText(), QString());
        // A held script has already printed its lines, so the wait for the user becomes visible
        // while the task is still running.
        QTRY_VERIFY_WITH_TIMEOUT(model->needsUserAction(), 30000);
        QCOMPARE(model->statusTitle(), text("phase.steam"));
        QCOMPARE(model->progress(), 80.0);
        f.release();
        QVERIFY(waitForIdle(*model));
        // The installer action was printed but no state line, so this state comes from the exit
        // status 0.
        QCOMPARE(model->state(), State::ready);
        QCOMPARE(model->phase(), text("phase.complete"));
        // Only a state line or the next task's start ends the wait for the user.
        QVERIFY(model->needsUserAction());
    }

    // One line of output to the change it makes. Before each row the check left: progress 40,
    // a download text, the game 10 "Portal", DLSS for 10, the user-action flag and the
    // message "Earlier"; the context then starts a held task or not.
    void protocol_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QVariantMap>("changes");
        // Shortens the table below. The last argument lists just the properties that differ
        // afterwards; the test takes a property left out as having to stay the same and to send no
        // signal.
        const auto row = [](const char* name, const char* context, const QString& line,
                            const QVariantMap& changes) {
            QTest::newRow(name) << QString::fromLatin1(context) << line << changes;
        };
        const QString portal = QStringLiteral("10|Portal|Portal|-");
        const QString game20 = gameLine("20", "Half-Life", "Half-Life", "/icons/70.png");

        row("phase", "idle", "@@PHASE|windows",
            {{"phase", text("phase.windows")}, {"needsUserAction", false}});
        // The Steam phase is the one in which the user has an installer to deal with, so unlike
        // the windows phase above it leaves the user-action flag alone.
        row("phase steam keeps the wait", "idle", "@@PHASE|steam", {{"phase", text("phase.steam")}});
        // Phase names are matched with their case: "Steam" is not "steam", so it gets the general
        // installing text and also ends the wait.
        row("phase outside the map", "idle", "@@PHASE|Steam",
            {{"phase", text("phase.installing")}, {"needsUserAction", false}});
        row("renderer notice names the game", "idle", "@@NOTICE|renderer_kept|10",
            {{"message", L10n::format("play.rendererKept", {"Portal"})}});
        // An id that is not in the list of games is shown as it came, so the notice is not lost.
        row("renderer notice for an unknown id", "idle", "@@NOTICE|renderer_kept|99",
            {{"message", L10n::format("play.rendererKept", {"99"})}});
        row("other notice", "idle", "@@NOTICE|renderer_changed|10", {});
        // The text is what follows the first bar, and further bars belong to it.
        row("message keeps bars", "idle", "@@MESSAGE|a|b", {{"message", "a|b"}});
        row("empty message", "idle", "@@MESSAGE|", {{"message", ""}});
        row("error", "idle", "@@ERROR|Disk full", {{"message", "Disk full"}});
        row("progress", "idle", "@@PROGRESS|55.5", {{"progress", 55.5}});
        // Values outside the range are drawn to its ends, 150 to 100 and -3 to 0, while text that
        // is no finite number is dropped without a change.
        row("progress above 100", "idle", "@@PROGRESS|150", {{"progress", 100.0}});
        row("progress below 0", "idle", "@@PROGRESS|-3", {{"progress", 0.0}});
        row("progress word", "idle", "@@PROGRESS|half", {});
        row("progress nan", "idle", "@@PROGRESS|nan", {});
        row("progress inf", "idle", "@@PROGRESS|inf", {});
        // The whole field has to be a number: a space before it or a letter after it makes the
        // line void, not partly read.
        row("progress leading space", "idle", "@@PROGRESS| 50", {});
        row("progress trailing junk", "idle", "@@PROGRESS|5x", {});
        // The progress bar belongs to the setup, so a number printed during a launch does not move
        // it.
        row("progress during launch", "launch", "@@PROGRESS|50", {});
        // A total of 0 means that the size is unknown, so the part after the slash is left out.
        // The units are decimal: 1000 bytes make 1 KB.
        row("download without total", "idle", "@@DOWNLOAD|Steam|1000|0",
            {{"transferText", QString::fromUtf8("Steam · 1 KB")}});
        // 1500000 bytes become 1.5 MB and 3000000000 become 3 GB, each number choosing its own
        // unit.
        row("download with total", "idle", "@@DOWNLOAD|Wine|1500000|3000000000",
            {{"transferText", QString::fromUtf8("Wine · 1.5 MB / 3 GB")}});
        row("download three parts", "idle", "@@DOWNLOAD|Steam|1000", {});
        row("download not a number", "idle", "@@DOWNLOAD|Steam|1e3|5", {});
        row("game", "idle", game20, {{"games", QStringList{portal, "20|Half-Life|Half-Life|/icons/70.png"}}});
        row("game with a Korean name, no icon", "idle", gameLine("30", QString::fromUtf8("하데스"), "Hades"),
            {{"games", QStringList{portal, QString::fromUtf8("30|하데스|Hades|-")}}});
        // A line equal to a game already listed adds nothing and sends no signal, so a script may
        // print a game twice.
        row("same game again", "idle", gameLine("10", "Portal", "Portal"), {});
        // Sameness is judged by the whole game, not by the id: another name under id 10 is added
        // beside the first entry.
        row("same id, other name", "idle", gameLine("10", "Portal (old)", "Portal"),
            {{"games", QStringList{portal, "10|Portal (old)|Portal|-"}}});
        row("game with a sixth field", "idle", game20 + "|x", {});
        // During a refresh the games are gathered apart and published when the task has ended, so
        // the old list stays in view until then. Nothing changes at the moment of the line.
        row("game during a refresh waits for its end", "refresh", game20, {});
        row("dlss", "idle", "@@DLSS|10|framegen", {{"dlssSupport", QVariantMap{{"10", "framegen"}}}});
        // A bar at the end is let through here, while an empty id in the row below makes the line
        // void.
        row("dlss trailing bar", "idle", "@@DLSS|20|none|",
            {{"dlssSupport", QVariantMap{{"10", "dlss"}, {"20", "none"}}}});
        row("dlss without id", "idle", "@@DLSS||dlss", {});
        // Unlike games, DLSS entries take effect at once even during a refresh.
        row("dlss during a refresh", "refresh", "@@DLSS|10|none",
            {{"dlssSupport", QVariantMap{{"10", "none"}}}});
        row("shortcut", "idle", "@@SHORTCUT|anything", {{"shortcutMessage", text("shortcut.created")}});
        // Ready fills the progress and ends the wait for the user as well as setting the state and
        // the message.
        row("ready", "idle", "@@STATE|ready",
            {{"state", QVariant::fromValue(State::ready)},
             {"progress", 100.0},
             {"needsUserAction", false},
             {"message", text("message.steamReady")}});
        // Running also gives the state ready, but it sets the separate flag for Steam and leaves
        // the wait for the user in place.
        row("running keeps the wait", "idle", "@@STATE|running",
            {{"state", QVariant::fromValue(State::ready)},
             {"isSteamRunning", true},
             {"progress", 100.0},
             {"message", text("message.steamAlreadyRunning")}});
        row("partial keeps progress", "idle", "@@STATE|partial",
            {{"state", QVariant::fromValue(State::partial)}, {"message", text("message.resumeSetup")}});
        row("not installed", "idle", "@@STATE|not_installed",
            {{"state", QVariant::fromValue(State::notInstalled)},
             {"progress", 0.0},
             {"message", text("message.prepareSetup")}});
        // No change of the user-action flag is listed, because the start of the launch has cleared
        // it before the first snapshot is taken.
        row("ready during launch", "launch", "@@STATE|ready",
            {{"state", QVariant::fromValue(State::ready)},
             {"progress", 100.0},
             {"message", text("message.steamReady")}});
        // The state word must match exactly; a stray space or carriage return makes it an unknown
        // state, which is ignored.
        row("state with a trailing space", "idle", "@@STATE|ready ", {});
        row("state with a carriage return", "idle", "@@STATE|ready\r", {});
        // Run during a launch on purpose: in the idle context the check has already set the flag,
        // so setting it again could not be seen.
        row("installer action", "launch", "@@ACTION|steam_installer",
            {{"needsUserAction", true}, {"message", text("message.steamInstallerAction")}});
        row("runtime line", "idle", "@@RUNTIME|running", {});
        row("plain text", "idle", "Downloading Steam...", {});
        row("empty line", "idle", "", {});
    }
    void protocol()
    {
        QFETCH(QString, context);
        QFETCH(QString, line);
        QFETCH(QVariantMap, changes);
        Fixture f;
        // Gives the listed properties values that differ from their defaults, so that a line which
        // clears or wrongly resets one of them shows up as a difference.
        f.setOutput(QStringLiteral("check"),
                    "@@PROGRESS|40\n@@DOWNLOAD|Base|1|2\n" + gameLine("10", "Portal", "Portal") +
                        "\n@@DLSS|10|dlss\n@@ACTION|steam_installer\n@@MESSAGE|Earlier\n");
        auto model = f.model();
        // Holding after the model is ready leaves the check alone; it keeps a launch or refresh
        // open while the line is handled. In the idle context no task is there to be held.
        f.hold();
        if (context == QLatin1String("launch"))
            model->launchSteam();
        else if (context == QLatin1String("refresh"))
            model->refreshGames();

        // Taken after the context's task has started, so the changes made by the start itself are
        // not put down to the line under test.
        const QVariantMap before = snapshot(*model);
        std::map<QString, std::unique_ptr<QSignalSpy>> spies;
        for (auto it = kSignals.cbegin(); it != kSignals.cend(); ++it)
            spies[it.key()] = std::make_unique<QSignalSpy>(model.get(), it.value());
        // The line goes straight to the parser, without a script or a pipe, so the effects can be
        // compared as soon as the call returns.
        model->handleLine(line);
        const QVariantMap after = snapshot(*model);
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            // A property the row does not mention is expected to keep its earlier value.
            const QVariant expected = changes.value(it.key(), it.value());
            if (after.value(it.key()) != expected)
                QFAIL(qPrintable(QStringLiteral("%1: got %2, expected %3")
                                     .arg(it.key(), after.value(it.key()).toString(), expected.toString())));
            const bool changed = expected != it.value();
            // A property that changed must be announced once, and one that did not change must
            // stay silent: a repeated value may not send a signal.
            QCOMPARE(spies[it.key()]->count(), changed ? 1 : 0);
        }
        f.release();
        QVERIFY(waitForIdle(*model));
    }

    void refreshReplacesGames_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QStringList>("games");
        const QByteArray half = gameLine("20", "Half-Life", "hl");
        // The same line twice gives one entry, and the game 10 from the check is gone because the
        // printed list replaces the old one.
        QTest::newRow("the games printed, each once")
            << half + "\n" + half + "\n" + gameLine("30", "Hades", "Hades", "/i.png") + "\n"
            << QByteArray("0") << QStringList{"20|Half-Life|hl|-", "30|Hades|Hades|/i.png"};
        QTest::newRow("none printed empties the list") << QByteArray() << QByteArray("0") << QStringList{};
        // The script did print a game before it failed, yet what a failed refresh has gathered is
        // thrown away.
        QTest::newRow("a failed refresh keeps the list") << half + "\n"
                                                         << QByteArray("1") << QStringList{"10|Portal|p|-"};
        QTest::newRow("a killed refresh keeps the list")
            << half + "\n"
            << QByteArray("kill") << QStringList{"10|Portal|p|-"};
    }
    void refreshReplacesGames()
    {
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, status);
        QFETCH(QStringList, games);
        Fixture f;
        f.setOutput(QStringLiteral("check"), "@@STATE|ready\n" + gameLine("10", "Portal", "p") + "\n");
        f.setOutput(QStringLiteral("create-shortcut"), "@@SHORTCUT|x\n");
        f.setOutput(QStringLiteral("list-games"), output);
        f.setStatus(QStringLiteral("list-games"), status);
        auto model = f.model();
        // The shortcut is made first so that its result line is in view, which the refresh below
        // has to clear.
        model->createShortcut(model->games().first());
        QVERIFY(waitForIdle(*model));
        QCOMPARE(model->shortcutMessage(), text("shortcut.created"));
        model->refreshGames();
        // Emptied by the start of the refresh, before any output has come.
        QCOMPARE(model->shortcutMessage(), QString());
        QVERIFY(waitForIdle(*model));
        QStringList shown;
        for (const SteamGame& g : model->games())
            shown << describe(g);
        QCOMPARE(shown, games);
    }

    void commandLineAndEnvironment()
    {
        // A variable in the environment of the test process. The full comparison below fails if it
        // reaches the script, so the script's environment is shown to be built anew and not
        // inherited.
        qputenv("DAVLO_SHOULD_NOT_LEAK", "1");
        // Set before the fixture and the model are made, so that the language handed to the script
        // can be seen to follow the choice of the user interface.
        L10n::setPreferredLanguages({QStringLiteral("ko")});
        Fixture f;
        auto model = f.model();
        const SteamGame game{QStringLiteral("42"), QStringLiteral("Hades"), QStringLiteral("Hades"), {}};
        model->playGame(game, QStringLiteral("d3dmetal"), std::nullopt);
        QVERIFY(waitForIdle(*model));
        // An empty renderer is left out of the command line altogether; it is not passed on as an
        // empty argument.
        model->playGame(game, QString(), std::nullopt);
        QVERIFY(waitForIdle(*model));
        QCOMPARE(f.calls(), (QStringList{"check", "play 42 d3dmetal", "play 42"}));
        // The fixture notes the path under which the script was run, and it must be the one from
        // the resources.
        QCOMPARE(test::TempHome::readFile(f.file(QStringLiteral("script.play"))).trimmed(),
                 f.services.resources->setupScript().toUtf8());

        QStringList env = QString::fromUtf8(test::TempHome::readFile(f.file(QStringLiteral("env.play"))))
                              .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // bash adds these to the environment it shows.
        env.removeIf([](const QString& e) {
            return e.startsWith(QLatin1String("PWD=")) || e.startsWith(QLatin1String("SHLVL=")) ||
                   e.startsWith(QLatin1String("_="));
        });
        QStringList expected;
        // The expected values come from the same function the application uses, so the comparison
        // shows that they arrive complete and unaltered. The two checks at the end pin single
        // values on their own.
        const QMap<QString, QString> script = scriptEnvironment(*f.services.paths);
        for (auto it = script.cbegin(); it != script.cend(); ++it)
            expected << it.key() + QLatin1Char('=') + it.value();
        // The order of environment variables means nothing, so both lists are sorted before they
        // are compared.
        env.sort();
        expected.sort();
        QCOMPARE(env, expected);
        QVERIFY(env.contains(QStringLiteral("VANTREL_UI_LANGUAGE=ko")));
        QVERIFY(env.contains(QStringLiteral("HOME=") + f.home.home()));
    }

    void oneTaskAtATime()
    {
        Fixture f;
        f.setOutput(QStringLiteral("check"), "@@STATE|ready\n");
        auto model = f.model();
        f.hold();
        // The task that occupies the model for the requests that follow.
        model->launchSteam();
        QCOMPARE(model->runtimeStatusTitle(), text("phase.launching"));
        QCOMPARE(model->statusTitle(), text("phase.launching"));
        // Taken after the launch has begun, so the comparison further down shows just what the
        // refused or waiting requests did.
        const QVariantMap before = snapshot(*model);
        QSignalSpy anything(model.get(), &InstallerModel::stateChanged);
        QSignalSpy message(model.get(), &InstallerModel::messageChanged);
        // A direct runScript during a task is refused and leaves no trace, and the primary action
        // does the same. The refresh between them is remembered, as the calls at the end show.
        model->runScript(QStringLiteral("setup"), {}, true);
        model->refreshGames();
        model->performPrimaryAction();
        QCOMPARE(snapshot(*model), before);
        QCOMPARE(anything.count() + message.count(), 0);
        // A shortcut is not queued either, but here the user is told so. It comes after the
        // comparison of the snapshots because it changes the shortcut message.
        model->createShortcut(SteamGame{QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("A"), {}});
        QCOMPARE(model->shortcutMessage(), text("shortcut.busy"));
        f.release();
        QVERIFY(waitForIdle(*model));
        // The list asked for meanwhile waited for the launch's end.
        QCOMPARE(f.calls(), (QStringList{"check", "launch", "list-games"}));
    }

    void queuedPlay_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("after success") << QByteArray("0") << "Custom start";
        // The reason of the failed refresh is kept above the start text of the play, parted by a
        // line feed, so that the automatic start does not hide it.
        QTest::newRow("after failure") << QByteArray("1") << "Refresh broke\nCustom start";
    }
    void queuedPlay()
    {
        QFETCH(QByteArray, status);
        QFETCH(QString, message);
        Fixture f;
        f.setOutput(QStringLiteral("check"), "@@STATE|ready\n");
        f.setOutput(QStringLiteral("list-games"), "@@ERROR|Refresh broke\n");
        f.setStatus(QStringLiteral("list-games"), status);
        auto model = f.model();
        // Made after the check, so it counts from zero the changes that this test causes.
        QSignalSpy queuedPlays(model.get(), &InstallerModel::queuedPlayChanged);
        f.hold();
        model->refreshGames();
        const SteamGame first{QStringLiteral("1"), QStringLiteral("First"), QStringLiteral("First"), {}};
        const SteamGame second{QStringLiteral("2"), QStringLiteral("Second"), QStringLiteral("Second"), {}};
        model->playGame(first, QStringLiteral("dxmt"), std::nullopt);
        QCOMPARE(model->message(), L10n::format(QStringLiteral("play.queued"), {"First"}));
        QCOMPARE(model->queuedPlay(), std::optional(first));
        // There is one place for a waiting play: the second request replaces the first, which then
        // never runs.
        model->playGame(second, QStringLiteral("d3dmetal"), QStringLiteral("Custom start"));
        QCOMPARE(model->message(), L10n::format(QStringLiteral("play.queued"), {"Second"}));
        QCOMPARE(model->queuedPlay(), std::optional(second));
        QCOMPARE(queuedPlays.count(), 2);
        // The same game again is no change.
        model->playGame(second, QStringLiteral("d3dmetal"), QStringLiteral("Custom start"));
        QCOMPARE(queuedPlays.count(), 2);
        f.release();
        // The queued play starts as the refresh's end is handled, so the model never idles between.
        QTRY_COMPARE_WITH_TIMEOUT(f.calls().size(), 3, 30000);
        QVERIFY(waitForIdle(*model));
        // No "play 1" appears: the game that was replaced has left no trace in the calls.
        QCOMPARE(f.calls(), (QStringList{"check", "list-games", "play 2 d3dmetal"}));
        // The custom start text given with the second request is kept while it waits and is shown
        // instead of the usual one when the play starts.
        QCOMPARE(model->message(), message);
        QVERIFY(!model->queuedPlay());
        // Three changes in all: the first game, the second game, and the emptying when the play
        // starts.
        QCOMPARE(queuedPlays.count(), 3);
    }

    // What this application itself started or stopped shows at once, not at the next poll: a
    // play starts Steam without a state line.
    void steamFollowsItsOwnTasks_data()
    {
        // The check decides whether Steam runs beforehand, and the operation then has to change
        // that or leave it. The scripts print no state line, so the exit status is all the model
        // has to go by.
        QTest::addColumn<QByteArray>("check");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("running");
        QTest::newRow("play starts Steam")
            << QByteArray("@@STATE|ready\n") << "play" << QByteArray("0") << true;
        // A failure proves nothing about Steam, so the earlier value stands: not running here,
        // still running in the row with the failed stop.
        QTest::newRow("failed play") << QByteArray("@@STATE|ready\n") << "play" << QByteArray("1") << false;
        QTest::newRow("launch without a state line")
            << QByteArray("@@STATE|ready\n") << "launch" << QByteArray("0") << true;
        QTest::newRow("failed launch")
            << QByteArray("@@STATE|ready\n") << "launch" << QByteArray("1") << false;
        QTest::newRow("stop without a state line")
            << QByteArray("@@STATE|running\n") << "stop" << QByteArray("0") << false;
        QTest::newRow("failed stop") << QByteArray("@@STATE|running\n") << "stop" << QByteArray("1") << true;
    }
    void steamFollowsItsOwnTasks()
    {
        QFETCH(QByteArray, check);
        QFETCH(QString, operation);
        QFETCH(QByteArray, status);
        QFETCH(bool, running);
        Fixture f;
        f.setOutput(QStringLiteral("check"), check);
        // Works because the operation names in this table are also the script's command names.
        f.setStatus(operation, status);
        auto model = f.model();
        const SteamGame portal{
            QStringLiteral("620"), QStringLiteral("Portal 2"), QStringLiteral("Portal 2"), {}};
        if (operation == QLatin1String("play"))
            model->playGame(portal, QString(), std::nullopt);
        else if (operation == QLatin1String("launch"))
            model->launchSteam();
        else
            model->stopSteam();
        QVERIFY(waitForIdle(*model));
        QCOMPARE(f.calls().last().section(QLatin1Char(' '), 0, 0), operation);
        QCOMPARE(model->isSteamRunning(), running);
    }

    // Start Steam, Quit Steam and Refresh asked for while a task runs wait for its end, each
    // once, in the order asked (a queued play included), and say that they wait.
    void requestsWhileATaskRuns_data()
    {
        // The first column speaks in the words of the test and the second in script calls, so
        // "refresh" turns into list-games and "play" into "play 2".
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("quit") << QStringList{"stop"} << QStringList{"stop"};
        QTest::newRow("start") << QStringList{"launch"} << QStringList{"launch"};
        QTest::newRow("refresh") << QStringList{"refresh"} << QStringList{"list-games"};
        // The second quit is dropped because one is waiting already, and the start keeps its place
        // behind it.
        QTest::newRow("quit twice, then start")
            << QStringList{"stop", "stop", "launch"} << QStringList{"stop", "launch"};
        QTest::newRow("play, then quit") << QStringList{"play", "stop"} << QStringList{"play 2", "stop"};
        QTest::newRow("quit, then play") << QStringList{"stop", "play"} << QStringList{"stop", "play 2"};
    }
    void requestsWhileATaskRuns()
    {
        QFETCH(QStringList, asked);
        QFETCH(QStringList, calls);
        Fixture f;
        f.setOutput(QStringLiteral("check"), "@@STATE|running\n");
        auto model = f.model();
        const SteamGame first{QStringLiteral("1"), QStringLiteral("First"), QStringLiteral("First"), {}};
        const SteamGame second{QStringLiteral("2"), QStringLiteral("Second"), QStringLiteral("Second"), {}};
        f.hold();
        // The task the others wait for. It is game 1, so it cannot be mistaken for the queued game
        // 2.
        model->playGame(first, QString(), std::nullopt);
        // Built up as the test expects queuedRequests() to look: in the order asked, without
        // repeats. A waiting play is published through queuedPlay() and does not appear in it.
        QStringList queued;
        for (const QString& request : asked) {
            if (request == QLatin1String("play")) {
                model->playGame(second, QString(), std::nullopt);
                continue;
            }
            const QString command =
                request == QLatin1String("refresh") ? QStringLiteral("list-games") : request;
            if (request == QLatin1String("stop"))
                model->stopSteam();
            else if (request == QLatin1String("launch"))
                model->launchSteam();
            else
                model->requestRefresh();
            // Checked after each request, so a repeat that adds nothing to the queue still tells
            // the user that it waits.
            QCOMPARE(model->message(), InstallerModel::queuedText(command));
            if (!queued.contains(command))
                queued << command;
            QCOMPARE(model->queuedRequests(), queued);
        }
        f.release();
        // The 2 are the check and the first play. Waiting for the number of calls first makes sure
        // that the last queued task has started before the wait for idle begins.
        QTRY_COMPARE_WITH_TIMEOUT(f.calls().size(), calls.size() + 2, 30000);
        QVERIFY(waitForIdle(*model));
        QCOMPARE(f.calls(), (QStringList{"check", "play 1"} + calls));
        QVERIFY(model->queuedRequests().isEmpty());
    }

    // A new setup attempt is not described by the failure, or the half-way note, of the one
    // before: the old words go as it starts.
    void setupRetryDropsTheOldWords_data()
    {
        QTest::addColumn<QByteArray>("check");
        // Empty means that no first attempt is made: the half-way note then comes from the check
        // itself.
        QTest::addColumn<QByteArray>("firstStatus");
        QTest::newRow("after a failure") << QByteArray("@@STATE|not_installed\n") << QByteArray("1");
        QTest::newRow("after a half-way setup") << QByteArray("@@STATE|partial\n") << QByteArray();
    }
    void setupRetryDropsTheOldWords()
    {
        QFETCH(QByteArray, check);
        QFETCH(QByteArray, firstStatus);
        Fixture f;
        f.setOutput(QStringLiteral("check"), check);
        auto model = f.model();
        if (!firstStatus.isEmpty()) {
            f.setOutput(QStringLiteral("setup"), "@@PHASE|windows\n@@ERROR|Wine broke\n");
            f.setStatus(QStringLiteral("setup"), firstStatus);
            model->performPrimaryAction();
            QVERIFY(waitForIdle(*model));
            QCOMPARE(model->state(), State::failed);
            QCOMPARE(model->message(), QStringLiteral("Wine broke"));
        }
        // There must be old words to begin with, or their absence further down would prove
        // nothing.
        QVERIFY(!model->message().isEmpty());
        // The second attempt prints a phase and no message, so words seen afterwards could come
        // from nowhere but the first attempt.
        f.setOutput(QStringLiteral("setup"), "@@PHASE|downloading\n");
        f.setStatus(QStringLiteral("setup"), "0");
        f.hold();
        model->performPrimaryAction();
        QCOMPARE(model->state(), State::installing);
        // Already empty when the call returns, before any output of the new attempt can have been
        // read.
        QCOMPARE(model->message(), QString());
        f.release();
        QVERIFY(waitForIdle(*model));
        QCOMPARE(model->state(), State::ready);
    }

    // A play that fails while a request waits behind it stays told after the request ran, however
    // that one ends; the user's next command takes it away.
    void failureOutlivesTheWaitingRequest_data()
    {
        // Names the request that waits behind the play. The last column is the failure expected at
        // the end, which is that of the play unless the waiting task fails too.
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<QByteArray>("waitingStatus");
        QTest::addColumn<bool>("timesOut");
        QTest::addColumn<QString>("failure");
        QTest::newRow("quit, play fails") << "stop" << QByteArray("0") << false << "Play broke";
        QTest::newRow("quit, play times out")
            << "stop" << QByteArray("0") << true << text("error.taskTimedOut");
        QTest::newRow("refresh, play fails") << "refresh" << QByteArray("0") << false << "Play broke";
        QTest::newRow("start, play fails") << "launch" << QByteArray("0") << false << "Play broke";
        // A later failure takes the place of the earlier one, because there is room for one.
        QTest::newRow("quit fails too") << "stop" << QByteArray("1") << false << "Stop broke";
    }
    void failureOutlivesTheWaitingRequest()
    {
        QFETCH(QString, waiting);
        QFETCH(QByteArray, waitingStatus);
        QFETCH(bool, timesOut);
        QFETCH(QString, failure);
        Fixture f;
        f.setOutput(QStringLiteral("check"), "@@STATE|running\n");
        f.setOutput(QStringLiteral("play"), "@@ERROR|Play broke\n");
        f.setStatus(QStringLiteral("play"), "1");
        f.setOutput(QStringLiteral("stop"),
                    waitingStatus == "0" ? "@@STATE|ready\n" : "@@ERROR|Stop broke\n");
        f.setStatus(QStringLiteral("stop"), waitingStatus);
        auto model = f.model();
        if (timesOut) {
            // Shortens the limit for play and launch alone. The quit that waits in this row is
            // under the long limit, so it is not cut off as well.
            InstallerModel::Timing timing = quickTiming();
            timing.steamTaskTimeout = test::kTimeoutAfterStart;
            model->setTiming(timing);
        }
        const SteamGame first{QStringLiteral("1"), QStringLiteral("First"), QStringLiteral("First"), {}};
        f.hold();
        model->playGame(first, QString(), std::nullopt);
        // The time-out has to strike a play that is really running: the script must have reached
        // its hold before the request is queued.
        if (timesOut)
            QVERIFY(f.waitUntilHeld(QStringLiteral("play")));
        if (waiting == QLatin1String("stop"))
            model->stopSteam();
        else if (waiting == QLatin1String("launch"))
            model->launchSteam();
        else
            model->requestRefresh();
        const QString command = waiting == QLatin1String("refresh") ? QStringLiteral("list-games") : waiting;
        // In the time-out row nothing may be released yet: that the waiting command starts at all
        // shows that the play was ended by its limit. Releasing earlier would let the play end by
        // itself with its own error.
        if (timesOut)
            QTRY_VERIFY_WITH_TIMEOUT(f.calls().contains(command), 30000);
        f.release();
        QVERIFY(waitForIdle(*model));
        QCOMPARE(f.calls(), (QStringList{"check", "play 1", command}));
        QVERIFY(model->taskFailure());
        QCOMPARE(model->taskFailure()->text, failure);
        if (failure == QLatin1String("Stop broke"))
            return;
        // The failure keeps the arguments too, here the id of the game, and remains that of the
        // play although another task has run since.
        QCOMPARE(*model->taskFailure(), (InstallerModel::TaskFailure{"play", failure, {"1"}}));

        // The launch falls under the same limit as the play, so the shortened time must be taken
        // back before it starts.
        model->setTiming(quickTiming());
        f.setStatus(QStringLiteral("launch"), "0");
        model->launchSteam();
        QVERIFY(!model->taskFailure());
        QVERIFY(waitForIdle(*model));
    }

    // Only a list that succeeds says the library is what it shows; one that failed or timed out
    // is told until a list succeeds, whatever other tasks run between.
    void gameListFailure_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("failure");
        // An empty library is a good answer: no games and no failure. The rows below also end with
        // no games, and the failure text is what tells them apart.
        QTest::newRow("succeeds empty") << QByteArray() << QByteArray("0") << QString();
        QTest::newRow("fails silently") << QByteArray() << QByteArray("1") << text("error.seeLog");
        QTest::newRow("fails with its reason")
            << QByteArray("@@ERROR|Library unreadable\n") << QByteArray("3") << "Library unreadable";
        QTest::newRow("killed") << QByteArray() << QByteArray("kill") << text("error.seeLog");
        QTest::newRow("times out") << QByteArray() << QByteArray("hang") << text("error.taskTimedOut");
    }
    void gameListFailure()
    {
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, status);
        QFETCH(QString, failure);
        Fixture f;
        f.setOutput(QStringLiteral("check"), "@@STATE|ready\n");
        auto model = f.model();
        // Connected before the list is asked for; the count further down shows that success sends
        // no signal and a failure sends one.
        QSignalSpy changes(model.get(), &InstallerModel::gameListFailureChanged);
        f.setOutput(QStringLiteral("list-games"), output);
        // The word "hang" is for the test and not for the script: the task is held and the short
        // limit, which covers list-games, is cut to 200 ms.
        if (status == "hang") {
            InstallerModel::Timing timing = quickTiming();
            timing.shortTaskTimeout = 200ms;
            model->setTiming(timing);
            f.hold();
        } else {
            f.setStatus(QStringLiteral("list-games"), status);
        }
        model->refreshGames();
        QVERIFY(waitForIdle(*model));
        // Lifts the hold left from the time-out row, and the timing is put back below, so the
        // tasks that follow run normally. In the other rows it has nothing to do.
        f.release();
        model->setTiming(quickTiming());
        QVERIFY(model->games().isEmpty());
        QCOMPARE(model->gameListFailure().value_or(QString()), failure);
        QCOMPARE(changes.count(), failure.isEmpty() ? 0 : 1);
        if (failure.isEmpty())
            return;
        // Another task, failed or not, leaves it.
        f.setStatus(QStringLiteral("launch"), "1");
        // This launch sets a task failure of its own, which shows that the two failures are kept
        // apart.
        model->launchSteam();
        QVERIFY(waitForIdle(*model));
        QCOMPARE(model->taskFailure()->command, QStringLiteral("launch"));
        QCOMPARE(model->gameListFailure(), std::optional(failure));
        // A list that succeeds, even with no games, ends it.
        f.setStatus(QStringLiteral("list-games"), "0");
        model->requestRefresh();
        // Asking again is not enough: while the new list is still running, the old failure stays
        // in view. This differs from taskFailure, which goes at the start of the next command.
        QVERIFY(model->gameListFailure());
        QVERIFY(waitForIdle(*model));
        QVERIFY(!model->gameListFailure());
    }

    // A failed shortcut leaves no "Creating a shortcut for…" behind for the next task to uncover.
    void failedShortcutLeavesNoBusyLine()
    {
        Fixture f;
        f.setOutput(QStringLiteral("check"), "@@STATE|ready\n");
        // The script fails without a word, so nothing it prints could take the place of the busy
        // line.
        f.setStatus(QStringLiteral("create-shortcut"), "1");
        auto model = f.model();
        const SteamGame portal{
            QStringLiteral("620"), QStringLiteral("Portal 2"), QStringLiteral("Portal 2"), {}};
        f.hold();
        model->createShortcut(portal);
        // The busy line appears with the call itself, while the script is held.
        QCOMPARE(model->shortcutMessage(), L10n::format(QStringLiteral("shortcut.creating"), {"Portal 2"}));
        f.release();
        QVERIFY(waitForIdle(*model));
        QCOMPARE(model->taskFailure()->command, QStringLiteral("create-shortcut"));
        QCOMPARE(model->shortcutMessage(), QString());
        // The next command removes the failure, and the shortcut line must still be empty
        // afterwards.
        model->launchSteam();
        QVERIFY(!model->taskFailure());
        QCOMPARE(model->shortcutMessage(), QString());
        QVERIFY(waitForIdle(*model));
    }

    // A list that waited behind a shortcut leaves the shortcut's result in view: only a list asked
    // for while nothing runs starts by emptying the line.
    void waitingListKeepsTheShortcutLine_data()
    {
        // "automatic" stands for refreshGames(), the list a page asks for, and "refresh" for
        // requestRefresh(), the one the user asks for. Both must behave alike here.
        QTest::addColumn<QString>("list");
        QTest::newRow("the page's") << "automatic";
        QTest::newRow("the user's Refresh") << "refresh";
    }
    void waitingListKeepsTheShortcutLine()
    {
        QFETCH(QString, list);
        Fixture f;
        f.setOutput(QStringLiteral("check"), "@@STATE|ready\n");
        f.setOutput(QStringLiteral("create-shortcut"), "@@SHORTCUT|/apps/Portal 2.app\n");
        auto model = f.model();
        const SteamGame portal{
            QStringLiteral("620"), QStringLiteral("Portal 2"), QStringLiteral("Portal 2"), {}};
        // Keeps the shortcut running, so that the list is asked for during the task and has to
        // wait.
        f.hold();
        model->createShortcut(portal);
        if (list == QLatin1String("refresh"))
            model->requestRefresh();
        else
            model->refreshGames();
        f.release();
        // Waits for the list to have started; an earlier look could find the model between the two
        // tasks and miss what the list does to the line.
        QTRY_COMPARE_WITH_TIMEOUT(f.calls(), (QStringList{"check", "create-shortcut 620", "list-games"}), 30000);
        QVERIFY(waitForIdle(*model));
        QCOMPARE(model->shortcutMessage(), text("shortcut.created"));
        // Asked for again now, a list starts anew and empties it.
        model->refreshGames();
        QCOMPARE(model->shortcutMessage(), QString());
        QVERIFY(waitForIdle(*model));
    }

    void outputDecodedAcrossReads()
    {
        // A Korean character split between two writes, an invalid byte, a last line without
        // a line feed.
        Fixture f(R"(check) printf '@@MESSAGE|\xed\x95'; sleep 0.2; printf '\x9c\xea\xb8\x80\n'
                         printf '@@DLSS|1|a\xffb\n'; printf '@@PROGRESS|30'; exit 0 ;;)");
        auto model = f.model();
        // The first character arrives in two pieces, 0.2 seconds apart. Decoding each read on its
        // own would give broken characters, so the bytes have to be kept until the character is
        // complete.
        QCOMPARE(model->message(), QString::fromUtf8("한글"));
        // The invalid byte becomes the replacement character U+FFFD, and the rest of the line is
        // used as usual.
        QCOMPARE(model->dlssSupport().value(QStringLiteral("1")), QString::fromUtf8("a\ufffdb"));
        // The last line has no line feed, so it is handled when the script ends and not lost.
        QCOMPARE(model->progress(), 30.0);
    }

    void scriptMissing()
    {
        test::TempHome home;
        Services services = home.services();
        // Resources that point to an empty folder contain no setup script, which is the fault
        // wanted here.
        services.resources = std::make_shared<Resources>(home.scratch(QStringLiteral("empty")));
        InstallerModel model(services, quickTiming());
        // Failed as soon as the constructor returns: with no script there is no task to wait for,
        // and no event loop is needed.
        QCOMPARE(model.state(), State::failed);
        QCOMPARE(model.message(), text("error.internalScriptMissing"));
        QVERIFY(!model.operationInProgress());
        QVERIFY(!model.isBusy());
        // A later command starts nothing and leaves the state as it is, so the cause stays in
        // view.
        model.launchSteam();
        QVERIFY(!model.runtimeStatusTitle());
        QCOMPARE(model.state(), State::failed);
    }

    void timeoutPerCommand_data()
    {
        // Sorts the commands by their limit: short for quick questions, steam for play and launch,
        // long for setup and stop. Check and setup turn the state to failed when they time out;
        // after the others it stays at checking, where the silent check left it.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<State>("state");
        QTest::newRow("check") << "check"
                               << "short" << State::failed;
        QTest::newRow("list-games") << "list-games"
                                    << "short" << State::checking;
        QTest::newRow("create-shortcut") << "create-shortcut"
                                         << "short" << State::checking;
        QTest::newRow("play") << "play"
                              << "steam" << State::checking;
        QTest::newRow("launch") << "launch"
                                << "steam" << State::checking;
        QTest::newRow("setup") << "setup"
                               << "long" << State::failed;
        QTest::newRow("stop") << "stop"
                              << "long" << State::checking;
    }
    void timeoutPerCommand()
    {
        QFETCH(QString, command);
        QFETCH(QString, timeout);
        QFETCH(State, state);
        Fixture f;
        // The choice below picks one of the three limits and sets it to 100 ms. The other two keep
        // their usual test values, so a command filed under the wrong limit would not end with
        // this time-out.
        InstallerModel::Timing timing = quickTiming();
        (timeout == QLatin1String("short")   ? timing.shortTaskTimeout
         : timeout == QLatin1String("steam") ? timing.steamTaskTimeout
                                             : timing.longTaskTimeout) = 100ms;
        const bool check = command == QLatin1String("check");
        // The check starts in the constructor, so it has to be held before that; the other
        // commands are held after the start-up check is over.
        if (check)
            f.hold();
        // Only the command under test runs with the short time-out: a start-up check under it
        // could time out too on a busy machine.
        InstallerModel model(f.services, check ? timing : quickTiming(), f.ownBooster);
        QVERIFY(waitForIdle(model));
        if (!check) {
            model.setTiming(timing);
            f.hold();
            // Called directly so that one line serves the six commands. The last argument is true
            // for setup alone, the command among them whose time-out makes the state failed.
            model.runScript(command, {}, command == QLatin1String("setup"));
            QVERIFY(model.operationInProgress());
            QVERIFY(waitForIdle(model));
        }
        QCOMPARE(model.message(), text("error.taskTimedOut"));
        QCOMPARE(model.state(), state);
        // The failure is told in one place: a task that leaves the state alone publishes a
        // taskFailure, while a failed state already speaks for itself and has none.
        if (state == State::checking)
            QCOMPARE(model.taskFailure(),
                     std::optional(InstallerModel::TaskFailure{command, text("error.taskTimedOut"), {}}));
        else
            QVERIFY(!model.taskFailure());
    }

    void timeoutKillsTheWholeGroup_data()
    {
        // Shell text for the play branch of the script. It writes the process id of its background
        // child to a file, so the test can follow that process after the script itself is gone.
        QTest::addColumn<QByteArray>("play");
        QTest::addColumn<bool>("scriptIgnoresTerm");
        // An ignored signal stays ignored in child processes and across exec, so the trap set here
        // covers both sleeps as well as the script.
        QTest::newRow("script and child ignore TERM")
            << QByteArray("trap '' TERM; sleep 30 & echo $! > \"$d/grandchild\"; sleep 30; exit 0") << true;
        // The trap is set inside the parentheses, so it holds for the child alone and the script
        // itself still ends at TERM.
        QTest::newRow("only the child ignores TERM")
            << QByteArray("(trap '' TERM; exec sleep 30) & echo $! > \"$d/grandchild\"; sleep 30; exit 0")
            << false;
    }
    void timeoutKillsTheWholeGroup()
    {
        QFETCH(QByteArray, play);
        QFETCH(bool, scriptIgnoresTerm);
        Fixture f("play) " + play + " ;;");
        auto model = f.model();
        // Long enough for the script to record its child even on a busy machine.
        InstallerModel::Timing timing = quickTiming();
        timing.steamTaskTimeout = 5s;
        // The time between TERM and the kill. It is long enough for the second row to find the
        // child still alive after the script has ended.
        timing.killDelay = 3s;
        model->setTiming(timing);
        QElapsedTimer clock;
        clock.start();
        model->playGame(SteamGame{QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("A"), {}},
                        QString(), std::nullopt);
        // The id must be on record before the limit strikes, or there would be nothing to follow.
        QTRY_VERIFY_WITH_TIMEOUT(
            !test::TempHome::readFile(f.file(QStringLiteral("grandchild"))).trimmed().isEmpty(), 30000);
        const qint64 grandchild =
            test::TempHome::readFile(f.file(QStringLiteral("grandchild"))).trimmed().toLongLong();
        QVERIFY(grandchild > 0);
        QVERIFY(waitForIdle(*model));
        // A script that ignores TERM ends only by the kill after the delay.
        if (scriptIgnoresTerm) {
            // 5 seconds until the time-out and 3 until the kill, 8000 ms together; an earlier end
            // would mean that the script was not given the whole delay.
            QVERIFY(clock.elapsed() >= 5000 + 3000);
        } else {
            // The script ended at TERM; left behind, its child still falls to the kill after the delay.
            QVERIFY(!processGone(grandchild));
        }
        QCOMPARE(model->message(), text("error.taskTimedOut"));
        // The child is not the model's own process, so the model may be idle before it is gone;
        // hence a wait and not a single look.
        QTRY_VERIFY_WITH_TIMEOUT(processGone(grandchild), 30000);
        if (!processGone(grandchild))
            ::kill(static_cast<pid_t>(grandchild), SIGKILL);
    }

    void timeoutOfAnEndedTaskDoesNothing()
    {
        // The play runs until the test writes the file "go", so its length is in the test's hands
        // and not a matter of speed.
        Fixture f("play) while [ ! -e \"$d/go\" ]; do sleep 0.01; done; exit 0 ;;");
        auto model = f.model();
        InstallerModel::Timing timing = quickTiming();
        // Covers the refresh but not the play. A timer left over from the refresh would therefore
        // strike during a task with another limit.
        timing.shortTaskTimeout = 2s;
        model->setTiming(timing);
        QElapsedTimer clock;
        clock.start();
        model->refreshGames();
        QVERIFY(waitForIdle(*model));
        model->playGame(SteamGame{QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("A"), {}},
                        QString(), std::nullopt);
        // The play runs on past the moment the refresh's time-out would have come.
        QTest::qWait(int(std::max<qint64>(0, 2500 - clock.elapsed())));
        test::TempHome::writeFile(f.file(QStringLiteral("go")), {});
        QVERIFY(waitForIdle(*model));
        // A stray time-out would have ended the play and put its own text here instead of the
        // start line.
        QCOMPARE(model->message(), L10n::format(QStringLiteral("play.starting"), {"A"}));
    }

    void modelGoneWhileTaskRuns()
    {
        // The script leaves marks that can be seen without a model: its process id at the start
        // and the file "done" after 0.4 seconds of work.
        Fixture f(
            "check) echo $$ > \"$d/pid\"; sleep 0.4; touch \"$d/done\"; echo '@@STATE|ready'; exit 0 ;;");
        InstallerModel::Timing timing = quickTiming();
        // Armed as the task starts; nothing runs the event loop before the model goes.
        timing.shortTaskTimeout = 50ms;
        // Both delays together are 100 ms, well below the 400 ms the script needs, so a time-out
        // that outlived the model would stop the script before it writes "done".
        timing.killDelay = 50ms;
        auto model = std::make_unique<InstallerModel>(f.services, timing);
        QVERIFY(model->operationInProgress());
        // Destroyed while the script is still at work, which is the case under test: the end of
        // the task must not reach the model.
        model.reset();
        // The task finishes its step (no time-out, no kill) and its end finds no model.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(f.file(QStringLiteral("done"))), 30000);
        // Read after "done" exists, so the id, written earlier by the same script, is sure to be
        // there.
        const qint64 pid = test::TempHome::readFile(f.file(QStringLiteral("pid"))).trimmed().toLongLong();
        QVERIFY(pid > 0);
        // Reaped, its end has been handled.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)), 30000);
    }

    // A check asked again (the window's views made anew) and a list asked by a page while a task
    // runs wait for it and for the user's queued requests, in that order, each once (a running
    // one of the same kind answers it): nothing runs beside another task, and no page shows the
    // result of a list that never ran.
    void automaticWorkWaitsForTheRunningTask_data()
    {
        // In this table "refresh" means the list a page asks for and "user-refresh" the one the
        // user asks for; the test maps them to refreshGames() and requestRefresh().
        QTest::addColumn<QString>("running");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<State>("state");
        QTest::newRow("check during a setup")
            << "setup" << QStringList{"check"} << QStringList{"setup", "check"} << State::ready;
        QTest::newRow("list during a launch")
            << "launch" << QStringList{"refresh"} << QStringList{"launch", "list-games"} << State::ready;
        // The requests are asked for in a mixed order but do not run in it: the user's play and
        // quit come first, then the check, then the list. The second check and the second list are
        // merged with the first ones.
        QTest::newRow("both, twice, behind a queued play and quit")
            << "launch" << QStringList{"check", "play", "refresh", "stop", "check", "refresh"}
            << QStringList{"launch", "play 10 dxmt", "stop", "check", "list-games"} << State::ready;
        // The list already running answers both requests, so no second one follows.
        QTest::newRow("a list while one runs")
            << "list-games" << QStringList{"refresh", "refresh"} << QStringList{"list-games"} << State::ready;
        // Two requests for the same list, one from a page and one from the user, lead to a single
        // run.
        QTest::newRow("a user's refresh answers the page's")
            << "launch" << QStringList{"refresh", "user-refresh"} << QStringList{"launch", "list-games"}
            << State::ready;
    }
    void automaticWorkWaitsForTheRunningTask()
    {
        QFETCH(QString, running);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, after);
        QFETCH(State, state);
        Fixture f("setup) echo '@@STATE|ready' ;;");
        const bool setup = running == QLatin1String("setup");
        // The primary action starts a setup just when the installation is not complete, so for
        // that row the first check has to say partial; with ready it would launch Steam.
        f.setOutput(QStringLiteral("check"), setup ? "@@STATE|partial\n" : "@@STATE|ready\n");
        auto model = f.model();
        // From here on a check says ready, so the check that runs after the setup confirms the
        // state and does not set it back to partial.
        f.setOutput(QStringLiteral("check"), "@@STATE|ready\n");
        f.hold();
        if (running == QLatin1String("setup"))
            model->performPrimaryAction();
        else if (running == QLatin1String("launch"))
            model->launchSteam();
        else
            model->requestRefresh();
        // Makes sure that the running task has reached its hold before anything is asked for; the
        // comparison of held starts at the end relies on it.
        QVERIFY(f.waitUntilHeld(running));
        QCOMPARE(f.calls().size(), 2);
        const SteamGame game{QStringLiteral("10"), QStringLiteral("Ten"), QStringLiteral("Ten"), {}};
        for (const QString& request : asked) {
            if (request == QLatin1String("check"))
                model->checkAgain();
            else if (request == QLatin1String("refresh"))
                model->refreshGames();
            else if (request == QLatin1String("user-refresh"))
                model->requestRefresh();
            else if (request == QLatin1String("play"))
                model->playGame(game, QStringLiteral("dxmt"), std::nullopt);
            else
                model->stopSteam();
        }
        QVERIFY(model->operationInProgress());
        f.release();
        // Compares the calls as one joined string, leaving out the check at the start, and keeps
        // trying until the last expected task has been recorded.
        QTRY_COMPARE_WITH_TIMEOUT(f.calls().mid(1).join(QLatin1Char(',')), after.join(QLatin1Char(',')), 60000);
        QVERIFY(waitForIdle(*model));
        // Looked at again once the model is idle, to catch a task too many that started after the
        // list had matched.
        QCOMPARE(f.calls().mid(1), after);
        QCOMPARE(model->state(), state);
        // Nothing started beside the held task, which was known to hold before anything was asked.
        QCOMPARE(f.heldStarts(), QStringList{running});
    }

    void standInFromSetupToPlay()
    {
        StandIn standIn("");
        auto model = standIn.model();
        QCOMPARE(model->state(), State::notInstalled);
        QStringList phases;
        // Collects the phases as they pass, because just the last one can still be read after the
        // setup has ended.
        connect(model.get(), &InstallerModel::phaseChanged, this, [&] { phases << model->phase(); });
        QSignalSpy transfers(model.get(), &InstallerModel::transferTextChanged);
        model->performPrimaryAction();
        QCOMPARE(model->state(), State::installing);
        QVERIFY(waitForIdle(*model));
        QCOMPARE(model->state(), State::ready);
        QCOMPARE(model->phase(), text("phase.complete"));
        QCOMPARE(model->progress(), 100.0);
        QCOMPARE(model->message(), text("message.steamReady"));
        QVERIFY(phases.contains(text("phase.downloading")) && phases.contains(text("phase.steam")));
        // More than one change shows that the download was followed step by step and not reported
        // once at its end.
        QVERIFY(transfers.count() > 1);
        QVERIFY(model->transferText().startsWith(QStringLiteral("Steam \u00b7 ")));
        QVERIFY(QFileInfo::exists(standIn.home.bottlesFolder() +
                                  QStringLiteral("/Steam.app/Contents/Info.plist")));

        model->refreshGames();
        QVERIFY(waitForIdle(*model));
        QStringList games;
        for (const SteamGame& g : model->games())
            games << g.id + QLatin1Char(' ') + g.name + (g.iconPath ? QStringLiteral(" +icon") : QString());
        // Also pins the order of the games and that just the first one has an icon; the last name
        // checks that Korean text comes through unharmed.
        QCOMPARE(games, (QStringList{"400010 Harbor Lights +icon", "400020 Iron Meridian",
                                     "400030 Quiet Garden", QString::fromUtf8("400040 달빛 항구")}));
        QVERIFY(QFileInfo::exists(*model->games().first().iconPath));
        // Three entries for four games: the script says nothing about 400040, and the model adds
        // no value of its own for it.
        QCOMPARE(model->dlssSupport(),
                 (QMap<QString, QString>{{"400010", "dlss"}, {"400020", "framegen"}, {"400030", "none"}}));

        model->playGame(model->games().at(1), QStringLiteral("dxmt"), std::nullopt);
        QVERIFY(waitForIdle(*model));
        QCOMPARE(model->message(), L10n::format(QStringLiteral("play.starting"), {"Iron Meridian"}));
        // The script's own record of the play, with the id and the renderer parted by a tab, shows
        // that both arrived as asked.
        QCOMPARE(test::TempHome::readFile(standIn.record(QStringLiteral("play.log"))), "400020\tdxmt\n");
        // The same Steam keeps its renderer: a second play with another one says so.
        model->playGame(model->games().at(1), QStringLiteral("d3dmetal"), std::nullopt);
        QVERIFY(waitForIdle(*model));
        QCOMPARE(model->message(), L10n::format(QStringLiteral("play.rendererKept"), {"Iron Meridian"}));

        model->launchSteam();
        QVERIFY(waitForIdle(*model));
        QVERIFY(model->isSteamRunning());
        // With Steam running, the title of the primary action states that fact and no longer
        // offers to open it.
        QCOMPARE(model->primaryActionTitle(), text("steam.running"));
        model->stopSteam();
        QVERIFY(waitForIdle(*model));
        QVERIFY(!model->isSteamRunning());
        // Quitting Steam clears the running flag but does not touch the installation, so the state
        // stays ready.
        QCOMPARE(model->state(), State::ready);
    }

    void standInWaitsForTheUser()
    {
        StandIn standIn("USER_ACTION_WAIT=20\n");
        auto model = standIn.model();
        model->performPrimaryAction();
        QTRY_VERIFY_WITH_TIMEOUT(model->needsUserAction(), 30000);
        QCOMPARE(model->message(), text("message.steamInstallerAction"));
        // The script waits for this file, so writing it plays the user who has finished with the
        // installer.
        test::TempHome::writeFile(standIn.home.home() + QStringLiteral("/.davlo-standin/user-action-done"),
                                  {});
        QVERIFY(waitForIdle(*model));
        // Here the wait does end, unlike in setupEndsCompleteAndReady, where the script prints no
        // state line after the action.
        QVERIFY(!model->needsUserAction());
        QCOMPARE(model->state(), State::ready);
    }

    void standInFailures_data()
    {
        QTest::addColumn<QByteArray>("control");
        QTest::addColumn<QString>("language");
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("message");
        // The state a further check reports, which shows how far the failed setup had come on disk
        // and not just what the model remembers.
        QTest::addColumn<State>("nextCheck");
        QTest::newRow("setup fails with its reason")
            << QByteArray("FAIL_COMMAND=setup\nFAIL_STATUS=3\nFAIL_MESSAGE=Disk full\n") << "en"
            << State::failed << "Disk full" << State::notInstalled;
        // Failing at a phase differs from failing as a whole command: the earlier phases have left
        // their work, so the next check finds a half-finished installation.
        QTest::newRow("setup fails half-way") << QByteArray("FAIL_PHASE=steam\nFAIL_MESSAGE=Broke\n") << "en"
                                              << State::failed << "Broke" << State::partial;
        QTest::newRow("the script speaks Korean")
            << QByteArray("FAIL_COMMAND=setup\n") << "ko" << State::failed
            << QString::fromUtf8("대역 스크립트가 \"setup\" 실패를 지시받았습니다.") << State::notInstalled;
    }
    void standInFailures()
    {
        QFETCH(QByteArray, control);
        QFETCH(QString, language);
        QFETCH(State, state);
        QFETCH(QString, message);
        QFETCH(State, nextCheck);
        L10n::setPreferredLanguages({language});
        StandIn standIn(control);
        auto model = standIn.model();
        model->performPrimaryAction();
        QVERIFY(waitForIdle(*model));
        QCOMPARE(model->state(), state);
        QCOMPARE(model->message(), message);
        model->runScript(QStringLiteral("check"), {}, true);
        QVERIFY(waitForIdle(*model));
        QCOMPARE(model->state(), nextCheck);
    }

    void standInHangIgnoringTermIsKilled()
    {
        StandIn standIn("HANG_COMMAND=list-games\nHANG_IGNORE_TERM=1\n");
        auto model = standIn.model();
        // The setup runs first so that the model is ready; the last checks then show that a killed
        // list does not change this.
        model->performPrimaryAction();
        QVERIFY(waitForIdle(*model));
        QCOMPARE(model->state(), State::ready);
        // Long enough for the stand-in to set up its hang even on a busy machine.
        InstallerModel::Timing timing = quickTiming();
        timing.shortTaskTimeout = 5s;
        timing.killDelay = 1s;
        model->setTiming(timing);
        QElapsedTimer clock;
        clock.start();
        model->refreshGames();
        QVERIFY(waitForIdle(*model));
        // 5 seconds up to the limit and 1 more up to the kill, so at least 6000 ms; less would
        // mean that the kill came early or the script gave way.
        QVERIFY(clock.elapsed() >= 5000 + 1000);
        QCOMPARE(model->message(), text("error.taskTimedOut"));
        QCOMPARE(model->state(), State::ready);
        // The list was empty before and stays so: a list that was cut off publishes nothing.
        QVERIFY(model->games().isEmpty());
    }

    void derivedValues_data()
    {
        QTest::addColumn<QByteArray>("check");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("busy");
        // A check that says nothing leaves the model checking and therefore busy, with the button
        // text of a fresh setup.
        QTest::newRow("checking") << QByteArray() << QByteArray("0") << text("setup.prepare")
                                  << text("status.checking") << true;
        QTest::newRow("not installed") << QByteArray("@@STATE|not_installed\n") << QByteArray("0")
                                       << text("setup.prepare") << text("status.readyToInstall") << false;
        QTest::newRow("partial") << QByteArray("@@STATE|partial\n") << QByteArray("0") << text("setup.resume")
                                 << text("status.canResume") << false;
        QTest::newRow("ready") << QByteArray("@@STATE|ready\n") << QByteArray("0") << text("steam.open")
                               << text("status.steamReady") << false;
        // The state is ready as in the row above; the flag for a running Steam is what changes
        // both texts.
        QTest::newRow("running") << QByteArray("@@STATE|running\n") << QByteArray("0")
                                 << text("steam.running") << text("steam.running") << false;
        // A failed check shows the same title as a failed setup, and the primary action becomes a
        // retry.
        QTest::newRow("failed") << QByteArray() << QByteArray("1") << text("common.retry")
                                << text("status.setupFailed") << false;
    }
    void derivedValues()
    {
        QFETCH(QByteArray, check);
        QFETCH(QByteArray, status);
        QFETCH(QString, primary);
        QFETCH(QString, title);
        QFETCH(bool, busy);
        Fixture f;
        f.setOutput(QStringLiteral("check"), check);
        f.setStatus(QStringLiteral("check"), status);
        auto model = f.model();
        QCOMPARE(model->primaryActionTitle(), primary);
        QCOMPARE(model->statusTitle(), title);
        QCOMPARE(model->isBusy(), busy);
    }

    // With an installation that is ready, the primary action launches Steam and does not run the
    // setup.
    void primaryActionWhenReadyLaunches()
    {
        Fixture f;
        f.setOutput(QStringLiteral("check"), "@@STATE|ready\n");
        auto model = f.model();
        f.hold();
        model->performPrimaryAction();
        QVERIFY(model->isBusy());
        // Unlike a setup, a launch keeps the state: the model is busy and ready at the same time,
        // and the status title shows the running task.
        QCOMPARE(model->state(), State::ready);
        QCOMPARE(model->statusTitle(), text("phase.launching"));
        f.release();
        QVERIFY(waitForIdle(*model));
        model->stopSteam();
        // Read straight after the call, while the stop is under way; once it is idle, the title
        // falls back to the one for the state.
        QCOMPARE(model->runtimeStatusTitle(), text("phase.stopping"));
        QVERIFY(waitForIdle(*model));
        QCOMPARE(f.calls(), (QStringList{"check", "launch", "stop"}));
        QCOMPARE(model->statusTitle(), text("status.steamReady"));
    }
};

QTEST_GUILESS_MAIN(TestInstallerModel)
#include "tst_installermodel.moc"
