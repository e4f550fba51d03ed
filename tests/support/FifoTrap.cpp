#include "tests/support/FifoTrap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace davlo::test {

FifoTrap::FifoTrap(const QString& path, std::chrono::seconds patience) : m_path(path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    m_valid = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    if (!m_valid)
        return;
    m_watchdog = std::thread([this, patience] {
        std::unique_lock lock(m_mutex);
        std::chrono::milliseconds wait = patience;
        while (!m_stop.wait_for(lock, wait, [this] { return m_stopping; })) {
            // Opening for writing without blocking works only while someone has the pipe open
            // for reading, which a reader that does not block never does for this long.
            const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                m_caught = true;
                ::close(fd);
            }
            // A reader that comes back to the pipe is let go sooner.
            wait = std::chrono::seconds(1);
        }
    });
}

FifoTrap::~FifoTrap()
{
    if (!m_watchdog.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stop.notify_all();
    m_watchdog.join();
}

} // namespace davlo::test
