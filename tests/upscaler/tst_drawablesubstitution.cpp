// Drawable substitution in a real process: which requests are upscaled to which output, what the game
// reads back, the texture ring, and every failure that lets frames pass through.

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

// The failure and resize tests compare the whole error output, so these lines must match in text
// and order. A run that finds no game layer prints the first one alone.
const QByteArray kStart = "davlo_upscale: active\ndavlo_upscale: command buffer class FakeCommandBuffer\n";

} // namespace

// The tests start the game through run() and compare the lines it prints. In a frame line, "proxy"
// or "real" says which kind of drawable the game got, texture= is the size it renders at, layer=
// the size the layer really has, and size= what the game reads back from the layer. Under
// upscaling, texture= and size= agree while layer= differs.
class TestDrawableSubstitution : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sizes_data();
    void sizes();
    void resize_data();
    void resize();
    void ring_data();
    void ring();
    void outputCache();
    void noDrawable_data();
    void noDrawable();
    void failures_data();
    void failures();

private:
    // Returns the result even after a failed run, so each caller has to compare the exit code and
    // the validation line itself.
    GameResult run(const Env& env, const QStringList& args);
    // Shared by all runs of this test program and deleted with the test object.
    QTemporaryDir dir_;
};

void TestDrawableSubstitution::initTestCase()
{
    // Qt Test runs none of the other tests when this fails, so run() can rely on the path.
    QVERIFY(dir_.isValid());
}

// Every run must leave the stand-in layer without a complaint.
GameResult TestDrawableSubstitution::run(const Env& env, const QStringList& args)
{
    // QCOMPARE cannot be used here because it returns without a value. A bad run therefore only
    // prints its output, which explains the comparison that then fails in the caller.
    GameResult r = runGame(env, args, dir_.path());
    if (r.exitCode != 0 || r.line("validation errors=") != "validation errors=0")
        qWarning().noquote() << r.out << r.err;
    return r;
}

void TestDrawableSubstitution::sizes_data()
{
    QTest::addColumn<Env>("env");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("frame");

    // The output keeps the display's shape inside the default maximum of 1920x1080. Height is the
    // tighter limit: 3024 * 1080 / 1964 = 1662.9, which rounds to 1663.
    QTest::newRow("1280x720 on a 3024x1964 display")
        << Env{{"FAKEMTL_DISPLAY", "3024x1964"}} << QStringList{"--size", "1280x720"}
        << QByteArray("proxy texture=1280x720 layer=1663x1080 size=1280x720");
    // Upscaling needs an output larger than the request in both directions. At equal size the game
    // gets the real drawable and the layer keeps the requested size.
    QTest::newRow("request equal to the output")
        << Env{} << QStringList{"--size", "1663x1080"}
        << QByteArray("real texture=1663x1080 layer=1663x1080 size=1663x1080");
    // The height of 1000 is below 1080, but the width of 1920 exceeds 1663, and one side is enough
    // to pass through.
    QTest::newRow("wider than the output")
        << Env{} << QStringList{"--size", "1920x1000"}
        << QByteArray("real texture=1920x1000 layer=1920x1000 size=1920x1000");
    QTest::newRow("equal height only") << Env{} << QStringList{"--size", "1280x1080"}
                                       << QByteArray("real texture=1280x1080 layer=1280x1080 size=1280x1080");
    // Both sides need at least 64 pixels. This row and the next one sit on either side of that
    // limit.
    QTest::newRow("63 wide") << Env{} << QStringList{"--size", "63x720"}
                             << QByteArray("real texture=63x720 layer=63x720 size=63x720");
    QTest::newRow("64 by 64") << Env{} << QStringList{"--size", "64x64"}
                              << QByteArray("proxy texture=64x64 layer=1663x1080 size=64x64");
    // A display smaller than the maximum is used at its own size and is not enlarged to 1920x1080.
    QTest::newRow("display within the maximum")
        << Env{{"FAKEMTL_DISPLAY", "1470x956"}} << QStringList{"--size", "1280x720"}
        << QByteArray("proxy texture=1280x720 layer=1470x956 size=1280x720");
    // The same fit with a larger maximum: 3024 * 1440 / 1964 = 2217.2, so the width is 2217.
    QTest::newRow("maximum 2560x1440")
        << Env{{"DAVLO_UPSCALE_MAX", "2560x1440"}} << QStringList{"--size", "1280x720"}
        << QByteArray("proxy texture=1280x720 layer=2217x1440 size=1280x720");
    // A fixed output replaces the display's shape: the layer becomes the full 2560x1440, not
    // 2217x1440 as in the row above.
    QTest::newRow("fixed output 2560x1440 within its maximum")
        << Env{{"DAVLO_UPSCALE_OUTPUT", "2560x1440"}, {"DAVLO_UPSCALE_MAX", "2560x1440"}}
        << QStringList{"--size", "1280x720"}
        << QByteArray("proxy texture=1280x720 layer=2560x1440 size=1280x720");
    // A fixed output is still held to the maximum and keeps its own shape: 3840x2160 is halved to
    // 1920x1080.
    QTest::newRow("fixed output above the maximum")
        << Env{{"DAVLO_UPSCALE_OUTPUT", "3840x2160"}} << QStringList{"--size", "1280x720"}
        << QByteArray("proxy texture=1280x720 layer=1920x1080 size=1280x720");
    QTest::newRow("fixed output equal to the request")
        << Env{{"DAVLO_UPSCALE_OUTPUT", "1280x720"}} << QStringList{"--size", "1280x720"}
        << QByteArray("real texture=1280x720 layer=1280x720 size=1280x720");
    // The ring is made for the scaler: what it asks of its input, beyond reading, is given too.
    QTest::newRow("scaler needs pixel-format views of its input")
        << Env{{"FAKEMTL_SCALER_COLOR_USAGE", "17"}} << QStringList{"--size", "1280x720"}
        << QByteArray("proxy texture=1280x720 layer=1663x1080 size=1280x720");
    // With neither a display mode nor a fixed output there is no size to scale to, so the request
    // passes through.
    QTest::newRow("no display mode") << Env{{"FAKEMTL_DISPLAY", "none"}} << QStringList{"--size", "1280x720"}
                                     << QByteArray("real texture=1280x720 layer=1280x720 size=1280x720");
    QTest::newRow("no size set: bounds times scale")
        << Env{} << QStringList{"--no-size", "--bounds", "640x360", "--scale", "2"}
        << QByteArray("proxy texture=1280x720 layer=1663x1080 size=1280x720");
    // 641 * 1.5 = 961.5 and 361 * 1.5 = 541.5. Both round up, so a truncating conversion would
    // give 961x541 and fail here.
    QTest::newRow("no size set: rounded pixels")
        << Env{} << QStringList{"--no-size", "--bounds", "641x361", "--scale", "1.5"}
        << QByteArray("proxy texture=962x542 layer=1663x1080 size=962x542");
}

void TestDrawableSubstitution::sizes()
{
    QFETCH(Env, env);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, frame);
    // Three frames show that the choice holds beyond the first request, when the layer may already
    // have the output size.
    const GameResult r = run(upscalingEnv(env), args << "--frames"
                                                     << "3");
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.frames(), repeated(frame, 3));
    QCOMPARE(r.line("validation errors="), QByteArray("validation errors=0"));
    // What reaches the screen is the game's picture of that very frame at the layer's size.
    QCOMPARE(r.wrongPictures(), QByteArrayList());
    // Cuts the size out of the expected frame line, skipping the six characters of "layer=". For a
    // row that passes through, this is the requested size.
    const QByteArray layer = frame.mid(frame.indexOf("layer=") + 6).split(' ').first();
    QCOMPARE(r.line("shown "), "shown " + layer + " " + kQuadrants);
}

void TestDrawableSubstitution::resize_data()
{
    QTest::addColumn<QString>("resize");
    QTest::addColumn<QByteArray>("after");
    // Stays empty for sizes that pass through, since only a newly upscaled pair of sizes is
    // logged.
    QTest::addColumn<QByteArray>("log");

    QTest::newRow("smaller, still upscaled")
        << "960x540" << QByteArray("proxy texture=960x540 layer=1663x1080 size=960x540")
        << QByteArray("davlo_upscale: upscaling 960x540 -> 1663x1080\n");
    // Leaving upscaling has to bring back a real drawable and move the layer from 1663x1080 to the
    // new size, even where the two are equal.
    QTest::newRow("to the output size")
        << "1663x1080" << QByteArray("real texture=1663x1080 layer=1663x1080 size=1663x1080") << QByteArray();
    QTest::newRow("beyond the output")
        << "2000x1200" << QByteArray("real texture=2000x1200 layer=2000x1200 size=2000x1200") << QByteArray();
}

// A size set while upscaled is only recorded; the next drawable request works with it.
void TestDrawableSubstitution::resize()
{
    QFETCH(QString, resize);
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, log);
    // "@3" counts frames from 0: frames 0 to 2 use the old size and frames 3 to 5 the new one,
    // hence the two groups of three below.
    const GameResult r =
        run(upscalingEnv(), {"--size", "1280x720", "--resize", resize + "@3", "--frames", "6"});
    QCOMPARE(r.exitCode, 0);
    // Right after the request the layer is still at the output size; only the game sees the new size.
    QCOMPARE(r.lines("resize "),
             QByteArrayList{"resize 3 " + resize.toLatin1() + " layer=1663x1080 size=" + resize.toLatin1()});
    QCOMPARE(r.frames(),
             repeated("proxy texture=1280x720 layer=1663x1080 size=1280x720", 3) + repeated(after, 3));
    // Comparing all of the error output also proves that the upscaling line comes once per pair of
    // sizes and not once per frame.
    QCOMPARE(r.err, kStart + "davlo_upscale: upscaling 1280x720 -> 1663x1080\n" + log);
    QCOMPARE(r.wrongPictures(), QByteArrayList());
    QCOMPARE(r.line("validation errors="), QByteArray("validation errors=0"));
}

void TestDrawableSubstitution::ring_data()
{
    QTest::addColumn<QString>("maxDrawables");
    // The ring holds as many textures as the layer has drawables, but at least three: 2 drawables
    // still give slots 0, 1, 2. With 5, the eight frames run through 0 to 4 and then start again
    // at 0, 1, 2.
    QTest::addColumn<QList<int>>("ringSlots");
    QTest::newRow("2 drawables") << "2" << QList<int>{0, 1, 2, 0, 1, 2, 0, 1};
    QTest::newRow("3 drawables") << "3" << QList<int>{0, 1, 2, 0, 1, 2, 0, 1};
    QTest::newRow("4 drawables") << "4" << QList<int>{0, 1, 2, 3, 0, 1, 2, 3};
    QTest::newRow("5 drawables") << "5" << QList<int>{0, 1, 2, 3, 4, 0, 1, 2};
}

void TestDrawableSubstitution::ring()
{
    QFETCH(QString, maxDrawables);
    // Eight frames make even the longest ring, with five slots, wrap around.
    const GameResult r = run(upscalingEnv(), {"--max-drawables", maxDrawables, "--frames", "8"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.frames(), repeated("proxy texture=1280x720 layer=1663x1080 size=1280x720", 8));
    QTEST(r.ringSlots(), "ringSlots");
    // Each frame shows its own ring texture, not one rendered earlier.
    QCOMPARE(r.wrongPictures(), QByteArrayList());
    QCOMPARE(r.line("validation errors="), QByteArray("validation errors=0"));
}

// The display is asked at most every 2 seconds: a mode change shows from the first request 2 s after
// the cached one.
void TestDrawableSubstitution::outputCache()
{
    // Each frame advances the clock by 0.1 s. The display changes at frame 10, but the mode cached
    // at frame 0 is kept until frame 20, exactly 2.0 s later. That gives 20 frames at the old
    // output and 5 at the new one.
    const GameResult r =
        run(upscalingEnv(), {"--display", "1470x956@10", "--step-ns", "100000000", "--frames", "25"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.frames(), repeated("proxy texture=1280x720 layer=1663x1080 size=1280x720", 20) +
                             repeated("proxy texture=1280x720 layer=1470x956 size=1280x720", 5));
    // One scaler per output size. A higher count would mean that scalers are being rebuilt for
    // unchanged sizes.
    QCOMPARE(r.counter("scalers"), 2);
    QCOMPARE(r.wrongPictures(), QByteArrayList());
    QCOMPARE(r.line("validation errors="), QByteArray("validation errors=0"));
}

void TestDrawableSubstitution::noDrawable_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<QByteArray>("frame");
    // This line has no texture= because the game got no drawable. Its layer= must equal size=, or
    // the layer would be left at the output size.
    QTest::addColumn<QByteArray>("none");
    QTest::newRow("upscaled") << "1280x720"
                              << QByteArray("proxy texture=1280x720 layer=1663x1080 size=1280x720")
                              << QByteArray("none layer=1280x720 size=1280x720");
    QTest::newRow("passed through") << "1663x1080"
                                    << QByteArray("real texture=1663x1080 layer=1663x1080 size=1663x1080")
                                    << QByteArray("none layer=1663x1080 size=1663x1080");
}

// When the wait for a drawable times out, the game gets none and the layer is back at the game's size
// until the next request; upscaling then goes on with the next ring texture.
void TestDrawableSubstitution::noDrawable()
{
    QFETCH(QString, size);
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, none);
    const GameResult r = run(upscalingEnv(), {"--size", size, "--no-drawable", "2", "--frames", "5"});
    QCOMPARE(r.exitCode, 0);
    // Frame 2 is the one that times out. The frame after it must look like the first two, so a
    // single timeout does not switch upscaling off.
    QCOMPARE(r.frames(), QByteArrayList({frame, frame, none, frame, frame}));
    // The failed request uses up no slot: frames 0, 1, 3 and 4 get slots 0, 1, 2 and 0. The row
    // that passes through has no ring to check.
    if (frame.startsWith("proxy"))
        QCOMPARE(r.ringSlots(), QList<int>({0, 1, 2, 0}));
    // Five frames less the one without a drawable.
    QCOMPARE(r.line("presented "), QByteArray("presented 4"));
    QCOMPARE(r.wrongPictures(), QByteArrayList());
    QCOMPARE(r.line("validation errors="), QByteArray("validation errors=0"));
}

void TestDrawableSubstitution::failures_data()
{
    QTest::addColumn<Env>("env");
    QTest::addColumn<QByteArray>("err");
    // Counts scalers that were really created, which shows how far the setup got before it gave
    // up.
    QTest::addColumn<int>("scalers");

    QTest::newRow("MetalFX unsupported")
        << Env{{"FAKEMTL_FAIL", "metalfx"}} << kStart + "davlo_upscale: MetalFX unsupported\n"
        << 0;
    // The attempt is logged, but a refused scaler does not count.
    QTest::newRow("format without a scaler")
        << Env{{"FAKEMTL_SCALER_REFUSE", "80"}}
        << kStart + "davlo_upscale: scaler creation failed for format 80\n"
        << 0;
    // The scaler is made before the ring, so one exists here. The upscaling line is missing
    // because it is written only once the ring is there too.
    QTest::newRow("ring texture refused") << Env{{"FAKEMTL_FAIL", "privatetexture"}} << kStart << 1;
    // Here scaler and ring both succeed and the upscaling line is written, yet the game must still
    // get real drawables.
    QTest::newRow("output usage beyond what the layer offers")
        << Env{{"FAKEMTL_SCALER_OUTPUT_USAGE", "20"}}
        << kStart + "davlo_upscale: upscaling 1280x720 -> 1663x1080\n"
        << 1;
    // Without all its present methods the class is no use for upscaling, so no scaler is even
    // tried.
    QTest::newRow("command buffer without presentDrawable:atTime:")
        << Env{{"FAKEMTL_REMOVE_METHODS", "FakeCommandBuffer.presentDrawable:atTime:"}} << kStart << 0;
    QTest::newRow("not a game layer")
        << Env{{"DAVLO_UPSCALE_ANY_LAYER", ""}} << QByteArray("davlo_upscale: active\n") << 0;
}

// One attempt per sizes and format, logged once; every frame passes through at the requested size.
void TestDrawableSubstitution::failures()
{
    QFETCH(Env, env);
    Env full = upscalingEnv(env);
    // The variable has to be absent, because it counts as on even with an empty value, and a row
    // can only set variables.
    if (QTest::currentDataTag() == QByteArray("not a game layer"))
        full.remove("DAVLO_UPSCALE_ANY_LAYER");
    const GameResult r = run(full, {"--frames", "4"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.frames(), repeated("real texture=1280x720 layer=1280x720 size=1280x720", 4));
    QTEST(r.err, "err");
    // With four frames per run, a count of at most 1 proves that the setup is not repeated for
    // every frame.
    QTEST(r.counter("scalers"), "scalers");
    QCOMPARE(r.line("presented "), QByteArray("presented 4"));
    QCOMPARE(r.wrongPictures(), QByteArrayList());
    QCOMPARE(r.line("validation errors="), QByteArray("validation errors=0"));
}

// The tests need an event loop at most, so a QCoreApplication without a GUI is enough. The moc
// output is included below because the Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(TestDrawableSubstitution)
#include "tst_drawablesubstitution.moc"
