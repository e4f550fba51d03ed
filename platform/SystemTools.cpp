#include "platform/SystemTools.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace davlo {

QString SystemTools::toolPath(const QString& tool)
{
    // Fixed locations: a tool is never looked up in a PATH that someone else controls.
    static const QList<QPair<QString, QStringList>> known = {
        {QStringLiteral("pgrep"), {QStringLiteral("/usr/bin/pgrep")}},
        {QStringLiteral("pkill"), {QStringLiteral("/usr/bin/pkill")}},
        {QStringLiteral("ps"), {QStringLiteral("/bin/ps"), QStringLiteral("/usr/bin/ps")}},
        {QStringLiteral("curl"), {QStringLiteral("/usr/bin/curl")}},
        {QStringLiteral("tar"), {QStringLiteral("/usr/bin/tar"), QStringLiteral("/bin/tar")}},
        // ditto has no counterpart here; cp -a copies the same way, links kept as links.
        {QStringLiteral("ditto"), {QStringLiteral("/usr/bin/cp"), QStringLiteral("/bin/cp")}},
    };
    for (const auto& [name, candidates] : known) {
        if (name != tool)
            continue;
        for (const QString& path : candidates)
            if (QFileInfo(path).isExecutable())
                return path;
    }
    return {};
}

SystemTools::Result SystemTools::run(const QString& tool, const QStringList& arguments,
                                     const Cancel& cancelled)
{
    Result result;
    const QString program = toolPath(tool);
    if (program.isEmpty())
        return result;
    QProcess process;
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.setStandardErrorFile(QProcess::nullDevice());
    // "ditto <from> <to>" makes <to> a copy of <from>, merging into a folder already there.
    const QStringList toolArguments =
        tool == QLatin1String("ditto")
            ? QStringList{QStringLiteral("-a"), QStringLiteral("-T"), QStringLiteral("--")} + arguments
            : arguments;
    process.start(program, toolArguments);
    if (!process.waitForStarted(-1))
        return result;
    result.started = true;
    if (!cancelled) {
        process.waitForFinished(-1);
    } else {
        while (process.state() != QProcess::NotRunning && !process.waitForFinished(50)) {
            if (!cancelled())
                continue;
            process.terminate();
            if (!process.waitForFinished(1000)) {
                process.kill();
                process.waitForFinished(-1);
            }
            return result;
        }
    }
    result.output = process.readAllStandardOutput();
    const int code = process.exitCode();
    result.status = process.exitStatus() == QProcess::CrashExit ? (code != 0 ? code : -1) : code;
    return result;
}

void SystemTools::sleep(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

QString SystemTools::userId() const
{
    return QString::number(::getuid());
}

void SystemTools::removeQuarantine(const QString& path)
{
    // Linux keeps a foreign attribute of that name in the user namespace.
    ::removexattr(QFile::encodeName(path).constData(), "user.com.apple.quarantine");
}

} // namespace davlo
