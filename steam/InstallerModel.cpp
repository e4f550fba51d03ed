#include "steam/InstallerModel.h"

#include "bottles/GameModeBooster.h"
#include "bottles/L10n.h"
#include "platform/FirstFrame.h"
#include "steam/SetupProtocol.h"
#include "steam/SetupScriptRunner.h"

#include <QFileInfo>

#include <algorithm>

namespace davlo {

namespace {
const QString kShell = QStringLiteral("/bin/bash");
const QString kPlay = QStringLiteral("play");

} // namespace

InstallerModel::InstallerModel(Services services, QObject* parent)
    : InstallerModel(std::move(services), Timing(), parent)
{
}

InstallerModel::InstallerModel(Services services, Timing timing, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_timing(timing),
      m_phase(L10n::tr(QStringLiteral("phase.checking"))),
      m_message(L10n::tr(QStringLiteral("message.checkingInstallation")))
{
    // Reads as checking meanwhile; every automatic task waits for "ready".
    FirstFrame::afterDrawn(this, [this] { runScript(QStringLiteral("check"), {}, true); });
    m_statusTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_statusTimer, &QTimer::timeout, this, &InstallerModel::pollRuntimeStatus);
    m_statusTimer.start(m_timing.runtimePollInterval);
}

InstallerModel::InstallerModel(Services services, Timing timing, GameModeBooster& booster, QObject* parent)
    : InstallerModel(std::move(services), timing, parent)
{
    m_booster = &booster;
}

void InstallerModel::setTiming(const Timing& timing)
{
    m_timing = timing;
    m_statusTimer.setInterval(m_timing.runtimePollInterval);
}

InstallerModel::~InstallerModel()
{
    if (m_process)
        m_process->release();
    if (m_runtimeProcess)
        m_runtimeProcess->release();
}

// ---- Published state ----

void InstallerModel::setMessage(const QString& message)
{
    publish(m_message, message, &InstallerModel::messageChanged);
}

// ---- Derived values ----

QString InstallerModel::runningCommand() const
{
    return m_process ? m_process->task() : QString();
}

bool InstallerModel::isBusy() const
{
    return m_state == State::checking || m_state == State::installing || m_operationInProgress;
}

QString InstallerModel::primaryActionTitle() const
{
    if (m_state == State::ready && m_isSteamRunning)
        return L10n::tr(QStringLiteral("steam.running"));
    switch (m_state) {
    case State::partial:
        return L10n::tr(QStringLiteral("setup.resume"));
    case State::failed:
        return L10n::tr(QStringLiteral("common.retry"));
    case State::ready:
        return L10n::tr(QStringLiteral("steam.open"));
    default:
        return L10n::tr(QStringLiteral("setup.prepare"));
    }
}

QString InstallerModel::statusTitle() const
{
    if (m_state == State::ready && m_runtimeStatusTitle)
        return *m_runtimeStatusTitle;
    if (m_state == State::ready && m_isSteamRunning)
        return L10n::tr(QStringLiteral("steam.running"));
    switch (m_state) {
    case State::checking:
        return L10n::tr(QStringLiteral("status.checking"));
    case State::notInstalled:
        return L10n::tr(QStringLiteral("status.readyToInstall"));
    case State::partial:
        return L10n::tr(QStringLiteral("status.canResume"));
    case State::installing:
        return m_phase;
    case State::ready:
        return L10n::tr(QStringLiteral("status.steamReady"));
    case State::failed:
        return L10n::tr(QStringLiteral("status.setupFailed"));
    }
    return QString();
}

// ---- Commands ----

InstallerModel::Request InstallerModel::userRequest(const QString& command)
{
    Request request;
    request.command = command;
    request.clearsFailure = true;
    // A new list says nothing of the shortcut made before it.
    request.clearsShortcutLine = command == QLatin1String("list-games");
    return request;
}

InstallerModel::Request InstallerModel::automaticRequest(const QString& command)
{
    Request request;
    request.kind = Request::Kind::automatic;
    request.command = command;
    return request;
}

void InstallerModel::performPrimaryAction()
{
    Request request = userRequest(m_state != State::ready ? QStringLiteral("setup") : QStringLiteral("launch"));
    request.updatesState = m_state != State::ready;
    request.waits = false;
    submit(request);
}

void InstallerModel::launchSteam()
{
    submit(userRequest(QStringLiteral("launch")));
}

void InstallerModel::stopSteam()
{
    submit(userRequest(QStringLiteral("stop")));
}

void InstallerModel::requestRefresh()
{
    submit(userRequest(QStringLiteral("list-games")));
}

void InstallerModel::refreshGames()
{
    Request request = automaticRequest(QStringLiteral("list-games"));
    request.clearsShortcutLine = true;
    submit(request);
}

void InstallerModel::checkAgain()
{
    Request request = automaticRequest(QStringLiteral("check"));
    request.updatesState = true;
    submit(request);
}

void InstallerModel::playGame(const SteamGame& game, const QString& renderer,
                              const std::optional<QString>& status)
{
    Request request = userRequest(kPlay);
    request.arguments = QStringList{game.id};
    if (!renderer.isEmpty())
        request.arguments << renderer;
    request.merge = Request::Merge::replaceWaiting;
    request.game = game;
    request.status = status;
    submit(request);
}

void InstallerModel::createShortcut(const SteamGame& game)
{
    Request request = userRequest(QStringLiteral("create-shortcut"));
    request.arguments = QStringList{game.id};
    request.waits = false;
    request.game = game;
    submit(request);
}

void InstallerModel::submit(Request request)
{
    const bool user = request.kind == Request::Kind::user;
    // Automatic work also waits for the user's requests still waiting to start.
    if (!m_process && (user || m_queue.isEmpty())) {
        startRequest(request);
        return;
    }
    // The user has seen what failed before once they ask again, whether this waits or not.
    if (request.clearsFailure)
        setTaskFailure(std::nullopt);
    if (!request.waits) {
        if (request.command == QLatin1String("create-shortcut"))
            setShortcutMessage(L10n::tr(QStringLiteral("shortcut.busy")));
        return;
    }
    // One running now answers an automatic request (the page asked, or the window was made anew).
    if (!user && runningCommand() == request.command)
        return;
    // Its start is no new word of the user's: the shortcut line or a failure that comes
    // meanwhile stays until it has been seen.
    request.clearsFailure = false;
    request.clearsShortcutLine = false;
    const auto waiting = std::find_if(m_queue.begin(), m_queue.end(), [&](const Request& queued) {
        return queued.kind == request.kind && queued.command == request.command;
    });
    if (waiting == m_queue.end()) {
        // The user asked and, for a quit, confirmed: dropping it would leave them guessing.
        const auto firstAutomatic = std::find_if(m_queue.begin(), m_queue.end(), [](const Request& queued) {
            return queued.kind == Request::Kind::automatic;
        });
        m_queue.insert(user ? firstAutomatic : m_queue.end(), request);
    } else if (request.merge == Request::Merge::replaceWaiting) {
        *waiting = request;
    }
    publishQueue();
    if (request.command == kPlay)
        setMessage(L10n::format(QStringLiteral("play.queued"), {request.game->name}));
    else if (user)
        setMessage(queuedText(request.command));
}

void InstallerModel::startRequest(const Request& request, const QString& failure)
{
    if (request.clearsFailure)
        setTaskFailure(std::nullopt);
    if (request.clearsShortcutLine)
        setShortcutMessage(QString());
    if (request.command == QLatin1String("list-games")) {
        m_pendingGames = QList<SteamGame>();
    } else if (request.command == kPlay) {
        const QString starting = request.status ? *request.status
                                                : L10n::format(QStringLiteral("play.starting"), {request.game->name});
        setMessage(failure.isEmpty() ? starting : failure + QLatin1Char('\n') + starting);
    } else if (request.command == QLatin1String("create-shortcut")) {
        setShortcutMessage(L10n::format(QStringLiteral("shortcut.creating"), {request.game->name}));
    }
    runScript(request.command, request.arguments, request.updatesState);
}

void InstallerModel::startNextQueued(const QString& failure)
{
    // One that cannot even start tells why; the next still gets its turn.
    while (!m_process && !m_queue.isEmpty()) {
        const Request next = m_queue.takeFirst();
        publishQueue();
        startRequest(next, next.command == kPlay ? failure : QString());
    }
}

void InstallerModel::publishQueue()
{
    const QStringList requests = queuedRequests();
    if (requests != m_publishedRequests) {
        m_publishedRequests = requests;
        emit queuedRequestsChanged();
    }
    const std::optional<SteamGame> play = queuedPlay();
    if (play != m_publishedPlay) {
        m_publishedPlay = play;
        emit queuedPlayChanged();
    }
}

QStringList InstallerModel::queuedRequests() const
{
    QStringList requests;
    for (const Request& request : m_queue) {
        if (request.kind == Request::Kind::user && request.command != kPlay)
            requests << request.command;
    }
    return requests;
}

std::optional<SteamGame> InstallerModel::queuedPlay() const
{
    for (const Request& request : m_queue) {
        if (request.command == kPlay)
            return request.game;
    }
    return std::nullopt;
}

QString InstallerModel::queuedText(const QString& command)
{
    if (command == QLatin1String("list-games"))
        return L10n::tr(QStringLiteral("games.refreshQueued"));
    if (command == QLatin1String("launch"))
        return L10n::tr(QStringLiteral("steam.startQueued"));
    return L10n::tr(QStringLiteral("steam.quitQueued"));
}

std::chrono::milliseconds InstallerModel::timeoutFor(const QString& command) const
{
    if (command == QLatin1String("list-games") || command == QLatin1String("create-shortcut") ||
        command == QLatin1String("check"))
        return m_timing.shortTaskTimeout;
    if (command == QLatin1String("play") || command == QLatin1String("launch"))
        return m_timing.steamTaskTimeout;
    return m_timing.longTaskTimeout;
}

void InstallerModel::runScript(const QString& command, const QStringList& arguments, bool updatesState)
{
    if (m_process)
        return;
    // A failure stays until the user has acted: a task that only waited for its turn (a quit
    // confirmed during a play) must not take the play's failure away before it was drawn.
    m_taskReason.reset();
    const QString script = m_services.resources->setupScript();
    if (!QFileInfo(script).isFile()) {
        if (command == QLatin1String("list-games"))
            m_pendingGames.reset();
        failTask(command, arguments, updatesState, L10n::tr(QStringLiteral("error.internalScriptMissing")));
        return;
    }

    if (command == QLatin1String("check"))
        setState(State::checking);
    else if (updatesState)
        setState(State::installing);
    if (command == QLatin1String("launch"))
        setRuntimeStatusTitle(L10n::tr(QStringLiteral("phase.launching")));
    else if (command == QLatin1String("stop"))
        setRuntimeStatusTitle(L10n::tr(QStringLiteral("phase.stopping")));
    else
        setRuntimeStatusTitle(std::nullopt);
    setOperationInProgress(true);
    if (command == QLatin1String("setup")) {
        setTransferText(QString());
        setProgress(0);
        // The failure or the half-way note of the attempt before is no word on this one.
        setMessage(QString());
    }
    setNeedsUserAction(false);

    // This run answers an automatic request for the same command.
    m_queue.removeIf([&command](const Request& queued) {
        return queued.kind == Request::Kind::automatic && queued.command == command;
    });
    ++m_tasksStarted;
    // No parent: the task may outlive the model (the runner releases itself then).
    auto* runner = new SetupScriptRunner();
    runner->setTask(command);
    // Steam and its games may run on in the group of the task that started them.
    runner->setStartsPrograms(command == QLatin1String("launch") || command == QLatin1String("play"));
    connect(runner, &SetupScriptRunner::output, this, &InstallerModel::appendOutput);
    connect(runner, &SetupScriptRunner::timedOut, this, [this] {
        m_taskReason = L10n::tr(QStringLiteral("error.taskTimedOut"));
        setMessage(*m_taskReason);
    });
    connect(runner, &SetupScriptRunner::finished, this, [this, command, arguments, updatesState](int status) {
        finishScriptRun(command, arguments, updatesState, status);
    });
    m_process = runner;

    QString error;
    if (!runner->start(kShell, QStringList{script, command} + arguments, scriptEnvironment(*m_services.paths),
                       &error)) {
        runner->disconnect(this);
        runner->release();
        m_process.clear();
        setOperationInProgress(false);
        setRuntimeStatusTitle(std::nullopt);
        if (command == QLatin1String("list-games"))
            m_pendingGames.reset();
        failTask(command, arguments, updatesState, error);
        return;
    }
    runner->armTimeout(timeoutFor(command), m_timing.killDelay);
}

void InstallerModel::failTask(const QString& command, const QStringList& arguments, bool updatesState,
                              const QString& text)
{
    if (updatesState)
        setState(State::failed);
    setMessage(text);
    if (!updatesState)
        noteTaskFailure(command, arguments, text);
    // The games page begins the game's session after asking for the play, so after this
    // failure: the end is queued behind it.
    if (command == QLatin1String("play"))
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (booster().isSessionActive())
                    booster().endSession(false);
            },
            Qt::QueuedConnection);
}

void InstallerModel::noteTaskFailure(const QString& command, const QStringList& arguments,
                                     const QString& text)
{
    setTaskFailure(TaskFailure{command, text, arguments});
    // The busy line of a failed shortcut would come back as soon as the next task clears the failure.
    if (command == QLatin1String("create-shortcut"))
        setShortcutMessage(QString());
    // An empty list from a failed run is no library without games.
    if (command == QLatin1String("list-games"))
        setGameListFailure(text);
}

// ---- Output and the end of a task ----

void InstallerModel::appendOutput(const QString& text)
{
    m_pendingOutput += text;
    qsizetype feed;
    while ((feed = m_pendingOutput.indexOf(QLatin1Char('\n'))) >= 0) {
        const QString line = m_pendingOutput.left(feed);
        m_pendingOutput.remove(0, feed + 1);
        handleLine(line);
    }
}

void InstallerModel::finishScriptRun(const QString& command, const QStringList& arguments, bool updatesState,
                                     int status)
{
    if (!m_pendingOutput.isEmpty()) {
        const QString last = m_pendingOutput;
        m_pendingOutput.clear();
        handleLine(last);
    }
    if (m_process) {
        m_process->disconnect(this);
        m_process->release();
        m_process.clear();
    }
    setOperationInProgress(false);
    setRuntimeStatusTitle(std::nullopt);
    if (command == QLatin1String("list-games")) {
        if (status == 0 && m_pendingGames)
            setGames(*m_pendingGames);
        m_pendingGames.reset();
        if (status == 0)
            setGameListFailure(std::nullopt);
    }
    if (status != 0) {
        if (updatesState)
            setState(State::failed);
        if (m_message.isEmpty())
            setMessage(L10n::tr(QStringLiteral("error.seeLog")));
        // The message may still be what was shown at the start ("Starting…"): only the task's
        // own words tell what went wrong.
        if (!updatesState)
            noteTaskFailure(command, arguments,
                            m_taskReason && !m_taskReason->isEmpty()
                                ? *m_taskReason
                                : L10n::tr(QStringLiteral("error.seeLog")));
    } else if (command == QLatin1String("setup")) {
        setState(State::ready);
        setPhase(L10n::tr(QStringLiteral("phase.complete")));
    }
    followSteamTask(command, status);
    // The stop's own "@@STATE|ready" already says Steam stopped, so no poll will see the change:
    // the game session ends here, whatever the status, since the user asked Steam and its games
    // to end. A failed play started no game. A play queued behind either keeps the session for
    // its game.
    if ((command == QLatin1String("stop") || (command == QLatin1String("play") && status != 0)) &&
        !queuedPlay())
        booster().endSession(false);
    startNextQueued(status != 0 ? m_message : QString());
}

void InstallerModel::followSteamTask(const QString& command, int status)
{
    // A play starts Steam without saying so, and the next poll may be ten seconds away: what
    // this application just started or stopped is shown at once.
    if (status != 0)
        return;
    if (command == QLatin1String("launch") || command == QLatin1String("play"))
        setIsSteamRunning(true);
    else if (command == QLatin1String("stop"))
        setIsSteamRunning(false);
}

// ---- The output protocol ----

void InstallerModel::addGame(const SteamGame& game)
{
    // Games of a refresh collect apart and replace the list at its end; any other task's
    // games join the shown list at once.
    QList<SteamGame>& target = m_pendingGames ? *m_pendingGames : m_games;
    if (target.contains(game))
        return;
    target.append(game);
    if (!m_pendingGames)
        emit gamesChanged();
    requestLocalizedName(game);
}

void InstallerModel::handleLine(const QString& line)
{
    using namespace SetupProtocol;
    const std::optional<Line> parsed = parseLine(line);
    if (!parsed)
        return;
    const Line& value = *parsed;
    if (const auto* phase = std::get_if<Phase>(&value)) {
        setPhase(L10n::tr(phaseKey(phase->name)));
        if (phase->name != QLatin1String("steam"))
            setNeedsUserAction(false);
    } else if (const auto* notice = std::get_if<RendererKept>(&value)) {
        QString name = notice->appId;
        for (const SteamGame& game : std::as_const(m_games)) {
            if (game.id == notice->appId) {
                name = game.name;
                break;
            }
        }
        setMessage(L10n::format(QStringLiteral("play.rendererKept"), {name}));
    } else if (const auto* message = std::get_if<Message>(&value)) {
        if (m_process)
            m_taskReason = message->text;
        setMessage(message->text);
    } else if (const auto* progress = std::get_if<Progress>(&value)) {
        // Steam's own start and stop print progress that is not the setup's.
        if (!m_runtimeStatusTitle)
            setProgress(progress->percent);
    } else if (const auto* download = std::get_if<Download>(&value)) {
        setTransferText(formatTransfer(download->label, download->done, download->total));
    } else if (const auto* game = std::get_if<Game>(&value)) {
        addGame(game->game);
    } else if (const auto* dlss = std::get_if<Dlss>(&value)) {
        QMap<QString, QString> support = m_dlssSupport;
        support.insert(dlss->appId, dlss->level);
        setDlssSupport(support);
    } else if (std::holds_alternative<ShortcutCreated>(value)) {
        setShortcutMessage(L10n::tr(QStringLiteral("shortcut.created")));
    } else if (const auto* report = std::get_if<StateReport>(&value)) {
        switch (report->state) {
        case SteamState::ready:
            setState(State::ready);
            setIsSteamRunning(false);
            setProgress(100);
            setNeedsUserAction(false);
            setMessage(L10n::tr(QStringLiteral("message.steamReady")));
            break;
        case SteamState::running:
            setState(State::ready);
            setIsSteamRunning(true);
            setProgress(100);
            setMessage(L10n::tr(QStringLiteral("message.steamAlreadyRunning")));
            break;
        case SteamState::partial:
            setState(State::partial);
            setMessage(L10n::tr(QStringLiteral("message.resumeSetup")));
            break;
        case SteamState::notInstalled:
            setState(State::notInstalled);
            setProgress(0);
            setMessage(L10n::tr(QStringLiteral("message.prepareSetup")));
            break;
        }
    } else if (std::holds_alternative<InstallerAction>(value)) {
        setNeedsUserAction(true);
        setMessage(L10n::tr(QStringLiteral("message.steamInstallerAction")));
    }
}

} // namespace davlo
