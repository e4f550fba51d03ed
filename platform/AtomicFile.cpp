#include "platform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace davlo {
namespace {
thread_local int t_failCountdown = -1;
// Empty: every file counts.
thread_local QString t_failingName;
} // namespace

FailingWrites::FailingWrites(int countdown, const QString& fileName)
{
    t_failCountdown = countdown;
    t_failingName = fileName;
}

FailingWrites::~FailingWrites()
{
    t_failCountdown = -1;
    t_failingName.clear();
}

int writeAll(int fd, const char* data, qsizetype size)
{
    for (qsizetype done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        done += n;
    }
    return 0;
}

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error, bool createParents)
{
    auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (t_failingName.isEmpty() || QFileInfo(path).fileName() == t_failingName) {
        if (t_failCountdown == 0)
            return fail(QString::fromLocal8Bit(std::strerror(ENOSPC)));
        if (t_failCountdown > 0)
            --t_failCountdown;
    }

    if (createParents)
        QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    // Written past Qt's buffer, straight to the temporary file: a small write would only fill
    // the buffer, commit() ignores a failing final flush and fsync, and a short write loses
    // its reason. Any failure here keeps the old file whole.
    auto abandon = [&](int code) {
        file.cancelWriting();
        return fail(QString::fromLocal8Bit(std::strerror(code)));
    };
    const int fd = file.handle();
    if (const int r = writeAll(fd, data.constData(), data.size()))
        return abandon(r);
    // A file system without fsync (EINVAL, ENOTSUP) still took the data.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        return abandon(errno);
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace davlo
