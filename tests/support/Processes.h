#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace davlo::test {

// Whether the process has ended; a zombie waiting for its reaper counts as gone.
inline bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) == "Z";
}

} // namespace davlo::test
