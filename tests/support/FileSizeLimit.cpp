/*
 * Runs work in a forked child under a lowered RLIMIT_FSIZE, so the limit never touches the calling
 * process. The child sends its text back through a pipe and reports success by exit status; the
 * parent reads to the end first, then reaps the child.
 */
#include "tests/support/FileSizeLimit.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <cerrno>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace davlo::test {

std::optional<QString> underFileSizeLimit(qint64 bytes, const std::function<QString()>& work)
{
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(channel[0]);
        // The default action of SIGXFSZ would end the child; ignored, it lets the write fail with
        // EFBIG.
        std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit, so `work` may raise it again (space freed).
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = rlim_t(bytes);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(2);
        // The child leaves through _exit on each of these paths, so exit handlers and stdio
        // buffers inherited from the parent do not run or get flushed twice.
        QByteArray answer;
        try {
            answer = work().toUtf8();
        } catch (const std::exception&) {
            ::_exit(3);
        }
        // A pipe is not a file: the limit does not apply to it.
        for (qsizetype sent = 0; sent < answer.size();) {
            const ssize_t n = ::write(channel[1], answer.constData() + sent, size_t(answer.size() - sent));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                ::_exit(4);
            sent += n;
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    // The parent's write end is closed by now, otherwise read would not report the end. Reading
    // comes before waitpid because a child with a long answer blocks once the pipe is full.
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    bool open = true;
    while (open && clock.elapsed() < 60000) {
        // Waits at most a second at a time, so that the 60 second limit is checked even when
        // nothing arrives.
        pollfd readable{channel[0], POLLIN, 0};
        if (::poll(&readable, 1, 1000) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n > 0)
            answer.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            open = false;
    }
    ::close(channel[0]);
    // Still open means time ran out; without the kill, waitpid could block for as long as `work`
    // runs.
    if (open)
        ::kill(child, SIGKILL);
    int status = 0;
    pid_t done = -1;
    do
        done = ::waitpid(child, &status, 0);
    while (done < 0 && errno == EINTR);
    if (open || done != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return QString::fromUtf8(answer);
}

bool freeSpace()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

} // namespace davlo::test
