/*
 * Opens the optimise sheet over a store filled with bottles made in a test home, then drives it by
 * mouse and keyboard as a user would. Bottles go on disk first, the store is started over them and
 * the sheet is built on that store, so a bottle made later is picked up only after a reload.
 * Results are read from the sheet's status text and buttons and from the store's activity and
 * optimised state. The sheet is held by a QPointer, which turns null once the sheet is destroyed,
 * and the tests use that to see that it has closed.
 */
#include "bottle-pages/OptimizeSheet.h"
#include "bottles/L10n.h"
#include "tests/bottle-pages/SheetFixture.h"
#include "tests/support/ViewSettings.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace davlo;

namespace {

// An invalid QVariant leaves the key out of the plist altogether, so a missing entry can be tested
// apart from an entry with an unfit value. withOptimized(5) writes FennowOptimized = 5.
test::TempHome::BottleOptions withOptimized(const QVariant& level)
{
    test::TempHome::BottleOptions options;
    if (level.isValid())
        options.plist.insert(QStringLiteral("FennowOptimized"), level);
    return options;
}

// Three bottles of which Steam alone is optimised, made in an order other than the store's.
void makeToolsSteamGames(test::TempHome& home)
{
    home.makeBottle(QStringLiteral("Tools"));
    home.makeBottle(QStringLiteral("Steam"), withOptimized(5));
    home.makeBottle(QStringLiteral("Games"));
}

// Starts the store over the bottles made so far and opens the sheet over the window.
QPointer<OptimizeSheet> startAndPresent(test::SheetHost& host)
{
    // Starting comes first: the sheet's constructor is given the store itself, so the store has to
    // be up by then.
    host.start();
    return host.present(new OptimizeSheet(*host.store, &host.window));
}

// The item rows' titles, top to bottom.
QStringList itemTitles(const QWidget& sheet)
{
    // Rows are recognised by their dynamic itemTitle property, not by class, so a row widget
    // without that property would drop out of the list.
    QList<QWidget*> rows;
    for (QWidget* w : sheet.findChildren<QWidget*>())
        if (w->property("itemTitle").isValid())
            rows << w;
    // findChildren follows the object tree, which need not match the layout, so the rows are put
    // in order by height on the sheet. y() is relative to the parent, so this holds for rows that
    // share one.
    std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    QStringList titles;
    for (QWidget* row : rows) {
        QStringList texts;
        for (QLabel* label : row->findChildren<QLabel*>())
            texts << label->text();
        // The title as shown in the row.
        const QString title = row->property("itemTitle").toString();
        // The property alone proves nothing about what the user sees. A title counts only if a
        // label inside the row carries the same text; otherwise the placeholder makes the
        // comparison fail at that row's position.
        titles << (texts.contains(title) ? title : QStringLiteral("(not shown)"));
    }
    return titles;
}

} // namespace

// Each test builds its own SheetHost, so bottles and store are not carried over. What the tests
// share is the view settings object and the preferred language, which is why only the language is
// reset between them.
class TestOptimizeSheet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_views = std::make_unique<test::ViewSettings>(); }
    // Runs after each test function and each data row, failed ones included, so the Korean test
    // cannot change the texts the English ones compare.
    void cleanup() { L10n::setPreferredLanguages({QStringLiteral("en")}); }

    // Hundreds of bottles: the sheet stays within the window's screen, the list of names
    // scrolls and Cancel and Optimize stay in view.
    void manyBottlesFitTheScreen()
    {
        test::SheetHost host;
        // The number is padded to three digits, 1 giving "Bottle 001", so that sorting by name and
        // sorting by number agree and "Bottle 300" is the last.
        for (int i = 1; i <= 300; ++i)
            host.home.makeBottle(QStringLiteral("Bottle %1").arg(i, 3, 10, QLatin1Char('0')));
        QPointer<OptimizeSheet> sheet = startAndPresent(host);
        // Finding the last name shows that the status text lists the bottles to the end instead of
        // cutting the list short.
        QTRY_VERIFY(sheet->statusText().contains(QStringLiteral("Bottle 300")));
        const int screenHeight = host.window.screen()->availableGeometry().height();
        QTRY_VERIFY2(sheet->height() <= screenHeight,
                     qPrintable(QStringLiteral("%1 > %2").arg(sheet->height()).arg(screenHeight)));
        QCOMPARE(sheet->width(), 480);
        for (QPushButton* button : {sheet->cancelButton(), sheet->optimizeButton()}) {
            QVERIFY(button->isVisible());
            // isVisible() stays true for a button laid out beyond the sheet's edge, so its
            // rectangle is also moved into the sheet's coordinates and must lie wholly inside.
            const QRect shown(button->mapTo(sheet, QPoint(0, 0)), button->size());
            QVERIFY2(sheet->rect().contains(shown), qPrintable(button->text()));
        }
        auto* scroll = sheet->findChild<QScrollArea*>(QStringLiteral("sheetScroll"));
        QVERIFY(scroll);
        // A scroll bar has a maximum above 0 only when the content is taller than the viewport.
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!sheet);
    }

    // Content that scrolls is reached from the keyboard: the page keys the focused button does
    // not take scroll it, from anywhere in the sheet.
    void pageKeysScrollTheContent()
    {
        test::SheetHost host;
        for (int i = 1; i <= 300; ++i)
            host.home.makeBottle(QStringLiteral("Bottle %1").arg(i, 3, 10, QLatin1Char('0')));
        QPointer<OptimizeSheet> sheet = startAndPresent(host);
        // A widget reports focus only while its window is active, so the focus checks below would
        // fail without this wait.
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QTRY_VERIFY(sheet->statusText().contains(QStringLiteral("Bottle 300")));
        auto* scroll = sheet->findChild<QScrollArea*>(QStringLiteral("sheetScroll"));
        QScrollBar* bar = scroll->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QPushButton* cancel = sheet->cancelButton();
        cancel->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(cancel->hasFocus());
        QCOMPARE(bar->value(), 0);
        QTest::keyClick(cancel, Qt::Key_PageDown);
        // One page down, or the end if that is nearer: with a page step of 400 and a maximum of
        // 250 the expected value is 250. PageUp below is bounded by 0 in the same way.
        QCOMPARE(bar->value(), qMin(bar->pageStep(), bar->maximum()));
        QTest::keyClick(cancel, Qt::Key_End);
        QCOMPARE(bar->value(), bar->maximum());
        QTest::keyClick(cancel, Qt::Key_PageUp);
        QCOMPARE(bar->value(), qMax(0, bar->maximum() - bar->pageStep()));
        QTest::keyClick(cancel, Qt::Key_Home);
        QCOMPARE(bar->value(), 0);
        // Scrolling must leave the focus on the button it started from, and none of the four keys
        // may close the sheet.
        QVERIFY(cancel->hasFocus());
        QVERIFY(sheet->isVisible());
    }

    // One name without spaces wider than a line, among hundreds: it is shortened to fit, and
    // the content, every line of it, stays as wide as the sheet shows.
    void longNameFitsTheSheet()
    {
        test::SheetHost host;
        for (int i = 1; i <= 300; ++i)
            host.home.makeBottle(QStringLiteral("Bottle %1").arg(i, 3, 10, QLatin1Char('0')));
        // Forty wide letters without a space give word wrapping no place to break the line, so
        // only shortening can make the name fit.
        const QString longName(40, QLatin1Char('W'));
        host.home.makeBottle(longName);
        QPointer<OptimizeSheet> sheet = startAndPresent(host);
        QTRY_VERIFY(sheet->statusText().contains(QStringLiteral("Bottle 300")));
        QVERIFY(!sheet->statusText().contains(longName));
        // At least three letters of the name must remain ahead of the ellipsis, while the short
        // names checked next stay whole.
        QVERIFY(sheet->statusText().contains(QStringLiteral("WWW") + QChar(0x2026)));
        QVERIFY(sheet->statusText().contains(QStringLiteral("Bottle 001, Bottle 002")));
        QCOMPARE(sheet->width(), 480);
        auto* scroll = sheet->findChild<QScrollArea*>(QStringLiteral("sheetScroll"));
        QVERIFY(scroll);
        // A scroll bar that takes up room narrows the viewport, so the width is read only once the
        // bar is showing.
        QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
        const int shownWidth = scroll->viewport()->width();
        QTRY_VERIFY2(scroll->widget()->width() <= shownWidth,
                     qPrintable(QStringLiteral("%1 > %2").arg(scroll->widget()->width()).arg(shownWidth)));
        for (QLabel* label : scroll->widget()->findChildren<QLabel*>()) {
            // The point at x = width() lies one past the label's last pixel, so a label that ends
            // exactly at the viewport's edge still passes: one 400 wide at x = 20 gives 420.
            const int right = label->mapTo(scroll->viewport(), QPoint(label->width(), 0)).x();
            QVERIFY2(right <= shownWidth, qPrintable(label->text().left(40)));
        }
    }

    // With no bottle at all the sheet counts everything as optimised, yet the button is disabled.
    // That sets it apart from a store whose bottles are all optimised, where the button stays
    // enabled.
    void noBottles()
    {
        test::SheetHost host;
        QPointer<OptimizeSheet> sheet = startAndPresent(host);
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->width(), 480);
        QVERIFY(sheet->showsAllOptimized());
        QVERIFY(sheet->statusText().isEmpty());
        QVERIFY(!sheet->optimizeButton()->isEnabled());
        // Return does nothing while Optimize is disabled.
        QTest::keyClick(sheet, Qt::Key_Return);
        QVERIFY(sheet && sheet->isVisible());
        QVERIFY(!host.store->alertMessage());
    }

    // Only a number that has reached 5 counts as optimised. 5.0 passes, 4.9 is not rounded up, and
    // the text "5" and the value true are not taken as numbers.
    void whatNeedsOptimizing_data()
    {
        QTest::addColumn<QVariant>("level");
        QTest::addColumn<bool>("needs");
        QTest::newRow("absent") << QVariant() << true;
        QTest::newRow("4") << QVariant(4) << true;
        QTest::newRow("5") << QVariant(5) << false;
        QTest::newRow("text 5") << QVariant(QStringLiteral("5")) << true;
        QTest::newRow("5.0") << QVariant(5.0) << false;
        QTest::newRow("4.9") << QVariant(4.9) << true;
        QTest::newRow("true") << QVariant(true) << true;
    }
    void whatNeedsOptimizing()
    {
        QFETCH(QVariant, level);
        QFETCH(bool, needs);
        test::SheetHost host;
        host.home.makeBottle(QStringLiteral("Games"), withOptimized(level));
        QPointer<OptimizeSheet> sheet = startAndPresent(host);
        QCOMPARE(
            sheet->statusText(),
            needs ? QStringLiteral(
                        "1 of 1 bottle(s) need optimizing: Games. Takes effect next time each bottle starts.")
                  : QString());
        QCOMPARE(sheet->showsAllOptimized(), !needs);
        // Enabled in every row, since there is one bottle and it can be optimised again even when
        // it needs nothing.
        QVERIFY(sheet->optimizeButton()->isEnabled());
    }

    void countsAndNamesInTheStoresOrder()
    {
        test::SheetHost host;
        makeToolsSteamGames(host.home);
        QPointer<OptimizeSheet> sheet = startAndPresent(host);
        // Steam is at 5, which leaves 2 of 3. Tools was made before Games, yet Games is named
        // first, so the order is not that of creation.
        QCOMPARE(sheet->statusText(),
                 QStringLiteral("2 of 3 bottle(s) need optimizing: Games, Tools. Takes effect next time each "
                                "bottle starts."));
        QVERIFY(!sheet->showsAllOptimized());
        QCOMPARE(itemTitles(*sheet),
                 (QStringList{"MSync on", "Real GPU info", "Standard resolution", "Exclusive fullscreen",
                              "macOS Game Mode + no App Nap", "Logging off", "No crash pop-ups",
                              "Smooth fonts", "DLSS via MetalFX", "60 FPS cap"}));
    }

    void followsTheStore()
    {
        test::SheetHost host;
        const Bottle games = host.home.makeBottle(QStringLiteral("Games"));
        QPointer<OptimizeSheet> sheet = startAndPresent(host);
        host.home.makeBottle(QStringLiteral("Work"));
        // The new bottle is only on disk until this reload. The open sheet must then go from 1 of
        // 1 to 2 of 2 without being opened again.
        host.store->reloadBottles();
        QTRY_COMPARE_WITH_TIMEOUT(
            sheet->statusText(),
            QStringLiteral("2 of 2 bottle(s) need optimizing: Games, Work. Takes effect next "
                           "time each bottle starts."),
            30000);
        // This change goes through the store and no reload follows, so the sheet has to pick it up
        // from the write itself, dropping to 1 of 2.
        host.store->writePlist(games, {{QStringLiteral("FennowOptimized"), 5}});
        QTRY_COMPARE_WITH_TIMEOUT(
            sheet->statusText(),
            QStringLiteral("1 of 2 bottle(s) need optimizing: Work. Takes effect next time "
                           "each bottle starts."),
            30000);
    }

    void optimizesEveryBottleAgain_data()
    {
        QTest::addColumn<bool>("returnKey");
        QTest::newRow("button") << false;
        QTest::newRow("Return") << true;
    }
    void optimizesEveryBottleAgain()
    {
        QFETCH(bool, returnKey);
        test::SheetHost host;
        // Both bottles are at 5 already, so the sheet has nothing to report, but asking for it
        // must still run over both.
        const Bottle games = host.home.makeBottle(QStringLiteral("Games"), withOptimized(5));
        const Bottle work = host.home.makeBottle(QStringLiteral("Work"), withOptimized(5));
        QPointer<OptimizeSheet> sheet = startAndPresent(host);
        QVERIFY(sheet->showsAllOptimized());
        QVERIFY(sheet->optimizeButton()->isEnabled());
        if (returnKey)
            QTest::keyClick(sheet, Qt::Key_Return);
        else
            QTest::mouseClick(sheet->optimizeButton(), Qt::LeftButton);
        // Compared without waiting: the activity has to be set by the time the click or key press
        // has been handled. The sheet's closing and the end of the work come later and are waited
        // for.
        QCOMPARE(host.store->activity(), QStringLiteral("Optimizing 2 bottles…"));
        QTRY_VERIFY_WITH_TIMEOUT(!sheet, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!host.store->activity(), 30000);
        QVERIFY(host.store->isOptimized(games) && host.store->isOptimized(work));
    }

    // No invisible Tab stop: the sheet opens with focus on its first control, and Tab goes
    // round its buttons.
    void keyboardFocus()
    {
        test::SheetHost host;
        host.home.makeBottle(QStringLiteral("Games"));
        host.start();
        // The window was used from the keyboard: the sheet shows its focus before any key.
        host.window.setAttribute(Qt::WA_KeyboardFocusChange);
        // Started and presented by hand here because the attribute must be set on the window after
        // the start and before the sheet opens; startAndPresent leaves no room between the two.
        QPointer<OptimizeSheet> sheet = host.present(new OptimizeSheet(*host.store, &host.window));
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), sheet->cancelButton(), 30000);
        QVERIFY(sheet->testAttribute(Qt::WA_KeyboardFocusChange));
        // The cycle must hold these two buttons and nothing else, so the scroll area may not be a
        // stop of its own.
        QCOMPARE(test::tabCycle(), (QList<QWidget*>{sheet->cancelButton(), sheet->optimizeButton()}));
        // Space acts on what shows focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet, 30000);
        // The sheet closed with no activity in the store, so Space pressed Cancel and not
        // Optimize.
        QVERIFY(!host.store->activity());
    }

    void escapeOptimizesNothing()
    {
        test::SheetHost host;
        const Bottle games = host.home.makeBottle(QStringLiteral("Games"));
        QPointer<OptimizeSheet> sheet = startAndPresent(host);
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet, 30000);
        QVERIFY(!host.store->activity());
        // The bottle was made without the plist entry and must still count as not optimised after
        // the sheet has gone.
        QVERIFY(!host.store->isOptimized(games));
    }

    void itemsStayInEnglishInKorean()
    {
        // Set before the sheet is built, so that its texts are made in Korean from the start.
        L10n::setPreferredLanguages({QStringLiteral("ko")});
        test::SheetHost host;
        makeToolsSteamGames(host.home);
        QPointer<OptimizeSheet> sheet = startAndPresent(host);
        // The Korean sentence gives the total first, 3 and then 2, the reverse of the English one,
        // so the two numbers must be filled in by meaning and not by position.
        QCOMPARE(sheet->statusText(),
                 QStringLiteral("보틀 3개 중 2개를 최적화해야 합니다: Games, Tools. 각 보틀을 "
                                "다음에 시작할 때 적용됩니다."));
        QCOMPARE(sheet->optimizeButton()->text(), L10n::tr(QStringLiteral("Optimize")));
        QCOMPARE(itemTitles(*sheet).first(), QStringLiteral("MSync on"));
        QStringList texts;
        for (QLabel* label : sheet->findChildren<QLabel*>())
            texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("Apple-native thread sync, lowest CPU overhead.")));
        // The heading is translated, while the row titles and descriptions checked above it stay
        // in English.
        QVERIFY(texts.contains(QStringLiteral("게임용으로 최적화")));
    }

private:
    std::unique_ptr<test::ViewSettings> m_views;
};

QTEST_MAIN(TestOptimizeSheet)
#include "tst_optimizesheet.moc"
