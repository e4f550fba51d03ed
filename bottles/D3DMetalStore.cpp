#include "bottles/BottleStore.h"

#include "bottles/D3DMetalSwap.h"
#include "bottles/FileMoves.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QThreadPool>
#include <atomic>

namespace davlo {

namespace {

const QString kPin = QStringLiteral("DavloD3DMetal");
const QString kMaxFps = QStringLiteral("D3DM_MAX_FPS");

QString rendererFolder(const Bottle& bottle)
{
    return bottle.frameworksURL() + QStringLiteral("/renderer");
}

// Not Qt's global pool: the application object waits for that one when it goes away, and a
// download must never keep a quitting process alive.
QThreadPool& downloadPool()
{
    static QThreadPool* pool = new QThreadPool;
    return *pool;
}

// Raised by every cancelBackgroundWork; a job started under an older value ends.
std::atomic<quint64> cancelGeneration = 0;

bool liveIsV4(const Bottle& bottle)
{
    return D3DMetalSwap::d3dmetalVersion(rendererFolder(bottle))
        .value_or(QString())
        .startsWith(QLatin1Char('4'));
}

} // namespace

QString BottleStore::d3dmetalStoreFolder() const
{
    return D3DMetalSwap::storeFolder(*m_services.paths);
}

bool BottleStore::isPinnedToD3DMetal3(const Bottle& bottle)
{
    const QVariant pin = bottlePlist(bottle).value(kPin);
    return pin.typeId() == QMetaType::QString && pin.toString() == QLatin1String("3");
}

void BottleStore::checkD3DMetal4(const Bottle& bottle)
{
    if (isPinnedToD3DMetal3(bottle))
        return;
    if (!D3DMetalSwap::isD3DMetal4Installed(d3dmetalStoreFolder())) {
        ensureD3DMetal4(bottle);
        return;
    }
    if (liveIsV4(bottle)) {
        setCustomEnvironment(bottle, kMaxFps, QStringLiteral("60"));
        return;
    }
    switchD3DMetal(bottle, true, true);
}

void BottleStore::ensureD3DMetal4(const Bottle& bottle)
{
    if (m_d3dmetalDownloadTried)
        return;
    m_d3dmetalDownloadTried = true;
    // A build released without a D3DMetal 4 archive has nowhere to fetch it from: the bottle
    // stays on 3.0 without a word, since there is nothing the user could do about it.
    if (!m_d3dmetalDownloader &&
        !D3DMetalSwap::hasArchiveSource(m_services.webHosts ? *m_services.webHosts : WebHosts()))
        return;
    // Shown only while no other line is up; 0: no line of its own.
    const quint64 line = m_activity ? 0 : beginActivity(QStringLiteral("Downloading D3DMetal 4…"));
    downloadD3DMetal4(QPointer<BottleStore>(this), line, bottle);
}

void BottleStore::setD3DMetalDownloader(D3DMetalDownloader downloader)
{
    m_d3dmetalDownloader = std::move(downloader);
}

void BottleStore::downloadD3DMetal4(QPointer<BottleStore> store, quint64 line, const Bottle& bottle)
{
    const quint64 generation = cancelGeneration.load();
    const D3DMetalSwap::Cancel cancelled = [generation] { return cancelGeneration.load() != generation; };
    D3DMetalDownloader download = store->m_d3dmetalDownloader;
    if (!download) {
        const WebHosts hosts = store->m_services.webHosts ? *store->m_services.webHosts : WebHosts();
        download = [tools = store->m_services.systemTools, hosts, folder = store->d3dmetalStoreFolder(),
                    cancelled] {
            // Why it failed is not shown: the store says only that it stays on 3.0.
            return D3DMetalSwap::installD3DMetal4(*tools, D3DMetalSwap::archiveURL(hosts),
                                                  hosts.d3dmetalArchiveDigest, folder, nullptr, {},
                                                  cancelled);
        };
    }
    downloadPool().start([store, line, bottle, download = std::move(download), cancelled] {
        const bool success = download();
        // A download ended by quitting is no failure to report.
        if (cancelled())
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [store, line, success, bottle] { finishD3DMetal4Download(store, line, success, bottle); },
            Qt::QueuedConnection);
    });
}

bool BottleStore::cancelBackgroundWork(std::chrono::milliseconds wait)
{
    ++cancelGeneration;
    cancelRunningCopies();
    return waitForBackgroundWork(wait);
}

bool BottleStore::waitForBackgroundWork(std::chrono::milliseconds wait)
{
    QDeadlineTimer deadline(wait);
    const bool downloads = downloadPool().waitForDone(int(deadline.remainingTime()));
    return fileWorkPool().waitForDone(int(deadline.remainingTime())) && downloads;
}

void BottleStore::finishD3DMetal4Download(QPointer<BottleStore> store, quint64 line, bool success,
                                          const Bottle& bottle)
{
    if (!store)
        return;
    store->endActivity(line);
    if (!success) {
        store->setAlertMessage(QStringLiteral("Could not download D3DMetal 4; staying on 3.0."));
        return;
    }
    if (store->isPinnedToD3DMetal3(bottle))
        return;
    if (!D3DMetalSwap::isD3DMetal4Installed(store->d3dmetalStoreFolder()))
        store->ensureD3DMetal4(bottle);
    else if (liveIsV4(bottle))
        store->setCustomEnvironment(bottle, kMaxFps, QStringLiteral("60"));
    else
        store->switchD3DMetal(bottle, true, true);
}

bool BottleStore::switchD3DMetal(const Bottle& bottle, bool toV4, bool quiet)
{
    if (!ensureBottleExists(bottle))
        return false;
    if (isWineRunning(m_services)) {
        if (!quiet)
            setAlertMessage(QStringLiteral(
                "Close Steam and other running programs first, then change the D3DMetal version."));
        return false;
    }
    const QString store = d3dmetalStoreFolder();
    if (toV4 && !D3DMetalSwap::isD3DMetal4Installed(store))
        return false;
    D3DMetalSwap::Error error;
    if (!D3DMetalSwap::swapD3DMetal(*m_services.systemTools, rendererFolder(bottle), store, toV4, &error)) {
        if (!quiet)
            setAlertMessage(QStringLiteral("Could not switch D3DMetal: ") + error.description);
        return false;
    }
    // Only the user's own choice pins a version; automatic switches never do.
    if (!quiet)
        writePlist(bottle, {{kPin, toV4 ? QStringLiteral("4") : QStringLiteral("3")}});
    setCustomEnvironment(bottle, kMaxFps,
                         liveIsV4(bottle) ? std::optional<QString>(QStringLiteral("60")) : std::nullopt);
    return true;
}

} // namespace davlo
