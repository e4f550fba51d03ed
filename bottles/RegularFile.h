#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace davlo {

// The bytes of a regular file, at most maxBytes of them (-1: all). None when it is no regular
// file or cannot be read. Special files are refused without blocking: outside folders may hold a
// FIFO or a link to a device.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes = -1);

// True when the bytes are valid UTF-8.
bool isValidUtf8(QByteArrayView bytes);

// The file as UTF-8 text; none when it cannot be read or is not valid UTF-8.
std::optional<QString> readUtf8File(const QString& path, qint64 maxBytes = -1);

} // namespace davlo
