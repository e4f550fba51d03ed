#include "platform/ChildOutput.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSocketNotifier>

#include <QList>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <utility>

namespace davlo {

namespace {

// Reads per wake-up, so that a chatty writer cannot hold the event loop.
constexpr qint64 kReadsPerWakeUp = 1024 * 1024;
constexpr qint64 kChunk = 64 * 1024;
// close_range(2)'s flag, from <linux/close_range.h>.
constexpr unsigned kCloseRangeCloexec = 1U << 2;
// Where the one-by-one fallback stops when the limit is unknown or huge.
constexpr rlim_t kMostDescriptors = 65536;

// Moves a descriptor above the standard three, where dup2() onto 1 and 2 cannot hit it.
int aboveStandard(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

std::mutex g_outputsLock;
QList<ChildOutput*>& openOutputs()
{
    static QList<ChildOutput*> outputs;
    return outputs;
}

// Whether a process still holds the write end: a pipe without writers reports a hang-up.
bool hasWriters(int readEnd)
{
    pollfd entry{readEnd, POLLIN, 0};
    while (::poll(&entry, 1, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return !(entry.revents & (POLLHUP | POLLERR | POLLNVAL));
}

// /bin/cat reading `readEnd` into the null device until the last writer has gone. Ignoring
// SIGPIPE in the child instead would pass to everything it starts (a game, Steam, a pipeline of
// the script) and turn its writes into failures; a reader keeps them working.
bool startDrain(int readEnd)
{
    // The reader blocks on the pipe; our end was non-blocking, and the flag belongs to the pipe.
    ::fcntl(readEnd, F_SETFL, ::fcntl(readEnd, F_GETFL) & ~O_NONBLOCK);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (::posix_spawn_file_actions_init(&actions) != 0)
        return false;
    if (::posix_spawnattr_init(&attributes) != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    ::posix_spawn_file_actions_adddup2(&actions, readEnd, STDIN_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        sigaddset(&defaults, signal);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Like the tasks it serves: a Ctrl+C or hang-up meant for the application does not reach it.
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setflags(&attributes,
                               POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    char program[] = "/bin/cat";
    char* const arguments[] = {program, nullptr};
    char* const environment[] = {nullptr};
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, program, &actions, &attributes, arguments, environment);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    return failed == 0;
}

} // namespace

void ChildOutput::closeOnExecAboveStandard()
{
    // Close-on-exec rather than closed: QProcess still reports a failed exec through a
    // descriptor of its own, which must stay open until then.
    if (::syscall(SYS_close_range, 3U, ~0U, kCloseRangeCloexec) == 0)
        return;
    // Kernels before 5.11: one by one, up to the limit of open descriptors.
    rlimit limit{};
    const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                            ? std::min<rlim_t>(limit.rlim_cur, kMostDescriptors)
                            : kMostDescriptors;
    for (rlim_t fd = 3; fd < last; ++fd)
        ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
}

void ChildOutput::handOverOpenPipes()
{
    QList<ChildOutput*> outputs;
    {
        const std::lock_guard lock(g_outputsLock);
        outputs = openOutputs();
    }
    for (ChildOutput* output : std::as_const(outputs))
        output->handOver();
}

void ChildOutput::handOver()
{
    if (m_read < 0)
        return;
    // What waits in the pipe belongs to no one any more: the reader drops it with the rest.
    if (hasWriters(m_read))
        startDrain(m_read);
    m_onOutput = nullptr;
    closeRead();
}

ChildOutput::ChildOutput(QProcess& process, std::function<void()> childSetup)
{
    {
        const std::lock_guard lock(g_outputsLock);
        openOutputs().append(this);
        static const bool routine = [] {
            qAddPostRoutine(&ChildOutput::handOverOpenPipes);
            return true;
        }();
        Q_UNUSED(routine);
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
        m_read = aboveStandard(fds[0]);
        m_write = aboveStandard(fds[1]);
    }
    if (m_read < 0 || m_write < 0) {
        // Without a pipe the child's output goes nowhere, and nothing can block on it.
        if (m_read >= 0)
            ::close(m_read);
        if (m_write >= 0)
            ::close(m_write);
        m_read = m_write = -1;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.setChildProcessModifier([childSetup = std::move(childSetup)] {
            closeOnExecAboveStandard();
            if (childSetup)
                childSetup();
        });
        return;
    }
    ::fcntl(m_read, F_SETFL, ::fcntl(m_read, F_GETFL) | O_NONBLOCK);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    const int write = m_write;
    process.setChildProcessModifier([write, childSetup = std::move(childSetup)] {
        // dup2 clears close-on-exec on the copies only.
        ::dup2(write, STDOUT_FILENO);
        ::dup2(write, STDERR_FILENO);
        closeOnExecAboveStandard();
        if (childSetup)
            childSetup();
    });
    m_notifier = new QSocketNotifier(qintptr(m_read), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ChildOutput::onReadable);
}

ChildOutput::~ChildOutput()
{
    {
        const std::lock_guard lock(g_outputsLock);
        openOutputs().removeOne(this);
    }
    if (m_write >= 0)
        ::close(m_write);
    closeRead();
}

void ChildOutput::started()
{
    if (m_write >= 0)
        ::close(m_write);
    m_write = -1;
}

QByteArray ChildOutput::readAvailable()
{
    readInto(&m_buffer, -1);
    return std::exchange(m_buffer, QByteArray());
}

void ChildOutput::release()
{
    m_released = true;
    m_buffer.clear();
    m_onOutput = nullptr;
    started();
    // The end of the pipe is only seen while the event loop runs: what is still waiting for it
    // when the application ends goes with it.
    setParent(QCoreApplication::instance());
    if (m_read < 0)
        deleteLater();
}

void ChildOutput::readInto(QByteArray* into, qint64 maxBytes)
{
    qint64 total = 0;
    char scratch[kChunk];
    while (m_read >= 0 && (maxBytes < 0 || total < maxBytes)) {
        const ssize_t got = ::read(m_read, scratch, sizeof scratch);
        if (got > 0) {
            if (into)
                into->append(scratch, got);
            total += got;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // The end: every writer has closed the pipe (or it broke).
        closeRead();
        if (m_released)
            deleteLater();
    }
}

void ChildOutput::onReadable()
{
    if (m_released) {
        readInto(nullptr, kReadsPerWakeUp);
        return;
    }
    readInto(&m_buffer, kReadsPerWakeUp);
    if (!m_buffer.isEmpty() && m_onOutput)
        m_onOutput();
}

void ChildOutput::closeRead()
{
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_read >= 0)
        ::close(m_read);
    m_read = -1;
}

} // namespace davlo
