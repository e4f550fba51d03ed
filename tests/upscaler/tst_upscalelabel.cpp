// The upscaling label in a real process: its size from the output height, its pixels in each format
// that gets one, and every case that leaves frames without it.

#include "tests/upscaler/support/GameRun.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using davlo::test::GameResult;
using davlo::test::runGame;

namespace {

using Env = QMap<QString, QString>;

// The -1 defaults mark a run that printed no usable label line. A real line can report white=0, so
// noLabel() can tell "inspected, no white pixels" from "nothing to inspect".
struct LabelArea
{
    int width = -1;
    int height = -1;
    QByteArray corner;
    int white = -1;
};

// "label WxH corner=<hex> white=N" of the test game's --inspect.
LabelArea labelArea(const GameResult& r)
{
    // The pattern is anchored at both ends, so a line with anything extra in it counts as no match
    // and gives the defaults. It is static because compiling it once is enough for all rows.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(R"(label (\d+)x(\d+) corner=([0-9a-f]+) white=(\d+))"));
    const auto m = pattern.match(QString::fromLatin1(r.line("label ")));
    if (!m.hasMatch())
        return {};
    // The values fill LabelArea in the order its members are declared, so reordering the members
    // would silently swap them here.
    return {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toLatin1(), m.captured(4).toInt()};
}

} // namespace

class TestUpscaleLabel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void formats_data();
    void formats();
    void noLabel_data();
    void noLabel();

private:
    QTemporaryDir dir_;
};

void TestUpscaleLabel::initTestCase()
{
    QVERIFY(dir_.isValid());
}

void TestUpscaleLabel::formats_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("height");
    // These bytes are compared with the hex text after "corner=", so a row has 8 digits for a
    // 4-byte pixel and 16 for an 8-byte one.
    QTest::addColumn<QByteArray>("black"); // the label's background, in the texture's bytes
    QTest::addColumn<QByteArray>("scaler");

    const QString full = "1663x1080";
    QTest::newRow("BGRA8Unorm, 1080 high: 18 pt, 29 high")
        << "80" << full << 29 << QByteArray("000000ff")
        << QByteArray("scaler in=1280x720 out=1663x1080 format=80/80 mode=0");
    // Black is 0 with or without the sRGB curve, so the bytes equal the plain BGRA row; only the
    // scaler's mode differs.
    QTest::newRow("BGRA8Unorm_sRGB") << "81" << full << 29 << QByteArray("000000ff")
                                     << QByteArray("scaler in=1280x720 out=1663x1080 format=81/81 mode=1");
    // The two alpha bits are the top bits of a little-endian 32-bit pixel: 3 << 30 is 0xc0000000,
    // stored as 00 00 00 c0.
    QTest::newRow("RGB10A2Unorm: alpha 3")
        << "90" << full << 29 << QByteArray("000000c0")
        << QByteArray("scaler in=1280x720 out=1663x1080 format=90/90 mode=0");
    // Four 16-bit halves, red first. 1.0 is 0x3c00 as a half, stored low byte first, so opaque
    // black ends in 003c.
    QTest::newRow("RGBA16Float: alpha 1.0")
        << "115" << full << 29 << QByteArray("000000000000003c")
        << QByteArray("scaler in=1280x720 out=1663x1080 format=115/115 mode=2");
    // In proportion to the 18 pt at 1080 lines, 600 lines would get 10 pt, so this row reaches the
    // 14 pt minimum.
    QTest::newRow("600 high: at least 14 pt, 23 high")
        << "80"
        << "1067x600" << 23 << QByteArray("000000ff")
        << QByteArray("scaler in=1280x720 out=1067x600 format=80/80 mode=0");
}

// The label covers the top-left corner of every upscaled frame: an opaque black box with white text
// (white meaning full intensity in the format's own encoding), never more than half the width.
void TestUpscaleLabel::formats()
{
    QFETCH(QString, format);
    QFETCH(QString, output);
    const QStringList size = output.split('x');
    // The input has to be smaller than the output in both directions to be upscaled. 1280 is wider
    // than 1067, so the small output needs a smaller request.
    const QString request = output == "1067x600" ? "640x360" : "1280x720";
    const GameResult r =
        runGame({{"DAVLO_UPSCALE", "1"},
                 {"DAVLO_UPSCALE_LABEL", "1"},
                 {"DAVLO_UPSCALE_ANY_LAYER", ""},
                 {"DAVLO_UPSCALE_OUTPUT", output}},
                {"--format", format, "--size", request, "--frames", "3", "--inspect"}, dir_.path());
    QCOMPARE(r.exitCode, 0);
    // Counted first, because the loop below would also pass on an empty list.
    QCOMPARE(r.lines("frame ").size(), 3);
    for (const QByteArray& f : r.frames())
        QVERIFY2(f.startsWith("proxy "), f.constData());
    const LabelArea area = labelArea(r);
    QTEST(area.height, "height");
    QTEST(area.corner, "black");
    // Whole-number division: the limit is 831 pixels for an output 1663 wide and 533 for one 1067
    // wide.
    QVERIFY2(area.width > 0 && area.width <= size[0].toInt() / 2, r.line("label ").constData());
    // The corner pixel only proves the background; white pixels prove that text was drawn into it.
    QVERIFY2(area.white > 0, r.line("label ").constData());
    QFETCH(QByteArray, scaler);
    // The 600-line row really runs with in=640x360. Its input is rewritten here so that the table
    // can name 1280x720 throughout.
    QCOMPARE(r.line("scaler ").replace("640x360", "1280x720"), scaler);
    QCOMPARE(r.counter("textLayouts"), 1); // once per state, not per frame
    QCOMPARE(r.wrongPictures(), QByteArrayList());
    QCOMPARE(r.line("validation errors="), QByteArray("validation errors=0"));
}

void TestUpscaleLabel::noLabel_data()
{
    QTest::addColumn<Env>("env");
    QTest::addColumn<QStringList>("args");
    // With no label over it, the corner shows the game's own red. That is ff0000ff in RGBA order
    // and 0000ffff in BGRA order, which the rows without a --format give.
    QTest::addColumn<QByteArray>("corner"); // the upscaled picture's red quadrant
    QTest::addColumn<int>("textLayouts");

    QTest::newRow("RGBA8Unorm") << Env{} << QStringList{"--format", "70"} << QByteArray("ff0000ff") << 0;
    // Half of 700 is 350. The text must be laid out before its width is known, so this row counts
    // one layout although no label appears.
    QTest::newRow("wider than half the output")
        << Env{{"DAVLO_UPSCALE_OUTPUT", "700x1080"}} << QStringList{"--size", "640x360"}
        << QByteArray("0000ffff") << 1;
    QTest::newRow("text layout fails")
        << Env{{"FAKEMTL_FAIL", "text"}} << QStringList{} << QByteArray("0000ffff") << 0;
    // The texture is asked for after the layout, so the count is 1 here and 0 when the layout
    // itself fails.
    QTest::newRow("label texture refused")
        << Env{{"FAKEMTL_FAIL", "labeltexture"}} << QStringList{} << QByteArray("0000ffff") << 1;
    QTest::newRow("label off") << Env{{"DAVLO_UPSCALE_LABEL", "0"}} << QStringList{} << QByteArray("0000ffff")
                               << 0;
}

// Without a label the frames are still upscaled, and the attempt is not repeated.
void TestUpscaleLabel::noLabel()
{
    QFETCH(Env, env);
    QFETCH(QStringList, args);
    // Only a default: the "label off" row brings its own "0", which an unconditional insert would
    // overwrite.
    if (!env.contains("DAVLO_UPSCALE_LABEL"))
        env.insert("DAVLO_UPSCALE_LABEL", "1");
    env.insert("DAVLO_UPSCALE", "1");
    env.insert("DAVLO_UPSCALE_ANY_LAYER", "");
    // Three frames are what gives the layout count its meaning: an attempt repeated per frame
    // would count 3 instead of 1.
    const GameResult r = runGame(env,
                                 args << "--frames"
                                      << "3"
                                      << "--inspect",
                                 dir_.path());
    QCOMPARE(r.exitCode, 0);
    for (const QByteArray& f : r.frames())
        QVERIFY2(f.startsWith("proxy "), f.constData());
    const LabelArea area = labelArea(r);
    QTEST(area.corner, "corner");
    // Exactly 0 also requires that the label line was printed, since a missing line leaves -1.
    QCOMPARE(area.white, 0);
    QTEST(r.counter("textLayouts"), "textLayouts");
    // Going without a label is not reported on stderr, even in the rows where a step was made to
    // fail.
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.wrongPictures(), QByteArrayList());
    QCOMPARE(r.line("validation errors="), QByteArray("validation errors=0"));
}

QTEST_GUILESS_MAIN(TestUpscaleLabel)
#include "tst_upscalelabel.moc"
