/*
 * Checks the shared look: text sizes, palettes and accent, symbols, and the focus ring that the
 * application's style draws. The simpler tests compare returned values, while the ring tests
 * render a control with and without keyboard focus and study the pixels that differ. The style,
 * the palette and the shared settings belong to the whole process, so tests that change the
 * appearance set it back to the system's. A window must be active before focus is moved, as its
 * widgets cannot hold the focus otherwise.
 */
#include "look/Look.h"
#include "tests/support/RenderedColours.h"
#include "tests/support/ViewSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QSvgRenderer>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace davlo;

namespace {

// A window in the application's look, Light or Dark, with a field that can hold the focus
// elsewhere; the appearance goes back to the system's with it.
struct FocusRig
{
    // Declared first because the two initialisers below take its address. It is also the parent of
    // both objects and deletes them.
    QWidget window;
    QVBoxLayout* layout = new QVBoxLayout(&window);
    QLineEdit* elsewhere = new QLineEdit(&window);

    explicit FocusRig(bool dark)
    {
        installApplicationLook();
        applyAppearance(dark ? AppAppearance::dark : AppAppearance::light);
        layout->addWidget(elsewhere);
    }
    ~FocusRig() { applyAppearance(AppAppearance::system); }

    // Returns false when the window does not become active in time. Callers check this before they
    // move the focus.
    bool shown()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
    // The window drawn with the keyboard focus elsewhere, then on `target`, as Tab moves it.
    std::pair<QImage, QImage> renderedAround(QWidget* target)
    {
        // Tells the style that focus is being moved by keyboard, which is what makes it draw a
        // ring; a Tab focus reason alone need not set this on the window.
        window.setAttribute(Qt::WA_KeyboardFocusChange);
        elsewhere->setFocus(Qt::TabFocusReason);
        const QImage unfocused = test::rendered(&window);
        target->setFocus(Qt::TabFocusReason);
        return {unfocused, test::rendered(&window)};
    }
    // Gives the control's rectangle in window coordinates, to pick its part out of an image of the
    // whole window.
    QRect areaOf(QWidget* control) const
    {
        return QRect(control->mapTo(&window, QPoint(0, 0)), control->size());
    }
};

} // namespace

class TestLook : public QObject
{
    Q_OBJECT

private slots:
    // The expected value is the base size times the scale, before rounding. For title3 at 1.15
    // that is 15 * 1.15 = 17.25, and the font then gets 17 pixels; large title at 1.3 gives 33.8
    // and so 34.
    void scaledSize_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("expected");
        QTest::addColumn<bool>("semibold");
        // An invalid QVariant stands for a setting that was not stored; the test then leaves the
        // key unwritten.
        const QVariant absent;
        QTest::newRow("body, absent") << int(TextStyle::body) << absent << 13.0 << false;
        QTest::newRow("headline, absent") << int(TextStyle::headline) << absent << 13.0 << true;
        QTest::newRow("caption, absent") << int(TextStyle::caption) << absent << 10.0 << false;
        // A stored zero counts as no scale at all, as it would otherwise make text vanish.
        QTest::newRow("body, stored 0") << int(TextStyle::body) << QVariant(0.0) << 13.0 << false;
        QTest::newRow("title3, 1.15") << int(TextStyle::title3) << QVariant(1.15) << 17.25 << false;
        QTest::newRow("large title, 0.9") << int(TextStyle::largeTitle) << QVariant(0.9) << 23.4 << false;
        QTest::newRow("caption, 0.9") << int(TextStyle::caption) << QVariant(0.9) << 9.0 << false;
        QTest::newRow("large title, 1.3") << int(TextStyle::largeTitle) << QVariant(1.3) << 33.8 << false;
        // A scale that is not among the offered sizes is still applied: 17 * 1.2 = 20.4.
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
        if (stored.isValid())
            views.settings().setValue(QStringLiteral("textScale"), stored);
        // Read back through the settings file, as the next start would.
        AppSettings settings(std::make_shared<UserDefaults>(views.defaults()->fileName()));
        AppSettings::setShared(&settings);
        const QFont font = scaledFont(TextStyle(style));
        QCOMPARE(font.pixelSize(), qRound(expected));
        // Qt Test compares doubles with a small relative tolerance, so products such as 26 * 1.3
        // need not be exact in binary.
        QCOMPARE(baseSize(TextStyle(style)) * textScale(), expected);
        QCOMPARE(font.weight() == QFont::DemiBold, semibold);
        // Points the shared settings back at the view's own, since the local object ends with this
        // function.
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
        // Values off the list have no named size, although the text scale itself accepts 1.2. An
        // empty label in this table means that no size is expected.
        QTest::newRow("1.2") << 1.2 << "";
        QTest::newRow("0") << 0.0 << "";
    }
    void textSizes()
    {
        QFETCH(double, raw);
        QFETCH(QString, label);
        const auto size = textSizeFromRaw(raw);
        QCOMPARE(size.has_value(), !label.isEmpty());
        // Qualified because the local variable `label` hides the function of that name.
        if (size)
            QCOMPARE(davlo::label(*size), label);
    }

    void colorFromHex_data()
    {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("0xC94470") << quint32(0xC94470) << QColor(201, 68, 112);
        // Only the low 24 bits hold colour: 0x1000000 sets none of them and gives black.
        QTest::newRow("only bit 24") << quint32(0x1000000) << QColor(0, 0, 0);
        QTest::newRow("white with high bits") << quint32(0xFFFFFFFF) << QColor(255, 255, 255);
    }
    void colorFromHex()
    {
        QFETCH(quint32, value);
        QFETCH(QColor, expected);
        // Qualified because this test method has the same name and would be found first.
        const QColor color = davlo::colorFromHex(value);
        QCOMPARE(color.toRgb(), expected.toRgb());
        // High bits must not be taken for alpha; even 0xFFFFFFFF comes out as plain opaque white.
        QCOMPARE(color.alphaF(), 1.0f);
    }

    void accentFollowsThePalette()
    {
        // The accent is chosen by the palette it is given: green for the light one, a neutral grey
        // for the dark one. Text on it is black in either case.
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
        // The stored word is matched with its case, and anything unknown falls back to the
        // system's appearance.
        QTest::newRow("dark in lower case is system") << "dark" << false << true;
        QTest::newRow("empty is system") << "" << false << true;
    }
    void appearanceValues()
    {
        QFETCH(QString, stored);
        QFETCH(bool, dark);
        QFETCH(bool, startup);
        test::ViewSettings views;
        // Taken before anything changes, as the reference for what "system" must bring back.
        const QPalette before = QApplication::palette();
        applyAppearance(AppAppearance::system);
        views.settings().setValue(QStringLiteral("appearance"), stored);
        applyStoredAppearance();
        // The system's appearance may itself be light or dark, so these rows compare the window
        // colour with the earlier one and leave the `dark` column unused.
        if (startup)
            QCOMPARE(QApplication::palette().color(QPalette::Window), before.color(QPalette::Window));
        else
            QCOMPARE(isDark(QApplication::palette()), dark);
        applyAppearance(AppAppearance::system);
        QCOMPARE(QApplication::palette().color(QPalette::Window), before.color(QPalette::Window));
    }

    void theApplicationLookIsFusionAndEveryPaletteTakesTheAccent()
    {
        // Has to be read before the look is installed, as the last checks compare against it.
        const QPalette startup = QApplication::palette();
        installApplicationLook();
        // Fusion, under the proxy that draws its focus rings.
        auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
        QVERIFY(proxy);
        QCOMPARE(proxy->baseStyle()->name().toLower(), QStringLiteral("fusion"));
        for (AppAppearance appearance : allAppearances()) {
            applyAppearance(appearance);
            const QPalette palette = QApplication::palette();
            // Selection and links must follow the accent of the palette in force, so each is
            // compared after every switch and not just once.
            QCOMPARE(palette.color(QPalette::Highlight), fennowAccent(palette));
            QCOMPARE(palette.color(QPalette::HighlightedText), onFennowAccent());
            QCOMPARE(palette.color(QPalette::Link), fennowAccent(palette));
        }
        // Going back to the system's appearance restores the ground and text colours, while the
        // accent roles checked in the loop stay the application's own.
        applyAppearance(AppAppearance::system);
        QCOMPARE(QApplication::palette().color(QPalette::Window), startup.color(QPalette::Window));
        QCOMPARE(QApplication::palette().color(QPalette::Text), startup.color(QPalette::Text));
    }

    // Readable text on both palettes, and the fainter colours really fainter.
    void palettesKeepTextReadable_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void palettesKeepTextReadable()
    {
        QFETCH(bool, dark);
        const QPalette palette = dark ? darkPalette() : lightPalette();
        QCOMPARE(isDark(palette), dark);
        for (auto [text, ground] : {std::pair{QPalette::WindowText, QPalette::Window}, std::pair{QPalette::Text, QPalette::Base},
                                    std::pair{QPalette::ButtonText, QPalette::Button}})
            QVERIFY(qAbs(palette.color(text).lightnessF() - palette.color(ground).lightnessF()) > 0.6);
        // The fainter colours are made with transparency, so they blend with whatever they are
        // drawn on.
        QVERIFY(secondaryTextColor(palette).alphaF() < 1.0);
        QVERIFY(quaternaryFill(palette).alphaF() < 0.3);
    }

    void everySymbolIsAnSvg()
    {
        const QStringList files = QDir(QStringLiteral(":/symbols")).entryList({QStringLiteral("*.svg")});
        // Without a minimum count, a missing resource folder would give an empty list and the loop
        // below would pass without checking a thing.
        QVERIFY(files.size() >= 40);
        for (const QString& file : files)
            QVERIFY2(QSvgRenderer(QStringLiteral(":/symbols/") + file).isValid(), qPrintable(file));
        // Looks these names up through `hasSymbol` as well, which tests the step from a name to
        // its file.
        for (const char* name : {"gamecontroller", "checkmark.circle.fill", "shippingbox.fill", "trash", "gearshape",
                                 "magnifyingglass", "house.fill", "chevron.right", "play.fill", "cloud.fill"})
            QVERIFY2(hasSymbol(QString::fromLatin1(name)), name);
        QVERIFY(!hasSymbol(QStringLiteral("no.such.symbol")));
    }

    // Black ink takes the colour, white parts are holes.
    void symbolsAreTintedWithHoles()
    {
        const QColor red(200, 20, 30);
        const QImage image = symbolPixmap(QStringLiteral("checkmark.circle.fill"), 48, red, 1.0).toImage();
        QCOMPARE(image.size(), QSize(48, 48));
        const QColor disc = image.pixelColor(24, 40);
        // Opacity is checked first because the comparison of packed values on the next line
        // includes alpha.
        QCOMPARE(disc.alpha(), 255);
        QCOMPARE(disc.rgb(), red.rgb());
        // On the check mark: cut out of the disc.
        QVERIFY(image.pixelColor(21, 31).alpha() < 40);
        // Outside the disc.
        QCOMPARE(image.pixelColor(1, 1).alpha(), 0);
        // The size is in logical units: 24 at a ratio of 2.0 gives 48 by 48 real pixels, and the
        // pixmap carries the ratio so that it is drawn at 24.
        const QPixmap doubled = symbolPixmap(QStringLiteral("trash"), 24, red, 2.0);
        QCOMPARE(doubled.size(), QSize(48, 48));
        QCOMPARE(doubled.devicePixelRatio(), 2.0);
    }

    // An unknown name must still leave something visible. The scan stops at the first pixel that
    // is not fully transparent.
    void anUnknownSymbolDrawsAPlaceholder()
    {
        const QImage image = symbolPixmap(QStringLiteral("no.such.symbol"), 24, Qt::black).toImage();
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; ++y)
            for (int x = 0; x < image.width() && !drawn; ++x)
                drawn = image.pixelColor(x, y).alpha() > 0;
        QVERIFY(drawn);
    }

    void symbolNameIsKeptForTests()
    {
        QWidget widget;
        // The name is kept as a dynamic property of the widget, so a test can ask which symbol is
        // shown without studying pixels.
        setSymbolName(&widget, QStringLiteral("gearshape"));
        QCOMPARE(widget.property("symbolName").toString(), QStringLiteral("gearshape"));
    }

    // The window's font has no Hangul; the desktop's fallback (a CJK font the scripts install)
    // must draw it, never empty boxes.
    void koreanTextHasGlyphs()
    {
        QTextLayout layout(QStringLiteral("보틀 설치 — 아주 크게"), scaledFont(TextStyle::body));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        int glyphs = 0;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            for (quint32 index : run.glyphIndexes()) {
                // Glyph index 0 is a font's "missing glyph" box. Each run may use a different
                // fallback font, so the message names the one that failed.
                QVERIFY2(index != 0, qPrintable(run.rawFont().familyName()));
                ++glyphs;
            }
        }
        // The text has 13 characters, eight of them Hangul. The floor of 10 keeps an empty or
        // broken layout from passing because the loop had nothing to look at.
        QVERIFY(glyphs >= 10);
    }

    void mnemonicsAreEscaped()
    {
        // Each ampersand is doubled on its own, so a pair that is already there becomes four and
        // is shown as two.
        QCOMPARE(escapeMnemonic(QStringLiteral("Tom & Jerry && co")), QStringLiteral("Tom && Jerry &&&& co"));
    }

    // The application's style shows keyboard focus on what it draws with a ring that reads
    // (3:1) on the control's own fill, in Light and Dark: push buttons (a default one too),
    // combo boxes, check boxes and flat tool buttons.
    void styledControlsShowTheirFocus_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("control");
        // Pairs both appearances with the five controls, which makes ten rows.
        for (bool dark : {false, true})
            for (const char* control :
                 {"push button", "default button", "combo box", "check box", "flat tool button"})
                QTest::addRow("%s, %s", dark ? "dark" : "light", control)
                    << dark << QString::fromLatin1(control);
    }
    void styledControlsShowTheirFocus()
    {
        QFETCH(bool, dark);
        QFETCH(QString, control);
        installApplicationLook();
        // A failed check returns from the function at once; the guard restores the appearance on
        // that path too.
        const auto restore = qScopeGuard([] { applyAppearance(AppAppearance::system); });
        applyAppearance(dark ? AppAppearance::dark : AppAppearance::light);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* elsewhere = new QLineEdit(&window);
        layout->addWidget(elsewhere);
        QWidget* target = nullptr;
        if (control == QLatin1String("push button") || control == QLatin1String("default button")) {
            auto* button = new QPushButton(QStringLiteral("Install"), &window);
            button->setDefault(control == QLatin1String("default button"));
            target = button;
        } else if (control == QLatin1String("combo box")) {
            auto* box = new QComboBox(&window);
            box->addItems({QStringLiteral("Default"), QStringLiteral("Large")});
            target = box;
        } else if (control == QLatin1String("check box")) {
            target = new QCheckBox(QStringLiteral("Limit display to 60 Hz while playing"), &window);
        } else {
            auto* button = new QToolButton(&window);
            button->setText(QStringLiteral("New Bottle"));
            // Auto-raise makes the button flat: it has no frame at rest, so the ring is the main
            // sign of focus.
            button->setAutoRaise(true);
            target = button;
        }
        layout->addWidget(target);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const int ring = test::focusRingPixelsOf(target, elsewhere);
        // Width plus height is half the control's outline. A control of 100 by 30 has an outline
        // of 260 pixels and needs at least 130 ring pixels, which leaves room for rounded corners
        // and blended edges.
        QVERIFY2(ring >= target->width() + target->height(), qPrintable(QString::number(ring)));
    }

    // The ring on a push button or combo box reads (3:1) on every part of the control's own
    // gradient fill, its top as well as its middle, and on the window around it; and it stands
    // out from what was there more than a pixel all round, on a default button too, whose
    // accent edge the ring once merely widened.
    void pushButtonRingsReadOnTheirWholeFill_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("control");
        for (bool dark : {false, true})
            for (const char* control : {"push button", "default button", "combo box"})
                QTest::addRow("%s, %s", dark ? "dark" : "light", control)
                    << dark << QString::fromLatin1(control);
    }
    void pushButtonRingsReadOnTheirWholeFill()
    {
        QFETCH(bool, dark);
        QFETCH(QString, control);
        FocusRig rig(dark);
        QWidget* target = nullptr;
        if (control == QLatin1String("combo box")) {
            auto* box = new QComboBox(&rig.window);
            box->addItems({QStringLiteral("Default"), QStringLiteral("Large")});
            target = box;
        } else {
            auto* button = new QPushButton(QStringLiteral("Create"), &rig.window);
            button->setDefault(control == QLatin1String("default button"));
            target = button;
        }
        // Aligning to the left keeps the control at its preferred width instead of stretching it
        // across the window.
        rig.layout->addWidget(target, 0, Qt::AlignLeft);
        QVERIFY(rig.shown());
        const auto [unfocused, focused] = rig.renderedAround(target);
        // Without this, a control that refused the focus would give two equal images, and the
        // failure would look like a fault in the ring.
        QVERIFY(target->hasFocus());
        const QRect area = rig.areaOf(target);
        // Takes the worst contrast found along the ring, so one weak stretch, say at the light top
        // of the gradient, is enough to fail.
        const double least = test::focusRingLeastContrast(unfocused, focused, area);
        QVERIFY2(least >= 3.0, qPrintable(QString::number(least)));
        const int changed = test::pixelsFocusChangedVisibly(unfocused, focused, area);
        const int round = 2 * (target->width() + target->height());
        // Needs a quarter more than a one-pixel outline. For 80 by 24 the outline is 208 and the
        // limit 260. The multiplication comes first because 5 / 4 on its own would be 1 in whole
        // numbers.
        QVERIFY2(changed >= round * 5 / 4, qPrintable(QStringLiteral("%1 of %2").arg(changed).arg(round)));
    }

    // An alert opened from a window the user drives by keyboard shows the ring on its default
    // button as it opens, not only after a first Tab in it; one opened from a window used with
    // the mouse alone shows none.
    void alertsShowTheirFocusAtOnce_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void alertsShowTheirFocusAtOnce()
    {
        QFETCH(bool, dark);
        FocusRig rig(dark);
        QVERIFY(rig.shown());
        // The default button as an alert shows it at opening, over a window moved about by keys
        // or not.
        const auto opened = [&rig](bool byKeys) -> QImage {
            // Set either way on each call, so the second alert does not depend on what the first
            // one left behind.
            rig.window.setAttribute(Qt::WA_KeyboardFocusChange, byKeys);
            rig.elsewhere->setFocus(byKeys ? Qt::TabFocusReason : Qt::OtherFocusReason);
            QMessageBox alert(&rig.window);
            alert.setText(QStringLiteral("Switch to Wine 9?"));
            alert.addButton(QMessageBox::Cancel);
            QPushButton* chosen = alert.addButton(QMessageBox::Ok);
            alert.setDefaultButton(chosen);
            alert.open();
            // A dialog gives its default button the focus as it becomes active, so both are
            // awaited before drawing. QVERIFY cannot be used in a lambda that returns an image; a
            // timeout gives a null image instead.
            if (!QTest::qWaitForWindowActive(&alert) ||
                !QTest::qWaitFor([chosen] { return chosen->hasFocus(); }, 30000))
                return {};
            // Drawn while the alert is still open and active, because closing it would take the
            // focus away.
            const QImage shown = test::rendered(chosen);
            alert.close();
            return shown;
        };
        const QImage withoutKeys = opened(false);
        const QImage withKeys = opened(true);
        // Also catches a failed second alert: its null image has no size and so cannot match the
        // first one's.
        QVERIFY(!withoutKeys.isNull() && withKeys.size() == withoutKeys.size());
        // The two pictures show the same button in the same state but for the way the parent was
        // used, so what differs is the ring.
        const int ring = test::focusRingPixels(withoutKeys, withKeys, withKeys.rect());
        QVERIFY2(ring >= withKeys.width() + withKeys.height(), qPrintable(QString::number(ring)));
    }

    // A push button sized to its text keeps room between the focus ring and its first and
    // last letters, in Korean at the largest text size too.
    void buttonsSizedToTheirTextKeepTheRingOffIt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("Korean") << QString::fromUtf8("설치 프로그램 선택…");
        QTest::newRow("English") << QStringLiteral("Set Up Steam");
    }
    // Finds the ring and the letters separately by comparing images. A blank button of the same
    // size shows where the ring lies, and the worded one, compared with the ringed blank, shows
    // where the letters lie. The gap between the two is then measured on either side.
    void buttonsSizedToTheirTextKeepTheRingOffIt()
    {
        QFETCH(QString, text);
        FocusRig rig(false);
        QWidget& window = rig.window;
        QFont font = window.font();
        // Extra Large body text.
        font.setPixelSize(qRound(13 * 1.3));
        auto* worded = new QPushButton(text, &window);
        worded->setFont(font);
        // The button gets exactly its preferred size, so the room around the text is only what the
        // style itself asks for.
        worded->setFixedSize(worded->sizeHint());
        auto* blank = new QPushButton(&window);
        blank->setFont(font);
        blank->setFixedSize(worded->sizeHint());
        rig.layout->addWidget(worded, 0, Qt::AlignLeft);
        rig.layout->addWidget(blank, 0, Qt::AlignLeft);
        QVERIFY(rig.shown());
        window.setAttribute(Qt::WA_KeyboardFocusChange);
        // The order matters: the blank button is drawn with the focus first, and then without it
        // once the worded button has taken the focus. The worded one is drawn while it holds the
        // ring.
        blank->setFocus(Qt::TabFocusReason);
        const QImage ringed = test::rendered(blank);
        worded->setFocus(Qt::TabFocusReason);
        const QImage plain = test::rendered(blank);
        const QImage letters = test::rendered(worded);
        // The ring's inner edge, across the middle row; the letters' outermost columns.
        const int middle = plain.height() / 2;
        // Both start outside the range a ring could give, so the check after the loops can tell
        // that no ring was found.
        int ringLeft = -1;
        int ringRight = plain.width();
        // Each loop walks from the outer edge inwards and overwrites its result, so it ends on the
        // ring's innermost changed column. Staying within the outer thirds keeps the two sides
        // apart.
        for (int x = 0; x < plain.width() / 3; ++x)
            if (plain.pixel(x, middle) != ringed.pixel(x, middle))
                ringLeft = x;
        for (int x = plain.width() - 1; x > plain.width() * 2 / 3; --x)
            if (plain.pixel(x, middle) != ringed.pixel(x, middle))
                ringRight = x;
        QVERIFY(ringLeft >= 0 && ringRight < plain.width());
        // Both images carry the same ring, so it cancels out and only the letters differ. `first`
        // starts too high and `last` too low, so the first differing pixel sets them both.
        int first = letters.width();
        int last = -1;
        for (int y = 0; y < letters.height(); ++y)
            for (int x = 0; x < letters.width(); ++x)
                if (letters.pixel(x, y) != ringed.pixel(x, y)) {
                    first = qMin(first, x);
                    last = qMax(last, x);
                }
        // With no letters found, `last` is still -1 and below `first`, and the test stops here.
        QVERIFY(last > first);
        // Four clear pixels at least: the ring must not seem to touch the letters.
        QVERIFY2(first - ringLeft > 4 && ringRight - last > 4,
                 qPrintable(QStringLiteral("ring to %1, letters %2 to %3, ring from %4")
                                .arg(ringLeft)
                                .arg(first)
                                .arg(last)
                                .arg(ringRight)));
    }
};

// The tests run in the order they are declared, in one process and with one application object, so
// a style installed by one is still there for the next.
QTEST_MAIN(TestLook)
#include "tst_look.moc"
