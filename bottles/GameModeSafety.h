#pragma once

#include "platform/ProcessPriority.h"

#include <QList>
#include <QStringList>
#include <optional>

// Pure helpers of the Game Mode booster.
namespace davlo::GameModeSafety {

// A display mode as the 60 Hz cap compares them.
struct ModeCandidate
{
    qint64 pixelWidth = 0;
    qint64 pixelHeight = 0;
    double refreshRate = 0;
};

// Start time of a process in microseconds since 1970, or none when it does not exist.
std::optional<qint64> processStartTime(qint32 pid);

// The saved entry of a lowered process: "pid:start ticks:boot id/thread,thread…" ("unknown" for
// an empty id), naming the threads that were lowered.
QString loweredEntry(qint32 pid, qint64 startTicks, const QString& bootId, const QList<qint32>& threads);

struct LoweredEntry
{
    qint32 pid = 0;
    // Empty: the entry names no threads (earlier versions), so the whole process is meant.
    QList<qint32> threads;
    bool operator==(const LoweredEntry&) const = default;
};
// The saved entries that are well formed and whose process is still the one saved, in entry
// order. An entry "pid:start ticks:boot id[/threads]" needs the same start ticks in the running
// boot; "pid:start", as earlier versions saved it, the same start time in microseconds since
// 1970. A pid now used by another process is dropped.
QList<LoweredEntry> parseLoweredEntries(const QStringList& entries, const ProcessPriority& processes);

// The owner of a record, "<pid>-<start ticks>": names that process, and no later one that
// reuses its pid.
QString ownerTag(qint32 pid, qint64 startTicks);
// Whether the process an owner tag names still runs; false for a malformed tag.
bool ownerRuns(const QString& tag, const ProcessPriority& processes);

// Index of the mode of the same pixel size whose rate is closest to 60 Hz (within 1 Hz), the
// first of equally close ones; none unless the current rate is above 61 Hz.
std::optional<qsizetype> pick60HzMode(qint64 pixelWidth, qint64 pixelHeight,
                                      const QList<ModeCandidate>& modes, double currentRate);

} // namespace davlo::GameModeSafety
