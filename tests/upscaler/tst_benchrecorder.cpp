// Bench files written by the library in a real process, on the virtual clock: when they are written,
// where, and what they hold.

#include "tests/upscaler/support/GameRun.h"
#include "upscaler/UpscaleContract.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using davlo::test::fileLines;
using davlo::test::GameResult;
using davlo::test::runGame;

namespace {

using Env = QMap<QString, QString>;

// What the application's bench reader relies on: the header prefix, the four keys in order, and one
// non-negative number with three decimals on every other line.
void verifyContract(const QStringList& lines)
{
    // A failing QVERIFY leaves only this helper. The calling test is marked as failed but goes on,
    // so callers check the number of lines themselves before they index into the list.
    QVERIFY(!lines.isEmpty());
    // The prefix is passed with its length, so it need not end in a NUL.
    const QString prefix = QString::fromLatin1(davlo::upscale::kBenchHeaderPrefix.data(),
                                               qsizetype(davlo::upscale::kBenchHeaderPrefix.size()));
    QVERIFY(lines.first().startsWith(prefix));
    // The anchored pattern has to match the whole line, so an extra key or a changed order fails.
    // The version may hold spaces or be empty, but no control characters.
    static const QRegularExpression header(QRegularExpression::anchoredPattern(
        R"(# davlo-bench v1 in=\d+x\d+ out=\d+x\d+ upscale=[01] d3dmetal=[^\x00-\x1f]*)"));
    QVERIFY2(header.match(lines.first()).hasMatch(), qPrintable(lines.first()));
    // "16.667" passes; "16.67", "-0.001" and an empty line do not.
    static const QRegularExpression interval(QRegularExpression::anchoredPattern(R"(\d+\.\d{3})"));
    // Later lines that start with "#" are skipped, because a file that several runs append to has
    // a header for each run.
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (!lines[i].startsWith('#'))
            QVERIFY2(interval.match(lines[i]).hasMatch(), qPrintable(lines[i]));
}

} // namespace

// Each test starts the game with the library preloaded, names the bench file or folder in
// DAVLO_BENCH_FILE and reads the result after the game has ended. Time moves by the game's frame
// steps and not by the wall clock, so the expected intervals are exact. A run of n recorded frames
// gives n lines: one header and n - 1 intervals.
class TestBenchRecorder : public QObject
{
    Q_OBJECT

private slots:
    void schedule_data();
    void schedule();
    void folderValue();
    void fileValueAppends();
    void header_data();
    void header();
    void frameLimit();
    void upscaledHeader_data();
    void upscaledHeader();
    void otherLayer_data();
    void otherLayer();
    void twoThreads_data();
    void twoThreads();
};

void TestBenchRecorder::schedule_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("intervals"); // -1: no file
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");

    // 50 ms steps: frame k at k * 50 ms, so the first timer flush at 10 s sees 200 frames.
    QTest::newRow("200 frames in 10 s, timer only")
        << QStringList{"--step-ns", "50000000", "--frames", "200", "--abrupt-exit"} << 199 << "50.000"
        << "50.000";
    // 110 steps of 90909091 ns also add up to 10 s, but 110 frames are below the 120 a file needs.
    // The abrupt exit leaves no second chance to write them.
    QTest::newRow("110 frames in 10 s, timer only")
        << QStringList{"--step-ns", "90909091", "--frames", "110", "--abrupt-exit"} << -1 << ""
        << "";
    // The 50 frames of the first 10 s are too few to be written, and 49 of them are dropped. The
    // last one stays as the start of the next interval, which is why the file begins with 200.000
    // and holds 600 intervals, not the 649 that 650 frames would give.
    QTest::newRow("50 then 600") << QStringList{"--step-ns", "200000000", "--frames", "50",
                                                "--step-ns", "16666667",  "--frames", "600"}
                                 << 600 << "200.000"
                                 << "16.667";
    QTest::newRow("exit after 100") << QStringList{"--frames", "100"} << -1 << ""
                                    << "";
    // This row and the next stand on either side of the limit: 119 frames leave no file, 120 leave
    // one with 119 intervals.
    QTest::newRow("exit after 119") << QStringList{"--frames", "119"} << -1 << ""
                                    << "";
    QTest::newRow("exit after 120") << QStringList{"--frames", "120"} << 119 << "16.667"
                                    << "16.667";
    QTest::newRow("exit after 150") << QStringList{"--frames", "150"} << 149 << "16.667"
                                    << "16.667";
    // The 200 frames written by the timer and the 5 that follow end up in one run under one
    // header: 205 frames, 204 intervals. The interval across the two writes is kept as well.
    QTest::newRow("written at 10 s, more at exit")
        << QStringList{"--step-ns", "50000000", "--frames", "200", "--step-ns", "1000000", "--frames", "5"}
        << 204 << "50.000"
        << "1.000";
}

void TestBenchRecorder::schedule()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    const QString file = dir.filePath("run.txt");
    const GameResult r =
        runGame({{"DAVLO_BENCH_FILE", file}, {"DAVLO_UPSCALE_ANY_LAYER", ""}}, args << "--quiet", dir.path());
    QCOMPARE(r.exitCode, 0);
    const QStringList lines = fileLines(file);
    QFETCH(int, intervals);
    // One line is the header. For a missing file fileLines() returns an empty list, and 0 - 1
    // gives the -1 that the table uses for "no file".
    QCOMPARE(lines.size() - 1, intervals);
    // An empty file would read as no lines too; below 120 frames there must be no file at all.
    QCOMPARE(QFileInfo::exists(file), intervals >= 0);
    if (intervals < 0)
        return;
    verifyContract(lines);
    QTEST(lines.at(1), "first");
    QTEST(lines.last(), "last");
}

void TestBenchRecorder::folderValue()
{
    QTemporaryDir dir;
    // The trailing slash asks for one file per process. Neither folder level exists before the
    // run, so the library has to create both.
    const QString folder = dir.filePath("Contents/davlo-bench/");
    const GameResult r = runGame({{"DAVLO_BENCH_FILE", folder}, {"DAVLO_UPSCALE_ANY_LAYER", ""}},
                                 {"--frames", "130", "--quiet"}, dir.path());
    QCOMPARE(r.exitCode, 0);
    // The game prints "pid 4242"; dropping four characters leaves the number that has to end the
    // file's name. Had the line been missing, the pattern below would have no digits after the
    // dash and would not match.
    const QByteArray pid = r.line("pid ").mid(4);
    const QStringList files = QDir(folder).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY2(
        QRegularExpression(QRegularExpression::anchoredPattern("\\d+-" + QString::fromLatin1(pid) + "\\.txt"))
            .match(files.first())
            .hasMatch(),
        qPrintable(files.first()));
    const QStringList lines = fileLines(folder + files.first());
    // 130 frames: one header and 129 intervals.
    QCOMPARE(lines.size(), 130);
    verifyContract(lines);
}

void TestBenchRecorder::fileValueAppends()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("same.txt");
    for (int i = 0; i < 2; ++i)
        QCOMPARE(runGame({{"DAVLO_BENCH_FILE", file}, {"DAVLO_UPSCALE_ANY_LAYER", ""}},
                         {"--frames", "121", "--quiet"}, dir.path())
                     .exitCode,
                 0);
    // The same folder is also the game's home, so this shows too that the runs left nothing else
    // behind there.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"same.txt"});
    const QStringList lines = fileLines(file);
    // Each run of 121 frames adds a header and 120 intervals, so the second header stands at index
    // 121. The second run must neither replace the first nor continue it without a header of its
    // own.
    QCOMPARE(lines.size(), 2 * 121);
    QVERIFY(lines.at(0).startsWith("# davlo-bench v1 "));
    QVERIFY(lines.at(121).startsWith("# davlo-bench v1 "));
    verifyContract(lines);
}

void TestBenchRecorder::header_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("version"); // empty: no D3DMetal
    QTest::addColumn<QString>("header");
    QTest::newRow("plain frame") << "1440x900"
                                 << ""
                                 << "# davlo-bench v1 in=1440x900 out=1440x900 upscale=0 d3dmetal=unknown";
    QTest::newRow("D3DMetal version") << "1280x720"
                                      << "3.0b2"
                                      << "# davlo-bench v1 in=1280x720 out=1280x720 upscale=0 d3dmetal=3.0b2";
    // The line break in the version must come out as "?", or the text after it would stand on a
    // line of its own and break the format.
    QTest::newRow("version cannot split the line")
        << "1280x720"
        << "4.0\nupscale=1"
        << "# davlo-bench v1 in=1280x720 out=1280x720 upscale=0 d3dmetal=4.0?upscale=1";
}

void TestBenchRecorder::header()
{
    QFETCH(QString, size);
    QFETCH(QString, version);
    QTemporaryDir dir;
    const QString file = dir.filePath("h.txt");
    Env env{{"DAVLO_BENCH_FILE", file}};
    QStringList args{"--frames", "125", "--quiet", "--size", size};
    // Without a D3DMetal image the run has to set DAVLO_UPSCALE_ANY_LAYER to get its frames
    // recorded. With an image loaded the variable is left out, and the frames must be recorded all
    // the same.
    if (version.isEmpty())
        env.insert("DAVLO_UPSCALE_ANY_LAYER", "");
    else
        args << "--load" << davlo::test::makeD3DMetal(dir.filePath("d3d"), version) + "@0";
    QCOMPARE(runGame(env, args, dir.path()).exitCode, 0);
    const QStringList lines = fileLines(file);
    // 125 frames are just enough to pass the limit of 120 and get a file.
    QCOMPARE(lines.size(), 125);
    QTEST(lines.first(), "header");
    verifyContract(lines);
}

void TestBenchRecorder::frameLimit()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("long.txt");
    // A million and five steps of 1000 ns make little more than one second, so the 10 s timer
    // never comes due and everything is written at exit.
    const GameResult r = runGame(
        {{"DAVLO_BENCH_FILE", file}, {"DAVLO_UPSCALE_ANY_LAYER", ""}},
        {"--size", "64x64", "--render", "none", "--quiet", "--step-ns", "1000", "--frames", "1000005"},
        dir.path());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.line("presented "), QByteArray("presented 1000005"));
    const QStringList lines = fileLines(file);
    // Recording stops at 1000000 frames, which have 999999 intervals between them. The five frames
    // beyond that are still presented, as the count above shows, but leave no line.
    QCOMPARE(lines.size(), 1 + 999999);
    QCOMPARE(lines.last(), "0.001");
}

void TestBenchRecorder::upscaledHeader_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("header");
    // The output is no fixed multiple of the input: 1280x720 and, in the next row, 960x540 both
    // end at 1663x1080.
    QTest::newRow("command buffer")
        << QStringList{"--size", "1280x720"}
        << "# davlo-bench v1 in=1280x720 out=1663x1080 upscale=1 d3dmetal=unknown";
    QTest::newRow("Metal 4 queue") << QStringList{"--size", "960x540", "--present", "mtl4"}
                                   << "# davlo-bench v1 in=960x540 out=1663x1080 upscale=1 d3dmetal=unknown";
    // 1920x1200 already exceeds 1663x1080 both ways, so the frame is left as it is: the header
    // repeats the input size and says upscale=0, although upscaling was asked for.
    QTest::newRow("too large to upscale")
        << QStringList{"--size", "1920x1200"}
        << "# davlo-bench v1 in=1920x1200 out=1920x1200 upscale=0 d3dmetal=unknown";
}

// Upscaled frames are recorded with the ring texture's size in and the state's output size out.
void TestBenchRecorder::upscaledHeader()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    const QString file = dir.filePath("up.txt");
    // The version 26.0 goes with the Metal 4 row, but the other rows run under it as well.
    const GameResult r = runGame({{"DAVLO_BENCH_FILE", file},
                                  {"DAVLO_UPSCALE", "1"},
                                  {"DAVLO_UPSCALE_ANY_LAYER", ""},
                                  {"FAKEMTL_OS_VERSION", "26.0"}},
                                 args << "--frames"
                                      << "125"
                                      << "--quiet",
                                 dir.path());
    QCOMPARE(r.exitCode, 0);
    // The whole line is compared, so a report that was never printed fails just like one that
    // counts errors.
    QCOMPARE(r.line("validation errors="), QByteArray("validation errors=0"));
    const QStringList lines = fileLines(file);
    QCOMPARE(lines.size(), 125);
    QTEST(lines.first(), "header");
    verifyContract(lines);
}

void TestBenchRecorder::otherLayer_data()
{
    QTest::addColumn<Env>("env");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("header");
    // With or without upscaling, the input stays the game's 1280x720; 800x600 in the header would
    // mean that the second layer had supplied the size.
    QTest::newRow("recording only") << Env{} << QStringList{}
                                    << "# davlo-bench v1 in=1280x720 out=1280x720 upscale=0 d3dmetal=3.1";
    QTest::newRow("upscaling") << Env{{"DAVLO_UPSCALE", "1"}} << QStringList{}
                               << "# davlo-bench v1 in=1280x720 out=1663x1080 upscale=1 d3dmetal=3.1";
    QTest::newRow("Metal 4 queue") << Env{{"DAVLO_UPSCALE", "1"}, {"FAKEMTL_OS_VERSION", "26.0"}}
                                   << QStringList{"--present", "mtl4"}
                                   << "# davlo-bench v1 in=1280x720 out=1663x1080 upscale=1 d3dmetal=3.1";
}

// A layer of some other view presents on the same classes half a frame after each game frame: none
// of its frames is recorded, and it does not lend the header its size.
void TestBenchRecorder::otherLayer()
{
    QFETCH(Env, env);
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    const QString file = dir.filePath("game.txt");
    // DAVLO_UPSCALE_ANY_LAYER is left unset on purpose here: the library has to tell the game's
    // layer from the other one by itself.
    env.insert("DAVLO_BENCH_FILE", file);
    args << "--frames"
         << "130"
         << "--other-layer"
         << "NSView"
         << "--other-size"
         << "800x600"
         << "--load" << davlo::test::makeD3DMetal(dir.filePath("d3d"), "3.1") + "@0";
    const GameResult r = runGame(env, args, dir.path());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.line("second layer presented "), QByteArray("second layer presented 130"));
    // The second layer must work as if the library were not there: even in the upscaling rows each
    // of its 130 frames gets a real drawable of its own size.
    QCOMPARE(r.frames("other"),
             davlo::test::repeated("real texture=800x600 layer=800x600 size=800x600", 130));
    QCOMPARE(r.line("validation errors="), QByteArray("validation errors=0"));
    const QStringList lines = fileLines(file);
    QCOMPARE(lines.size(), 130);
    QTEST(lines.first(), "header");
    // Stricter than verifyContract(): the 129 intervals must all be the full step. A single
    // recorded frame of the other layer, half a step later, would split one of them into two of
    // 8.333.
    QCOMPARE(lines.mid(1), QStringList(129, "16.667"));
}

void TestBenchRecorder::twoThreads_data()
{
    QTest::addColumn<Env>("env");
    QTest::addColumn<QStringList>("args");
    // The rows take the two ways of presenting and then upscaling, since the times have to stay in
    // order in each case.
    QTest::newRow("command buffers") << Env{} << QStringList{};
    QTest::newRow("Metal 4 queue") << Env{{"FAKEMTL_OS_VERSION", "26.0"}} << QStringList{"--present", "mtl4"};
    QTest::newRow("upscaling") << Env{{"DAVLO_UPSCALE", "1"}} << QStringList{};
}

// Two layers present from two threads; one of them is held just after the clock was read for its
// frame while the other presents a later one. Times are stored in the order they were read, so every
// interval is the half step between the two layers' frames.
void TestBenchRecorder::twoThreads()
{
    QFETCH(Env, env);
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    const QString file = dir.filePath("two.txt");
    env.insert("DAVLO_BENCH_FILE", file);
    // Both layers are to be recorded here, so their frames share one file and one sequence of
    // times.
    env.insert("DAVLO_UPSCALE_ANY_LAYER", "");
    const GameResult r = runGame(env,
                                 args << "--frames"
                                      << "130"
                                      << "--other-layer"
                                      << "WineMetalView"
                                      << "--race-clock"
                                      << "5"
                                      << "--quiet",
                                 dir.path());
    QCOMPARE(r.exitCode, 0);
    // The game has to report that it really held the frame. Without this check the test could pass
    // on a run in which the threads never crossed.
    QVERIFY2(r.line("race clock at 5: ").startsWith("race clock at 5: held"), r.out.constData());
    QCOMPARE(r.line("validation errors="), QByteArray("validation errors=0"));
    const QStringList lines = fileLines(file);
    // Two layers with 130 frames each give 260 times: one header and 259 intervals.
    QCOMPARE(lines.size(), 2 * 130);
    verifyContract(lines);
    // If the held frame's time were stored after the later one, 0, 8.333, 16.667, 25 would become
    // 0, 16.667, 8.333, 25. The lines would then read 16.667, 0.000, 16.667, as a step back in
    // time is written as zero. Each line would still fit the format, so only this comparison finds
    // it.
    QCOMPARE(lines.mid(1), QStringList(2 * 130 - 1, "8.333"));
}

// Runs on a core application without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TestBenchRecorder)
#include "tst_benchrecorder.moc"
