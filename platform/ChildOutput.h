#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>

class QProcess;
class QSocketNotifier;

namespace davlo {

// A child's standard output and error together, through a pipe of our own. QProcess closes its
// pipes as soon as the child exits, and whatever the child left running (wine's helpers, a program
// started through the launcher, a helper of a script) would then die of SIGPIPE, or block on a
// full pipe, at its next write. This pipe is read until its last writer is gone, also after the
// owner has taken what it needed, and when the application ends before that, a small reader of
// its own takes the pipe over.
class ChildOutput : public QObject
{
public:
    // Makes `process` (not started yet) write both streams into a new pipe and start with the
    // standard descriptors alone; `childSetup` then runs in the child too, and must be
    // async-signal-safe. Create it with new, without a parent:
    // it ends itself after release(), or with the application object at the latest.
    explicit ChildOutput(QProcess& process, std::function<void()> childSetup = {});
    ~ChildOutput() override;

    // Called on the main thread when more output waits for readAvailable() (only until release()).
    void setOnOutput(std::function<void()> onOutput) { m_onOutput = std::move(onOutput); }
    // Right after process.start(), whether it succeeded or not: closes our copy of the write end.
    void started();
    // The output not taken yet. Called once the child has exited, it holds all the child wrote.
    QByteArray readAvailable();
    // The owner is done: later output is read and dropped until every writer has closed the
    // pipe, then the object deletes itself.
    void release();

    // In a child between fork and exec (async-signal-safe): every descriptor above the standard
    // three closes at the exec. What the application inherited from whatever started it (a
    // pipe of the launching shell) or opened itself is none of the child's business, and a
    // program kept running would hold it open long after the application has gone.
    static void closeOnExecAboveStandard();

    // Every pipe of ours that a live process still writes to goes to a reader that outlives the
    // application (cat into the null device, in a process group of its own), and our end is
    // closed: a task or program the user kept running would otherwise die of SIGPIPE at its next
    // write. Runs by itself as the application object ends; what is read from then on is dropped.
    static void handOverOpenPipes();

private:
    // Reads at most maxBytes (-1: until the pipe is empty) into `into`, or drops them when null.
    void readInto(QByteArray* into, qint64 maxBytes);
    void onReadable();
    void closeRead();
    void handOver();

    int m_read = -1;
    int m_write = -1;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_buffer;
    std::function<void()> m_onOutput;
    bool m_released = false;
};

} // namespace davlo
