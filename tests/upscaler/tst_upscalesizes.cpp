/*
 * Checks the upscaler's size, colour mode and ring arithmetic directly, without starting a game.
 * Qt Test runs each test slot once per row of the table that its "_data" partner builds; the slot
 * fetches the inputs, calls one helper and compares the result with the expected column. The slots
 * share no state, so they can run in any order or alone.
 */
#include "upscaler/helpers/Sizes.h"

#include <QTest>

using namespace davlo::upscale;

class TestUpscaleSizes : public QObject
{
    Q_OBJECT

private slots:
    void fit_data();
    void fit();
    void upscaled_data();
    void upscaled();
    void pixels_data();
    void pixels();
    void processingMode_data();
    void processingMode();
    void ring_data();
    void ring();
};

void TestUpscaleSizes::fit_data()
{
    QTest::addColumn<double>("w");
    QTest::addColumn<double>("h");
    QTest::addColumn<qulonglong>("maxW");
    QTest::addColumn<qulonglong>("maxH");
    QTest::addColumn<double>("outW");
    QTest::addColumn<double>("outH");
    // The smaller of the two ratios decides: 1920/3024 is 0.635 and 1080/1964 is 0.550, so the
    // width becomes 3024 * 1080 / 1964 = 1662.9, rounded to 1663. The literals need their .0 and
    // ull, because Qt Test stops on a value whose type is not the column's.
    QTest::newRow("3024x1964 into 1920x1080") << 3024.0 << 1964.0 << 1920ull << 1080ull << 1663.0 << 1080.0;
    // A size that already fits is returned as it is, never enlarged to the limit.
    QTest::newRow("1470x956 within") << 1470.0 << 956.0 << 1920ull << 1080ull << 1470.0 << 956.0;
    QTest::newRow("exactly the limit") << 1920.0 << 1080.0 << 1920ull << 1080ull << 1920.0 << 1080.0;
    // One side over the limit is enough to scale both: 1920/3840 is 0.5, so 1000 becomes 500.
    QTest::newRow("width only too large") << 3840.0 << 1000.0 << 1920ull << 1080ull << 1920.0 << 500.0;
    QTest::newRow("3024x1964 into 2560x1440") << 3024.0 << 1964.0 << 2560ull << 1440ull << 2217.0 << 1440.0;
    QTest::newRow("half rounds away from zero") << 201.0 << 300.0 << 100ull << 100ull << 67.0 << 100.0;
    // 101 * 100 / 200 is 50.5, which must give 51 and not be cut to 50.
    QTest::newRow("exact half rounds up") << 101.0 << 200.0 << 100ull << 100ull << 51.0 << 100.0;
    // An empty size must come back as zeros, not as the NaN that dividing by a zero side could
    // produce.
    QTest::newRow("0x0 stays") << 0.0 << 0.0 << 1920ull << 1080ull << 0.0 << 0.0;
}

void TestUpscaleSizes::fit()
{
    QFETCH(double, w);
    QFETCH(double, h);
    QFETCH(qulonglong, maxW);
    QFETCH(qulonglong, maxH);
    const fakemtl::Size out = fitWithin({w, h}, maxW, maxH);
    QTEST(out.width, "outW");
    QTEST(out.height, "outH");
}

void TestUpscaleSizes::upscaled_data()
{
    QTest::addColumn<double>("w");
    QTest::addColumn<double>("h");
    // True needs both sides to be at least 64 and both to be strictly below the output's. The rows
    // step over each bound: 63 against 64, and 1080 against 1079.
    QTest::addColumn<bool>("upscale");
    // Against an output of 1663x1080.
    QTest::newRow("1280x720") << 1280.0 << 720.0 << true;
    QTest::newRow("64x64") << 64.0 << 64.0 << true;
    QTest::newRow("63x720") << 63.0 << 720.0 << false;
    QTest::newRow("1280x63") << 1280.0 << 63.0 << false;
    QTest::newRow("equal") << 1663.0 << 1080.0 << false;
    // One equal side already rules it out, although the width alone would leave room to grow.
    QTest::newRow("equal height") << 1280.0 << 1080.0 << false;
    QTest::newRow("wider") << 1920.0 << 1000.0 << false;
    QTest::newRow("just below") << 1662.0 << 1079.0 << true;
}

void TestUpscaleSizes::upscaled()
{
    QFETCH(double, w);
    QFETCH(double, h);
    QTEST(shouldUpscale({w, h}, {1663, 1080}), "upscale");
}

void TestUpscaleSizes::pixels_data()
{
    QTest::addColumn<double>("w");
    QTest::addColumn<double>("h");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("pw");
    QTest::addColumn<double>("ph");
    QTest::newRow("retina") << 640.0 << 360.0 << 2.0 << 1280.0 << 720.0;
    // 641 * 1.5 is 961.5 and 361 * 1.5 is 541.5; both go up, to 962 and 542.
    QTest::newRow("halves up") << 641.0 << 361.0 << 1.5 << 962.0 << 542.0;
    QTest::newRow("below half down") << 100.2 << 100.0 << 1.0 << 100.0 << 100.0;
}

void TestUpscaleSizes::pixels()
{
    QFETCH(double, w);
    QFETCH(double, h);
    QFETCH(double, scale);
    const fakemtl::Size s = pixelSize({w, h}, scale);
    QTEST(s.width, "pw");
    QTEST(s.height, "ph");
}

void TestUpscaleSizes::processingMode_data()
{
    QTest::addColumn<qulonglong>("format");
    // The same pairs appear in the label test's scaler lines, as in "format=115/115 mode=2", so a
    // change here has to be made there too.
    QTest::addColumn<qulonglong>("mode");
    QTest::newRow("RGBA8Unorm_sRGB linear") << 71ull << 1ull;
    QTest::newRow("BGRA8Unorm_sRGB linear") << 81ull << 1ull;
    QTest::newRow("RGBA16Float HDR") << 115ull << 2ull;
    QTest::newRow("BGRA8Unorm perceptual") << 80ull << 0ull;
    QTest::newRow("RGB10A2Unorm perceptual") << 90ull << 0ull;
}

void TestUpscaleSizes::processingMode()
{
    QFETCH(qulonglong, format);
    // The cast gives the result the column's type, which QTEST needs to compare the two.
    QTEST(qulonglong(colorProcessingMode(format)), "mode");
}

void TestUpscaleSizes::ring_data()
{
    QTest::addColumn<qulonglong>("maximum");
    QTest::addColumn<qulonglong>("textures");
    // Three textures is the lower bound, so a maximum of 2 still asks for 3; from 3 upwards the
    // maximum itself is expected.
    QTest::newRow("2") << 2ull << 3ull;
    QTest::newRow("3") << 3ull << 3ull;
    QTest::newRow("4") << 4ull << 4ull;
}

void TestUpscaleSizes::ring()
{
    QFETCH(qulonglong, maximum);
    QTEST(qulonglong(ringTarget(maximum)), "textures");
}

QTEST_GUILESS_MAIN(TestUpscaleSizes)
#include "tst_upscalesizes.moc"
