#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>

namespace davlo {

class ChildOutput;

// One setup-script task: a child process in its own process group whose standard output
// and error arrive together as text, a time-out that stops the whole group, and the end
// status. Never parent it to a model that may go away while it runs (see release()).
class SetupScriptRunner : public QObject
{
    Q_OBJECT
public:
    explicit SetupScriptRunner(QObject* parent = nullptr);
    ~SetupScriptRunner() override;

    // Starts `program` with exactly `environment` (nothing inherited). False with a readable
    // reason in `error` when the process cannot be started.
    bool start(const QString& program, const QStringList& arguments,
               const QMap<QString, QString>& environment, QString* error);

    // After `timeout`: timedOut(), then SIGTERM to the process group and to the process;
    // `killDelay` later SIGKILL to whatever of the group still runs.
    void armTimeout(std::chrono::milliseconds timeout, std::chrono::milliseconds killDelay);

    // The owner is done with the task, or goes away while it runs: the task runs on without
    // its time-out (a kill already on its way still comes) and the runner deletes itself once
    // the task ended and no kill is pending.
    void release();

    bool isRunning() const;
    qint64 processId() const { return m_pid; }

    // What the task is (the script's command).
    void setTask(const QString& task) { m_task = task; }
    const QString& task() const { return m_task; }
    // The task may start Steam or a game in its process group: only a quit that closes
    // everything ends it.
    void setStartsPrograms(bool startsPrograms) { m_startsPrograms = startsPrograms; }
    // Before start(): the standard error goes to the null device, only the output is read.
    void setDiscardsErrorOutput(bool discards) { m_discardsErrorOutput = discards; }
    // Whether all output so far was valid UTF-8 (invalid bytes still arrive as U+FFFD).
    bool outputIsValidUtf8() const { return m_validUtf8; }

    enum class Programs { leave, end };
    // At quit: SIGTERM to the process group of every task of ours that still runs (or waits
    // for its kill), tasks that start programs only with Programs::end, then, once `grace` is
    // over (or `interrupted` says so) and something alive is left of a group, SIGKILL to that
    // whole group. Returns when our own children are reaped, waiting a few seconds at most
    // for one that the kernel holds. Nothing new starts meanwhile.
    static void endAllTasks(std::chrono::milliseconds grace, Programs programs = Programs::end,
                            const std::function<bool()>& interrupted = {});

signals:
    // Decoded output, cut after a line feed so that no character is ever split; the text
    // after the last line feed comes at the end, before finished().
    void output(const QString& text);
    // The exit code, or the signal number when a signal ended the task (never 0 then).
    void finished(int status);
    void timedOut();

private:
    void readOutput();
    // Replaces invalid bytes with U+FFFD and notes that there were some.
    QString decode(QByteArrayView bytes);
    void handleFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void handleTimeout();
    void killIfStillRunning();
    void deleteIfDone();

    QProcess m_process;
    // Owned until the task ends, then it reads on by itself.
    ChildOutput* m_output = nullptr;
    QTimer m_timeout;
    QTimer m_kill;
    QByteArray m_pending;
    qint64 m_pid = 0;
    QString m_task;
    bool m_ended = false;
    bool m_released = false;
    bool m_startsPrograms = false;
    bool m_discardsErrorOutput = false;
    bool m_validUtf8 = true;
};

} // namespace davlo
