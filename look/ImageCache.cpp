/*
 * Decodes images once and keeps them for the life of the process under a text key. The direct
 * functions look in cache(), decode on a miss and store the result before returning. The deferred
 * one registers a Waiter in pending(), decodes on the thread pool and comes back through a queued
 * call to finishDecode(), which stores the image and calls the waiters. Neither table has a lock,
 * so both belong to the main thread; decode() touches neither.
 */
#include "look/ImageCache.h"

#include "look/ViewWork.h"
#include "platform/RegularFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QImageReader>
#include <QPointer>

namespace davlo::ImageCache {
namespace {
// Far above any icon or game picture.
constexpr qint64 kMaxImageFileSize = 64 * 1024 * 1024;

QHash<QString, QImage>& cache()
{
    static QHash<QString, QImage> images;
    return images;
}

struct Waiter
{
    QPointer<QObject> context;
    std::function<void(const QImage&)> ready;
};

// Keys being decoded on the pool, with everyone waiting for them.
QHash<QString, QList<Waiter>>& pending()
{
    static QHash<QString, QList<Waiter>> waiting;
    return waiting;
}

void finishDecode(const QString& key, const std::optional<QImage>& image)
{
    // Taking the entry out first ends the decode even when it failed, so a later request starts a
    // new one. It also lets a callback below add requests without changing the list being walked.
    const QList<Waiter> waiters = pending().take(key);
    if (!image)
        return;
    cache().insert(key, *image);
    for (const Waiter& waiter : waiters)
        if (waiter.context)
            waiter.ready(*image);
}
} // namespace

std::optional<QImage> decode(const QByteArray& data)
{
    // QBuffer needs a non-const array; this copy shares its data with the argument.
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QImage> imageFromFile(const QString& path)
{
    auto& images = cache();
    if (const auto it = images.constFind(path); it != images.constEnd())
        return it.value();
    // Read without blocking: the file may come from a bottle or a game and be a pipe.
    const std::optional<QByteArray> bytes = readWholeRegularFile(path, kMaxImageFileSize);
    if (!bytes)
        return std::nullopt;
    std::optional<QImage> image = decode(*bytes);
    if (!image)
        return std::nullopt;
    images.insert(path, *image);
    return image;
}

std::optional<QImage> imageFromData(const QString& key, const std::optional<QByteArray>& data)
{
    auto& images = cache();
    if (const auto it = images.constFind(key); it != images.constEnd())
        return it.value();
    if (!data)
        return std::nullopt;
    std::optional<QImage> image = decode(*data);
    if (image)
        images.insert(key, *image);
    return image;
}

std::optional<QImage> imageFromDataLater(const QString& key, const std::optional<QByteArray>& data,
                                         QObject* context, std::function<void(const QImage&)> ready)
{
    if (std::optional<QImage> image = cached(key))
        return image;
    if (!data)
        return std::nullopt;
    auto& waiting = pending();
    // Must be asked before waiting[key], which creates the entry.
    const bool started = waiting.contains(key);
    waiting[key].append(Waiter{context, std::move(ready)});
    if (started)
        return std::nullopt;
    // The job holds its own reference to the bytes, as the caller's data may be gone when it runs.
    viewThreadPool().start([key, bytes = *data] {
        std::optional<QImage> image = decode(bytes);
        // The image is handed to the application object's thread, where the tables may be changed.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [key, image] { finishDecode(key, image); }, Qt::QueuedConnection);
    });
    return std::nullopt;
}

std::optional<QImage> cached(const QString& key)
{
    auto& images = cache();
    if (const auto it = images.constFind(key); it != images.constEnd())
        return it.value();
    return std::nullopt;
}

bool contains(const QString& key)
{
    return cache().contains(key);
}

bool isDecoding(const QString& key)
{
    return pending().contains(key);
}

} // namespace davlo::ImageCache
