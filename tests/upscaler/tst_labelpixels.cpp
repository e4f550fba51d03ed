/*
 * Checks the arithmetic behind the on-screen label by calling the helpers directly, without a game
 * process or a GPU. The tests follow the label's way: its text, then a font size from the output
 * height, the box around the measured text, whether that box fits the output, and the bitmap's
 * conversion to the texture's pixel format. The font size has to be computed first, since the box
 * is derived from it. The tests share no state, and their expected values are exact, so a changed
 * rounding rule shows up at once.
 */
#include "upscaler/helpers/LabelPixels.h"

#include <QTest>

using namespace davlo::upscale;

class TestLabelPixels : public QObject
{
    Q_OBJECT

private slots:
    void text();
    void metrics_data();
    void metrics();
    void fits_data();
    void fits();
    void conversion_data();
    void conversion();
    void half_data();
    void half();
};

void TestLabelPixels::text()
{
    // The text is compared exactly, including the two blanks after "Boost".
    QCOMPARE(QByteArray::fromStdString(labelText(1280, 720, 1663, 1080)),
             QByteArray("DAVLO Boost  MetalFX 1280x720 -> 1663x1080"));
}

void TestLabelPixels::metrics_data()
{
    QTest::addColumn<qulonglong>("outH");
    QTest::addColumn<double>("textWidth");
    QTest::addColumn<double>("fontSize");
    QTest::addColumn<double>("padding");
    QTest::addColumn<qulonglong>("width");
    QTest::addColumn<qulonglong>("height");
    // The font size is a sixtieth of the output height and the padding half the font size. The
    // width is the text plus padding on both sides, rounded up: 400.2 + 18 = 418.2 gives 419. The
    // expected heights are 1.6 times the font size, rounded up: 28.8 gives 29.
    QTest::newRow("1080 high") << 1080ull << 400.2 << 18.0 << 9.0 << 419ull << 29ull;
    // 600 / 60 would be 10, so the minimum of 14 applies, and padding and box follow from 14.
    QTest::newRow("600 high: at least 14") << 600ull << 300.0 << 14.0 << 7.0 << 314ull << 23ull;
    QTest::newRow("1440 high") << 1440ull << 500.0 << 24.0 << 12.0 << 524ull << 39ull;
    // 870 / 60 = 14.5 becomes 15. Rounding halves to even would give 14.
    QTest::newRow("half rounds away from zero") << 870ull << 100.0 << 15.0 << 7.5 << 115ull << 24ull;
}

void TestLabelPixels::metrics()
{
    QFETCH(qulonglong, outH);
    QFETCH(double, textWidth);
    const double size = labelFontSize(outH);
    QTEST(size, "fontSize");
    const LabelMetrics m = labelMetrics(textWidth, size);
    QTEST(m.padding, "padding");
    // QTEST needs the very type of the column, hence the casts.
    QTEST(qulonglong(m.width), "width");
    QTEST(qulonglong(m.height), "height");
}

void TestLabelPixels::fits_data()
{
    QTest::addColumn<qulonglong>("width");
    QTest::addColumn<qulonglong>("height");
    QTest::addColumn<qulonglong>("outW");
    QTest::addColumn<qulonglong>("outH");
    QTest::addColumn<bool>("fits");
    // Both limits are inclusive. Half of 1663 is 831.5, so 831 is the widest label that fits; a
    // quarter of 1080 is exactly 270.
    QTest::newRow("half the width exactly") << 831ull << 29ull << 1663ull << 1080ull << true;
    QTest::newRow("one more than half") << 832ull << 29ull << 1663ull << 1080ull << false;
    QTest::newRow("a quarter of the height") << 100ull << 270ull << 1663ull << 1080ull << true;
    QTest::newRow("above a quarter") << 100ull << 271ull << 1663ull << 1080ull << false;
}

void TestLabelPixels::fits()
{
    QFETCH(qulonglong, width);
    QFETCH(qulonglong, height);
    QFETCH(qulonglong, outW);
    QFETCH(qulonglong, outH);
    LabelMetrics m;
    m.width = width;
    m.height = height;
    QTEST(labelFits(m, outW, outH), "fits");
}

void TestLabelPixels::conversion_data()
{
    QTest::addColumn<qulonglong>("format");
    QTest::addColumn<QByteArray>("bgra"); // one pixel, hex
    QTest::addColumn<QByteArray>("converted");
    QTest::newRow("BGRA8 as it is") << 80ull << QByteArray("102030ff") << QByteArray("102030ff");
    QTest::newRow("BGRA8 sRGB as it is") << 81ull << QByteArray("102030ff") << QByteArray("102030ff");
    QTest::newRow("RGB10A2 white") << 90ull << QByteArray("ffffffff") << QByteArray("ffffffff");
    // The word is stored low byte first, so the two alpha bits at its top end up in the last byte
    // as c0.
    QTest::newRow("RGB10A2 black: alpha 3") << 90ull << QByteArray("000000ff") << QByteArray("000000c0");
    // red 128 -> 513 (0x201), green 0, blue 1 -> 4: 0x201 | 4 << 20 | 3 << 30
    QTest::newRow("RGB10A2 truncates") << 90ull << QByteArray("010080ff") << QByteArray("010240c0");
    // Four halves of two bytes each, low byte first, in the order red, green, blue, alpha: 1.0 is
    // 0x3C00 and appears as 003c.
    QTest::newRow("RGBA16Float black") << 115ull << QByteArray("000000ff") << QByteArray("000000000000003c");
    QTest::newRow("RGBA16Float white") << 115ull << QByteArray("ffffffff") << QByteArray("003c003c003c003c");
    // 128 / 255 = 0.50196 -> half 0x3804; alpha stays 1.0 whatever the bitmap says
    QTest::newRow("RGBA16Float grey") << 115ull << QByteArray("80808000") << QByteArray("043804380438003c");
    QTest::newRow("RGBA8 gets no label") << 70ull << QByteArray("102030ff") << QByteArray();
}

void TestLabelPixels::conversion()
{
    QFETCH(qulonglong, format);
    QFETCH(QByteArray, bgra);
    const QByteArray pixel = QByteArray::fromHex(bgra);
    const auto out = convertLabelPixels(reinterpret_cast<const std::uint8_t*>(pixel.constData()), 1, format);
    QTEST(QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size())).toHex(), "converted");
    // labelFormat must accept exactly the formats that convert to something, or a caller could end
    // up with an empty bitmap.
    QCOMPARE(labelFormat(format), !out.empty());
}

void TestLabelPixels::half_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("half");
    QTest::newRow("0") << 0.0f << 0x0000;
    QTest::newRow("1") << 1.0f << 0x3C00;
    // 1/255 is about 1.0039 * 2^-8: the exponent field is 15 - 8 = 7, giving 0x1C00, and 0.0039 *
    // 1024 rounds to 4.
    QTest::newRow("1/255") << 1.0f / 255.0f << 0x1C04;
    QTest::newRow("0.5") << 0.5f << 0x3800;
    // 1 + 2^-11 lies exactly between 0x3C00 and 0x3C01, and the even one wins.
    QTest::newRow("ties to even") << 1.00048828125f << 0x3C00;
    QTest::newRow("above the tie") << 1.0005f << 0x3C01;
    // The largest finite half is 65504, so this becomes infinity.
    QTest::newRow("too large") << 70000.0f << 0x7C00;
    // Below 2^-14 the value is counted in steps of 2^-24: 0.00003 * 2^24 = 503.3, so 503 or 0x1F7.
    QTest::newRow("subnormal") << 0.00003f << 0x01F7;
}

void TestLabelPixels::half()
{
    QFETCH(float, value);
    QTEST(int(toHalf(value)), "half");
}

QTEST_GUILESS_MAIN(TestLabelPixels)
#include "tst_labelpixels.moc"
