/*
 * Answers requests for card images from a process-wide store of decoded images or by a network
 * fetch. load replies from memory, joins the waiters of an address already under way, or starts a
 * GET. received checks the finished reply and hands its bytes to the thread pool for decode;
 * finish, back on the main thread, records the image or the failure and then calls the waiters.
 * The store and m_waiting have no lock, so code that touches them must stay on the main thread.
 */
#include "steam/views/NetworkGameImageLoader.h"

#include "look/ViewWork.h"
#include "steam/views/GridMetrics.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageReader>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScreen>
#include <QtMath>

namespace davlo {

namespace CoverImageCache {
namespace {

// About 880 covers of a 1x screen.
constexpr qint64 kByteLimit = 256LL * 1024 * 1024;

struct Store
{
    QCache<QUrl, QImage> images{kByteLimit};
    QHash<QUrl, qint64> failures;
    QElapsedTimer clock;
    Store() { clock.start(); }
};

Store& store()
{
    static Store s;
    return s;
}

} // namespace

std::optional<QImage> find(const QUrl& url)
{
    // object() also marks the image as recently used. The copy returned shares the pixels and
    // stays valid if the cache later evicts its own.
    if (const QImage* image = store().images.object(url))
        return *image;
    return std::nullopt;
}

void insert(const QUrl& url, const QImage& image)
{
    store().failures.remove(url);
    // The cache owns the new QImage and counts its cost in bytes; the minimum of 1 keeps an image
    // without pixels from costing nothing.
    store().images.insert(url, new QImage(image), qMax<qint64>(1, image.sizeInBytes()));
}

qint64 byteCount()
{
    return store().images.totalCost();
}

int count()
{
    return int(store().images.size());
}

qint64 byteLimit()
{
    return kByteLimit;
}

void rememberFailure(const QUrl& url)
{
    store().failures.insert(url, store().clock.elapsed());
}

bool failedRecently(const QUrl& url, std::chrono::milliseconds within)
{
    const auto it = store().failures.constFind(url);
    // An old entry is not removed here, only judged by age: with a window of 300000 ms, a failure
    // noted at 10000 counts as recent until the clock reaches 310000.
    return it != store().failures.constEnd() && store().clock.elapsed() - it.value() < within.count();
}

void clear()
{
    store().images.clear();
    store().failures.clear();
}

} // namespace CoverImageCache

NetworkGameImageLoader::NetworkGameImageLoader(std::shared_ptr<WebHosts> hosts, QObject* parent)
    : NetworkGameImageLoader(std::move(hosts), Options(), parent)
{
}

NetworkGameImageLoader::NetworkGameImageLoader(std::shared_ptr<WebHosts> hosts, Options options,
                                               QObject* parent)
    : QObject(parent), m_hosts(std::move(hosts)), m_options(options)
{
}

NetworkGameImageLoader::~NetworkGameImageLoader()
{
    // Replies the network object ends while it goes away must not reach this half-gone loader.
    if (m_network)
        disconnect(m_network.get(), nullptr, this, nullptr);
}

QNetworkAccessManager& NetworkGameImageLoader::network()
{
    if (!m_network) {
        m_network = std::make_unique<QNetworkAccessManager>();
        // Each redirect is checked against the allowed hosts before it is followed.
        m_network->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
        m_network->setTransferTimeout(int(m_options.transferTimeout.count()));
        connect(m_network.get(), &QNetworkAccessManager::finished, this, &NetworkGameImageLoader::received);
    }
    return *m_network;
}

std::optional<QImage> NetworkGameImageLoader::cachedImage(const QUrl& url) const
{
    return CoverImageCache::find(url);
}

void NetworkGameImageLoader::load(const QUrl& url, QObject* context, Done done)
{
    // The host check guards only the fetch: an image already in memory is handed out even if its
    // address is not allowed.
    const bool allowed = m_hosts && m_hosts->allows(url);
    std::optional<QImage> known = CoverImageCache::find(url);
    if (known || !allowed || CoverImageCache::failedRecently(url, m_options.retryFailedAfter)) {
        // Still later, as promised, so a card never changes phase inside its own constructor.
        QMetaObject::invokeMethod(
            this,
            [context = QPointer<QObject>(context), done = std::move(done), known = std::move(known)] {
                if (context)
                    done(known);
            },
            Qt::QueuedConnection);
        return;
    }
    // This must be read before the next line, because operator[] creates the entry and would make
    // each request look already started.
    const bool started = m_waiting.contains(url);
    m_waiting[url].append(Waiter{context, std::move(done)});
    if (started)
        return;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(int(m_options.transferTimeout.count()));
    QNetworkReply* reply = network().get(request);
    // Under the user-verified policy the reply waits at a redirect until redirectAllowed is
    // emitted. The target may be relative, so it is resolved against the current address first.
    connect(reply, &QNetworkReply::redirected, reply, [reply, hosts = m_hosts](const QUrl& target) {
        // Only HTTPS (or the tests' own loopback server), never a step down to plain HTTP.
        const QUrl next = reply->url().resolved(target);
        if (hosts->allows(next) &&
            !(reply->url().scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https")))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
}

void NetworkGameImageLoader::received(QNetworkReply* reply)
{
    reply->deleteLater();
    // The request keeps the address first asked for, which is the key in m_waiting; reply->url()
    // may differ after redirects.
    const QUrl url = reply->request().url();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A redirect may not leave the allowed hosts (HTTPS) either.
    if (reply->error() != QNetworkReply::NoError || status != 200 || !m_hosts->allows(reply->url())) {
        finish(url, std::nullopt);
        return;
    }
    // The bytes and the size limit are taken here, before the job starts, so the worker touches
    // neither the reply nor the screens.
    viewThreadPool().start([loader = QPointer<NetworkGameImageLoader>(this), url, data = reply->readAll(),
                            size = maxPixelSize()] {
        const std::optional<QImage> image = decode(data, size);
        // Posted to the application object because the loader may be gone by now; the QPointer is
        // tested only on the main thread, where the loader is used.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [loader, url, image] {
                if (loader)
                    loader->finish(url, image);
            },
            Qt::QueuedConnection);
    });
}

void NetworkGameImageLoader::finish(const QUrl& url, const std::optional<QImage>& image)
{
    if (image)
        CoverImageCache::insert(url, *image);
    else
        CoverImageCache::rememberFailure(url);
    // Taken out before the calls, so a callback that loads the same address again cannot change
    // the list being walked. The result is recorded above for the same reason: such a load already
    // finds it.
    const QList<Waiter> waiters = m_waiting.take(url);
    for (const Waiter& waiter : waiters)
        if (waiter.context)
            waiter.done(image);
}

std::optional<QImage> NetworkGameImageLoader::decode(const QByteArray& data, const QSize& maxPixelSize)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    // Read from the header where the format allows it; an invalid size skips the scaling and the
    // image is decoded in full.
    const QSize size = reader.size();
    // Only ever shrinks: within 220 by 330, an image of 1000 by 900 is decoded at 220 by 198,
    // while one of 100 by 150 keeps its size.
    if (size.isValid() && maxPixelSize.isValid() &&
        (size.width() > maxPixelSize.width() || size.height() > maxPixelSize.height()))
        reader.setScaledSize(size.scaled(maxPixelSize, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // The format the raster painter draws fastest.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

QSize NetworkGameImageLoader::maxPixelSize() const
{
    if (m_options.maxPixelSize.isValid())
        return m_options.maxPixelSize;
    qreal ratio = 1.0;
    for (const QScreen* screen : QGuiApplication::screens())
        ratio = qMax(ratio, screen->devicePixelRatio());
    // At a pixel ratio of 1.5 the widest card, 220 by 330, gives 330 by 495.
    return QSize(qCeil(GridMetrics::maxColumnWidth * ratio),
                 qCeil(GridMetrics::cardHeight(GridMetrics::maxColumnWidth) * ratio));
}

} // namespace davlo
