/*
 * Turns lowered processes into text entries and back, names the owners of records, and picks a
 * display mode near 60 Hz. What loweredEntry writes comes back through parseLoweredEntries, which
 * drops an entry that is malformed or whose start value no longer matches, so callers get only
 * processes still worth restoring. ownerTag and ownerRuns form the same kind of pair for record
 * owners. No state is kept between calls.
 */
#include "bottles/GameModeSafety.h"

#include "platform/ProcessPriority.h"
#include "platform/StrictNumbers.h"

#include <cmath>

namespace davlo::GameModeSafety {

std::optional<qint64> processStartTime(qint32 pid)
{
    return linuxProcessStartTime(pid);
}

QString loweredEntry(qint32 pid, qint64 startTicks, const QString& bootId, const QList<qint32>& threads)
{
    QStringList ids;
    for (const qint32 tid : threads)
        ids << QString::number(tid);
    // Never an empty third piece: the entry would read as the earlier form "pid:start".
    return QString::number(pid) + QLatin1Char(':') + QString::number(startTicks) + QLatin1Char(':') +
           (bootId.isEmpty() ? QStringLiteral("unknown") : bootId) + QLatin1Char('/') +
           ids.join(QLatin1Char(','));
}

QList<LoweredEntry> parseLoweredEntries(const QStringList& entries, const ProcessPriority& processes)
{
    const QString bootId = processes.bootId();
    QList<LoweredEntry> found;
    for (const QString& entry : entries) {
        const qsizetype slash = entry.indexOf(QLatin1Char('/'));
        QList<qint32> threads;
        bool threadsValid = true;
        if (slash >= 0) {
            const QStringList ids = entry.mid(slash + 1).split(QLatin1Char(','));
            for (const QString& id : ids) {
                const auto tid = parseStrictInteger<qint32>(id.toLatin1());
                // One bad id rejects the whole entry: a shortened list would miss threads, and an
                // empty one would mean the whole process.
                if (!tid || *tid <= 0) {
                    threadsValid = false;
                    break;
                }
                threads.append(*tid);
            }
        }
        if (!threadsValid)
            continue;
        // Without a slash, left(-1) returns the whole entry, so both forms are split here:
        // "42:900:b1/42,43" gives 42, 900 and b1, "42:900" just two pieces.
        const QStringList parts = entry.left(slash).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (parts.size() != 2 && parts.size() != 3)
            continue;
        // Only this version's form names threads.
        if (slash >= 0 && parts.size() != 3)
            continue;
        const auto pid = parseStrictInteger<qint32>(parts.at(0).toLatin1(), true);
        const auto saved = parseStrictInteger<qint64>(parts.at(1).toLatin1(), true);
        if (!pid || !saved)
            continue;
        // Start ticks count from boot: from another boot (or an unknown one) they say nothing.
        if (parts.size() == 3 && (bootId.isEmpty() || parts.at(2) != bootId))
            continue;
        // The number of pieces picks the clock, since the two forms store different units; with no
        // current value the entry is dropped.
        const auto now = parts.size() == 3 ? processes.startTicks(*pid) : processes.startTime(*pid);
        if (now && *now == *saved)
            found.append({*pid, threads});
    }
    return found;
}

QString ownerTag(qint32 pid, qint64 startTicks)
{
    return QString::number(pid) + QLatin1Char('-') + QString::number(startTicks);
}

bool ownerRuns(const QString& tag, const ProcessPriority& processes)
{
    const QStringList parts = tag.split(QLatin1Char('-'));
    // A bare pid such as "812" gives one part and so counts as not running.
    if (parts.size() != 2)
        return false;
    const auto pid = parseStrictInteger<qint32>(parts.at(0).toLatin1());
    const auto ticks = parseStrictInteger<qint64>(parts.at(1).toLatin1());
    if (!pid || *pid <= 0 || !ticks)
        return false;
    // ticks holds a value here, so a process without a start value compares unequal and gives
    // false.
    return processes.startTicks(*pid) == ticks;
}

std::optional<qsizetype> pick60HzMode(qint64 pixelWidth, qint64 pixelHeight,
                                      const QList<ModeCandidate>& modes, double currentRate)
{
    // Written so that an undefined (NaN) rate counts as not above 61 Hz.
    if (!(currentRate > 61.0))
        return std::nullopt;
    std::optional<qsizetype> best;
    double bestDistance = 0;
    for (qsizetype i = 0; i < modes.size(); ++i) {
        const ModeCandidate& mode = modes.at(i);
        if (mode.pixelWidth != pixelWidth || mode.pixelHeight != pixelHeight)
            continue;
        const double distance = std::fabs(mode.refreshRate - 60.0);
        // A NaN rate fails this test as well and is skipped.
        if (!(distance <= 1.0))
            continue;
        // The strict comparison keeps the earlier of equals: 59.94 Hz (distance 0.06) gives way to
        // 60 Hz (0), but a second 60 Hz mode changes nothing.
        if (!best || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace davlo::GameModeSafety
