#pragma once

#include <QObject>

class QSocketNotifier;

namespace davlo {

// SIGTERM, SIGINT and SIGHUP as a Qt signal on the main thread: the handler only writes the
// signal's number into a pipe that the event loop reads (no Qt call inside a handler).
class TerminationSignal : public QObject
{
    Q_OBJECT
public:
    // Installs the handlers for the process; one instance at a time. Restores the previous
    // handlers when destroyed.
    explicit TerminationSignal(QObject* parent = nullptr);
    ~TerminationSignal() override;

    bool isInstalled() const { return m_notifier != nullptr; }
    // How many termination signals the process has received so far; safe while the main thread
    // is blocked, so that a wait can end when one arrives.
    static int receivedCount();

signals:
    void received(int signalNumber);

private:
    void readPipe();
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace davlo
