/*
 * Reads regular files into memory and tests bytes for UTF-8. Both byte readers open through one
 * helper, hand the descriptor and its stat data to a shared read loop, and close it themselves.
 * They differ in what a limit means: readRegularFile cuts the content there, readWholeRegularFile
 * gives nothing for a longer file. readUtf8File decodes what readRegularFile returns, so a limit
 * that falls inside a multi-byte character makes it fail.
 */
#include "platform/RegularFile.h"

#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace davlo {

namespace {

// Opens without blocking (a FIFO would hang a blocking open) and accepts regular files only.
int openRegularFile(const QString& path, struct stat* st)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    // The type is asked of the open descriptor, not of the path, so the file checked is the one
    // read even when the path is replaced meanwhile.
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<QByteArray> readOpenFile(int fd, const struct stat& st, qint64 maxBytes)
{
    QByteArray bytes;
    qint64 want = st.st_size > 0 ? st.st_size : 4096;
    if (maxBytes >= 0)
        want = std::min(want, maxBytes);
    // The file may grow while it is read (bench files do): read until the end, not the size.
    while (maxBytes < 0 || bytes.size() < maxBytes) {
        // A 100000-byte file without a limit is asked for in one chunk; once that is filled, 64
        // KiB more are asked for and the read of 0 bytes ends the loop.
        const qint64 room = std::max<qint64>(want - bytes.size(), 64 * 1024);
        const qint64 chunk = maxBytes < 0 ? room : std::min(room, maxBytes - bytes.size());
        const qsizetype start = bytes.size();
        bytes.resize(start + chunk);
        const ssize_t got = ::read(fd, bytes.data() + start, size_t(chunk));
        if (got < 0 && errno == EINTR) {
            bytes.resize(start);
            continue;
        }
        bytes.resize(start + std::max<ssize_t>(got, 0));
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
    }
    return bytes;
}

} // namespace

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes)
{
    struct stat st;
    const int fd = openRegularFile(path, &st);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> bytes = readOpenFile(fd, st, maxBytes);
    ::close(fd);
    return bytes;
}

std::optional<QByteArray> readWholeRegularFile(const QString& path, qint64 limit)
{
    struct stat st;
    const int fd = openRegularFile(path, &st);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> bytes;
    // One byte beyond the limit tells a grown file from one that just fits: with limit 10, a file
    // now 12 bytes long yields 11 and is refused.
    if (st.st_size <= limit)
        bytes = readOpenFile(fd, st, limit + 1);
    ::close(fd);
    if (bytes && bytes->size() > limit)
        return std::nullopt;
    return bytes;
}

bool isValidUtf8(QByteArrayView bytes)
{
    // Bench files and config texts are ASCII nearly always: skip the decoder for those.
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    // Eight bytes at a time while no high bit is set.
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ull)
            break;
        p += 8;
    }
    // The bytes of a multi-byte character all have the high bit set, so starting the decoder at
    // the first such byte splits none.
    while (p != end && static_cast<unsigned char>(*p) < 0x80)
        ++p;
    if (p == end)
        return true;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works lazily: the conversion to QString runs it, so hasError() has to come
    // after.
    const QString text = decoder(QByteArrayView(p, end - p));
    return !decoder.hasError();
}

std::optional<QString> readUtf8File(const QString& path, qint64 maxBytes)
{
    const std::optional<QByteArray> bytes = readRegularFile(path, maxBytes);
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace davlo
