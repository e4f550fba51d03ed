/*
 * Turns process signals into Qt signals through a pipe: the handler writes the signal number as
 * one byte, a socket notifier wakes the event loop, and readPipe emits received for it. Pipe,
 * saved handlers and counter are file-wide because a plain signal handler is given no object.
 */
#include "app/TerminationSignal.h"

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace davlo {

namespace {

int pipeEnds[2] = {-1, -1};
constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};
struct sigaction previous[kSignals.size()];
// Any thread may take the signal, so an atomic rather than a sig_atomic_t.
std::atomic<int> signalsReceived{0};
// A lock taken inside a handler could deadlock with the very thread it interrupted.
static_assert(std::atomic<int>::is_always_lock_free);

void onSignal(int number)
{
    const int saved = errno;
    signalsReceived.fetch_add(1, std::memory_order_relaxed);
    const unsigned char byte = static_cast<unsigned char>(number);
    // Nothing to do when the pipe is full: a quit is already on its way.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignal::TerminationSignal(QObject* parent) : QObject(parent)
{
    // An early return leaves m_notifier null, so isInstalled is false and the destructor touches
    // nothing. Non-blocking ends keep a full pipe from stalling the handler and let readPipe stop
    // once it is empty.
    if (pipeEnds[0] >= 0 || ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignal::readPipe);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &action, &previous[i]);
}

TerminationSignal::~TerminationSignal()
{
    if (!m_notifier)
        return;
    // Handlers go back before the pipe closes, so onSignal is no longer installed when its
    // descriptor goes.
    for (size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &previous[i], nullptr);
    delete m_notifier;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

int TerminationSignal::receivedCount()
{
    return signalsReceived.load(std::memory_order_relaxed);
}

void TerminationSignal::readPipe()
{
    unsigned char byte = 0;
    while (::read(pipeEnds[0], &byte, 1) == 1)
        emit received(byte);
}

} // namespace davlo
