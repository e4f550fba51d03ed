#include "platform/ChildOutput.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace davlo {

namespace {

// Reads per wake-up, so that a chatty writer cannot hold the event loop.
constexpr qint64 kReadsPerWakeUp = 1024 * 1024;
constexpr qint64 kChunk = 64 * 1024;

// Moves a descriptor above the standard three, where dup2() onto 1 and 2 cannot hit it.
int aboveStandard(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

} // namespace

ChildOutput::ChildOutput(QProcess& process, std::function<void()> childSetup)
{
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
        process.setChildProcessModifier(std::move(childSetup));
        return;
    }
    ::fcntl(m_read, F_SETFL, ::fcntl(m_read, F_GETFL) | O_NONBLOCK);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    const int write = m_write;
    process.setChildProcessModifier([write, childSetup = std::move(childSetup)] {
        // dup2 clears close-on-exec on the copies only.
        ::dup2(write, STDOUT_FILENO);
        ::dup2(write, STDERR_FILENO);
        if (childSetup)
            childSetup();
    });
    m_notifier = new QSocketNotifier(qintptr(m_read), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ChildOutput::onReadable);
}

ChildOutput::~ChildOutput()
{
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
