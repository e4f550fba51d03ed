/*
 * Tests how recorded frame times are read, turned into statistics and reported. Text from
 * benchText goes to BenchRun::parseBenchRun directly or, once written to a temporary folder,
 * through loadBenchRun; BottleStore then gathers the runs of a bottle, and its recording switch
 * and its report are checked by the property list, the custom environment and the alert message.
 * Frame intervals are in milliseconds, while warm-up and duration are in seconds. Tests that
 * depend on the date of a run set the file's modification time after writing it, because the date
 * is taken from there and decides which runs are newest.
 */
#include "bottles/Benchmarks.h"
#include "bottles/BottleStore.h"
#include "tests/support/FakeSystemTools.h"
#include "tests/support/TempHome.h"
#include "upscaler/UpscaleContract.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTest>
#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

using namespace davlo;

namespace {
// Ends with its own newline, so intervals can be appended directly. The part up to and including
// the blank after v1 is the prefix a file must start with; the rest is what a parsed run keeps as
// its header.
const QByteArray kHeader = "# davlo-bench v1 in=1600x900 out=2560x1440 upscale=1 d3dmetal=4.0\n";

// Values are rounded to three decimals, so 5000 becomes "5000.000". The buffer has room for 58
// digits before the point; snprintf would cut a longer value and its newline off.
QByteArray benchText(const QList<double>& intervals, const QByteArray& header = kHeader)
{
    // The library's own line format: "%.3f\n" per interval.
    QByteArray text = header;
    char line[64];
    for (const double v : intervals) {
        std::snprintf(line, sizeof line, "%.3f\n", v);
        text += line;
    }
    return text;
}

// Sets access and modification time to a whole second with no nanoseconds, so that a date read
// back equals at(seconds) exactly. Call it after writing the file, since a write moves the
// modification time again. QVERIFY returns from this helper only, so the calling test goes on
// after a failure.
void setMTime(const QString& path, time_t seconds)
{
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    QVERIFY(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

QDateTime at(time_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds);
}

// A fixed base to which the tests add a few seconds per file. The order of the runs then depends
// neither on the clock nor on how fast the files are written.
constexpr time_t kStart = 1'700'000'000;

// Fills a run directly, without the parser, so no warm-up is taken off: the statistics see every
// interval passed in.
BenchRun runOf(const QList<double>& intervals, double duration = 0, const QString& header = QString())
{
    BenchRun run;
    run.intervals = intervals;
    run.duration = duration;
    run.header = header;
    return run;
}

// Holds n down to 1. Once sorted, index i holds i + 1, which lets the expected values be read off:
// the median of 100 frames is at index 50 and is therefore 51.
QList<double> ascending(int n)
{
    QList<double> values;
    for (int i = n; i >= 1; --i) // reversed, so the statistics must sort
        values.append(i);
    return values;
}
} // namespace

// Qt Test runs the private slots in order of declaration and calls a slot once per row of the
// _data slot of the same name. Tests that touch files make their own TempHome, so none relies on
// what an earlier one left behind.
class TestBenchmarks : public QObject
{
    Q_OBJECT
private slots:
    // A frame is kept when the time before it has reached the warm-up, here 5 seconds, while the
    // duration counts the warm-up frames too. With 100, 4900 and 10 the frames begin at 0, 100 and
    // 5000 ms, so only the last is kept and the duration is 5010 ms, or 5.01 s.
    void parse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QList<double>>("intervals");
        QTest::addColumn<double>("duration");
        QTest::newRow("header only") << kHeader << false << QList<double>() << 0.0;
        QTest::newRow("one interval") << kHeader + "16.667\n" << false << QList<double>() << 0.0;
        QTest::newRow("warm-up reached exactly") << kHeader + "100\n4900\n10\n"
                                                 << true << QList<double>{10} << 5.01;
        // The frames begin at 0 and 4000 ms, both inside the warm-up. A well-formed file with no
        // frame left gives no run, not an empty one.
        QTest::newRow("warm-up eats everything") << kHeader + "4000\n2000\n"
                                                 << false << QList<double>() << 0.0;
        // A frame that begins at 0 is inside the warm-up however long it lasts. The last line has
        // no newline and still counts: 6000 + 7 + 8 = 6015 ms.
        QTest::newRow("first value always dropped")
            << kHeader + "6000\n7\n8" << true << QList<double>{7, 8} << 6.015;
        // A line has to be a number from its first character to its last: a blank, a plus sign, a
        // decimal comma or a carriage return spoils it, and zero and negative values are passed
        // over. Such lines add no time either: 6000 + 10 + 20.5 = 6030.5 ms.
        QTest::newRow("skipped lines") << kHeader + "6000\n0\n-3\nword\n 5\n5 \n+5\n1,5\n5\r\n\n\n10\n20.5\n"
                                       << true << QList<double>{10, 20.5} << 6.0305;
        // 1e400 does not fit a double and is skipped like the spelled-out infinities, without
        // spoiling the rest of the file.
        QTest::newRow("not finite skipped") << kHeader + "6000\ninf\nnan\n-inf\n1e400\n10\n"
                                            << true << QList<double>{10} << 6.01;
        QTest::newRow("exponent reads as a number") << kHeader + "6e3\n1e1\n"
                                                    << true << QList<double>{10} << 6.01;
        // Each value alone is finite, but the first two already add up to more than a double can
        // hold, about 1.8e308. The run is refused, as its duration would be infinite.
        QTest::newRow("total not finite") << kHeader + "1e308\n1e308\n1e308\n"
                                          << false << QList<double>() << 0.0;
        QTest::newRow("huge but finite") << kHeader + "1e300\n1e300\n"
                                         << true << QList<double>{1e300} << 2e297;
        // Blank lines may stand anywhere; the first line that is not blank has to be the header.
        QTest::newRow("blank lines before the header") << "\n\n" + kHeader + "\n6000\n\n7\n"
                                                       << true << QList<double>{7} << 6.007;
        QTest::newRow("foreign header")
            << QByteArray("# other v1 x\n6000\n7\n") << false << QList<double>() << 0.0;
        // The blank after v1 belongs to the prefix, so a header line that stops before it is not
        // recognised.
        QTest::newRow("prefix without blank")
            << QByteArray("# davlo-bench v1\n6000\n7\n") << false << QList<double>() << 0.0;
        // A number ahead of the header rules the file out, even though a good header follows.
        QTest::newRow("header later") << "6000\n" + kHeader + "7\n" << false << QList<double>() << 0.0;
        QTest::newRow("empty") << QByteArray() << false << QList<double>() << 0.0;
    }
    void parse()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, parsed);
        QFETCH(QList<double>, intervals);
        QFETCH(double, duration);
        const std::optional<BenchRun> run = BenchRun::parseBenchRun(QString::fromUtf8(text));
        QCOMPARE(run.has_value(), parsed);
        if (!run)
            return;
        QCOMPARE(run->intervals, intervals);
        QCOMPARE(run->duration, duration);
        // Only the key=value pieces remain, without prefix and newline, which is the form
        // summary() reads. Rows that give no run have returned by now, so their interval and
        // duration columns are mere fillers.
        QCOMPARE(run->header, QStringLiteral("in=1600x900 out=2560x1440 upscale=1 d3dmetal=4.0"));
    }

    // Every spelling of a number reads as the correctly rounded value std::from_chars gives.
    void numbersAsFromChars()
    {
        // Spellings on both sides of what a double holds exactly, where multiplying and adding
        // digit by digit could be off in the last bit. 9007199254740993 is 2^53 + 1, which no
        // double can hold, so it has to round to 9007199254740992.
        const QList<QByteArray> lines{"16.667",
                                      "0.1",
                                      "0.3",
                                      "1.",
                                      ".5",
                                      "00016.667",
                                      "123456789012345",
                                      "1234567890123456",
                                      "9007199254740993",
                                      "0.000000000000001",
                                      "0.0000000000000001",
                                      "99999999999999.9",
                                      "4.35",
                                      "1e-3",
                                      "2.5E2",
                                      "123456789012.345",
                                      "1234567890123.456",
                                      "7.250",
                                      "0.001"};
        // With a warm-up of 0.001 s, which is 1 ms, this first frame alone is dropped: it begins
        // at 0, and the next one begins at 100000 ms. The kept intervals therefore line up with
        // the list index by index.
        QByteArray text = kHeader + "100000\n";
        for (const QByteArray& line : lines)
            text += line + "\n";
        const std::optional<BenchRun> run = BenchRun::parseBenchRun(QByteArrayView(text), 0.001);
        QVERIFY(run);
        QCOMPARE(run->intervals.size(), lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            double expected = 0;
            std::from_chars(lines[i].constData(), lines[i].constData() + lines[i].size(), expected);
            // Compares the bits, since QCOMPARE on doubles allows a small relative difference and
            // would hide an error in the last digit.
            QCOMPARE(std::bit_cast<quint64>(run->intervals[i]), std::bit_cast<quint64>(expected));
        }
    }

    // The frames begin at 0, 10 and 30 ms, and one that begins exactly at the end of the warm-up
    // is kept. So 0.01 s keeps 20 and 30, 0.0101 s loses the 20 as well, and 0.03 s still keeps
    // the 30. A warm-up of 0 drops nothing, not even the first frame.
    void parseWarmUp()
    {
        const QString text = QString::fromUtf8(kHeader + "10\n20\n30\n");
        QCOMPARE(BenchRun::parseBenchRun(text, 0)->intervals, (QList<double>{10, 20, 30}));
        QCOMPARE(BenchRun::parseBenchRun(text, 0.01)->intervals, (QList<double>{20, 30}));
        QCOMPARE(BenchRun::parseBenchRun(text, 0.0101)->intervals, (QList<double>{30}));
        QCOMPARE(BenchRun::parseBenchRun(text, 0.03)->intervals, (QList<double>{30}));
        QCOMPARE(BenchRun::parseBenchRun(text, 0.06), std::nullopt);
    }

    // The average is 1000 times the number of frames divided by their sum, not the mean of the
    // single rates. The median is the sorted value at n / 2, and the low rate is 1000 divided by
    // the sorted value at k = ceil(0.99 n) - 1. For 10, 10, 40: 3000 / 60 = 50, the value at index
    // 1 is 10, and k = 2 gives 1000 / 40 = 25. With no frames all three are 0, so nothing is
    // divided by zero.
    void statistics_data()
    {
        QTest::addColumn<QList<double>>("intervals");
        QTest::addColumn<double>("average");
        QTest::addColumn<double>("median");
        QTest::addColumn<double>("low");
        QTest::newRow("none") << QList<double>() << 0.0 << 0.0 << 0.0;
        QTest::newRow("one") << QList<double>{8} << 125.0 << 8.0 << 125.0;
        QTest::newRow("two: upper middle") << QList<double>{20, 10} << 2000.0 / 30 << 20.0 << 50.0;
        QTest::newRow("three") << QList<double>{10, 40, 10} << 50.0 << 10.0 << 25.0;
        // n = 100: k = 98, the second-slowest frame.
        QTest::newRow("n = 100") << ascending(100) << 100000.0 / 5050 << 51.0 << 1000.0 / 99;
        // n = 101: k = 99.
        QTest::newRow("n = 101") << ascending(101) << 101000.0 / 5151 << 51.0 << 1000.0 / 100;
        QTest::newRow("n = 200") << ascending(200) << 200000.0 / 20100 << 101.0 << 1000.0 / 198;
    }
    void statistics()
    {
        QFETCH(QList<double>, intervals);
        QFETCH(double, average);
        QFETCH(double, median);
        QFETCH(double, low);
        const BenchRun run = runOf(intervals);
        QCOMPARE(run.frameCount(), intervals.size());
        QCOMPARE(run.averageFPS(), average);
        QCOMPARE(run.medianFrameTime(), median);
        QCOMPARE(run.onePercentLowFPS(), low);
    }

    // Long runs take the selection path for large inputs; it must agree with a plain sort.
    void statisticsOfManyFrames_data()
    {
        // Many equal values are the hard case for a selection that splits around a pivot, so runs
        // of repeated frame times are tried next to widely spread ones.
        QTest::addColumn<int>("distinct");
        QTest::addColumn<int>("repeated");
        QTest::newRow("spread") << 50000 << 0;
        QTest::newRow("mostly one value") << 3000 << 20000;
        QTest::newRow("one value") << 0 << 9000;
    }
    void statisticsOfManyFrames()
    {
        QFETCH(int, distinct);
        QFETCH(int, repeated);
        QList<double> intervals(repeated, 16.667);
        // A fixed seed and unsigned arithmetic, which wraps by definition, give the same numbers
        // in every run. Shifting by 8 leaves 24 bits, so the intervals lie between 1 and about
        // 1679 ms.
        unsigned seed = 7;
        for (int i = 0; i < distinct; ++i) {
            seed = seed * 1103515245u + 12345u;
            intervals.append(1 + double(seed >> 8) / 1e4);
        }
        QList<double> sorted = intervals;
        std::sort(sorted.begin(), sorted.end());
        const qsizetype n = sorted.size();
        // Worked out here from the plain sort, apart from the code under test. The upper bound n -
        // 1 keeps the index inside the list should rounding in the product push it too far.
        const qsizetype k = std::min(qsizetype(std::ceil(double(n) * 0.99)) - 1, n - 1);
        const BenchRun run = runOf(intervals);
        QCOMPARE(run.medianFrameTime(), sorted[n / 2]);
        QCOMPARE(run.onePercentLowFPS(), 1000 / sorted[k]);
    }

    // All rows share the frames 10, 40, 10, so the numbers at the front stay the same and only
    // duration and header vary. The duration is rounded to whole seconds before it is split: 125.4
    // becomes 125, or 2 min 05 s, and 59.5 becomes 60, or 1 min 00 s, so the seconds never show as
    // 60.
    void summary_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("summary");
        const QString numbers = QStringLiteral("50.0 avg FPS, 25.0 1% low, 10.0 ms median, ");
        QTest::newRow("boost on") << 125.4
                                  << QStringLiteral("in=1600x900 out=2560x1440 upscale=1 d3dmetal=4.0")
                                  << numbers + "2 min 05 s; D3DMetal 4.0, Boost on (1600x900 -> 2560x1440)";
        QTest::newRow("half rounds up") << 59.5 << QStringLiteral("in=1x1 out=1x1 upscale=0 d3dmetal=3.0")
                                        << numbers + "1 min 00 s; D3DMetal 3.0, Boost off";
        QTest::newRow("just under half")
            << 59.49 << QString() << numbers + "0 min 59 s; D3DMetal unknown, Boost off";
        QTest::newRow("upscale without sizes") << 0.0 << QStringLiteral("upscale=1")
                                               << numbers + "0 min 00 s; D3DMetal unknown, Boost on (? -> ?)";
        // Boost counts as on for the exact value 1 only. The sizes are left out of the text when
        // it is off.
        QTest::newRow("upscale other than 1") << 3600.0 << QStringLiteral("upscale=true d3dmetal=unknown")
                                              << numbers + "60 min 00 s; D3DMetal unknown, Boost off";
        // Pieces without a key or a value are ignored, which leaves out at "?". An equals sign in
        // front is passed over, so "=in=9x9" sets in and wins over the later in=1x1. Only the
        // first equals sign after the key separates, so "d3dmetal==4" has the value "=4".
        QTest::newRow("odd pieces") << 1.0
                                    << QStringLiteral("  =x a= d3dmetal==4 =in=9x9 out  upscale=1 in=1x1")
                                    << numbers + "0 min 01 s; D3DMetal =4, Boost on (9x9 -> ?)";
        QTest::newRow("repeated key: first wins") << 1.0 << QStringLiteral("d3dmetal=4.0 d3dmetal=3.0")
                                                  << numbers + "0 min 01 s; D3DMetal 4.0, Boost off";
        // The seconds are held at 2147483647, the largest 32-bit int: 35791394 * 60 + 7.
        // Converting 1e300 to an integer without that limit would be undefined.
        QTest::newRow("absurd duration clamped")
            << 1e300 << QString() << numbers + "35791394 min 07 s; D3DMetal unknown, Boost off";
    }
    void summary()
    {
        QFETCH(double, duration);
        QFETCH(QString, header);
        QFETCH(QString, summary);
        QCOMPARE(runOf({10, 40, 10}, duration, header).summary(), summary);
    }

    // A comma-decimal locale changes nothing: the summary is a fixed format.
    void summaryIgnoresLocale()
    {
        // Qt's default locale and the C library's locale are separate settings, and a formatting
        // call may follow either one, so both are switched.
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        const QString text = runOf({12.5, 12.5}, 1).summary();
        // Both locales go back before the comparison, because a failing QCOMPARE leaves the
        // function at once and would pass the German settings on to the tests after it.
        std::setlocale(LC_ALL, "C");
        QLocale::setDefault(saved);
        QCOMPARE(text,
                 QStringLiteral("80.0 avg FPS, 80.0 1% low, 12.5 ms median, 0 min 01 s; D3DMetal unknown, "
                                "Boost off"));
    }

    void loadRun()
    {
        test::TempHome home;
        const QString file = home.scratch(QStringLiteral("b")) + QStringLiteral("/1-2.txt");
        test::TempHome::writeFile(file, benchText({5000, 16.667, 16.666}));
        setMTime(file, kStart);
        const std::optional<BenchRun> run = BenchRun::loadBenchRun(file);
        QVERIFY(run);
        QCOMPARE(run->date, at(kStart));
        QCOMPARE(run->intervals, (QList<double>{16.667, 16.666}));
        // The earliest allowed date is inclusive: a file written in that very second counts, one
        // written a second before it does not.
        QCOMPARE(BenchRun::loadBenchRun(file, at(kStart)).has_value(), true);
        QCOMPARE(BenchRun::loadBenchRun(file, at(kStart + 1)), std::nullopt);
        QCOMPARE(BenchRun::loadBenchRun(file + QStringLiteral(".missing")), std::nullopt);

        // 0xC3 opens a two-byte UTF-8 sequence that never gets its second byte. The whole file is
        // refused for it, although the lines before it are good.
        test::TempHome::writeFile(file, benchText({5000, 16.667, 16.666}) + "\xc3");
        QCOMPARE(BenchRun::loadBenchRun(file), std::nullopt);
    }

    // What the upscaler library writes reads back here.
    void libraryFileRoundTrip()
    {
        test::TempHome home;
        const QString file = home.scratch(QStringLiteral("b")) + QStringLiteral("/1700000000-4242.txt");
        // The header as the library formats it: the shared prefix, then its own printf format.
        char header[160];
        // The prefix is printed with an explicit length, so it need not end in a null character.
        // It already ends with the blank that separates it from in=.
        std::snprintf(header, sizeof header, "%.*sin=%ux%u out=%ux%u upscale=%d d3dmetal=%s\n",
                      int(upscale::kBenchHeaderPrefix.size()), upscale::kBenchHeaderPrefix.data(), 1280u,
                      720u, 2560u, 1440u, 1, "4.0b3");
        QList<double> intervals(400, 16.667);
        intervals.append(QList<double>(100, 33.333));
        test::TempHome::writeFile(file, benchText(intervals, header));
        const std::optional<BenchRun> run = BenchRun::loadBenchRun(file);
        QVERIFY(run);
        // Frame 300 begins at 299 * 16.667 = 4983.4 ms and is dropped; the next begins at 5000.1
        // ms and is kept. That leaves 100 frames of each length, 5000 ms in all, so the average is
        // 200000 / 5000 = 40. The duration includes the warm-up and comes to 10 s.
        QCOMPARE(run->frameCount(), 500 - 300); // 300 frames of 16.667 ms make the 5-second warm-up
        QCOMPARE(run->summary(), QStringLiteral("40.0 avg FPS, 30.0 1% low, 33.3 ms median, 0 min 10 s; "
                                                "D3DMetal 4.0b3, Boost on (1280x720 -> 2560x1440)"));
    }

    void loadRuns()
    {
        test::TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("B"));
        BottleStore store(home.services());
        QCOMPARE(store.benchDirectory(b), b.url() + QStringLiteral("/Contents/davlo-bench"));
        QVERIFY(store.loadBenchRuns(b).isEmpty());

        // Twelve good runs, newest last written; two foreign files newer than all of them.
        const QString folder = store.benchDirectory(b);
        // The first 5000 ms frame fills the warm-up exactly, so file i keeps 1 + i of its 2 + i
        // frames. The differing counts show below that each date belongs to the right file.
        for (int i = 0; i < 12; ++i) {
            const QString file = folder + QStringLiteral("/%1.txt").arg(i);
            test::TempHome::writeFile(file, benchText(QList<double>(2 + i, 5000)));
            setMTime(file, kStart + i);
        }
        for (const QString& name : {QStringLiteral(".hidden"), QStringLiteral("notes.txt")}) {
            test::TempHome::writeFile(folder + QLatin1Char('/') + name, "not a bench file");
            setMTime(folder + QLatin1Char('/') + name, kStart + 100);
        }
        QDir().mkpath(folder + QStringLiteral("/sub"));

        // Ten runs at most, newest first, so files 11 down to 2. The foreign files are newer but
        // must not use up places among the ten, and neither they nor the folder may raise an
        // alert.
        const QList<BenchRun> runs = store.loadBenchRuns(b);
        QCOMPARE(runs.size(), 10);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(runs[i].date, at(kStart + 11 - i));
            QCOMPARE(runs[i].frameCount(), 11 - i + 2 - 1);
        }
        // Files 9, 10 and 11 remain, as the earliest date itself is included.
        QCOMPARE(store.loadBenchRuns(b, at(kStart + 9)).size(), 3);
        QCOMPARE(store.loadBenchRuns(b, at(kStart + 12)).size(), 0);
        QCOMPARE(store.alertMessage(), std::nullopt);
    }

    // The two variable columns say what the environment holds after an accepted change. Switching
    // off needs no library, so it works in a path with a space too, and it leaves the library
    // variable in place while Boost still uses it.
    void recording_data()
    {
        QTest::addColumn<QString>("bottleName");
        QTest::addColumn<bool>("library");
        QTest::addColumn<bool>("boost");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("benchVariable");
        QTest::addColumn<bool>("libraryVariable");
        QTest::addColumn<bool>("refused");
        QTest::newRow("on") << "B" << true << false << true << true << true << false;
        QTest::newRow("on without the library") << "B" << false << false << true << false << false << true;
        QTest::newRow("on with a space in the path")
            << "My B" << true << false << true << false << false << true;
        // The variable list cannot carry a tab: recording would show on while nothing records.
        QTest::newRow("on with a tab in the path")
            << "My\tB" << true << false << true << false << false << true;
        QTest::newRow("on with shell characters in the path")
            << "G$(id)`id`&x|y>z" << true << false << true << false << false << true;
        QTest::newRow("off") << "B" << true << false << false << false << false << false;
        QTest::newRow("off while Boost is on") << "B" << true << true << false << false << true << false;
        QTest::newRow("off with a space, no library")
            << "My B" << false << false << false << false << false << false;
    }
    void recording()
    {
        QFETCH(QString, bottleName);
        QFETCH(bool, library);
        QFETCH(bool, boost);
        QFETCH(bool, on);
        QFETCH(bool, benchVariable);
        QFETCH(bool, libraryVariable);
        QFETCH(bool, refused);
        test::TempHome home;
        test::TempHome::BottleOptions options;
        options.plist.insert(QStringLiteral("DavloUpscaleDX12"), boost ? 1 : 0);
        // The flag starts as the opposite of what is asked for, so an accepted change has to flip
        // it and a refused one has to leave it.
        options.plist.insert(QStringLiteral("DavloBenchmark"), on ? 0 : 1);
        const QString copy = QStringLiteral("/Contents/Frameworks/davlo_upscale.dylib");
        const QString bench = QStringLiteral("/Contents/davlo-bench/");
        // Before switching off, both recording variables are set to stale values, so their removal
        // shows. DXVK_ASYNC belongs to neither feature and must survive every change, refused or
        // not.
        options.plist.insert(QStringLiteral("CLI Custom Commands"),
                             on ? QStringLiteral("export DXVK_ASYNC=1")
                                : QStringLiteral("export DXVK_ASYNC=1; export DAVLO_BENCH_FILE=x/; "
                                                 "export DYLD_INSERT_LIBRARIES=y"));
        const Bottle b = home.makeBottle(bottleName, options);
        QDir().mkpath(b.frameworksURL());
        const QString resources = home.scratch(QStringLiteral("resources"));
        if (library)
            test::TempHome::writeFile(resources + QStringLiteral("/davlo_upscale.dylib"), "library");
        Services services = home.services();
        services.resources = std::make_shared<Resources>(resources);
        BottleStore store(services);

        store.setBenchmarkRecording(b, on);
        QCOMPARE(store.alertMessage().has_value(), refused);
        if (refused)
            QCOMPARE(*store.alertMessage(),
                     QStringLiteral(
                         "Recording performance needs the DAVLO helper library, which can't be installed "
                         "in this bottle (a space in its folder path, or its files could not be copied)."));
        QCOMPARE(store.isBenchmarkOn(b), refused ? !on : on);
        const QMap<QString, QString> env = store.customEnvironment(b);
        QCOMPARE(env.value(QStringLiteral("DXVK_ASYNC")), QStringLiteral("1"));
        if (refused)
            return;
        QCOMPARE(env.contains(QStringLiteral("DAVLO_BENCH_FILE")), benchVariable);
        if (benchVariable)
            QCOMPARE(env.value(QStringLiteral("DAVLO_BENCH_FILE")), b.url() + bench);
        QCOMPARE(env.contains(QStringLiteral("DYLD_INSERT_LIBRARIES")), libraryVariable);
        if (on)
            QCOMPARE(env.value(QStringLiteral("DYLD_INSERT_LIBRARIES")), b.url() + copy);
        if (on)
            QCOMPARE(test::TempHome::readFile(b.url() + copy), QByteArray("library"));
    }

    void recordingWhileWineRuns()
    {
        test::TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("B"));
        // pgrep exits with 0 when it finds a process, so the store believes that Wine is running;
        // other tools report failure.
        home.systemTools().respond = [](const test::FakeSystemTools::Call& call) {
            SystemTools::Result r;
            r.started = true;
            r.status = call.tool == QLatin1String("pgrep") ? 0 : 1;
            return r;
        };
        BottleStore store(home.services());
        store.setBenchmarkRecording(b, false);
        QCOMPARE(store.alertMessage(),
                 QStringLiteral("Restart Steam (or the running program) to apply this change."));
        QCOMPARE(store.plistFlag(b, QStringLiteral("DavloBenchmark")), false);
        // The key itself has to be there, so that the false above is a written value and not just
        // a missing entry.
        QVERIFY(store.bottlePlist(b).contains(QStringLiteral("DavloBenchmark")));
    }

    void report()
    {
        test::TempHome home;
        test::TempHome::BottleOptions options;
        options.plist.insert(QStringLiteral("DavloBenchmark"), 1);
        const Bottle b = home.makeBottle(QStringLiteral("Steam"), options);
        const Bottle off = home.makeBottle(QStringLiteral("Off"));
        BottleStore store(home.services());

        // Nothing recorded: no report.
        store.reportBenchmark(b, QStringLiteral("Portal"), at(kStart));
        QCOMPARE(store.alertMessage(), std::nullopt);

        // Twelve runs: the longest of all is the oldest and does not take part; two of the
        // ten newest tie for the longest and the newer one wins.
        const QString folder = store.benchDirectory(b);
        const auto write = [&](int index, const QList<double>& intervals) {
            const QString file = folder + QStringLiteral("/%1.txt").arg(index);
            test::TempHome::writeFile(file, benchText(intervals));
            setMTime(file, kStart + index);
        };
        // Every run starts with a 5000 ms frame that is dropped as warm-up. Files 0 and 1 are then
        // rewritten with 49 counted frames but stay the two oldest, because write() sets their
        // times again, and so fall outside the ten newest.
        for (int i = 0; i < 12; ++i)
            write(i, {5000, 20, 20});
        write(0, QList<double>(50, 5000));
        write(1, QList<double>(50, 5000));
        write(5, {5000, 10, 10, 10});
        // Longest means most frames, not most time: files 5 and 7 have three each, while those
        // with two frames of 20 ms last longer. The newer file 7 wins the tie, and its 8 ms frames
        // give 1000 / 8 = 125 FPS.
        write(7, {5000, 8, 8, 8});
        store.reportBenchmark(b, QStringLiteral("Portal"), at(kStart));
        QCOMPARE(
            store.alertMessage(),
            QStringLiteral("Benchmark: Portal \u2014 125.0 avg FPS, 125.0 1% low, 8.0 ms median, 0 min 05 s; "
                           "D3DMetal 4.0, Boost on (1600x900 -> 2560x1440)"));

        // Only runs since the start count; recording off reports nothing.
        store.setAlertMessage(std::nullopt);
        store.reportBenchmark(b, QStringLiteral("Portal"), at(kStart + 20));
        QCOMPARE(store.alertMessage(), std::nullopt);
        // Moves the runs to a bottle without the recording flag. They would qualify by date, so
        // only the flag keeps the report away.
        QDir().rename(folder, store.benchDirectory(off));
        store.reportBenchmark(off, QStringLiteral("Portal"), at(kStart));
        QCOMPARE(store.alertMessage(), std::nullopt);
    }
};

// Runs on a core application, so no display is needed. The included moc file holds the meta-object
// code of the class, which is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBenchmarks)
#include "tst_benchmarks.moc"
