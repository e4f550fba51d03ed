#include "bottles/BottleStore.h"
#include "upscaler/UpscaleContract.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace davlo {

namespace {
constexpr qsizetype kMaxRuns = 10;

QString name(std::string_view variable)
{
    return QString::fromLatin1(variable.data(), qsizetype(variable.size()));
}
} // namespace

QString BottleStore::benchDirectory(const Bottle& bottle) const
{
    return bottle.benchFolderURL();
}

QList<BenchRun> BottleStore::loadBenchRuns(const Bottle& bottle, const std::optional<QDateTime>& since)
{
    return BenchRun::loadRecentRuns(benchDirectory(bottle), since);
}

QList<BenchRun> BenchRun::loadRecentRuns(const QString& folder, const std::optional<QDateTime>& since)
{
    // The folder can hold thousands of files: read newest first and stop at the tenth run.
    QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() > b.lastModified();
    });
    QList<BenchRun> runs;
    for (const QFileInfo& entry : entries) {
        if (runs.size() == kMaxRuns)
            break;
        if (since && entry.lastModified() < *since)
            break;
        if (std::optional<BenchRun> run = BenchRun::loadBenchRun(entry.filePath(), since))
            runs.append(std::move(*run));
    }
    // A file may have grown since it was listed; order by the dates the runs carry.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const BenchRun& a, const BenchRun& b) { return a.date > b.date; });
    return runs;
}

void BottleStore::setBenchmarkRecording(const Bottle& bottle, bool on)
{
    const QString benchFile = name(upscale::kBenchFileVar);
    const QString insertLibraries = name(upscale::kInsertLibrariesVar);
    if (on) {
        const std::optional<QString> library = installUpscaler(bottle) ? upscalerPath(bottle) : std::nullopt;
        if (!library) {
            setAlertMessage(
                QStringLiteral("Recording performance needs the DAVLO helper library, which can't be "
                               "installed in this bottle "
                               "(a space in its folder path, or its files could not be copied)."));
            return;
        }
        // The trailing slash tells the library the value names a folder: one file per process.
        // The first failed write ends the change: its report stays, no restart notice covers it.
        if (!setCustomEnvironment(bottle, benchFile,
                                  benchDirectory(bottle) + QLatin1Char(upscale::kFolderSuffix)) ||
            !setCustomEnvironment(bottle, insertLibraries, *library))
            return;
    } else {
        if (!setCustomEnvironment(bottle, benchFile, std::nullopt))
            return;
        // Boost loads the same library.
        if (!isUpscaleOn(bottle) && !setCustomEnvironment(bottle, insertLibraries, std::nullopt))
            return;
    }
    if (writePlist(bottle, {{QStringLiteral("DavloBenchmark"), qlonglong(on ? 1 : 0)}}))
        noticeRestartIfRunning(true);
}

void BottleStore::reportBenchmark(const Bottle& bottle, const QString& name, const QDateTime& since)
{
    if (!isBenchmarkOn(bottle))
        return;
    const QList<BenchRun> runs = loadBenchRuns(bottle, since);
    if (runs.isEmpty())
        return;
    // The longest recording wins; on a tie the newer one, which comes first.
    const BenchRun* best = &runs.first();
    for (const BenchRun& run : runs)
        if (run.frameCount() > best->frameCount())
            best = &run;
    setAlertMessage(QStringLiteral("Benchmark: ") + name + QStringLiteral(" \u2014 ") + best->summary());
}

} // namespace davlo
