/*
 * Tells whether animations should be reduced, from an environment variable first and GNOME's
 * setting second, and false when neither gives an answer. reduceMotion() blocks while gsettings
 * runs; askReduceMotion() hands the answer to a callback and leaves starting the program to
 * FirstFrame::afterDrawn(). On that second path the program's exit, a failed start, the time limit
 * and the asker's destruction compete, and a shared callback, emptied by whichever comes first,
 * keeps the answer from being given twice.
 */
#include "platform/MotionPreference.h"

#include "platform/FirstFrame.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <optional>
#include <utility>

namespace davlo {
namespace {
std::shared_ptr<MotionPreference>& installed()
{
    static std::shared_ptr<MotionPreference> preference;
    return preference;
}

std::optional<bool> fromEnvironment()
{
    // A variable set to an empty text still counts as an answer, false, and keeps gsettings from
    // being asked.
    if (!qEnvironmentVariableIsSet("DAVLO_REDUCE_MOTION"))
        return std::nullopt;
    const QString value = qEnvironmentVariable("DAVLO_REDUCE_MOTION").trimmed().toLower();
    return value == QLatin1String("1") || value == QLatin1String("true") || value == QLatin1String("yes") ||
           value == QLatin1String("on");
}

const QStringList& gsettingsArguments()
{
    static const QStringList arguments{QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                                       QStringLiteral("enable-animations")};
    return arguments;
}

// The setting says whether animations are on, so the wish is its inverse: the output "false" with
// its line end gives true. A crash, a failing exit code or other text gives false.
bool answerOf(const QProcess& process, QByteArray output)
{
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
           output.trimmed() == "false";
}

} // namespace

void MotionPreference::askReduceMotion(QObject* context, std::function<void(bool)> answer) const
{
    Q_UNUSED(context);
    answer(reduceMotion());
}

MotionPreference& MotionPreference::shared()
{
    if (!installed())
        installed() = std::make_shared<SystemMotionPreference>();
    return *installed();
}

void MotionPreference::setShared(std::shared_ptr<MotionPreference> preference)
{
    // A reference taken from shared() earlier dangles when the replaced instance has no other
    // owner.
    installed() = std::move(preference);
}

SystemMotionPreference::SystemMotionPreference(QString gsettings, std::chrono::milliseconds answerWithin)
    : m_gsettings(std::move(gsettings)), m_answerWithin(answerWithin)
{
}

QString SystemMotionPreference::program() const
{
    // Only a bare name is looked up. A path passes unchecked, and one that cannot be started ends
    // as false in both ways of asking.
    return m_gsettings.contains(QLatin1Char('/')) ? m_gsettings : QStandardPaths::findExecutable(m_gsettings);
}

bool SystemMotionPreference::reduceMotion() const
{
    if (const std::optional<bool> wish = fromEnvironment())
        return *wish;
    const QString gsettings = program();
    if (gsettings.isEmpty())
        return false;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(gsettings, gsettingsArguments());
    const int within = int(m_answerWithin.count());
    if (!process.waitForFinished(within)) {
        process.kill();
        // Reaps the killed child, so a silent program can hold the caller for twice the limit: two
        // seconds with the default.
        process.waitForFinished(within);
        return false;
    }
    return answerOf(process, process.readAllStandardOutput());
}

void SystemMotionPreference::askReduceMotion(QObject* context, std::function<void(bool)> answer) const
{
    const std::optional<bool> wish = fromEnvironment();
    const QString gsettings = wish ? QString() : program();
    if (wish || gsettings.isEmpty()) {
        answer(wish.value_or(false));
        return;
    }
    // The mark asks as the window first shows; the desktop is asked once that frame is out.
    FirstFrame::afterDrawn(context, [context, gsettings, within = m_answerWithin,
                                     answer = std::move(answer)]() mutable {
        askDesktop(context, gsettings, within, std::move(answer));
    });
}

void SystemMotionPreference::askDesktop(QObject* context, const QString& gsettings,
                                        std::chrono::milliseconds answerWithin, std::function<void(bool)> answer)
{
    const int within = int(answerWithin.count());
    // The process is not the asker's child: ending with the asker's destruction, it would answer
    // an object already half gone. Its signals reach the asker only while the asker lives.
    auto* process = new QProcess;
    auto* limit = new QTimer(process);
    limit->setSingleShot(true);
    // Every copy of `finish` shares this one function, so emptying it through one is seen by the
    // others.
    auto once = std::make_shared<std::function<void(bool)>>(std::move(answer));
    const auto finish = [process, once](bool reduce) {
        if (!*once)
            return;
        // Emptied before the kill, so the finished signal that the kill brings finds nothing left
        // to call.
        const auto give = std::exchange(*once, nullptr);
        process->kill();
        // Deferred, since this runs inside a signal of the process or of its child timer, and both
        // must outlive it.
        process->deleteLater();
        give(reduce);
    };
    QObject::connect(process, &QProcess::finished, context,
                     [process, finish] { finish(answerOf(*process, process->readAllStandardOutput())); });
    QObject::connect(process, &QProcess::errorOccurred, context, [finish](QProcess::ProcessError error) {
        // A crash is followed by finished and answered there; a program that never started sends
        // no finished signal.
        if (error == QProcess::FailedToStart)
            finish(false);
    });
    QObject::connect(limit, &QTimer::timeout, context, [finish] { finish(false); });
    // Gone at once with the asker: a later deletion might never come when the asker went at exit.
    QObject::connect(context, &QObject::destroyed, process, [process, once, within] {
        *once = nullptr;
        process->kill();
        process->waitForFinished(within);
        delete process;
    });
    process->setStandardInputFile(QProcess::nullDevice());
    limit->start(within);
    process->start(gsettings, gsettingsArguments());
}

} // namespace davlo
