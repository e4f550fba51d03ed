#include "bottle-pages/ImageCache.h"

#include "platform/RegularFile.h"

#include <QHash>

namespace davlo::ImageCache {
namespace {
// Far above any icon or game picture.
constexpr qint64 kMaxImageFileSize = 64 * 1024 * 1024;

QHash<QString, QImage>& cache()
{
    static QHash<QString, QImage> images;
    return images;
}
} // namespace

std::optional<QImage> imageFromFile(const QString& path)
{
    auto& images = cache();
    if (const auto it = images.constFind(path); it != images.constEnd())
        return it.value();
    // Read without blocking: the file may come from a bottle or a game and be a pipe.
    const std::optional<QByteArray> bytes = readWholeRegularFile(path, kMaxImageFileSize);
    if (!bytes)
        return std::nullopt;
    QImage image = QImage::fromData(*bytes);
    if (image.isNull())
        return std::nullopt;
    images.insert(path, image);
    return image;
}

std::optional<QImage> imageFromData(const QString& key, const std::optional<QByteArray>& data)
{
    auto& images = cache();
    if (const auto it = images.constFind(key); it != images.constEnd())
        return it.value();
    if (!data)
        return std::nullopt;
    QImage image = QImage::fromData(*data);
    if (image.isNull())
        return std::nullopt;
    images.insert(key, image);
    return image;
}

bool contains(const QString& key)
{
    return cache().contains(key);
}

} // namespace davlo::ImageCache
