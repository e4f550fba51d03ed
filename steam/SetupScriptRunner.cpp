#include "steam/SetupScriptRunner.h"

#include "platform/ChildOutput.h"

#include <QDeadlineTimer>
#include <QList>
#include <QPointer>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <utility>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace davlo {

namespace {
// Every runner of the process, released ones included (main thread only).
QList<SetupScriptRunner*>& liveRunners()
{
    static QList<SetupScriptRunner*> runners;
    return runners;
}
bool g_endingAll = false;
// How long a child killed with SIGKILL may take to be reaped.
constexpr int kReapWaitMs = 5000;
// The waits at quit go in steps this long, so that an interruption is seen soon.
constexpr qint64 kStepMs = 20;

// Whether a process of the group still runs. One that has ended but waits for its parent to
// collect it (an orphan the system's reaper has not reached, or may never reach) does not count.
bool groupHasLiveMembers(qint64 group)
{
    if (group <= 0 || (::kill(-static_cast<pid_t>(group), 0) != 0 && errno != EPERM))
        return false;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return true;
    bool alive = false;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char stat[1024];
        const ssize_t got = ::read(fd, stat, sizeof stat - 1);
        ::close(fd);
        if (got <= 0)
            continue;
        stat[got] = '\0';
        // The command name may hold ") ", so the fields count from the last ")".
        const char* close = std::strrchr(stat, ')');
        char state = 0;
        long parent = 0;
        long processGroup = 0;
        if (close && std::sscanf(close + 1, " %c %ld %ld", &state, &parent, &processGroup) == 3 &&
            processGroup == group && state != 'Z' && state != 'X') {
            alive = true;
            break;
        }
    }
    ::closedir(proc);
    return alive;
}
} // namespace

SetupScriptRunner::SetupScriptRunner(QObject* parent) : QObject(parent)
{
    // Nothing ever writes to the script: a read from standard input ends at once.
    m_process.setStandardInputFile(QProcess::nullDevice());
    // Both streams in one pipe that outlives the script, since helpers it started may write on.
    // Its own process group, so a time-out reaches the script's children too.
    // The child reads the flag from its own copy of this object, set before the start.
    m_output = new ChildOutput(m_process, [this] {
        ::setpgid(0, 0);
        if (m_discardsErrorOutput) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0 && null != STDERR_FILENO) {
                ::dup2(null, STDERR_FILENO);
                ::close(null);
            }
        }
    });
    m_output->setOnOutput([this] { readOutput(); });
    m_timeout.setSingleShot(true);
    m_timeout.setTimerType(Qt::PreciseTimer);
    m_kill.setSingleShot(true);
    m_kill.setTimerType(Qt::PreciseTimer);
    connect(&m_process, &QProcess::finished, this, &SetupScriptRunner::handleFinished);
    connect(&m_timeout, &QTimer::timeout, this, &SetupScriptRunner::handleTimeout);
    connect(&m_kill, &QTimer::timeout, this, &SetupScriptRunner::killIfStillRunning);
    liveRunners().append(this);
}

bool SetupScriptRunner::start(const QString& program, const QStringList& arguments,
                              const QMap<QString, QString>& environment, QString* error)
{
    QProcessEnvironment env;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        env.insert(it.key(), it.value());
    if (g_endingAll) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(ECANCELED));
        // Our copy of the pipe's write end goes, so the reader can end.
        m_output->started();
        m_ended = true;
        return false;
    }
    m_process.setProcessEnvironment(env);
    m_process.start(program, arguments, QIODevice::ReadOnly);
    m_output->started();
    if (!m_process.waitForStarted()) {
        if (error)
            *error = m_process.errorString();
        // No end will come for a task that never started.
        m_ended = true;
        return false;
    }
    m_pid = m_process.processId();
    return true;
}

void SetupScriptRunner::armTimeout(std::chrono::milliseconds timeout, std::chrono::milliseconds killDelay)
{
    m_kill.setInterval(killDelay);
    m_timeout.start(timeout);
}

void SetupScriptRunner::release()
{
    m_released = true;
    m_timeout.stop();
    deleteIfDone();
}

void SetupScriptRunner::deleteIfDone()
{
    // ~QProcess kills a running child and waits for it, so a runner goes only once its task ended.
    if (m_released && m_ended && !m_kill.isActive())
        deleteLater();
}

bool SetupScriptRunner::isRunning() const
{
    return !m_ended && m_process.state() != QProcess::NotRunning;
}

SetupScriptRunner::~SetupScriptRunner()
{
    liveRunners().removeOne(this);
    if (m_output)
        m_output->release();
}

void SetupScriptRunner::endAllTasks(std::chrono::milliseconds grace, Programs programs,
                                    const std::function<bool()>& interrupted)
{
    // The end of a task reaches its owner at once, and an owner may start the next one.
    const bool wasEnding = std::exchange(g_endingAll, true);
    QList<QPointer<SetupScriptRunner>> runners;
    QList<qint64> groups;
    const auto terminate = [&groups](qint64 pid, bool running) {
        groups.append(pid);
        ::kill(-static_cast<pid_t>(pid), SIGTERM);
        if (running)
            ::kill(static_cast<pid_t>(pid), SIGTERM);
    };
    for (SetupScriptRunner* runner : liveRunners()) {
        if (runner->m_pid <= 0 || (!runner->isRunning() && !runner->m_kill.isActive()))
            continue;
        // Steam or a game the user chose to leave running may be in this task's group.
        if (runner->m_startsPrograms && programs == Programs::leave)
            continue;
        runners.append(runner);
        runner->m_timeout.stop();
        terminate(runner->m_pid, runner->isRunning());
    }

    const QDeadlineTimer deadline(grace);
    const auto over = [&] { return deadline.hasExpired() || (interrupted && interrupted()); };
    const auto step = [&] { return int(std::clamp<qint64>(deadline.remainingTime(), 0, kStepMs)); };
    // Our own children first: waiting for them reaps them.
    for (bool waiting = true; waiting && !over();) {
        waiting = false;
        for (const QPointer<SetupScriptRunner>& runner : std::as_const(runners)) {
            if (runner && runner->isRunning()) {
                waiting = true;
                runner->m_process.waitForFinished(step());
            }
        }
    }
    // What is left of a group after its leader ended ignored the TERM too.
    while (!over() && std::any_of(groups.cbegin(), groups.cend(), groupHasLiveMembers))
        QThread::msleep(kStepMs);
    for (qint64 group : std::as_const(groups))
        ::kill(-static_cast<pid_t>(group), SIGKILL);
    for (const QPointer<SetupScriptRunner>& runner : std::as_const(runners)) {
        if (!runner)
            continue;
        runner->m_kill.stop();
        if (runner->isRunning()) {
            ::kill(static_cast<pid_t>(runner->m_pid), SIGKILL);
            runner->m_process.waitForFinished(kReapWaitMs);
        }
        runner->deleteIfDone();
    }
    g_endingAll = wasEnding;
}

void SetupScriptRunner::readOutput()
{
    if (m_output)
        m_pending += m_output->readAvailable();
    // A line feed byte never occurs inside a multi-byte UTF-8 character, so decoding up to
    // the last one never splits a character; invalid bytes become U+FFFD, nothing is dropped.
    const qsizetype cut = m_pending.lastIndexOf('\n');
    if (cut < 0)
        return;
    const QString text = decode(QByteArrayView(m_pending.constData(), cut + 1));
    m_pending.remove(0, cut + 1);
    emit output(text);
}

QString SetupScriptRunner::decode(QByteArrayView bytes)
{
    // Stateless: a character cut off at the very end counts as invalid too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        m_validUtf8 = false;
    return text;
}

void SetupScriptRunner::handleFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    m_ended = true;
    m_timeout.stop();
    readOutput();
    // What the script's helpers write from now on is read and dropped.
    std::exchange(m_output, nullptr)->release();
    if (!m_pending.isEmpty()) {
        const QString rest = decode(m_pending);
        m_pending.clear();
        emit output(rest);
    }
    int status = exitCode;
    if (exitStatus == QProcess::CrashExit && status == 0)
        status = SIGKILL;
    emit finished(status);
    deleteIfDone();
}

void SetupScriptRunner::handleTimeout()
{
    if (!isRunning())
        return;
    emit timedOut();
    ::kill(-static_cast<pid_t>(m_pid), SIGTERM);
    m_process.terminate();
    m_kill.start();
}

void SetupScriptRunner::killIfStillRunning()
{
    // The whole group: a child that ignores SIGTERM must not outlive its script. A script
    // that already died may have left such children behind in its group.
    ::kill(-static_cast<pid_t>(m_pid), SIGKILL);
    if (isRunning())
        ::kill(static_cast<pid_t>(m_pid), SIGKILL);
    deleteIfDone();
}

} // namespace davlo
