#include "bottle-pages/ImageCache.h"

#include <QHash>

namespace davlo::ImageCache {
namespace {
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
    QImage image(path);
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
