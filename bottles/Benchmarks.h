#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace davlo {

// One recorded benchmark run, read from a bench file that davlo_upscale wrote.
struct BenchRun
{
    // The bench file's modification time.
    QDateTime date = QDateTime::currentDateTime();
    // The first line after "# davlo-bench v1 ": space-separated key=value pairs.
    QString header;
    // Frame intervals in milliseconds, all finite and above 0, in file order, warm-up dropped.
    QList<double> intervals;
    // Seconds over every frame of the file, warm-up included. Always finite.
    double duration = 0;

    qsizetype frameCount() const { return intervals.size(); }
    // Frames per second over the intervals; 0 without intervals.
    double averageFPS() const;
    // The upper middle interval in ms; 0 without intervals.
    double medianFrameTime() const;
    // 1000 / the interval at 99 % of the sorted intervals; 0 without intervals.
    double onePercentLowFPS() const;
    // "60.0 avg FPS, 55.2 1% low, 16.7 ms median, 2 min 05 s; D3DMetal 4.0, Boost off",
    // always with "." as the decimal point.
    QString summary() const;

    // The run in a bench file's text; none for a foreign text or when nothing is left after
    // the warm-up. Lines that are no finite number above 0 are skipped; a run whose total time
    // is not finite is none. The date is the current time.
    static std::optional<BenchRun> parseBenchRun(const QString& text, double warmUpSeconds = 5);
    // The same over the file's UTF-8 bytes.
    static std::optional<BenchRun> parseBenchRun(QByteArrayView utf8, double warmUpSeconds = 5);
    // The run in a bench file, dated by its modification time; none when the file is older than
    // since, unreadable, not UTF-8 or holds no run.
    static std::optional<BenchRun> loadBenchRun(const QString& file,
                                                const std::optional<QDateTime>& since = std::nullopt);
    // At most the 10 newest runs of a bench folder (since the date, when given), newest first.
    // Unreadable and foreign files are skipped silently. Reads files; any thread.
    static QList<BenchRun> loadRecentRuns(const QString& folder,
                                          const std::optional<QDateTime>& since = std::nullopt);

    friend bool operator==(const BenchRun&, const BenchRun&) = default;
};

} // namespace davlo
