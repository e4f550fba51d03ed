#include "steam/InstallerModel.h"

#include "bottles/GameModeBooster.h"
#include "bottles/L10n.h"
#include "steam/SetupScriptRunner.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>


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

    // Ended as every task is: a hung poll would hold back every later one, and with them the end
    // of a game's session once Steam stops, so it is stopped by its group after its limit, and
    // what it left in its group goes too, even when the poll itself already died of the TERM.
    // No parent: a poll still running when the model goes finishes on its own.
    auto* runner = new SetupScriptRunner();
    runner->setTask(QStringLiteral("runtime-status"));
    runner->setDiscardsErrorOutput(true);
    m_runtimeOutput.clear();
    connect(runner, &SetupScriptRunner::output, this, [this](const QString& text) { m_runtimeOutput += text; });
    connect(runner, &SetupScriptRunner::finished, this, [this, runner, tasks = m_tasksStarted] {
        const QString output = runner->outputIsValidUtf8() ? m_runtimeOutput : QString();
        endRuntimePoll();
        applyRuntimeStatus(output, tasks);
    });
    // The next tick asks anew at once; the end of this one goes on without the model.
    connect(runner, &SetupScriptRunner::timedOut, this, &InstallerModel::endRuntimePoll);
    m_runtimeProcess = runner;
    if (!runner->start(QStringLiteral("/bin/bash"), {script, QStringLiteral("runtime-status")},
                       scriptEnvironment(*m_services.paths), nullptr)) {
        endRuntimePoll();
        return;
    }
    runner->armTimeout(m_timing.runtimePollTimeout, m_timing.killDelay);
}

void InstallerModel::endRuntimePoll()
{
    m_runtimeOutput.clear();
    if (!m_runtimeProcess)
        return;
    m_runtimeProcess->disconnect(this);
    m_runtimeProcess->release();
    m_runtimeProcess.clear();
}

void InstallerModel::applyRuntimeStatus(const QString& output, quint64 tasksAtStart)
{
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
