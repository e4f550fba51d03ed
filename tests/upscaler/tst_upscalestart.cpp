// The library's start in a real process: which variables switch it on, what it replaces, what it logs,
// and which layers it counts as the game's.

#include "tests/upscaler/support/GameRun.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using davlo::test::GameResult;
using davlo::test::runGame;

namespace {

using Env = QMap<QString, QString>;

// Builds the complete line the test game prints about its layer class. It is compared byte for
// byte, so the order and spacing are part of the format; the rows use "original", "replaced" and
// "missing" as states.
QByteArray layerMethods(const char* setSize, const char* size, const char* next)
{
    // The QByteArray has to come first: adding two plain char pointers would not compile.
    return QByteArray("methods CAMetalLayer setDrawableSize:=") + setSize + " drawableSize=" + size +
           " nextDrawable=" + next;
}

// The same for the command buffer, whose three ways of presenting are reported separately because
// they can be replaced or absent independently.
QByteArray bufferMethods(const char* present, const char* at, const char* after)
{
    return QByteArray("methods FakeCommandBuffer presentDrawable:=") + present +
           " presentDrawable:atTime:=" + at + " presentDrawable:afterMinimumDuration:=" + after;
}

} // namespace

class TestUpscaleStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void variables_data();
    void variables();
    void wineLayer_data();
    void wineLayer();

private:
    QTemporaryDir dir_;
};

void TestUpscaleStart::initTestCase()
{
    QVERIFY(dir_.isValid());
}

void TestUpscaleStart::variables_data()
{
    // DAVLO_UPSCALE counts only when it is exactly "1", and an empty DAVLO_BENCH_FILE counts as
    // unset. DAVLO_UPSCALE_LOG and DAVLO_UPSCALE_ANY_LAYER work by being present, so the rows set
    // them to "" as well as to "1".
    QTest::addColumn<Env>("env");
    QTest::addColumn<QByteArray>("layer");
    QTest::addColumn<QByteArray>("buffer");
    // The whole of stderr, so a row with an empty value also checks that nothing is logged.
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("timers");
    QTest::addColumn<int>("presented"); // a game cannot present without the layer's own methods

    const QByteArray untouched = layerMethods("original", "original", "original");
    const QByteArray allLayer = layerMethods("replaced", "replaced", "replaced");
    const QByteArray noPresent = bufferMethods("original", "original", "original");
    const QByteArray allPresent = bufferMethods("replaced", "replaced", "replaced");
    // These rows see recording only through the timer count and the replaced methods. What gets
    // written is checked in wineLayer().
    const QString bench = dir_.filePath("vars/");
    const QByteArray active = "davlo_upscale: active\n";
    const QByteArray hooked = "davlo_upscale: command buffer class FakeCommandBuffer\n";

    QTest::newRow("nothing set") << Env{} << untouched << noPresent << QByteArray() << 0 << 3;
    // These variables only modify a run that something else switched on; by themselves they leave
    // every method original.
    QTest::newRow("log and label alone")
        << Env{{"DAVLO_UPSCALE_LOG", ""}, {"DAVLO_UPSCALE_LABEL", "1"}, {"DAVLO_UPSCALE_ANY_LAYER", "1"}}
        << untouched << noPresent << QByteArray() << 0 << 3;
    // The value is not trimmed: "1 " is a different value from "1" and switches nothing on.
    QTest::newRow("upscale 1 and blank")
        << Env{{"DAVLO_UPSCALE", "1 "}, {"DAVLO_UPSCALE_LOG", ""}, {"DAVLO_UPSCALE_ANY_LAYER", "1"}}
        << untouched << noPresent << QByteArray() << 0 << 3;
    QTest::newRow("upscale true") << Env{{"DAVLO_UPSCALE", "true"}, {"DAVLO_UPSCALE_LOG", ""}} << untouched
                                  << noPresent << QByteArray() << 0 << 3;
    QTest::newRow("upscale and bench empty")
        << Env{{"DAVLO_UPSCALE", ""}, {"DAVLO_BENCH_FILE", ""}, {"DAVLO_UPSCALE_LOG", ""}} << untouched
        << noPresent << QByteArray() << 0 << 3;
    // The layer's methods are replaced at the start, but the command buffer's only once a layer
    // counts as the game's. Here none does, so the log stops after "active".
    QTest::newRow("upscale, not a game layer") << Env{{"DAVLO_UPSCALE", "1"}, {"DAVLO_UPSCALE_LOG", ""}}
                                               << allLayer << noPresent << active << 0 << 3;
    // The log's order is fixed too: the start, then the command buffer class, then the first
    // upscaling.
    QTest::newRow("upscale, any layer")
        << Env{{"DAVLO_UPSCALE", "1"}, {"DAVLO_UPSCALE_LOG", "1"}, {"DAVLO_UPSCALE_ANY_LAYER", "1"}}
        << allLayer << allPresent << active + hooked + "davlo_upscale: upscaling 1280x720 -> 1663x1080\n"
        << 0 << 3;
    QTest::newRow("upscale, silent") << Env{{"DAVLO_UPSCALE", "1"}, {"DAVLO_UPSCALE_ANY_LAYER", "1"}}
                                     << allLayer << allPresent << QByteArray() << 0 << 3;
    // Recording needs to see frames but not to change sizes, so nextDrawable is the only layer
    // method replaced. "active" belongs to upscaling and is not logged, although the log is on.
    QTest::newRow("recording only") << Env{{"DAVLO_BENCH_FILE", bench}, {"DAVLO_UPSCALE_LOG", ""}}
                                    << layerMethods("original", "original", "replaced") << noPresent
                                    << QByteArray() << 1 << 3;
    // Once a layer counts, recording replaces the present methods as well, and that is logged
    // without an "active" line before it.
    QTest::newRow("recording, any layer")
        << Env{{"DAVLO_BENCH_FILE", bench}, {"DAVLO_UPSCALE_LOG", ""}, {"DAVLO_UPSCALE_ANY_LAYER", ""}}
        << layerMethods("original", "original", "replaced") << allPresent << hooked << 1 << 3;
    QTest::newRow("recording and upscaling")
        << Env{{"DAVLO_BENCH_FILE", bench}, {"DAVLO_UPSCALE", "1"}, {"DAVLO_UPSCALE_ANY_LAYER", ""}}
        << allLayer << allPresent << QByteArray() << 1 << 3;
    // The methods are taken in the order of the line: setDrawableSize: is already replaced when
    // drawableSize turns out to be missing, and nextDrawable is then left alone. Upscaling stays
    // off without a message, and the game still presents its three frames.
    QTest::newRow("layer without drawableSize")
        << Env{{"DAVLO_UPSCALE", "1"},
               {"DAVLO_UPSCALE_LOG", ""},
               {"DAVLO_UPSCALE_ANY_LAYER", ""},
               {"FAKEMTL_REMOVE_METHODS", "CAMetalLayer.drawableSize"}}
        << layerMethods("replaced", "missing", "original") << noPresent << QByteArray() << 0 << 3;
    // Here the first method is the missing one, so nothing is replaced at all. The game needs that
    // method itself, hence 0 presented.
    QTest::newRow("layer without setDrawableSize:")
        << Env{{"DAVLO_UPSCALE", "1"},
               {"DAVLO_UPSCALE_LOG", ""},
               {"DAVLO_UPSCALE_ANY_LAYER", ""},
               {"FAKEMTL_REMOVE_METHODS", "CAMetalLayer.setDrawableSize:"}}
        << layerMethods("missing", "original", "original") << noPresent << QByteArray() << 0 << 0;
    // The timer starts even though there is no method through which frames could be seen.
    QTest::newRow("recording, layer without nextDrawable")
        << Env{{"DAVLO_BENCH_FILE", bench},
               {"DAVLO_UPSCALE_ANY_LAYER", ""},
               {"FAKEMTL_REMOVE_METHODS", "CAMetalLayer.nextDrawable"}}
        << layerMethods("original", "original", "missing") << noPresent << QByteArray() << 1 << 0;
    // presentDrawable: is required: without it the other two present methods stay original too,
    // and the log says so. The layer's methods were replaced earlier and remain so.
    QTest::newRow("command buffer without presentDrawable:")
        << Env{{"DAVLO_UPSCALE", "1"},
               {"DAVLO_UPSCALE_LOG", ""},
               {"DAVLO_UPSCALE_ANY_LAYER", ""},
               {"FAKEMTL_REMOVE_METHODS", "FakeCommandBuffer.presentDrawable:"}}
        << allLayer << bufferMethods("missing", "original", "original")
        << active + "davlo_upscale: presentDrawable: not found, disabled\n"
        << 0 << 0;
    // The timed variants are optional: a missing one is skipped and the rest are still replaced.
    QTest::newRow("command buffer without presentDrawable:atTime:")
        << Env{{"DAVLO_UPSCALE", "1"},
               {"DAVLO_UPSCALE_LOG", ""},
               {"DAVLO_UPSCALE_ANY_LAYER", ""},
               {"FAKEMTL_REMOVE_METHODS", "FakeCommandBuffer.presentDrawable:atTime:"}}
        << allLayer << bufferMethods("replaced", "missing", "replaced") << active + hooked << 0 << 3;
}

void TestUpscaleStart::variables()
{
    QFETCH(Env, env);
    const GameResult r = runGame(env, {"--frames", "3", "--quiet"}, dir_.path());
    QCOMPARE(r.exitCode, 0);
    QTEST(r.line("methods CAMetalLayer"), "layer");
    QTEST(r.line("methods FakeCommandBuffer"), "buffer");
    // Compared whole, so an extra line, a missing one or a changed order fails the row.
    QTEST(r.err, "err");
    QTEST(r.counter("timers"), "timers");
    // Whatever the library does, every frame the game can present reaches the screen.
    QFETCH(int, presented);
    QCOMPARE(r.line("presented "), "presented " + QByteArray::number(presented));
    if (presented)
        QCOMPARE(r.line("validation errors="), QByteArray("validation errors=0"));
}

void TestUpscaleStart::wineLayer_data()
{
    QTest::addColumn<QString>("delegate");
    QTest::addColumn<QString>("d3dmetal"); // "", "preload" or the frame to open it at
    QTest::addColumn<bool>("anyLayer");
    // A bench file holds the times between frames, so 150 recorded frames give 149 intervals.
    QTest::addColumn<int>("intervals"); // -1: no bench file
    QTest::addColumn<QString>("version");

    // Without DAVLO_UPSCALE_ANY_LAYER, a layer counts only when both hold: its delegate's class
    // name contains WineMetalView, and D3DMetal is loaded. This row has only the first.
    QTest::newRow("wine view, no D3DMetal") << "WineMetalView"
                                            << "" << false << -1 << "";
    QTest::newRow("wine view, D3DMetal before") << "WineMetalView"
                                                << "preload" << false << 149 << "3.1";
    // Opening it at frame 0 comes after the library has started but still loses no frame.
    QTest::newRow("wine view, D3DMetal after") << "WineMetalView"
                                               << "0" << false << 149 << "3.1";
    // Recording begins when D3DMetal appears: frames 20 to 149 are 130 frames, which give 129
    // intervals.
    QTest::newRow("wine view, D3DMetal from frame 20") << "WineMetalView"
                                                       << "20" << false << 129 << "3.1";
    // The name is searched for anywhere in the class name, so additions before and after it do not
    // matter.
    QTest::newRow("wine view subclass name") << "MyWineMetalViewX"
                                             << "preload" << false << 149 << "3.1";
    QTest::newRow("other view, D3DMetal") << "NSView"
                                          << "preload" << false << -1 << "";
    QTest::newRow("no delegate, D3DMetal") << "none"
                                           << "0" << false << -1 << "";
    // The any-layer switch replaces both conditions. With no D3DMetal to read a version from, the
    // header says "unknown".
    QTest::newRow("other view, any layer") << "NSView"
                                           << "" << true << 149 << "unknown";
    QTest::newRow("no delegate, any layer") << "none"
                                            << "" << true << 149 << "unknown";
    // Frames are recorded from the first one, yet the header has the version of a D3DMetal opened
    // at frame 5, so the version is not settled at the first frame.
    QTest::newRow("other view, any layer, D3DMetal") << "NSView"
                                                     << "5" << true << 149 << "3.1";
}

void TestUpscaleStart::wineLayer()
{
    QFETCH(QString, delegate);
    QFETCH(QString, d3dmetal);
    QFETCH(bool, anyLayer);
    // A new directory for each row, so that a bench file left by an earlier row cannot be taken
    // for this one's.
    QTemporaryDir run;
    const QString image = davlo::test::makeD3DMetal(run.filePath("d3dmetal"), "3.1");
    const QString benchFile = run.filePath("bench.txt");
    Env env{{"DAVLO_BENCH_FILE", benchFile}};
    if (anyLayer)
        env.insert("DAVLO_UPSCALE_ANY_LAYER", "1");
    QStringList args{"--frames", "150", "--quiet", "--delegate", delegate};
    QStringList preloadFirst;
    // "preload" hands the image to runGame as something to load at the start; a number becomes
    // "--load <image>@<frame>", which the game opens while it is running.
    if (d3dmetal == "preload")
        preloadFirst << image;
    else if (!d3dmetal.isEmpty())
        args << "--load" << image + "@" + d3dmetal;

    const GameResult r = runGame(env, args, run.path(), true, preloadFirst);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.line("presented "), QByteArray("presented 150"));
    const QStringList lines = davlo::test::fileLines(benchFile);
    QFETCH(int, intervals);
    // One line is the header, so 149 intervals make 150 lines. With no file the list is empty and
    // the result is -1, the table's value for "no bench file".
    QCOMPARE(lines.size() - 1, intervals);
    QCOMPARE(QFileInfo::exists(benchFile), intervals >= 0);
    // first() must not be called on an empty list, so the header is only looked at in rows that
    // expect a file.
    if (intervals >= 0) {
        QFETCH(QString, version);
        // Both sizes are the same because these runs only record: DAVLO_UPSCALE is not set.
        QCOMPARE(lines.first(), "# davlo-bench v1 in=1280x720 out=1280x720 upscale=0 d3dmetal=" + version);
    }
}

QTEST_GUILESS_MAIN(TestUpscaleStart)
#include "tst_upscalestart.moc"
