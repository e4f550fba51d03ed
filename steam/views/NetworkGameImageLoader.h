#pragma once

#include "steam/views/GameImageLoader.h"

#include <QCache>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSize>
#include <chrono>
#include <memory>

class QNetworkReply;

namespace davlo {

// The decoded card images of the process, shared by every games page, so a page opened again
// shows its covers at once. Least recently used images go first beyond the byte limit. Main
// thread.
namespace CoverImageCache {

std::optional<QImage> find(const QUrl& url);
void insert(const QUrl& url, const QImage& image);
// Bytes of the decoded images held, and their number.
qint64 byteCount();
int count();
qint64 byteLimit();
// Failed addresses are not asked again for a while.
void rememberFailure(const QUrl& url);
bool failedRecently(const QUrl& url, std::chrono::milliseconds within);
void clear();

} // namespace CoverImageCache

// Fetches card images over HTTPS (no redirect to a less safe address, a transfer time-out),
// decodes them on the views' thread pool at no more than the size a card shows, and keeps them
// in CoverImageCache. Requests for an address already on its way wait for the same answer; a
// failed address is not asked again for a while.
class NetworkGameImageLoader final : public QObject, public GameImageLoader
{
    Q_OBJECT
public:
    struct Options
    {
        std::chrono::milliseconds transferTimeout = std::chrono::seconds(30);
        // A failed address fails at once until this much time has passed.
        std::chrono::milliseconds retryFailedAfter = std::chrono::minutes(5);
        // Images are decoded to fit this many pixels; invalid: the largest card on the
        // screen with the highest pixel ratio.
        QSize maxPixelSize;
    };

    explicit NetworkGameImageLoader(std::shared_ptr<WebHosts> hosts, QObject* parent = nullptr);
    NetworkGameImageLoader(std::shared_ptr<WebHosts> hosts, Options options, QObject* parent = nullptr);
    ~NetworkGameImageLoader() override;

    std::optional<QImage> cachedImage(const QUrl& url) const override;
    void load(const QUrl& url, QObject* context, Done done) override;

    // The decode step, on any thread: none for data that is no image.
    static std::optional<QImage> decode(const QByteArray& data, const QSize& maxPixelSize);

private:
    struct Waiter
    {
        QPointer<QObject> context;
        Done done;
    };
    QNetworkAccessManager& network();
    void received(QNetworkReply* reply);
    void finish(const QUrl& url, const std::optional<QImage>& image);
    QSize maxPixelSize() const;

    std::shared_ptr<WebHosts> m_hosts;
    Options m_options;
    // Made on the first request: a page whose covers are all in memory never needs one.
    std::unique_ptr<QNetworkAccessManager> m_network;
    QHash<QUrl, QList<Waiter>> m_waiting;
};

} // namespace davlo
