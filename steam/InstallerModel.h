#pragma once

#include "platform/Services.h"
#include "steam/SteamGame.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QProcess;

namespace davlo {

class GameModeBooster;
class SetupScriptRunner;

// The observable model of the Windows Steam installation for one window. Every action is a
// command of the setup script, one task at a time; the script's "@@" lines and the end of
// each task become the published state below. Lives on the main thread.
class InstallerModel : public QObject
{
    Q_OBJECT
public:
    enum class State { checking, notInstalled, partial, installing, ready, failed };
    Q_ENUM(State)

    // Every delay of the model; tests shorten them.
    struct Timing
    {
        // "check", "list-games" and "create-shortcut".
        std::chrono::milliseconds shortTaskTimeout = std::chrono::seconds(90);
        // "play" and "launch".
        std::chrono::milliseconds steamTaskTimeout = std::chrono::seconds(180);
        // Every other command ("setup", "stop"...).
        std::chrono::milliseconds longTaskTimeout = std::chrono::seconds(3600);
        // From a time-out's SIGTERM to the SIGKILL of whatever still runs.
        std::chrono::milliseconds killDelay = std::chrono::seconds(3);
        // The repeating runtime poll; its first tick comes one interval after creation.
        std::chrono::milliseconds runtimePollInterval = std::chrono::seconds(10);
        // A "runtime-status" poll still running after this is ended (as a timed-out task is),
        // so that the next tick can ask again.
        std::chrono::milliseconds runtimePollTimeout = std::chrono::seconds(30);
    };

    // Starts in `checking`, runs the script's "check" at once and starts the runtime poll.
    explicit InstallerModel(Services services, QObject* parent = nullptr);
    InstallerModel(Services services, Timing timing, QObject* parent = nullptr);
    // Ends the session of `booster` instead of the shared one when Steam stops; `booster` must
    // outlive the model.
    InstallerModel(Services services, Timing timing, GameModeBooster& booster, QObject* parent = nullptr);
    // A running task outlives the model: it is neither stopped nor timed out any more.
    ~InstallerModel() override;

    // New delays from the next task (and poll interval) on; a running task keeps its own.
    // Tests shorten the delay of the one step they test once the start-up check has ended.
    void setTiming(const Timing& timing);

    // ---- Published state (main thread; each change emits its signal) ----
    State state() const { return m_state; }
    // Localized name of the current setup step.
    const QString& phase() const { return m_phase; }
    // The one status or error sentence under the title.
    const QString& message() const { return m_message; }
    // Setup progress in percent, 0 to 100.
    double progress() const { return m_progress; }
    // The running download, or empty.
    const QString& transferText() const { return m_transferText; }
    // The script waits for the user to finish Steam's own installer.
    bool needsUserAction() const { return m_needsUserAction; }
    // A script task runs (from just before its start until its end has been handled).
    bool operationInProgress() const { return m_operationInProgress; }
    // Windows Steam runs in the Steam bottle, as last reported.
    bool isSteamRunning() const { return m_isSteamRunning; }
    // Installed games in the order the script reported them.
    const QList<SteamGame>& games() const { return m_games; }
    // Korean store names that differ from a game's own name, by app id.
    const QMap<QString, QString>& localizedGameNames() const { return m_localizedGameNames; }
    // DLSS level word ("framegen", "dlss", "none") by app id.
    const QMap<QString, QString>& dlssSupport() const { return m_dlssSupport; }
    // Result of the last shortcut request.
    const QString& shortcutMessage() const { return m_shortcutMessage; }
    // The last task that does not move `state` and failed: its command and arguments and what
    // went wrong (the script's last message during the task, else the time-out or "see the log"
    // text). It stays until the user's next command (a play, a shortcut, Steam's start or quit, a
    // Refresh, the primary action), or until another task fails; a task that only waited for its
    // turn does not clear it.
    struct TaskFailure
    {
        QString command;
        QString text;
        QStringList arguments;
        bool operator==(const TaskFailure&) const = default;
    };
    const std::optional<TaskFailure>& taskFailure() const { return m_taskFailure; }
    // "launch", "stop" and "list-games" asked for by the user, waiting for the running task's end.
    QStringList queuedRequests() const;
    // The play waiting for the running task, or none.
    std::optional<SteamGame> queuedPlay() const;
    // The sentence telling that `command` waits ("Steam will quit when…").
    static QString queuedText(const QString& command);
    // Why the last game list failed, until a list succeeds; other tasks leave it.
    const std::optional<QString>& gameListFailure() const { return m_gameListFailure; }
    // The command of the running task, or empty; it changes with operationInProgress.
    QString runningCommand() const;
    // Status title while a "launch" or "stop" task runs.
    const std::optional<QString>& runtimeStatusTitle() const { return m_runtimeStatusTitle; }

    // The play flow writes the Game Mode booster's warnings here.
    void setMessage(const QString& message);

    // ---- Derived values ----
    // `checking`, `installing` or a task running.
    bool isBusy() const;
    // The setup card's button title.
    QString primaryActionTitle() const;
    // The status card's title.
    QString statusTitle() const;

    // ---- Commands ----
    // "setup" (moving `state`) when not ready, else "launch".
    void performPrimaryAction();
    // "launch" and "stop", asked for by the user: while a task runs each waits for its end (in the
    // order asked, each once, behind a queued play asked earlier) and the message says so.
    void launchSteam();
    void stopSteam();
    // "list-games" whose games replace `games` when it ends with 0. While a task runs it waits,
    // once, behind it and the user's requests, and `operationInProgress` stays true meanwhile.
    void refreshGames();
    // "check" again (the window's content was made anew): at once when nothing runs or waits,
    // else after all of it, so no task runs beside another and nothing asked is lost.
    void checkAgain();
    // The user's Refresh: refreshGames now, or once the running task has ended, as launchSteam.
    void requestRefresh();
    // "play" with the app id and the renderer ("dxmt", "d3dmetal", or empty for none). While a
    // task runs the request is queued instead; a later one replaces it. `status` replaces the
    // usual starting text.
    void playGame(const SteamGame& game, const QString& renderer, const std::optional<QString>& status);
    // "create-shortcut" with the app id; while a task runs only says it is busy.
    void createShortcut(const SteamGame& game);
    // Starts one script task unless one runs (then nothing at all happens). `updatesState`:
    // the task's start and failure move `state`.
    void runScript(const QString& command, const QStringList& arguments, bool updatesState);

    // One complete output line of a running task, without its line feed.
    void handleLine(const QString& line);

signals:
    void stateChanged();
    void phaseChanged();
    void messageChanged();
    void progressChanged();
    void transferTextChanged();
    void needsUserActionChanged();
    void operationInProgressChanged();
    void isSteamRunningChanged();
    void gamesChanged();
    void localizedGameNamesChanged();
    void dlssSupportChanged();
    void shortcutMessageChanged();
    void runtimeStatusTitleChanged();
    void taskFailureChanged();
    void gameListFailureChanged();
    void queuedRequestsChanged();
    void queuedPlayChanged();

private:
    // Stores a published value and tells observers, only when it really changes.
    template <class T> void publish(T& field, const T& value, void (InstallerModel::*changed)())
    {
        if (field == value)
            return;
        field = value;
        emit(this->*changed)();
    }
    void setState(State v) { publish(m_state, v, &InstallerModel::stateChanged); }
    void setPhase(const QString& v) { publish(m_phase, v, &InstallerModel::phaseChanged); }
    void setProgress(double v) { publish(m_progress, v, &InstallerModel::progressChanged); }
    void setTransferText(const QString& v)
    {
        publish(m_transferText, v, &InstallerModel::transferTextChanged);
    }
    void setNeedsUserAction(bool v)
    {
        publish(m_needsUserAction, v, &InstallerModel::needsUserActionChanged);
    }
    void setOperationInProgress(bool v)
    {
        publish(m_operationInProgress, v, &InstallerModel::operationInProgressChanged);
    }
    void setIsSteamRunning(bool v) { publish(m_isSteamRunning, v, &InstallerModel::isSteamRunningChanged); }
    void setLocalizedGameNames(const QMap<QString, QString>& v)
    {
        publish(m_localizedGameNames, v, &InstallerModel::localizedGameNamesChanged);
    }
    void setGames(const QList<SteamGame>& v) { publish(m_games, v, &InstallerModel::gamesChanged); }
    void setDlssSupport(const QMap<QString, QString>& v)
    {
        publish(m_dlssSupport, v, &InstallerModel::dlssSupportChanged);
    }
    void setShortcutMessage(const QString& v)
    {
        publish(m_shortcutMessage, v, &InstallerModel::shortcutMessageChanged);
    }
    void setTaskFailure(const std::optional<TaskFailure>& v)
    {
        publish(m_taskFailure, v, &InstallerModel::taskFailureChanged);
    }
    void failTask(const QString& command, const QStringList& arguments, bool updatesState,
                  const QString& text);
    // A task that leaves `state` alone failed for `text`.
    void noteTaskFailure(const QString& command, const QStringList& arguments, const QString& text);
    // A successful "launch" or "play" leaves Steam running, a successful "stop" leaves it stopped.
    void followSteamTask(const QString& command, int status);
    void setGameListFailure(const std::optional<QString>& v)
    {
        publish(m_gameListFailure, v, &InstallerModel::gameListFailureChanged);
    }
    void setRuntimeStatusTitle(const std::optional<QString>& v)
    {
        publish(m_runtimeStatusTitle, v, &InstallerModel::runtimeStatusTitleChanged);
    }

    // One request for a script task. Every command goes through submit(), which starts it when
    // nothing runs and otherwise queues it, refuses it, or lets a waiting one answer it.
    struct Request
    {
        // The user's requests wait in the order asked; automatic ones behind all of them.
        enum class Kind { user, automatic };
        // Against a waiting request of the same kind and command: the waiting one answers this
        // one, or this one takes its place (a later play replaces the earlier).
        enum class Merge { keepWaiting, replaceWaiting };
        Kind kind = Kind::user;
        QString command;
        QStringList arguments;
        bool updatesState = false;
        Merge merge = Merge::keepWaiting;
        // False: refused while a task runs instead of waiting.
        bool waits = true;
        // Whether its start takes the shown failure, or the shortcut line, away. Only what the
        // user asks does so; a request that waited clears them when it is asked, not when it starts.
        bool clearsFailure = false;
        bool clearsShortcutLine = false;
        // "play": the game and the text that replaces the usual starting one.
        std::optional<SteamGame> game;
        std::optional<QString> status;
    };
    void submit(Request request);
    // Starts `request` now; `failure`: the message of the task that just failed before it.
    void startRequest(const Request& request, const QString& failure = {});
    // Starts what waits first once the running task has ended.
    void startNextQueued(const QString& failure);
    // Tells observers of what waits, only of a real change.
    void publishQueue();
    static Request userRequest(const QString& command);
    static Request automaticRequest(const QString& command);

    void appendOutput(const QString& text);
    void addGame(const SteamGame& game);
    void finishScriptRun(const QString& command, const QStringList& arguments, bool updatesState, int status);
    std::chrono::milliseconds timeoutFor(const QString& command) const;

    // The runtime poll and the Korean store names.
    void pollRuntimeStatus();
    // `tasksAtStart`: m_tasksStarted when the poll started.
    void applyRuntimeStatus(const QString& output, quint64 tasksAtStart);
    // The model is done with the running poll (its answer came, or it was given up on).
    void endRuntimePoll();
    void requestLocalizedName(const SteamGame& game);
    void storeLocalizedName(const SteamGame& game, const QString& name);
    GameModeBooster& booster();

    Services m_services;
    Timing m_timing;

    State m_state = State::checking;
    QString m_phase;
    QString m_message;
    double m_progress = 0;
    QString m_transferText;
    bool m_needsUserAction = false;
    bool m_operationInProgress = false;
    bool m_isSteamRunning = false;
    QList<SteamGame> m_games;
    QMap<QString, QString> m_localizedGameNames;
    QMap<QString, QString> m_dlssSupport;
    QString m_shortcutMessage;
    std::optional<QString> m_runtimeStatusTitle;
    std::optional<TaskFailure> m_taskFailure;
    std::optional<QString> m_gameListFailure;
    // What the running task itself said went on (a message line, or the time-out).
    std::optional<QString> m_taskReason;

    // The running task; not a child of the model, since it may outlive it.
    QPointer<SetupScriptRunner> m_process;
    // What waits for the running task's end: the user's requests in the order asked, then the
    // automatic ones.
    QList<Request> m_queue;
    QStringList m_publishedRequests;
    std::optional<SteamGame> m_publishedPlay;
    QString m_pendingOutput;
    std::optional<QList<SteamGame>> m_pendingGames;
    QTimer m_statusTimer;

    // The running "runtime-status" poll and its output so far; not a child of the model, since
    // it may outlive it.
    QPointer<SetupScriptRunner> m_runtimeProcess;
    QString m_runtimeOutput;
    // Tasks started so far: a poll answer from before the latest start is stale.
    quint64 m_tasksStarted = 0;
    // Null: the shared booster, looked up only when a session must end.
    GameModeBooster* m_booster = nullptr;
    // App ids whose store name was already looked up while this model lives.
    QSet<QString> m_requestedLocalizedNames;
    // Made on the first store request.
    QNetworkAccessManager* m_network = nullptr;
};

} // namespace davlo
