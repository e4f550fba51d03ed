#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace davlo {

// One process-wide cache of decoded images keyed by text (a file path or a program path), so
// an image is decoded once however often views are drawn. A failed decode stores nothing,
// so a later call tries again. Main thread.
namespace ImageCache {

// The cached image under the path, else the file decoded and cached; none when it is no image.
std::optional<QImage> imageFromFile(const QString& path);
// The cached image under the key whatever the data, else the data decoded and cached.
std::optional<QImage> imageFromData(const QString& key, const std::optional<QByteArray>& data);
// For tests: whether the key is cached.
bool contains(const QString& key);

} // namespace ImageCache

} // namespace davlo
