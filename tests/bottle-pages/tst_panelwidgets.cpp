/*
 * Checks the side panel's building blocks one by one, each placed in a small window as wide as the
 * panel. Behaviour is tested by clicking and typing and then reading the widget's state, its
 * signals or a click counter. Looks are tested by grabbing the widget as an image and measuring
 * the pixels of a given colour, because sizes and colours as drawn cannot be read from properties.
 * Appearance and text scale outlast a single widget, so the tests that change them have them put
 * back afterwards.
 */
#include "bottle-pages/PanelWidgets.h"
#include "bottle-pages/PathLabel.h"
#include "bottle-pages/SheetParts.h"
#include "look/Look.h"
#include "tests/support/RenderedColours.h"
#include "tests/support/ViewSettings.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>

using namespace davlo;

namespace {

// A widget shown in a window of the side panel's width.
struct Shown
{
    // The window owns the layout and, through it, the widgets added, so the tests delete nothing
    // themselves.
    QWidget window;
    QVBoxLayout* layout;
    Shown()
    {
        layout = new QVBoxLayout(&window);
        // Margins of 14 on both sides leave 290 - 28 = 262 pixels for a widget, the width that
        // later tests count on.
        layout->setContentsMargins(14, 14, 14, 14);
        window.resize(290, 600);
    }
    // Returns the same pointer with its own type, so a widget can be built, handed over to the
    // window and kept in one statement. Call it before show(), which ends the layout with a
    // stretch.
    template <typename W> W* add(W* widget)
    {
        layout->addWidget(widget);
        return widget;
    }
    void show()
    {
        // The stretch takes the spare height, so a widget stays at the top instead of being pulled
        // over the whole window.
        layout->addStretch(1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
};

QPoint rightEdge(const QWidget* widget)
{
    // Three pixels in from the right edge at half height: a widget 262 by 40 gives (259, 20). This
    // is where text and symbol are least likely to be, so a click here tests the empty part.
    return QPoint(widget->width() - 3, widget->height() / 2);
}

// The bounds of the pixels that match, inside the area (logical pixels) left of the texts and
// clear of the card's rounded corners.
QRect drawnBounds(BigActionButton* button, const std::function<bool(QColor)>& matches)
{
    const QImage image = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The image is in device pixels and the area in logical ones, so the loops scale up by the
    // ratio and the result is scaled down again. At a ratio of 2, matches from x = 20 to 47 become
    // 10 to 23, a width of 14.
    const qreal ratio = image.devicePixelRatio();
    const QRect area(6, 6, BigActionButton::tileSide + 4, button->height() - 12);
    // Starts as a null rectangle, and uniting it with single pixels grows it. If nothing matches
    // it stays empty, which callers can test.
    QRect bounds;
    for (int y = int(area.top() * ratio); y <= int(area.bottom() * ratio); ++y)
        for (int x = int(area.left() * ratio); x <= int(area.right() * ratio); ++x)
            if (matches(image.pixelColor(x, y)))
                bounds |= QRect(int(x / ratio), int(y / ratio), 1, 1);
    return bounds;
}

bool near(QColor a, QColor b)
{
    // The three channel differences are added up: grey 10 against grey 17 gives 21 and is near,
    // grey 10 against grey 18 gives 24 and is not.
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 24;
}

// The big action button's symbol: the pixels in the full accent colour (edges left out).
QRect drawnSymbol(BigActionButton* button)
{
    const QColor accent = fennowAccent(button->palette());
    return drawnBounds(button, [&](QColor c) { return near(c, accent); });
}

// Its tile: everything not in the card's own colour.
QRect drawnTile(BigActionButton* button)
{
    const QImage image = button->grab().toImage();
    // The card's colour is sampled in the middle of its width, four logical pixels below the top
    // edge. The symbol differs from it too, so it falls within the tile's bounds.
    const QColor card = image.pixelColor(image.width() / 2, int(4 * image.devicePixelRatio()));
    return drawnBounds(button, [&](QColor c) { return !near(c, card); });
}

} // namespace

class TestPanelWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_views = std::make_unique<test::ViewSettings>(); }
    // Removed after each test, a failed one included; otherwise the tests that follow would run
    // with the larger text.
    void cleanup() { m_views->settings().remove(QStringLiteral("textScale")); }

    void sectionClosedShowsOnlyItsHeader()
    {
        Shown s;
        auto* content = new QLabel(QStringLiteral("rows"));
        auto* section = s.add(new PanelSection(QStringLiteral("Advanced Settings"), false, content));
        s.show();
        QCOMPARE(section->header()->text(), QStringLiteral("ADVANCED SETTINGS"));
        QVERIFY(!section->isExpanded());
        QVERIFY(!content->isVisible());
        // A section built closed starts at its resting angle, with no turn to wait for. The symbol
        // is the right-pointing chevron, which is turned to 90 degrees when open.
        QCOMPARE(section->chevronAngle(), 0.0);
        QCOMPARE(section->header()->property("symbolName").toString(), QStringLiteral("chevron.right"));

        // A click anywhere on the header line, far right of the title too, opens it.
        QTest::mouseClick(section->header(), Qt::LeftButton, {},
                          rightEdge(section->header()) - QPoint(30, 0));
        // The state changes with the click itself, while the content's visibility and height and
        // the chevron's angle follow over time and are therefore waited for.
        QVERIFY(section->isExpanded());
        QTRY_VERIFY_WITH_TIMEOUT(content->isVisible(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(section->chevronAngle(), 90.0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(content->height() >= content->sizeHint().height(), 30000);

        QTest::mouseClick(section->header(), Qt::LeftButton);
        QVERIFY(!section->isExpanded());
        QTRY_VERIFY_WITH_TIMEOUT(!content->isVisible(), 30000);
        // Not waited for: by the time the content is hidden, the chevron must have finished
        // turning back.
        QCOMPARE(section->chevronAngle(), 0.0);
    }

    void sectionTurnsItsChevronOverTime()
    {
        Shown s;
        auto* section =
            s.add(new PanelSection(QStringLiteral("Install"), true, new QLabel(QStringLiteral("x"))));
        s.show();
        QCOMPARE(section->chevronAngle(), 90.0);
        QSignalSpy toggled(section, &PanelSection::expandedChanged);
        section->toggle();
        // The signal comes out before toggle() returns, exactly once, and carries the new state.
        QCOMPARE(toggled.size(), 1);
        QCOMPARE(toggled.at(0).at(0).toBool(), false);
        // The turn takes its 0.15 seconds: right after the click it has not ended.
        QVERIFY(section->chevronAngle() > 0.0);
        QTRY_COMPARE_WITH_TIMEOUT(section->chevronAngle(), 0.0, 30000);
    }

    void bigActionButtonTakesClicksAnywhere()
    {
        Shown s;
        int clicks = 0;
        auto* card = s.add(new BigActionButton(QStringLiteral("Open Files"), QStringLiteral("See the drive"),
                                               QStringLiteral("folder.fill"), [&] { ++clicks; }));
        s.show();
        QTest::mouseClick(card, Qt::LeftButton, {}, rightEdge(card));
        QCOMPARE(clicks, 1);
        QCOMPARE(card->property("symbolName").toString(), QStringLiteral("folder.fill"));
        QCOMPARE(card->title(), QStringLiteral("Open Files"));
    }

    void bigActionButtonDetailHasAtMostTwoLines()
    {
        Shown s;
        // Five copies of the sentence are far more than two lines can hold at this width, which
        // forces the cut and its ellipsis.
        const QString detail =
            QString(QStringLiteral("Closes everything in this bottle and restarts it ")).repeated(5);
        auto* card = s.add(new BigActionButton(QStringLiteral("Something Not Working?"), detail,
                                               QStringLiteral("wrench"), {}));
        s.show();
        const QStringList lines = card->detailLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(1).endsWith(QChar(0x2026)));
    }

    void bigActionButtonTileStaysAtLargestText()
    {
        Shown normal;
        const QString detail = QStringLiteral("Closes everything in this bottle and restarts it");
        auto* small =
            normal.add(new BigActionButton(QStringLiteral("Title"), detail, QStringLiteral("bolt.fill"), {}));
        normal.show();
        // Measured before the scale is raised, so the figure belongs to the normal text size. 262
        // is the width both cards get in their windows.
        const int smallHeight = small->heightForWidth(262);
        // Written before the second card is built, so that card is laid out with the larger text
        // from the start.
        m_views->settings().setValue(QStringLiteral("textScale"), 1.3);
        Shown large;
        auto* big =
            large.add(new BigActionButton(QStringLiteral("Title"), detail, QStringLiteral("bolt.fill"), {}));
        large.show();
        // The texts grow; the tile and its symbol, as drawn, do not.
        QVERIFY(big->heightForWidth(262) > smallHeight);
        const QRect smallSymbol = drawnSymbol(small);
        const QRect bigSymbol = drawnSymbol(big);
        QVERIFY2(!smallSymbol.isEmpty(), "no symbol drawn");
        QCOMPARE(bigSymbol.size(), smallSymbol.size());
        // Inside a box of the symbol's side, filling most of it.
        QVERIFY(smallSymbol.width() <= BigActionButton::symbolSide);
        QVERIFY(smallSymbol.height() <= BigActionButton::symbolSide);
        // Only the longer side has to reach three quarters, as a symbol need not be square. The
        // product is divided as whole numbers: a side of 22 would ask for at least 16.
        QVERIFY(qMax(smallSymbol.width(), smallSymbol.height()) >= BigActionButton::symbolSide * 3 / 4);
        QCOMPARE(drawnTile(small).size(), QSize(BigActionButton::tileSide, BigActionButton::tileSide));
        QCOMPARE(drawnTile(big).size(), QSize(BigActionButton::tileSide, BigActionButton::tileSide));
    }

    void panelButtonRoles_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("red");
        // The role travels as an int in the table and is turned back into the enum where the
        // button is built.
        QTest::newRow("none") << int(PanelButton::Role::none) << false;
        QTest::newRow("cancel") << int(PanelButton::Role::cancel) << false;
        QTest::newRow("destructive") << int(PanelButton::Role::destructive) << true;
    }
    void panelButtonRoles()
    {
        QFETCH(int, role);
        QFETCH(bool, red);
        Shown s;
        int clicks = 0;
        auto* button = s.add(new PanelButton(QStringLiteral("Delete Bottle…"), QStringLiteral("trash"),
                                             PanelButton::Role(role), [&] { ++clicks; }));
        s.show();
        const QColor primary = button->palette().color(QPalette::WindowText);
        // Holds both ways: a destructive button must differ from the normal text colour, and the
        // other two must match it. The bounds on red and green below then make sure that the
        // difference is a red.
        QCOMPARE(button->foreground() != primary, red);
        if (red)
            QVERIFY(button->foreground().red() > 200 && button->foreground().green() < 100);
        // The empty space right of the text takes the click too.
        QTest::mouseClick(button, Qt::LeftButton, {}, rightEdge(button));
        QCOMPARE(clicks, 1);
        // The button fills the column, 262 pixels, and does not shrink to its text.
        QCOMPARE(button->width(), 290 - 2 * 14);
    }

    void settingRowPutsTheControlAtTheRightEnd()
    {
        Shown s;
        auto* control = new ToggleSwitch;
        auto* row = s.add(new SettingRow(QStringLiteral("VSync"), control));
        s.show();
        QCOMPARE(row->title(), QStringLiteral("VSync"));
        // QRect::right() is the last pixel inside the rectangle, so in a row 262 wide the control
        // must end at 261.
        QCOMPARE(control->geometry().right(), row->width() - 1);
        // The switch has no text of its own, so the row must pass its title on for screen readers.
        QCOMPARE(control->accessibleName(), QStringLiteral("VSync"));
    }

    void toggleSwitchAsksAndNeverFlipsItself()
    {
        Shown s;
        auto* toggle = s.add(new ToggleSwitch);
        s.show();
        // The switch only asks for the opposite of its present state. The owner decides and calls
        // setOn(), so a refused change leaves the switch showing the truth.
        QSignalSpy asked(toggle, &ToggleSwitch::switchRequested);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.at(0).at(0).toBool(), true);
        QVERIFY(!toggle->isOn());
        toggle->setOn(true);
        // setOn() must not raise a request, or an owner answering one would set off another.
        QCOMPARE(asked.size(), 1);
        toggle->setFocus();
        QTest::keyClick(toggle, Qt::Key_Space);
        QCOMPARE(asked.size(), 2);
        // The switch is on by now, so the key asks for off, and it still shows on because nobody
        // has called setOn(false).
        QCOMPARE(asked.at(1).at(0).toBool(), false);
        QVERIFY(toggle->isOn());
    }

    // Keyboard focus reads (3:1) on each control's own fill, in Light and Dark: on a switch that
    // is on and on the accent buttons too, where a ring in the accent vanished; a selectable path
    // reached by Tab shows its whole text selected.
    void focusReadsOnTheControlsOwnFill_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("control");
        // Two appearances times five controls make ten rows, with names such as "dark, switch on".
        for (bool dark : {false, true})
            for (const char* control :
                 {"switch off", "switch on", "accent button", "sheet's default button", "path"})
                QTest::addRow("%s, %s", dark ? "dark" : "light", control)
                    << dark << QString::fromLatin1(control);
    }
    void focusReadsOnTheControlsOwnFill()
    {
        QFETCH(bool, dark);
        QFETCH(QString, control);
        // A failed check returns from the function at once, so the system appearance is restored
        // by a guard that runs on each way out.
        const auto restore = qScopeGuard([] { applyAppearance(AppAppearance::system); });
        applyAppearance(dark ? AppAppearance::dark : AppAppearance::light);
        Shown s;
        // A second widget that can take the focus, so that the focus has somewhere to be other
        // than the target.
        auto* elsewhere = s.add(new QPushButton(QStringLiteral("Elsewhere")));
        QWidget* target = nullptr;
        if (control.startsWith(QLatin1String("switch"))) {
            auto* toggle = new ToggleSwitch;
            toggle->setOn(control == QLatin1String("switch on"));
            target = toggle;
        } else if (control == QLatin1String("accent button")) {
            target = new AccentButton(QStringLiteral("Optimize for Gaming"), QStringLiteral("bolt.fill"));
        } else if (control == QLatin1String("sheet's default button")) {
            auto* button = new AccentPushButton(QStringLiteral("Create"));
            button->setDefault(true);
            target = button;
        } else {
            target = new PathLabel(QStringLiteral("/home/someone/Applications/Sikarugir/Games.app"));
        }
        s.add(target);
        s.show();
        s.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&s.window));
        const int ring = test::focusRingPixelsOf(target, elsewhere);
        // Width plus height is about half the way round the control: one of 100 by 30 needs 130
        // pixels that read as focus, where a full ring one pixel thick has some 260.
        QVERIFY2(ring >= target->width() + target->height(), qPrintable(QString::number(ring)));
    }

    void pathIsCutInTheMiddleAndCopiedWhole()
    {
        Shown s;
        const QString path = QStringLiteral("/home/someone/Applications/Sikarugir/") +
                             QStringLiteral("deeply/nested/").repeated(12) +
                             QStringLiteral("Games & Tools.app");
        auto* label = s.add(new PathLabel(path));
        s.show();
        // The first line must be the path's beginning and the second, after its ellipsis, the
        // path's end. Only the middle can be missing, and the file name stays whole, space and
        // ampersand included.
        const QStringList lines = label->shownLines(label->width());
        QCOMPARE(lines.size(), 2);
        QVERIFY(path.startsWith(lines.at(0)));
        QVERIFY(lines.at(1).startsWith(QChar(0x2026)));
        QVERIFY(path.endsWith(lines.at(1).mid(1)));
        QVERIFY(lines.at(1).endsWith(QStringLiteral("Games & Tools.app")));

        // Emptied first, so that text left from before cannot make the comparison pass.
        QApplication::clipboard()->clear();
        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(label->isSelected());
        QTest::keySequence(label, QKeySequence::Copy);
        // One click selects the path, and copying gives all of it, including the middle that the
        // two lines leave out.
        QCOMPARE(QApplication::clipboard()->text(), path);
    }

    void shortPathIsShownWhole()
    {
        Shown s;
        auto* label = s.add(new PathLabel(QStringLiteral("/b/Games.app")));
        s.show();
        // A path that fits gives a single line, without an ellipsis.
        QCOMPARE(label->shownLines(label->width()), QStringList{QStringLiteral("/b/Games.app")});
    }

private:
    std::unique_ptr<test::ViewSettings> m_views;
};

QTEST_MAIN(TestPanelWidgets)
#include "tst_panelwidgets.moc"
