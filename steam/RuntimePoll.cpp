#include "steam/InstallerModel.h"

#include "bottles/GameModeBooster.h"
#include "bottles/L10n.h"
#include "steam/SetupScriptRunner.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <QTimer>
#include <QUrlQuery>

#include <csignal>
#include <sys/types.h>

namespace davlo {

// The 10-second runtime poll ("runtime-status") and the Korean store names of games.

namespace {

const QString kNameKeyPrefix = QStringLiteral("localizedGameName.ko.");
// The store answers slowly at times; a hung request must still end.
constexpr int kStoreTransferTimeoutMs = 60'000;

// Only plain digits ever reach a URL or a settings key.
bool isAppId(const QString& id)
{
    if (id.isEmpty())
        return false;
    for (const QChar c : id) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

bool differsIgnoringCase(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) != 0;
}

// Undecodable output counts as no output.
QString decodeStrictly(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// The store's name of the game from an app-details answer, or none.
std::optional<QString> storeName(const QByteArray& body, const QString& id)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue entry = document.object().value(id);
    if (!entry.isObject())
        return std::nullopt;
    const QJsonValue success = entry.toObject().value(QLatin1String("success"));
    if (!success.isBool() || !success.toBool())
        return std::nullopt;
    const QJsonValue data = entry.toObject().value(QLatin1String("data"));
    if (!data.isObject())
        return std::nullopt;
    const QJsonValue name = data.toObject().value(QLatin1String("name"));
    if (!name.isString() || name.toString().isEmpty())
        return std::nullopt;
    return name.toString();
}

} // namespace

GameModeBooster& InstallerModel::booster()
{
    return m_booster ? *m_booster : GameModeBooster::shared();
}

void InstallerModel::pollRuntimeStatus()
{
    if (m_state != State::ready || m_operationInProgress || m_runtimeProcess)
        return;
    const QString script = m_services.resources->setupScript();
    if (!QFileInfo(script).isFile())
        return;

    // The application's, not the model's: a poll still running when the model goes finishes on
    // its own, and one still there when the application ends goes with it, not leaked.
    auto* process = new QProcess(QCoreApplication::instance());
    QProcessEnvironment environment;
    const QMap<QString, QString> variables = scriptEnvironment(*m_services.paths);
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        environment.insert(it.key(), it.value());
    process->setProcessEnvironment(environment);
    process->setStandardErrorFile(QProcess::nullDevice());
    // A poll that hangs must not outlive the application.
    SetupScriptRunner::endAtQuit(*process);
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    connect(process, &QProcess::finished, this, [this, process, tasks = m_tasksStarted] {
        // The answer of a poll that was given up on is no answer: the next one asked already.
        if (m_runtimeProcess != process)
            return;
        applyRuntimeStatus(decodeStrictly(process->readAllStandardOutput()), tasks);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // No end comes for a poll that never started; the next tick tries again.
        if (error != QProcess::FailedToStart)
            return;
        if (m_runtimeProcess == process)
            m_runtimeProcess.clear();
        process->deleteLater();
    });
    m_runtimeProcess = process;
    process->start(QStringLiteral("/bin/bash"), {script, QStringLiteral("runtime-status")},
                   QIODevice::ReadOnly);

    // A poll that hangs would hold back every later one, and with them the end of a game's
    // session once Steam stops: it is ended as a timed-out task is, and the next tick asks anew.
    // The process is the context, so that the limit holds after the model has gone too.
    const std::chrono::milliseconds killDelay = m_timing.killDelay;
    QTimer::singleShot(m_timing.runtimePollTimeout, process,
                       [self = QPointer<InstallerModel>(this), process, killDelay] {
                           if (self && self->m_runtimeProcess == process)
                               self->m_runtimeProcess.clear();
                           if (process->state() == QProcess::NotRunning || process->processId() <= 0)
                               return;
                           const auto group = -static_cast<pid_t>(process->processId());
                           ::kill(group, SIGTERM);
                           process->terminate();
                           QTimer::singleShot(killDelay, process, [process, group] {
                               if (process->state() != QProcess::NotRunning) {
                                   ::kill(group, SIGKILL);
                                   process->kill();
                               }
                           });
                       });
}

void InstallerModel::applyRuntimeStatus(const QString& output, quint64 tasksAtStart)
{
    m_runtimeProcess.clear();
    // A task that started while this poll ran owns the state now, also once it has ended: its
    // "@@STATE|" lines, and what it started, are newer than this answer.
    if (m_operationInProgress || m_tasksStarted != tasksAtStart)
        return;
    const bool running = output.contains(QLatin1String("@@RUNTIME|running"));
    if (!running && !output.contains(QLatin1String("@@RUNTIME|stopped")))
        return;
    // "play" reports no state, and Steam may end before any poll saw it run: a game session
    // with no Steam ends whatever this model saw before.
    if (!running && !m_isSteamRunning && booster().isSessionActive())
        booster().endSession(false);
    if (running == m_isSteamRunning)
        return;
    if (running) {
        setIsSteamRunning(true);
        setMessage(L10n::tr(QStringLiteral("message.steamRunning")));
        return;
    }
    // Only a stop this poll saw itself ends the session; the restore goes on in the background.
    booster().endSession(false);
    setIsSteamRunning(false);
    setMessage(L10n::tr(QStringLiteral("message.steamStopped")));
}

void InstallerModel::requestLocalizedName(const SteamGame& game)
{
    const QString id = game.id;
    if (!isAppId(id) || m_requestedLocalizedNames.contains(id))
        return;
    m_requestedLocalizedNames.insert(id);
    if (L10n::uiLanguage() != QLatin1String("ko"))
        return;

    const std::optional<QString> cached = m_services.defaults->optionalString(kNameKeyPrefix + id);
    if (cached && !cached->isEmpty()) {
        if (differsIgnoringCase(*cached, game.name)) {
            QMap<QString, QString> names = m_localizedGameNames;
            names.insert(id, *cached);
            setLocalizedGameNames(names);
        }
        return;
    }

    QUrl url = m_services.webHosts->steamStore;
    url.setPath(QStringLiteral("/api/appdetails"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("appids"), id);
    query.addQueryItem(QStringLiteral("l"), QStringLiteral("koreana"));
    query.addQueryItem(QStringLiteral("cc"), QStringLiteral("KR"));
    url.setQuery(query);
    if (!m_services.webHosts->allows(url))
        return;

    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(kStoreTransferTimeoutMs);
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, game] {
        reply->deleteLater();
        // Qt reports a 404 as an error too: the status decides first, then the transport.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || status.toInt() != 200 || reply->error() != QNetworkReply::NoError)
            return;
        if (const std::optional<QString> name = storeName(reply->readAll(), game.id))
            storeLocalizedName(game, *name);
    });
}

void InstallerModel::storeLocalizedName(const SteamGame& game, const QString& name)
{
    m_services.defaults->setValue(kNameKeyPrefix + game.id, name);
    if (!differsIgnoringCase(name, game.name))
        return;
    QMap<QString, QString> names = m_localizedGameNames;
    names.insert(game.id, name);
    setLocalizedGameNames(names);
}

} // namespace davlo
