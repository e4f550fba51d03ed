/*
 * Checks font sizes, text-size labels, hex colours, accent colours and the stored appearance
 * against tables of expected values. A slot ending in _data fills the rows, and Qt Test runs the
 * slot of the same name once for each row. Where the code under test depends on settings, the test
 * builds its own test::ViewSettings, writes a key and then calls that code. The shared settings
 * pointer and the application palette are common to the whole process, so the tests that change
 * them put them back for the next row.
 */
#include "app/look/Look.h"
#include "tests/support/ViewSettings.h"

#include <QApplication>
#include <QtTest>

using namespace davlo;

class TestLook : public QObject
{
    Q_OBJECT

private slots:
    void scaledSize_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("expected");
        QTest::addColumn<bool>("semibold");
        const QVariant absent;
        QTest::newRow("body, absent") << int(TextStyle::body) << absent << 13.0 << false;
        QTest::newRow("headline, absent") << int(TextStyle::headline) << absent << 13.0 << true;
        QTest::newRow("caption, absent") << int(TextStyle::caption) << absent << 10.0 << false;
        // A stored 0 counts as no scale: body stays at 13 instead of shrinking to nothing.
        QTest::newRow("body, stored 0") << int(TextStyle::body) << QVariant(0.0) << 13.0 << false;
        QTest::newRow("title3, 1.15") << int(TextStyle::title3) << QVariant(1.15) << 17.25 << false;
        // The base of 26 times 0.9 gives 23.4, which the font rounds to 23 pixels.
        QTest::newRow("large title, 0.9") << int(TextStyle::largeTitle) << QVariant(0.9) << 23.4 << false;
        QTest::newRow("caption, 0.9") << int(TextStyle::caption) << QVariant(0.9) << 9.0 << false;
        QTest::newRow("large title, 1.3") << int(TextStyle::largeTitle) << QVariant(1.3) << 33.8 << false;
        // No text size has the raw value 1.2, yet it still scales: 17 × 1.2 = 20.4, so 20 pixels.
        QTest::newRow("title2, 1.2 off the list") << int(TextStyle::title2) << QVariant(1.2) << 20.4 << false;
        QTest::newRow("footnote, 1.3") << int(TextStyle::footnote) << QVariant(1.3) << 13.0 << false;
    }
    void scaledSize()
    {
        QFETCH(int, style);
        QFETCH(QVariant, stored);
        QFETCH(double, expected);
        QFETCH(bool, semibold);
        test::ViewSettings views;
        // An absent row leaves the key unwritten, so the default scale is what gets tested.
        if (stored.isValid())
            views.settings().setValue(QStringLiteral("textScale"), stored);
        // Read back through the settings file, as the next start would.
        AppSettings settings(std::make_shared<UserDefaults>(views.defaults()->fileName()));
        AppSettings::setShared(&settings);
        const QFont font = scaledFont(TextStyle(style));
        QCOMPARE(font.pixelSize(), qRound(expected));
        // QCOMPARE compares doubles with a tolerance, so the product need not match to the last
        // bit.
        QCOMPARE(baseSize(TextStyle(style)) * textScale(), expected);
        QCOMPARE(font.weight() == QFont::DemiBold, semibold);
        // The local settings object ends with this slot, so the shared pointer must leave it
        // first.
        AppSettings::setShared(&views.settings());
    }

    void textSizes_data()
    {
        QTest::addColumn<double>("raw");
        QTest::addColumn<QString>("label");
        QTest::newRow("0.9") << 0.9 << "Small";
        QTest::newRow("1.0") << 1.0 << "Default";
        QTest::newRow("1.15") << 1.15 << "Large";
        QTest::newRow("1.3") << 1.3 << "Extra Large";
        QTest::newRow("1.2") << 1.2 << "";
        QTest::newRow("0") << 0.0 << "";
    }
    void textSizes()
    {
        QFETCH(double, raw);
        QFETCH(QString, label);
        const auto size = textSizeFromRaw(raw);
        // An empty label in a row means that the raw value must match no size.
        QCOMPARE(size.has_value(), !label.isEmpty());
        if (size)
            QCOMPARE(davlo::label(*size), label);
    }

    void colorFromHex_data()
    {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("0xC94470") << quint32(0xC94470) << QColor(201, 68, 112);
        // Only the low 24 bits carry colour. Here they are all zero, so the result is black.
        QTest::newRow("only bit 24") << quint32(0x1000000) << QColor(0, 0, 0);
        QTest::newRow("white with high bits") << quint32(0xFFFFFFFF) << QColor(255, 255, 255);
    }
    void colorFromHex()
    {
        QFETCH(quint32, value);
        QFETCH(QColor, expected);
        const QColor color = davlo::colorFromHex(value);
        QCOMPARE(color.toRgb(), expected.toRgb());
        QCOMPARE(color.alphaF(), 1.0f);
    }

    void accentFollowsThePalette()
    {
        QCOMPARE(fennowAccent(lightPalette()), QColor::fromRgbF(0.0f, 0.62f, 0.33f, 1.0f));
        QCOMPARE(fennowAccent(darkPalette()), QColor::fromRgbF(0.62f, 0.62f, 0.62f, 1.0f));
        QCOMPARE(onFennowAccent(), QColor(Qt::black));
    }

    void appearanceValues_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("startup");
        QTest::newRow("Dark") << "Dark" << true << false;
        QTest::newRow("Light") << "Light" << false << false;
        QTest::newRow("System") << "System" << false << true;
        // Matching is case-sensitive, and text that matches no appearance falls back to the
        // system's.
        QTest::newRow("dark in lower case is system") << "dark" << false << true;
        QTest::newRow("empty is system") << "" << false << true;
    }
    void appearanceValues()
    {
        QFETCH(QString, stored);
        QFETCH(bool, dark);
        QFETCH(bool, startup);
        test::ViewSettings views;
        // Taken before anything is applied, as the reference for what system must bring back.
        const QPalette before = QApplication::palette();
        applyAppearance(AppAppearance::system);
        views.settings().setValue(QStringLiteral("appearance"), stored);
        applyStoredAppearance();
        // The system's own palette may be light or dark, so these rows compare with the starting
        // window colour and leave the dark column unused.
        if (startup)
            QCOMPARE(QApplication::palette().color(QPalette::Window), before.color(QPalette::Window));
        else
            QCOMPARE(isDark(QApplication::palette()), dark);
        applyAppearance(AppAppearance::system);
        QCOMPARE(QApplication::palette().color(QPalette::Window), before.color(QPalette::Window));
    }
};

QTEST_MAIN(TestLook)
#include "tst_look.moc"
