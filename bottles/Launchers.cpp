/*
 * Installs a store's launcher from one offer: the Windows installer is downloaded into the cache,
 * a bottle with the offer's name is found or created, and that bottle is given an engine,
 * optimised, set to DXVK and handed the installer. Each step starts the next from its completion,
 * which keeps them in order. During a transfer the handlers on the reply share one DownloadState,
 * which carries the open file and the failure to the end.
 */
#include "bottles/Launchers.h"

#include "bottles/BottleStore.h"
#include "bottles/FileMoves.h"
#include "bottles/Graphics.h"
#include "bottles/L10n.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <memory>

namespace davlo {

namespace {

// A stalled transfer ends after this long without data.
constexpr int kTransferTimeoutMs = 60 * 1000;

// The loader every download shares: a download outlives the window that asked for it.
QNetworkAccessManager& sharedLoader()
{
    // The application object is the parent and deletes the loader, so it must exist before the
    // first download.
    static QNetworkAccessManager* const loader = new QNetworkAccessManager(QCoreApplication::instance());
    return *loader;
}

struct DownloadState
{
    QString destination;
    std::unique_ptr<QSaveFile> file;
    // Set before abort() is called, so that the end reports this reason and not the transport's
    // note that the transfer was cancelled.
    std::optional<QString> failure;
};

int httpStatus(const QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : 0;
}

QString httpFailure(int status)
{
    return QStringLiteral("Download failed (HTTP ") + QString::number(status) + QStringLiteral(").");
}

bool openTarget(DownloadState& state)
{
    // Called for each chunk, but folder and file are made only once. Waiting for the first chunk
    // of a 200 answer means an error page leaves nothing on disk.
    if (state.file)
        return true;
    QString error;
    if (!makeFolder(QFileInfo(state.destination).absolutePath(), &error)) {
        state.failure = error;
        return false;
    }
    state.file = std::make_unique<QSaveFile>(state.destination);
    if (!state.file->open(QIODevice::WriteOnly)) {
        state.failure = state.file->errorString();
        state.file.reset();
        return false;
    }
    return true;
}

// Keeps what arrived of a 200 answer; redirects and error pages are read and dropped.
void storeChunk(QNetworkReply& reply, DownloadState& state)
{
    const QByteArray chunk = reply.readAll();
    if (state.failure || httpStatus(reply) != 200)
        return;
    if (!openTarget(state)) {
        reply.abort();
        return;
    }
    if (state.file->write(chunk) != chunk.size()) {
        state.failure = state.file->errorString();
        // abort() can emit finished before it returns, and finishDownload then resets state.file,
        // so nothing may use the file after this.
        reply.abort();
    }
}

std::optional<QString> finishDownload(QNetworkReply& reply, DownloadState& state)
{
    // A 403 gives "Download failed (HTTP 403)."; a 200 answer cut off halfway gives the
    // transport's text, and so does a host never reached, whose status is 0.
    const int status = httpStatus(reply);
    std::optional<QString> failure = state.failure;
    // Qt reports a 403 as an error too: the status decides first, then the transport.
    if (!failure && status != 0 && status != 200)
        failure = httpFailure(status);
    else if (!failure && reply.error() != QNetworkReply::NoError)
        failure = reply.errorString();
    else if (!failure && status != 200)
        failure = httpFailure(status);
    if (!failure) {
        // Bytes may still be unread when finished arrives; committing before taking them would
        // leave a short file.
        storeChunk(reply, state);
        // An empty 200 answer still gives a file.
        if (!state.failure && openTarget(state) && !state.file->commit())
            state.failure = state.file->errorString();
        failure = state.failure;
    }
    // A file not committed is removed with its object: the destination stays as it was.
    state.file.reset();
    return failure;
}

} // namespace

QList<Launcher> launcherOffers(const WebHosts& hosts)
{
    auto offer = [&](const char* name, const char* detail, const char* icon, const char* fileName,
                     const char* logo, quint32 brand) {
        // The name is a key in two places: it finds the installer's address here and the bottle in
        // installDownloadedLauncher. After a rename the old bottle is no longer found and a new
        // one is created.
        const QString storeName = QString::fromUtf8(name);
        return Launcher{storeName,
                        QString::fromUtf8(detail),
                        QString::fromUtf8(icon),
                        hosts.launcherInstallers.value(storeName),
                        QString::fromUtf8(fileName),
                        QString::fromUtf8(logo),
                        brand};
    };
    return {
        offer("Epic Games", "Epic Games Store and free weekly games", "e.square.fill",
              "EpicGamesLauncherInstaller.msi", "epicgames", 0x2F2D2E),
        offer("GOG Galaxy", "DRM-free games from GOG", "g.square.fill", "GOG_Galaxy_2.0.exe", "gogdotcom",
              0x86328A),
        offer("Battle.net", "Blizzard games", "b.square.fill", "Battle.net-Setup.exe", "battledotnet",
              0x148EFF),
        offer("EA app", "EA and Origin games", "a.square.fill", "EAappInstaller.exe", "ea", 0xFF4747),
        offer("Ubisoft Connect", "Ubisoft games", "u.square.fill", "UbisoftConnectInstaller.exe", "ubisoft",
              0x0070FF),
    };
}

void downloadInstaller(const QUrl& url, const QString& destination, const WebHosts& hosts,
                       DownloadCompletion completion)
{
    // The installer is Windows code that runs in a bottle: it comes over HTTPS or not at all.
    if (!hosts.allows(url)) {
        // Queued, so that the completion does not run inside this call and the caller sees the
        // same order as with a real transfer.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [completion] { completion(L10n::tr(QStringLiteral("alert.download.insecure"))); },
            Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(url);
    // Qt then holds each redirect until redirectAllowed is emitted, so a new address is not
    // contacted before hosts.allows has passed it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply* reply = sharedLoader().get(request);
    auto state = std::make_shared<DownloadState>();
    state->destination = destination;
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, hosts, state](const QUrl& target) {
        if (hosts.allows(target)) {
            emit reply->redirectAllowed();
            return;
        }
        state->failure = L10n::tr(QStringLiteral("alert.download.insecureRedirect"));
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state] { storeChunk(*reply, *state); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state, completion] {
        // Deleted later, not here: the reply is still emitting this signal and is read in the next
        // line.
        reply->deleteLater();
        const std::optional<QString> failure = finishDownload(*reply, *state);
        completion(failure);
    });
}

QList<Launcher> BottleStore::launcherOffers() const
{
    // Qualified because the member of the same name hides the free function.
    return davlo::launcherOffers(*m_services.webHosts);
}

void BottleStore::installLauncher(const Launcher& offer)
{
    const quint64 line = beginActivity(QStringLiteral("Downloading ") + offer.name + QStringLiteral("…"));
    const QString installer = m_services.paths->installersCacheFolder() + QLatin1Char('/') + offer.fileName;
    downloadInstaller(
        offer.url, installer, *m_services.webHosts,
        [self = QPointer<BottleStore>(this), offer, installer, line](const std::optional<QString>& failure) {
            // The store can be gone by now. The shared loader has finished the transfer all the
            // same, but no bottle work follows.
            if (!self)
                return;
            // The steps that follow show lines of their own.
            self->endActivity(line);
            self->installDownloadedLauncher(offer, installer, failure);
        });
}

void BottleStore::installDownloadedLauncher(const Launcher& offer, const QString& installer,
                                            const std::optional<QString>& failure)
{
    if (failure) {
        // Reads like "GOG Galaxy: Download failed (HTTP 404)."; no bottle has been touched at this
        // point.
        setAlertMessage(offer.name + QStringLiteral(": ") + *failure);
        return;
    }
    // Installing an offer again reuses the bottle of that name; the first match ends the search.
    for (const Bottle& bottle : std::as_const(m_bottles)) {
        if (bottle.name() == offer.name) {
            prepareLauncherBottle(bottle, installer);
            return;
        }
    }
    runCreateBottle(offer.name,
                    [self = QPointer<BottleStore>(this), installer](const std::optional<Bottle>& bottle) {
                        if (self && bottle)
                            self->prepareLauncherBottle(*bottle, installer);
                    });
}

void BottleStore::prepareLauncherBottle(const Bottle& bottle, const QString& installer)
{
    // The bundled engine stands unless the list holds one with a url; the first such engine wins.
    Engine engine = bundledEngine();
    for (const Engine& candidate : std::as_const(m_engines)) {
        if (candidate.url) {
            engine = candidate;
            break;
        }
    }
    // The bottle is captured by value: the parameter may refer to an element of m_bottles, and
    // that list can change before the switch is done.
    requestEngineSwitch(engine, bottle, [self = QPointer<BottleStore>(this), bottle, installer] {
        if (self)
            self->optimizeLauncherBottle(bottle, installer);
    });
}

void BottleStore::optimizeLauncherBottle(const Bottle& bottle, const QString& installer)
{
    optimize(bottle, [self = QPointer<BottleStore>(this), bottle, installer] {
        if (self)
            self->startLauncherInstaller(bottle, installer);
    });
}

void BottleStore::startLauncherInstaller(const Bottle& bottle, const QString& installer)
{
    // DXVK over the automatic choice that optimisation leaves on.
    writePlist(bottle, backendPlistFlags(GraphicsBackend::dxvk));
    // Started last, so that the installer's first run already finds the engine, the optimisation
    // and the DXVK setting in place.
    runInstaller(installer, bottle);
}

} // namespace davlo
