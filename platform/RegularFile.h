#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace davlo {

// The bytes of a regular file, at most maxBytes of them (-1: all). None when it is no regular
// file or cannot be read. Special files are refused without blocking: outside folders may hold a
// FIFO or a link to a device.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes = -1);

// The whole regular file; none when it holds more than `limit` bytes (told by its size before
// anything is read, and by what was read for a file that grows meanwhile) or when
// readRegularFile would give none. Only what the file holds is allocated, whatever the limit.
std::optional<QByteArray> readWholeRegularFile(const QString& path, qint64 limit);

// True when the bytes are valid UTF-8.
bool isValidUtf8(QByteArrayView bytes);

// The file as UTF-8 text; none when it cannot be read or is not valid UTF-8.
std::optional<QString> readUtf8File(const QString& path, qint64 maxBytes = -1);

} // namespace davlo
