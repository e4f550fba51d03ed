#include "platform/MotionPreference.h"

#include <QProcess>
#include <QStandardPaths>

namespace davlo {
namespace {
std::shared_ptr<MotionPreference>& installed()
{
    static std::shared_ptr<MotionPreference> preference;
    return preference;
}
} // namespace

MotionPreference& MotionPreference::shared()
{
    if (!installed())
        installed() = std::make_shared<SystemMotionPreference>();
    return *installed();
}

void MotionPreference::setShared(std::shared_ptr<MotionPreference> preference)
{
    installed() = std::move(preference);
}

SystemMotionPreference::SystemMotionPreference(QString gsettings) : m_gsettings(std::move(gsettings)) {}

bool SystemMotionPreference::reduceMotion() const
{
    if (qEnvironmentVariableIsSet("DAVLO_REDUCE_MOTION")) {
        const QString value = qEnvironmentVariable("DAVLO_REDUCE_MOTION").trimmed().toLower();
        return value == QLatin1String("1") || value == QLatin1String("true") || value == QLatin1String("yes") ||
               value == QLatin1String("on");
    }
    const QString program = m_gsettings.contains(QLatin1Char('/')) ? m_gsettings
                                                                   : QStandardPaths::findExecutable(m_gsettings);
    if (program.isEmpty())
        return false;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                            QStringLiteral("enable-animations")});
    // A desktop that does not answer at once has no say: the window must not wait for it.
    if (!process.waitForFinished(1000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    return process.readAllStandardOutput().trimmed() == "false";
}

} // namespace davlo
