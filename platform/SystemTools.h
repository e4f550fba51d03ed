#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

namespace davlo {

// The system's command-line tools (pgrep, pkill, ps...) and the few waits around them. Tools run
// with the application's own environment and are waited for; tests replace the whole layer so
// that no test signals or waits for processes it did not start.
class SystemTools
{
public:
    struct Result
    {
        // False when the tool could not be started (unknown, missing, not executable).
        bool started = false;
        // The exit status; a tool killed by a signal counts as a non-zero status.
        int status = -1;
        // Standard output (standard error is discarded).
        QByteArray output;
    };

    // Asked while a tool runs; true ends it.
    using Cancel = std::function<bool()>;

    virtual ~SystemTools() = default;

    // Runs the tool by name ("pgrep", "pkill", "ps", "curl", "tar", "ditto") and waits until it
    // has exited. When `cancelled` turns true the tool is ended (TERM, then KILL a second later)
    // and the run fails with status -1.
    virtual Result run(const QString& tool, const QStringList& arguments, const Cancel& cancelled = {});
    // Blocks the calling thread.
    virtual void sleep(std::chrono::milliseconds duration);
    // The running user's id, for the -U of pgrep and pkill: their -f patterns would otherwise
    // match every user's processes.
    virtual QString userId() const;
    // Removes the download-quarantine mark from a file; a failure is ignored.
    virtual void removeQuarantine(const QString& path);

    // The full path of a known tool on this system, or empty.
    static QString toolPath(const QString& tool);
};

} // namespace davlo
