// Both present paths in a real process: the command buffer's three present methods, the Metal 4
// queue's wait and signal with their slots, and upscaling switching itself off when a path breaks.

#include "tests/upscaler/support/GameRun.h"

#include <QTemporaryDir>
#include <QTest>

using davlo::test::GameResult;
using davlo::test::kQuadrants;
using davlo::test::repeated;
using davlo::test::runGame;
using davlo::test::upscalingEnv;

namespace {

using Env = QMap<QString, QString>;

const QByteArray kActive = "davlo_upscale: active\n";
const QByteArray kBufferClass = "davlo_upscale: command buffer class FakeCommandBuffer\n";
const QByteArray kUpscaling = "davlo_upscale: upscaling 1280x720 -> 1663x1080\n";
const QByteArray kProxy = "proxy texture=1280x720 layer=1663x1080 size=1280x720";
const QByteArray kReal = "real texture=1280x720 layer=1280x720 size=1280x720";

} // namespace

class TestPresentPaths : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commandBuffer_data();
    void commandBuffer();
    void ownPresentSwitchesOff();
    void metal4_data();
    void metal4();
    void metal4Hook_data();
    void metal4Hook();
    void metal4TwoLayers();

private:
    QTemporaryDir dir_;
};

void TestPresentPaths::initTestCase()
{
    QVERIFY(dir_.isValid());
}

void TestPresentPaths::commandBuffer_data()
{
    QTest::addColumn<QString>("present");
    QTest::newRow("presentDrawable:") << "now";
    QTest::newRow("presentDrawable:atTime:") << "at";
    QTest::newRow("presentDrawable:afterMinimumDuration:") << "after";
}

// The upscale is encoded into the game's own command buffer: no buffer of the library's own.
void TestPresentPaths::commandBuffer()
{
    QFETCH(QString, present);
    const GameResult r = runGame(upscalingEnv(), {"--present", present, "--frames", "4"}, dir_.path());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.frames(), repeated(kProxy, 4));
    QCOMPARE(r.line("shown "), "shown 1663x1080 " + kQuadrants);
    QCOMPARE(r.line("presented "), QByteArray("presented 4"));
    QCOMPARE(r.counter("commandBuffers"), 1 + 4); // the one that revealed the class, and the game's
    QCOMPARE(r.counter("allocators"), 0);
    QCOMPARE(r.wrongPictures(), QByteArrayList());
    QCOMPARE(r.line("validation errors="), QByteArray("validation errors=0"));
}

// Command buffers of the game's own class present without our replacement: the proxy reaches the
// screen itself, upscaling stops for good and the layer goes back to the game's size.
void TestPresentPaths::ownPresentSwitchesOff()
{
    const GameResult r = runGame(upscalingEnv(), {"--buffer-class", "own", "--frames", "4"}, dir_.path());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.frames(), QByteArrayList{kProxy} + repeated(kReal, 3));
    QCOMPARE(r.err, kActive + kBufferClass + kUpscaling);
    QCOMPARE(r.line("presented "), QByteArray("presented 4"));
    QCOMPARE(r.line("shown "), "shown 1280x720 " + kQuadrants);
    // The proxy that went behind our back shows the real drawable as it was, never upscaled into.
    QCOMPARE(r.wrongPictures(), QByteArrayList{"frame 0 showed -1"});
    QCOMPARE(r.line("validation errors="), QByteArray("validation errors=0"));
}

void TestPresentPaths::metal4_data()
{
    QTest::addColumn<Env>("env");
    QTest::addColumn<QString>("feedbackLag"); // "": at once
    QTest::addColumn<QByteArrayList>("frames");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("allocators"); // the game's own one included
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<QByteArrayList>("wrongPictures");

    const QByteArray hooked =
        kActive + kBufferClass + "davlo_upscale: MTL4 queue class FakeMTL4CommandQueue hooked\n" + kUpscaling;
    const QByteArray ready = hooked + "davlo_upscale: Metal 4 scaler ready\n";
    const QByteArray failed = hooked + "davlo_upscale: Metal 4 upscale failed, disabled\n";
    const QByteArray upscaled = "shown 1663x1080 " + kQuadrants;
    // The frame the library could not upscale shows the real drawable as it was.
    const QByteArrayList firstLost{"frame 0 showed -1"};

    QTest::newRow("feedback at once: one slot")
        << Env{} << "" << repeated(kProxy, 6) << ready << 1 + 1 << upscaled << QByteArrayList();
    QTest::newRow("two frames in flight: a temporary slot, then the attached one again")
        << Env{} << "1" << repeated(kProxy, 6) << ready << 1 + 1 + 3 << upscaled << QByteArrayList();
    QTest::newRow("feedback held back: a temporary slot per frame")
        << Env{} << "hold" << repeated(kProxy, 6) << ready << 1 + 6 << upscaled << QByteArrayList();
    QTest::newRow("scaler needs pixel-format views of its input")
        << Env{{"FAKEMTL_SCALER_COLOR_USAGE", "17"}} << "" << repeated(kProxy, 6) << ready << 1 + 1
        << upscaled << QByteArrayList();
    QTest::newRow("no compiler") << Env{{"FAKEMTL_FAIL", "compiler"}} << ""
                                 << QByteArrayList{kProxy} + repeated(kReal, 5) << failed << 1
                                 << "shown 1280x720 " + kQuadrants << firstLost;
    QTest::newRow("no Metal 4 scaler")
        << Env{{"FAKEMTL_FAIL", "mtl4scaler"}} << "" << QByteArrayList{kProxy} + repeated(kReal, 5) << failed
        << 1 << "shown 1280x720 " + kQuadrants << firstLost;
    QTest::newRow("no residency set")
        << Env{{"FAKEMTL_FAIL", "residency"}} << "" << QByteArrayList{kProxy} + repeated(kReal, 5) << failed
        << 1 << "shown 1280x720 " + kQuadrants << firstLost;
    QTest::newRow("label asked for: none on this path")
        << Env{{"DAVLO_UPSCALE_LABEL", "1"}} << "" << repeated(kProxy, 6) << ready << 2 << upscaled
        << QByteArrayList();
}

// The game waits for its proxy, commits its work, signals and presents it; the library upscales on
// the game's queue between the commit and the signal. Wrong slot use, a waited or signalled proxy and
// a texture that is not resident are validation errors of the layer.
void TestPresentPaths::metal4()
{
    QFETCH(Env, env);
    QFETCH(QString, feedbackLag);
    env.insert("FAKEMTL_OS_VERSION", "26.0");
    QStringList args{"--present", "mtl4", "--frames", "6", "--inspect"};
    if (!feedbackLag.isEmpty())
        args << "--feedback-lag" << feedbackLag;
    const GameResult r = runGame(upscalingEnv(env), args, dir_.path());
    QCOMPARE(r.exitCode, 0);
    QTEST(r.frames(), "frames");
    QTEST(r.err, "err");
    QTEST(r.counter("allocators"), "allocators");
    QTEST(r.line("shown "), "shown");
    QTEST(r.wrongPictures(), "wrongPictures");
    QCOMPARE(r.line("presented "), QByteArray("presented 6"));
    QCOMPARE(r.counter("textLayouts"), 0);
    QCOMPARE(r.line("validation errors="), QByteArray("validation errors=0"));
}

void TestPresentPaths::metal4Hook_data()
{
    QTest::addColumn<Env>("env");
    QTest::addColumn<QByteArray>("line"); // empty: no Metal 4 line

    QTest::newRow("before 26.0") << Env{{"FAKEMTL_OS_VERSION", "15.4"}} << QByteArray();
    QTest::newRow("26.0") << Env{{"FAKEMTL_OS_VERSION", "26.0"}}
                          << QByteArray("davlo_upscale: MTL4 queue class FakeMTL4CommandQueue hooked\n");
    QTest::newRow("other class without signalDrawable:")
        << Env{{"FAKEMTL_OS_VERSION", "26.1"},
               {"FAKEMTL_MTL4_QUEUE_CLASS", "ToolsMTL4Queue"},
               {"FAKEMTL_REMOVE_METHODS", "ToolsMTL4Queue.signalDrawable:"}}
        << QByteArray("davlo_upscale: MTL4 queue class ToolsMTL4Queue not hooked\n");
    QTest::newRow("no queue made") << Env{{"FAKEMTL_OS_VERSION", "26.0"}, {"FAKEMTL_FAIL", "mtl4queue"}}
                                   << QByteArray("davlo_upscale: MTL4 queue class - not hooked\n");
}

// Whatever becomes of the Metal 4 hooks, the command-buffer path keeps upscaling.
void TestPresentPaths::metal4Hook()
{
    QFETCH(Env, env);
    QFETCH(QByteArray, line);
    const GameResult r = runGame(upscalingEnv(env), {"--frames", "3"}, dir_.path());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.frames(), repeated(kProxy, 3));
    QCOMPARE(r.err, kActive + kBufferClass + line + kUpscaling);
    QCOMPARE(r.wrongPictures(), QByteArrayList());
    QCOMPARE(r.line("validation errors="), QByteArray("validation errors=0"));
}

// Two game layers signalled on one Metal 4 queue from two threads: the second thread comes in while
// the first has found the queue's slot free and not yet reset its allocator. It must take a slot of its
// own, never reset or begin what the first is about to use.
void TestPresentPaths::metal4TwoLayers()
{
    const GameResult r = runGame(upscalingEnv({{"FAKEMTL_OS_VERSION", "26.0"}}),
                                 {"--present", "mtl4", "--feedback-lag", "0", "--frames", "6",
                                  "--other-layer", "WineMetalView", "--race-reset", "3"},
                                 dir_.path());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.line("race reset at 3: "), QByteArray("race reset at 3: held, other frame done meanwhile"));
    QCOMPARE(r.line("validation errors="), QByteArray("validation errors=0"));
    QCOMPARE(r.frames(), repeated(kProxy, 6));
    QCOMPARE(r.frames("other"), repeated("proxy texture=800x600 layer=1663x1080 size=800x600", 6));
    QCOMPARE(r.wrongPictures(), QByteArrayList());
    // The game's two, the queue's slot, and a temporary one for the layer that finds it taken.
    QCOMPARE(r.counter("allocators"), 2 + 1 + 6);
}

QTEST_GUILESS_MAIN(TestPresentPaths)
#include "tst_presentpaths.moc"
