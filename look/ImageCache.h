#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>

class QObject;

namespace davlo {

// One process-wide cache of decoded images keyed by text (a file path or a program path), so
// an image is decoded once however often views are drawn. A failed decode stores nothing,
// so a later call tries again. Main thread.
namespace ImageCache {

// The cached image under the path, else the file decoded and cached; none when it is no image.
std::optional<QImage> imageFromFile(const QString& path);
// The cached image under the key whatever the data, else the data decoded and cached.
std::optional<QImage> imageFromData(const QString& key, const std::optional<QByteArray>& data);

// The same without waiting for the decode: the cached image at once; otherwise none, and the
// data is decoded on the views' thread pool, cached, and handed to `ready` on the main thread
// unless `context` is gone by then. Data that is no image calls nothing and caches nothing.
// Requests for a key whose decode is under way wait for that one.
std::optional<QImage> imageFromDataLater(const QString& key, const std::optional<QByteArray>& data,
                                         QObject* context, std::function<void(const QImage&)> ready);

// The cached image under the key, without decoding anything.
std::optional<QImage> cached(const QString& key);
// For tests: whether the key is cached, and whether its data is being decoded.
bool contains(const QString& key);
bool isDecoding(const QString& key);

// Decodes image data through QImageReader, which keeps Qt's allocation limit, so hostile
// data cannot ask for a huge buffer. Any thread.
std::optional<QImage> decode(const QByteArray& data);

} // namespace ImageCache

} // namespace davlo
