#include "bottles/Benchmarks.h"

#include "platform/RegularFile.h"
#include "upscaler/UpscaleContract.h"

#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace davlo {

namespace {

using upscale::kBenchHeaderPrefix;
constexpr double kWarmUpSeconds = 5;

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

// Doubles as unsigned keys in the same order (negative ones inverted, positive ones with the sign
// bit set), so selection can work on bits.
std::uint64_t orderKey(double value)
{
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return (bits >> 63) ? ~bits : bits | (std::uint64_t(1) << 63);
}

double fromOrderKey(std::uint64_t key)
{
    return std::bit_cast<double>((key >> 63) ? key & ~(std::uint64_t(1) << 63) : ~key);
}

// The value of the given rank (0-based, ascending): a radix selection 16 bits at a time that keeps
// only the keys of the bucket holding the rank. More than 2048 keys must share their top 16 bits.
// A million frame times select several times faster than with std::nth_element, and far faster
// than with a sort.
double selectRank(std::vector<std::uint64_t> keys, qsizetype rank)
{
    std::vector<std::uint32_t> counts;
    for (int shift = 32;; shift -= 16) {
        // Few keys left, or all 64 bits matched (every key left is the same value).
        if (keys.size() <= 2048 || shift < 0) {
            std::nth_element(keys.begin(), keys.begin() + rank, keys.end());
            return fromOrderKey(keys[size_t(rank)]);
        }
        counts.assign(1 << 16, 0);
        for (const std::uint64_t key : keys)
            ++counts[(key >> shift) & 0xFFFF];
        std::uint64_t bucket = 0;
        while (rank >= qsizetype(counts[bucket]))
            rank -= counts[bucket++];
        const auto end = std::remove_if(
            keys.begin(), keys.end(), [&](std::uint64_t key) { return ((key >> shift) & 0xFFFF) != bucket; });
        keys.erase(end, keys.end());
    }
}

OrderStatistics orderStatistics(const QList<double>& intervals)
{
    const qsizetype n = intervals.size();
    if (n == 0)
        return {};
    const qsizetype ranks[2] = {medianIndex(n), onePercentLowIndex(n)};
    double values[2] = {0, 0};
    if (n <= 2048) {
        std::vector<std::uint64_t> keys(static_cast<size_t>(n));
        std::transform(intervals.cbegin(), intervals.cend(), keys.begin(), orderKey);
        for (int i = 0; i < 2; ++i)
            values[i] = selectRank(keys, ranks[i]);
        return {values[0], values[1]};
    }
    // One pass over all frames finds the top-16-bit bucket of both ranks, a second copies only the
    // keys of those buckets.
    std::vector<std::uint32_t> counts(1 << 16);
    for (const double v : intervals)
        ++counts[orderKey(v) >> 48];
    qsizetype rest[2] = {ranks[0], ranks[1]};
    std::uint64_t buckets[2] = {0, 0};
    for (int i = 0; i < 2; ++i)
        while (rest[i] >= qsizetype(counts[buckets[i]]))
            rest[i] -= counts[buckets[i]++];
    std::vector<std::uint64_t> keys[2];
    keys[0].reserve(counts[buckets[0]]);
    if (buckets[1] != buckets[0])
        keys[1].reserve(counts[buckets[1]]);
    for (const double v : intervals) {
        const std::uint64_t key = orderKey(v);
        if (key >> 48 == buckets[0])
            keys[0].push_back(key);
        else if (key >> 48 == buckets[1])
            keys[1].push_back(key);
    }
    // Both ranks in one bucket: the second selection works on the same keys.
    values[1] = selectRank(buckets[1] == buckets[0] ? keys[0] : std::move(keys[1]), rest[1]);
    values[0] = selectRank(std::move(keys[0]), rest[0]);
    return {values[0], values[1]};
}

double sum(const QList<double>& values)
{
    double total = 0;
    for (const double v : values)
        total += v;
    return total;
}

// One line as a strictly parsed number: the whole line, no blanks, no sign "+". The library's
// lines ("16.667") take a fast path: at most 15 digits make an exact integer, and dividing it by
// an exact power of ten rounds correctly, the same value std::from_chars gives. Anything else goes
// to std::from_chars. Moves p past the line's line feed.
std::optional<double> parseLine(const char*& p, const char* end)
{
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* const start = p;
    std::uint64_t mantissa = 0;
    int digits = 0;
    int decimals = 0;
    while (p != end && unsigned(*p - '0') < 10) {
        mantissa = mantissa * 10 + unsigned(*p++ - '0');
        ++digits;
    }
    // The library's own "%.3f" lines: three decimals and the line feed, checked at once.
    if (end - p >= 5 && digits > 0 && digits <= 12 && p[0] == '.' && unsigned(p[1] - '0') < 10 &&
        unsigned(p[2] - '0') < 10 && unsigned(p[3] - '0') < 10 && p[4] == '\n') {
        const unsigned decimals3 =
            unsigned(p[1] - '0') * 100 + unsigned(p[2] - '0') * 10 + unsigned(p[3] - '0');
        p += 5;
        return double(mantissa * 1000 + decimals3) / 1e3;
    }
    if (p != end && *p == '.') {
        ++p;
        while (p != end && unsigned(*p - '0') < 10) {
            mantissa = mantissa * 10 + unsigned(*p++ - '0');
            ++decimals;
        }
    }
    if ((p == end || *p == '\n') && digits + decimals > 0 && digits + decimals <= 15) {
        if (p != end)
            ++p;
        return double(mantissa) / kPowersOfTen[decimals];
    }
    const void* lf = std::memchr(p, '\n', size_t(end - p));
    const char* const lineEnd = lf ? static_cast<const char*>(lf) : end;
    p = lf ? lineEnd + 1 : end;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(start, lineEnd, value);
    if (ec != std::errc() || ptr != lineEnd)
        return std::nullopt;
    return value;
}

QString key(std::string_view name)
{
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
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
        fields.value(key(upscale::kHeaderUpscaleKey)) == key(upscale::kOn)
            ? QStringLiteral("Boost on (") + fields.value(key(upscale::kHeaderInKey), QStringLiteral("?")) +
                  QStringLiteral(" -> ") + fields.value(key(upscale::kHeaderOutKey), QStringLiteral("?")) +
                  QLatin1Char(')')
            : QStringLiteral("Boost off");
    const QString version = fields.value(key(upscale::kHeaderD3DMetalKey), key(upscale::kUnknownVersion));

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
        // memchr must not see a null pointer, even with a zero length (an empty view has one).
        const void* lf = p == end ? nullptr : std::memchr(p, '\n', size_t(end - p));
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
    run.intervals.reserve(utf8.size() / 7 + 1);
    double total = 0;
    // Blank lines read as no number and are skipped like any other line that is not one.
    while (p != end) {
        const std::optional<double> value = parseLine(p, end);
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

} // namespace davlo
