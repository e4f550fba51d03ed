/*
 * Runs copies of the `sleep` program as child processes and keeps each one that started until the
 * destructor ends it.
 */
#include "tests/support/Sleepers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace davlo::test {

Sleepers::~Sleepers()
{
    for (const auto& process : m_processes) {
        process->kill();
        // Waiting after the kill reaps the child, so no QProcess is destroyed while its program
        // still runs.
        process->waitForFinished();
    }
}

qint32 Sleepers::start(const QString& executable)
{
    if (!QFileInfo::exists(executable)) {
        QDir().mkpath(QFileInfo(executable).absolutePath());
        if (!QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), executable))
            return 0;
    }
    auto process = std::make_unique<QProcess>();
    process->start(executable, {QStringLiteral("60")});
    if (!process->waitForStarted())
        return 0;
    const qint32 pid = qint32(process->processId());
    m_processes.push_back(std::move(process));
    return pid;
}

} // namespace davlo::test
