#include "bottles/Benchmarks.h"

#include "bottles/BottleStore.h"
#include "bottles/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace davlo {

namespace {

// The bench file's first line starts with this; the upscaler library writes it.
constexpr std::string_view kBenchHeaderPrefix = "# davlo-bench v1 ";
constexpr double kWarmUpSeconds = 5;
constexpr qsizetype kMaxRuns = 10;

// The two order statistics the numbers need: the median index and the 1 % low index.
qsizetype medianIndex(qsizetype n)
{
    return n / 2;
}

qsizetype onePercentLowIndex(qsizetype n)
{
    const double k = std::ceil(double(n) * 0.99) - 1;
    return std::min(qsizetype(k), n - 1);
}

struct OrderStatistics
{
    double median = 0;
    double onePercentLow = 0;
};

// Partial selection instead of a full sort: a million intervals sort far slower than they select.
OrderStatistics orderStatistics(const QList<double>& intervals)
{
    const qsizetype n = intervals.size();
    if (n == 0)
        return {};
    std::vector<double> values(intervals.cbegin(), intervals.cend());
    const qsizetype low = onePercentLowIndex(n);
    const qsizetype mid = medianIndex(n);
    std::nth_element(values.begin(), values.begin() + low, values.end());
    const double lowValue = values[size_t(low)];
    // Everything before the low index is no larger, so the median lies among those values.
    if (mid < low)
        std::nth_element(values.begin(), values.begin() + mid, values.begin() + low);
    return {values[size_t(mid)], lowValue};
}

double sum(const QList<double>& values)
{
    double total = 0;
    for (const double v : values)
        total += v;
    return total;
}

// A line of the file as a strictly parsed number: the whole line, no blanks, no sign "+".
std::optional<double> parseNumber(const char* begin, const char* end)
{
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// key=value pairs of the header; the first of a repeated key wins.
QHash<QString, QString> headerFields(const QString& header)
{
    QHash<QString, QString> fields;
    for (const QString& piece : header.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Leading "=" only make an empty key, which is dropped; the cut is at the next one.
        qsizetype start = 0;
        while (start < piece.size() && piece.at(start) == QLatin1Char('='))
            ++start;
        const qsizetype equals = piece.indexOf(QLatin1Char('='), start);
        if (equals < 0 || equals + 1 == piece.size())
            continue;
        const QString key = piece.mid(start, equals - start);
        if (!fields.contains(key))
            fields.insert(key, piece.mid(equals + 1));
    }
    return fields;
}

} // namespace

double BenchRun::averageFPS() const
{
    if (intervals.isEmpty())
        return 0;
    return double(intervals.size()) * 1000 / sum(intervals);
}

double BenchRun::medianFrameTime() const
{
    return orderStatistics(intervals).median;
}

double BenchRun::onePercentLowFPS() const
{
    if (intervals.isEmpty())
        return 0;
    return 1000 / orderStatistics(intervals).onePercentLow;
}

QString BenchRun::summary() const
{
    // A file could still claim an absurd duration; clamp before the conversion to whole seconds.
    const double limit = std::numeric_limits<int>::max();
    const double seconds = duration >= 0 ? std::min(duration, limit) : 0;
    const long long r = std::llround(seconds);
    const long long minutes = r / 60;
    const int rest = int(r % 60);

    const QHash<QString, QString> fields = headerFields(header);
    const QString boost =
        fields.value(QStringLiteral("upscale")) == QLatin1String("1")
            ? QStringLiteral("Boost on (") + fields.value(QStringLiteral("in"), QStringLiteral("?")) +
                  QStringLiteral(" -> ") + fields.value(QStringLiteral("out"), QStringLiteral("?")) +
                  QLatin1Char(')')
            : QStringLiteral("Boost off");
    const QString version = fields.value(QStringLiteral("d3dmetal"), QStringLiteral("unknown"));

    const OrderStatistics stats = orderStatistics(intervals);
    const double lowFPS = intervals.isEmpty() ? 0 : 1000 / stats.onePercentLow;
    // QString::number ignores the locale: the decimal point is always ".".
    const auto oneDecimal = [](double v) { return QString::number(v, 'f', 1); };
    return oneDecimal(averageFPS()) + QStringLiteral(" avg FPS, ") + oneDecimal(lowFPS) +
           QStringLiteral(" 1% low, ") + oneDecimal(stats.median) + QStringLiteral(" ms median, ") +
           QString::number(minutes) + QStringLiteral(" min ") +
           QStringLiteral("%1").arg(rest, 2, 10, QLatin1Char('0')) + QStringLiteral(" s; D3DMetal ") +
           version + QStringLiteral(", ") + boost;
}

std::optional<BenchRun> BenchRun::parseBenchRun(const QString& text, double warmUpSeconds)
{
    return parseBenchRun(QByteArrayView(text.toUtf8()), warmUpSeconds);
}

std::optional<BenchRun> BenchRun::parseBenchRun(QByteArrayView utf8, double warmUpSeconds)
{
    const char* p = utf8.data();
    const char* const end = p + utf8.size();
    const auto nextLine = [&]() -> std::pair<const char*, const char*> {
        while (p != end && *p == '\n')
            ++p;
        const char* start = p;
        const void* lf = std::memchr(p, '\n', size_t(end - p));
        p = lf ? static_cast<const char*>(lf) : end;
        return {start, p};
    };

    const auto [headerBegin, headerEnd] = nextLine();
    if (headerBegin == headerEnd)
        return std::nullopt;
    const std::string_view first(headerBegin, size_t(headerEnd - headerBegin));
    if (!first.starts_with(kBenchHeaderPrefix))
        return std::nullopt;

    BenchRun run;
    run.header = QString::fromUtf8(first.substr(kBenchHeaderPrefix.size()));
    run.intervals.reserve(utf8.size() / 8);
    double total = 0;
    while (p != end) {
        const auto [begin, lineEnd] = nextLine();
        if (begin == lineEnd)
            break;
        const std::optional<double> value = parseNumber(begin, lineEnd);
        // "inf" and "nan" read as numbers; only finite intervals above 0 are frames.
        if (value && *value > 0 && std::isfinite(*value)) {
            run.intervals.append(*value);
            total += *value;
        }
    }
    if (run.intervals.isEmpty() || !std::isfinite(total))
        return std::nullopt;
    run.duration = total / 1000;

    // Drop frames from the front until the dropped ones cover the warm-up.
    double warmedUp = 0;
    qsizetype dropped = 0;
    while (dropped < run.intervals.size() && warmedUp < warmUpSeconds * 1000)
        warmedUp += run.intervals.at(dropped++);
    if (dropped == run.intervals.size())
        return std::nullopt;
    run.intervals.remove(0, dropped);
    return run;
}

std::optional<BenchRun> BenchRun::loadBenchRun(const QString& file, const std::optional<QDateTime>& since)
{
    const QDateTime modified = QFileInfo(file).lastModified();
    if (!modified.isValid())
        return std::nullopt;
    if (since && modified < *since)
        return std::nullopt;
    const std::optional<QByteArray> bytes = readRegularFile(file);
    if (!bytes || !isValidUtf8(*bytes))
        return std::nullopt;
    std::optional<BenchRun> run = parseBenchRun(QByteArrayView(*bytes), kWarmUpSeconds);
    if (run)
        run->date = modified;
    return run;
}

QString BottleStore::benchDirectory(const Bottle& bottle) const
{
    return bottle.benchFolderURL();
}

QList<BenchRun> BottleStore::loadBenchRuns(const Bottle& bottle, const std::optional<QDateTime>& since)
{
    // The folder can hold thousands of files: read newest first and stop at the tenth run.
    QFileInfoList entries =
        QDir(benchDirectory(bottle))
            .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDir::NoSort);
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

void BottleStore::reportBenchmark(const Bottle& bottle, const QString& name, const QDateTime& since)
{
    if (!plistFlag(bottle, QStringLiteral("DavloBenchmark")))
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
