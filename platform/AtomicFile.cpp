#include "platform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

namespace davlo {
namespace {
thread_local int t_failCountdown = -1;
}

FailingWrites::FailingWrites(int countdown)
{
    t_failCountdown = countdown;
}

FailingWrites::~FailingWrites()
{
    t_failCountdown = -1;
}

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error, bool createParents)
{
    auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (t_failCountdown == 0)
        return fail(QString::fromLocal8Bit(std::strerror(ENOSPC)));
    if (t_failCountdown > 0)
        --t_failCountdown;

    if (createParents)
        QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (file.write(data) != data.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(reason);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace davlo
