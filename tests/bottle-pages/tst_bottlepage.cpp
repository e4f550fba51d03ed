/*
 * Drives the bottle page and its program grid through Qt Test, with real clicks, keys and menus,
 * then checks page state, the fake services and the log kept by the bottle's launcher. Most cases
 * go through showBottle(), which writes a program list into a temporary home, shows the page and
 * waits for the scan to end. A few build an unshown page or a bare grid and set its lists by hand.
 * Scans, launches and optimising end later, so their results are awaited with QTRY macros; a plain
 * QCOMPARE or QVERIFY after an action means the effect must be there when the call returns.
 */
#include "bottle-pages/BottlePage.h"
#include "bottle-pages/BottleSidePanel.h"
#include "bottle-pages/ProgramGrid.h"
#include "bottle-pages/ProgramTile.h"
#include "bottles/L10n.h"
#include "tests/bottle-pages/PageFixture.h"
#include "tests/support/CallLog.h"
#include "tests/support/FakeFileChooser.h"
#include "tests/support/FakeWorkspace.h"
#include "tests/support/ManualTimers.h"
#include "tests/support/MenuEntries.h"
#include "tests/support/ViewSettings.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QVBoxLayout>
#include <QtTest>

using namespace davlo;
using test::actionNamed;
using test::actionTexts;

namespace {

// With this map a double click launches at once. Cases that pass an empty map instead get the
// optimise prompt.
const QVariantMap kOptimized{{QStringLiteral("FennowOptimized"), qlonglong(5)}};

// A window holding the page, as the main window's detail area does.
struct Window
{
    // Owns the line edit and the page through Qt's parent tree, so destroying this struct deletes
    // both; the two pointers below are borrowed.
    QWidget window;
    // A Tab stop before the page, where the main window's sidebar stands.
    QLineEdit* before = nullptr;
    // A test may delete the page early, as promptGoesWithThePage does. A QObject takes itself off
    // its parent's child list, so the window does not delete it again, but this pointer is stale
    // from then on.
    BottlePage* page = nullptr;

    // The clock and the reader go in after the page is built and before show(). That is early
    // enough for the version read: versionReadForAGonePageIsDropped sees its own reader called.
    Window(BottleStore& store, const Bottle& bottle, const Services& services, TimerSource* clock = nullptr,
           BottlePage::VersionReader reader = {})
    {
        auto* layout = new QVBoxLayout(&window);
        // Without margins the page is as wide as the window, which sidePanelSlotIsAlways290Wide
        // needs when it resizes the window to 1400 and expects a page of 1400.
        layout->setContentsMargins(0, 0, 0, 0);
        // Made before the page, because Qt's default Tab order follows the order in which widgets
        // are created.
        before = new QLineEdit(&window);
        before->setObjectName(QStringLiteral("before"));
        layout->addWidget(before);
        page = new BottlePage(store, bottle, services, &window);
        if (clock)
            page->setClock(clock);
        // An empty reader tests false, so the default argument leaves the page's own way of
        // reading the version in place.
        if (reader)
            page->setVersionReader(std::move(reader));
        layout->addWidget(page);
        window.resize(1100, 700);
    }
    // False means the window was not exposed in time. Callers check it, since the page's scan
    // depends on the page being shown.
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
};

// A point in the tile's own coordinates, as QTest's mouse calls expect. It is measured from
// contentRect(), not from the widget's corner, so it hits the icon wherever the tile places its
// content.
QPoint iconCentre(ProgramTile* tile)
{
    return tile->contentRect().topLeft() + QPoint(ProgramTile::tileWidth / 2, ProgramTile::iconSide / 2);
}

} // namespace

// Qt Test runs the private slots in turn; a slot ending in _data supplies the rows for the slot of
// the same name without the ending. Helpers stay outside that section so that they are not run as
// tests. Cases build their own home and store, so they share no bottle.
class TestBottlePage : public QObject
{
    Q_OBJECT

    // A bottle with the given programs on disk, scanned by a shown page.
    struct Shown
    {
        // Members are destroyed in reverse order, so the window goes before the store its page
        // refers to, and the store goes before the home on disk. Keep home, store and window in
        // this order.
        test::TempHome home;
        Bottle bottle;
        // Kept in the order of the names given. The keyboard tests compare these indices with the
        // grid's order, so they pass names that are already ascending.
        QList<WinProgram> programs;
        std::unique_ptr<test::TestStore> store;
        std::unique_ptr<Window> window;
        test::ManualTimers clock;

        BottlePage* page() const { return window->page; }
        // Scrolls the program into view before asking for its tile, so that the tile can be
        // clicked. The grid keeps ownership, and the pointer may be null if the path is not in the
        // grid.
        ProgramTile* tile(const QString& path) const
        {
            page()->grid()->ensureVisible(path);
            return page()->grid()->tileFor(path);
        }
    };

    // Fills `s` and returns once the page has settled. It returns void because the QVERIFY and
    // QTRY macros leave a failed function with a bare return. With manualClock, the page's timers
    // move when the test advances s.clock.
    void showBottle(Shown& s, const QVariantMap& plist, const QStringList& names, bool manualClock = false)
    {
        s.bottle = s.home.makeBottle(QStringLiteral("Games"), test::TempHome::gameBottle(plist));
        // "Game" becomes Programs/Game.exe on the bottle's C drive. It is marked custom by
        // default, so its menu has the remove entry.
        for (const QString& name : names)
            s.programs << test::program(s.bottle, name, name + QStringLiteral(".exe"));
        // The files must be there before the page is shown, because showing it starts the scan
        // that reads them.
        test::writeCustomPrograms(s.bottle, s.programs);
        s.store = std::make_unique<test::TestStore>(s.home.services());
        s.window = std::make_unique<Window>(*s.store, s.bottle, s.store->services(),
                                            manualClock ? &s.clock : nullptr);
        QVERIFY(s.window->show());
        // No running scan is also the state before the first one begins, so the bottle's published
        // entry is required too.
        QTRY_VERIFY_WITH_TIMEOUT(s.store->programs().contains(s.bottle.id()) && s.store->scanning().isEmpty(),
                                 30000);
        // The grid follows the store, so its own count is awaited separately. With no names given,
        // 0 equals 0 and this passes at once.
        QTRY_COMPARE_WITH_TIMEOUT(s.page()->grid()->programs().size(), s.programs.size(), 30000);
        // The page has taken the scan's end in.
        QTRY_COMPARE_WITH_TIMEOUT(s.page()->statusText(), QStringLiteral("Ready"), 30000);
    }

private slots:
    // Runs once before the first test. The member keeps the settings object alive until the test
    // class itself is destroyed.
    void initTestCase() { m_views = std::make_unique<test::ViewSettings>(); }

    // The version starts as an ellipsis and is replaced when the read comes back; here build 22000
    // must come out as Windows 11.
    void headerShowsTheVersionOnceRead()
    {
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        // Written before the page exists, so that the read finds it. Four backslashes in the
        // literal put two in the file, which is how Wine's registry text escapes a key separator.
        test::TempHome::writeFile(bottle.prefixURL() + QStringLiteral("/system.reg"),
                                  "WINE REGISTRY Version 2\n\n"
                                  "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1700000000\n"
                                  "\"CurrentBuild\"=\"22000\"\n");
        test::TestStore store(home.services());
        Window w(store, bottle, store.services());
        QCOMPARE(w.page->windowsVersion(), QStringLiteral("…"));
        QVERIFY(w.show());
        QTRY_COMPARE_WITH_TIMEOUT(w.page->windowsVersion(), QStringLiteral("Windows 11"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(w.page->statusText(), QStringLiteral("Ready"), 30000);
        // The label is checked apart from the accessor, since a right value could still fail to
        // reach the screen.
        QCOMPARE(w.page->findChild<QLabel*>(QStringLiteral("windowsVersion"))->text(),
                 QStringLiteral("Windows 11"));
    }

    // Deletes the page while its version read is held halfway. The reader has to run off the main
    // thread: it blocks until release, and the main thread is the one that releases it.
    void versionReadForAGonePageIsDropped()
    {
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        test::TestStore store(home.services());
        // The semaphores are shared and captured by value, so the reader's copies stay valid even
        // if this function has returned first.
        auto started = std::make_shared<QSemaphore>();
        auto release = std::make_shared<QSemaphore>();
        auto w = std::make_unique<Window>(store, bottle, store.services(), nullptr,
                                          [started, release](const Bottle&) {
                                              started->release();
                                              release->acquire();
                                              return QStringLiteral("Windows 10");
                                          });
        QVERIFY(w->show());
        // Makes sure the reader is inside its read before the page goes; otherwise the page might
        // be deleted before the read had begun.
        QVERIFY(started->tryAcquire(1, 30000));
        // The reader is still blocked here, so a page destructor that waited for it would hang the
        // test.
        w.reset();
        release->release();
        // The answer comes back to nobody; nothing may touch the deleted page.
        QTest::qWait(0);
        // The scan started by the page runs on in the store, so it is allowed to end before the
        // store is destroyed. The event pass after it delivers what is still queued for the main
        // thread.
        QTRY_VERIFY_WITH_TIMEOUT(store.scanning().isEmpty(), 30000);
        QCoreApplication::processEvents();
    }

    void sidePanelSlotIsAlways290Wide()
    {
        Shown s;
        showBottle(s, kOptimized, {});
        QWidget* placeholder = s.page()->sidePanel();
        QVERIFY(qobject_cast<BottleSidePanel*>(placeholder));
        QCOMPARE(static_cast<BottleSidePanel*>(placeholder)->bottle(), s.page()->bottle());
        QCOMPARE(placeholder->width(), BottlePage::sidePanelWidth);
        // Watches the old panel. It must be null right after setSidePanel() with no event loop
        // turn between, so the old panel has to be deleted at once and not with deleteLater().
        QPointer<QWidget> old(placeholder);
        auto* panel = new QWidget;
        s.page()->setSidePanel(panel);
        QVERIFY(!old);
        s.window->window.resize(1400, 700);
        QTRY_COMPARE_WITH_TIMEOUT(s.page()->width(), 1400, 30000);
        // The slot keeps its width while the window grows from 1100 to 1400. With 290 for the
        // panel, 1 for the divider and 2 * 28 for margins, the content gets 1400 - 290 - 1 - 56 =
        // 1053.
        QTRY_COMPARE_WITH_TIMEOUT(panel->width(), BottlePage::sidePanelWidth, 30000);
        // The main column takes the rest: its margins, the divider and the content.
        QTRY_COMPARE_WITH_TIMEOUT(s.page()->findChild<QWidget*>(QStringLiteral("emptyState"))->width() +
                                      2 * 28 + BottlePage::sidePanelWidth + 1,
                                  s.page()->width(), 30000);
    }

    void emptyStateOnlyWhenNotScanning()
    {
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        test::TestStore store(home.services());
        // Not shown: no scan of its own runs, the store's lists are set by hand.
        BottlePage page(store, bottle, store.services());
        // No list has been set for the bottle yet, and no scan runs. That already counts as empty.
        QVERIFY(page.showsEmptyState());
        QCOMPARE(page.statusText(), QStringLiteral("Ready"));

        store.setScanning({bottle.id()});
        QTRY_VERIFY_WITH_TIMEOUT(!page.showsEmptyState(), 30000);
        QCOMPARE(page.statusText(), QStringLiteral("Scanning…"));
        // During a scan the page shows neither the empty state nor tiles, so a bottle is not
        // called empty before the answer is known.
        QCOMPARE(page.grid()->programs().size(), 0);

        // The empty list goes in while the scan still counts as running, so the empty state must
        // come back when the scan ends, not when the list arrives.
        store.setPrograms({{bottle.id(), {}}});
        store.setScanning({});
        QTRY_VERIFY_WITH_TIMEOUT(page.showsEmptyState(), 30000);
        QCOMPARE(page.statusText(), QStringLiteral("Ready"));

        // A list arriving with no scan around it must be taken in as well. The file named does not
        // exist, so the page shows what the store lists without looking on disk.
        store.setPrograms(
            {{bottle.id(), {test::program(bottle, QStringLiteral("Game"), QStringLiteral("g.exe"))}}});
        QTRY_VERIFY_WITH_TIMEOUT(!page.showsEmptyState(), 30000);
        QCOMPARE(page.grid()->programs().size(), 1);
    }

    void emptyStateButtons()
    {
        Shown s;
        showBottle(s, kOptimized, {});
        QTRY_VERIFY_WITH_TIMEOUT(s.page()->showsEmptyState(), 30000);
        // The cast holds because the store was built with the temporary home's services. The fake
        // returns `answer` and records the title and the starting folder of each request in
        // `asked`.
        auto* chooser = static_cast<test::FakeFileChooser*>(s.store->services().fileChooser.get());
        const QString existing = s.bottle.driveCURL() + QStringLiteral("/Tools/Editor.exe");
        test::TempHome::writeFile(existing, "MZ");
        chooser->answer = existing;
        QTest::mouseClick(s.page()->addButton(), Qt::LeftButton);
        // Adding starts in the bottle's C drive, while installing, further down, starts in the
        // user's Downloads folder.
        QCOMPARE(chooser->asked.last(),
                 qMakePair(QStringLiteral("Choose a Windows program or installer"), s.bottle.driveCURL()));
        QTRY_VERIFY_WITH_TIMEOUT(!s.page()->showsEmptyState(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(s.page()->grid()->programs().size(), 1, 30000);
        // The name comes from the file name without its ending: Editor.exe gives Editor.
        QCOMPARE(s.page()->grid()->programs().first().name, QStringLiteral("Editor"));

        // The install button is in the empty state; press it as it stands there.
        const QString installer = s.home.home() + QStringLiteral("/Downloads/setup.exe");
        test::TempHome::writeFile(installer, "MZ");
        chooser->answer = installer;
        // click() is used instead of a mouse event because the empty state that holds this button
        // went away when Editor was added.
        s.page()->installButton()->click();
        QCOMPARE(chooser->asked.last(), qMakePair(QStringLiteral("Choose a Windows program or installer"),
                                                  s.home.home() + QStringLiteral("/Downloads")));
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(s.bottle, 1), 30000);
        QCOMPARE(test::readLauncherLog(s.bottle).first().argv,
                 (QStringList{QStringLiteral("WSS-installer"), installer}));
        // The store must be quiet first, or the last check below would still see the activity of
        // this install.
        QTRY_VERIFY_WITH_TIMEOUT(!s.store->activity() && s.store->scanning().isEmpty(), 30000);

        // Cancelling the chooser does nothing.
        chooser->answer.reset();
        // The answer is now an empty optional, which stands for a cancelled chooser.
        s.page()->installButton()->click();
        QVERIFY(!s.store->activity());
    }

    void singleClickStartsNothingDoubleClickLaunches()
    {
        Shown s;
        showBottle(s, kOptimized, {QStringLiteral("Game")});
        const WinProgram game = s.programs.first();
        ProgramTile* tile = s.tile(game.path);
        QVERIFY(tile);
        QTest::mouseClick(tile, Qt::LeftButton, {}, iconCentre(tile));
        // After one click there is no opening look, no prompt and no launcher run. The three are
        // checked apart because they are separate ways to react.
        QVERIFY(!s.page()->openingID());
        QVERIFY(!s.page()->optimizePrompt());
        QVERIFY(test::readLauncherLog(s.bottle).isEmpty());

        QTest::mouseDClick(tile, Qt::LeftButton, {}, iconCentre(tile));
        // openingID() holds the program's path, and it is set by the time the double click
        // returns, before the launcher has run.
        QCOMPARE(s.page()->openingID(), game.path);
        QVERIFY(tile->isOpening());
        QCOMPARE(tile->displayedText(), QStringLiteral("Opening…"));
        // The launcher is a process of its own, so its log is read after one run has ended.
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(s.bottle, 1), 30000);
        QCOMPARE(test::readLauncherLog(s.bottle).first().argv,
                 (QStringList{QStringLiteral("WSS-installer"), game.path}));
    }

    void accessibilityOpenLaunches()
    {
        Shown s;
        showBottle(s, kOptimized, {QStringLiteral("Game")});
        ProgramTile* tile = s.tile(s.programs.first().path);
        // Assistive tools reach a tile through this interface, not through mouse events. Its Open
        // action must lead to the same launch as a double click.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(tile);
        QVERIFY(face && face->actionInterface());
        face->actionInterface()->doAction(QStringLiteral("Open"));
        QCOMPARE(s.page()->openingID(), s.programs.first().path);
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(s.bottle, 1), 30000);
    }

    // The grid is one Tab stop; the arrows move between tiles in the grid's order.
    void keyboardReachesTheTiles()
    {
        // Nine tiles keep index 1 + columns, used below, within range for up to seven columns.
        QStringList names;
        for (int i = 0; i < 9; ++i)
            names << QStringLiteral("P%1").arg(i);
        Shown s;
        showBottle(s, kOptimized, names);
        ProgramGrid* grid = s.page()->grid();
        const int columns = grid->columnCount();
        // With more than two columns, Right and Down lead to different tiles and the first row
        // does not end at the second tile.
        QVERIFY(columns > 2);
        QWidget& window = s.window->window;
        // QApplication::focusWidget() is null unless a window of the application is active, so the
        // key tests have to activate theirs first.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const auto focusedTile = [] { return qobject_cast<ProgramTile*>(QApplication::focusWidget()); };
        // Looks the focused widget up at each press, since the key before may have moved focus.
        // Sending to a fixed tile would bypass the behaviour under test.
        const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QWidget* target = QApplication::focusWidget();
            QVERIFY(target);
            QTest::keyClick(target, key, modifiers);
        };

        // Tab goes round the whole window once at most before landing on the first tile.
        s.page()->setFocus();
        // The limit ends the loop if no tile ever takes focus, so the check after it fails instead
        // of the test hanging.
        int stops = 0;
        while (!focusedTile() && stops++ < 60)
            press(Qt::Key_Tab);
        QVERIFY(focusedTile());
        QCOMPARE(focusedTile()->program().path, s.programs.at(0).path);

        // With c columns the walk goes 0, 1, 1 + c, c and back to 0, so each arrow is tried once
        // on a square of four tiles.
        press(Qt::Key_Right);
        QCOMPARE(focusedTile()->program().path, s.programs.at(1).path);
        press(Qt::Key_Down);
        QCOMPARE(focusedTile()->program().path, s.programs.at(1 + columns).path);
        press(Qt::Key_Left);
        QCOMPARE(focusedTile()->program().path, s.programs.at(columns).path);
        press(Qt::Key_Up);
        QCOMPARE(focusedTile()->program().path, s.programs.at(0).path);
        // Left on the first tile stays there and does not wrap round to the last.
        press(Qt::Key_Left);
        QCOMPARE(focusedTile()->program().path, s.programs.at(0).path);
        press(Qt::Key_End);
        QCOMPARE(focusedTile()->program().path, s.programs.last().path);
        QVERIFY(focusedTile()->isVisible());

        // Tab leaves the grid at once, Shift+Tab comes back to the same tile.
        press(Qt::Key_Tab);
        QVERIFY(!focusedTile());
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so both are sent.
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(focusedTile());
        QCOMPARE(focusedTile()->program().path, s.programs.last().path);
    }

    // Tab follows the screen: the grid, on the left, comes before the side panel.
    void tabReachesTheGridBeforeThePanel()
    {
        Shown s;
        showBottle(s, kOptimized, {QStringLiteral("Editor"), QStringLiteral("Game")});
        QWidget& window = s.window->window;
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const auto focusedTile = [] { return qobject_cast<ProgramTile*>(QApplication::focusWidget()); };
        // Starting from the field before the page, one Tab must land on the first tile, with no
        // other stop between.
        s.window->before->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(s.window->before->hasFocus(), 30000);
        QTest::keyClick(s.window->before, Qt::Key_Tab);
        QVERIFY(focusedTile());
        QCOMPARE(focusedTile()->program().path, s.programs.at(0).path);
        // One Tab leaves the grid although it holds two tiles. The two steps back then check that
        // the order is the same in reverse.
        QTest::keyClick(focusedTile(), Qt::Key_Tab);
        QWidget* inPanel = QApplication::focusWidget();
        QVERIFY(inPanel && s.page()->sidePanel()->isAncestorOf(inPanel));
        QTest::keyClick(inPanel, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(focusedTile());
        QTest::keyClick(focusedTile(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), s.window->before);
    }

    // A focused tile scrolled out of view keeps focus: Return opens the program picked, not the
    // first one on screen.
    void focusedTileStaysFocusedWhileScrolledAway()
    {
        // Padding to three digits keeps text order equal to number order: "010" sorts after "002",
        // while "10" would sort before "2". The 120 programs are enough to make the grid scroll,
        // which is checked below.
        QStringList names;
        for (int i = 0; i < 120; ++i)
            names << QStringLiteral("Program %1").arg(i, 3, 10, QLatin1Char('0'));
        Shown s;
        showBottle(s, kOptimized, names);
        QWidget& window = s.window->window;
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The second tile, so that opening the first one on screen by mistake would show as a
        // wrong path.
        ProgramTile* picked = s.page()->grid()->visibleTiles().at(1);
        const QString path = picked->program().path;
        QTest::mouseClick(picked, Qt::LeftButton, {}, iconCentre(picked));
        QTRY_VERIFY_WITH_TIMEOUT(picked->hasFocus(), 30000);
        QScrollBar* bar = s.page()->grid()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        QVERIFY(!s.page()->grid()->visibleTiles().contains(picked));
        // Compared by path, not by pointer: what matters is which program the focused tile stands
        // for.
        auto* focused = qobject_cast<ProgramTile*>(QApplication::focusWidget());
        QVERIFY(focused);
        QCOMPARE(focused->program().path, path);
        QTest::keyClick(focused, Qt::Key_Return);
        QCOMPARE(s.page()->openingID(), path);
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(s.bottle, 1), 30000);
        QCOMPARE(test::readLauncherLog(s.bottle).first().argv.last(), path);
        // Arrows bring it back on screen.
        QTest::keyClick(focused, Qt::Key_Right);
        auto* next = qobject_cast<ProgramTile*>(QApplication::focusWidget());
        QVERIFY(next && s.page()->grid()->visibleTiles().contains(next));

        // The program of the focused tile, scrolled away, goes: focus moves to a tile in view.
        const QString gone = next->program().path;
        // Scrolls away again, because Right had just brought the tile into view and the removal
        // must hit a focused tile that is off screen.
        bar->setValue(bar->maximum());
        QList<WinProgram> fewer;
        for (const WinProgram& program : std::as_const(s.programs))
            if (program.path != gone)
                fewer << program;
        // Rewrites the list without that program but leaves its .exe on disk, so the tile goes
        // because the list no longer names it.
        test::writeCustomPrograms(s.bottle, fewer);
        s.store->refreshPrograms(s.bottle);
        QTRY_COMPARE_WITH_TIMEOUT(s.page()->grid()->programs().size(), fewer.size(), 30000);
        auto* after = qobject_cast<ProgramTile*>(QApplication::focusWidget());
        QVERIFY(after && s.page()->grid()->visibleTiles().contains(after));
    }

    void keysOpenTheFocusedTile_data()
    {
        // The key is stored as int because Qt Test knows that type without registration; the test
        // casts it back.
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void keysOpenTheFocusedTile()
    {
        QFETCH(int, key);
        Shown s;
        showBottle(s, kOptimized, {QStringLiteral("Editor"), QStringLiteral("Game")});
        // The second of two programs, so a key that opened the first tile regardless would be
        // caught.
        const WinProgram game = s.programs.at(1);
        ProgramTile* tile = s.tile(game.path);
        QTest::mouseClick(tile, Qt::LeftButton, {}, iconCentre(tile));
        QTRY_VERIFY_WITH_TIMEOUT(tile->hasFocus(), 30000);
        QTest::keyClick(tile, Qt::Key(key));
        QCOMPARE(s.page()->openingID(), game.path);
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(s.bottle, 1), 30000);
        QCOMPARE(test::readLauncherLog(s.bottle).first().argv,
                 (QStringList{QStringLiteral("WSS-installer"), game.path}));
    }

    void menuKeysOpenTheTileMenu_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Menu") << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }
    void menuKeysOpenTheTileMenu()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Shown s;
        showBottle(s, kOptimized, {QStringLiteral("Editor"), QStringLiteral("Game")});
        ProgramTile* tile = s.tile(s.programs.at(1).path);
        QTest::mouseClick(tile, Qt::LeftButton, {}, iconCentre(tile));
        QTRY_VERIFY_WITH_TIMEOUT(tile->hasFocus(), 30000);
        // The menu must open without a nested event loop. If it ran with exec(), keyClick() would
        // not return until the menu closed.
        QTest::keyClick(tile, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QVERIFY(actionNamed(*menu, QStringLiteral("Remove from Bottle List")));
        // At the tile, not where the mouse happens to be.
        QVERIFY(QRect(tile->mapToGlobal(QPoint(0, 0)), tile->size()).contains(menu->pos()));
        // trigger() runs the action but does not close the popup as a real click would, so close()
        // follows.
        actionNamed(*menu, QStringLiteral("Open"))->trigger();
        menu->close();
        QCOMPARE(s.page()->openingID(), s.programs.at(1).path);
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(s.bottle, 1), 30000);
    }

    void programMenu_data()
    {
        QTest::addColumn<bool>("custom");
        QTest::addColumn<QStringList>("entries");
        // Both rows build on this list, so the custom flag accounts for the whole difference: a
        // separator, written "--", and the remove entry.
        const QStringList common{QStringLiteral("Open"), QStringLiteral("Add to Launchpad (Mac App)"),
                                 QStringLiteral("Show in Finder")};
        QTest::newRow("from the Start Menu") << false << common;
        QTest::newRow("added by the user")
            << true
            << (common + QStringList{QStringLiteral("--"), QStringLiteral("Remove from Bottle List")});
    }
    void programMenu()
    {
        QFETCH(bool, custom);
        QFETCH(QStringList, entries);
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        test::TestStore store(home.services());
        BottlePage page(store, bottle, store.services());
        // Made with no parent, so the menu belongs to the caller. The page need not be shown for
        // this.
        std::unique_ptr<QMenu> menu(page.makeProgramMenu(
            test::program(bottle, QStringLiteral("Game"), QStringLiteral("g.exe"), custom), nullptr));
        QCOMPARE(actionTexts(*menu), entries);
    }

    void contextMenuActions()
    {
        Shown s;
        showBottle(s, kOptimized, {QStringLiteral("Editor"), QStringLiteral("Game")});
        const WinProgram game = s.programs.at(1);
        ProgramTile* tile = s.tile(game.path);
        auto* workspace = static_cast<test::FakeWorkspace*>(s.store->services().workspace.get());

        // Sends a context menu event straight to the tile, with the same point in local and global
        // coordinates. sendEvent() returns after the handler has run, so the popup can be fetched
        // at once. A fresh menu is opened for each action.
        auto openMenu = [&]() -> QMenu* {
            QContextMenuEvent event(QContextMenuEvent::Mouse, iconCentre(tile),
                                    tile->mapToGlobal(iconCentre(tile)));
            QCoreApplication::sendEvent(tile, &event);
            return qobject_cast<QMenu*>(QApplication::activePopupWidget());
        };

        QMenu* menu = openMenu();
        QVERIFY(menu);
        actionNamed(*menu, QStringLiteral("Show in Finder"))->trigger();
        menu->close();
        QCOMPARE(workspace->revealed.last(), QStringList{game.path});

        menu = openMenu();
        actionNamed(*menu, QStringLiteral("Add to Launchpad (Mac App)"))->trigger();
        menu->close();
        // The app is named after the program and placed in the temporary home. It is checked
        // without waiting, so it must be made and revealed by the time trigger() returns.
        QCOMPARE(workspace->revealed.last(),
                 QStringList{s.home.home() + QStringLiteral("/Applications/Fennow Apps/Game.app")});

        menu = openMenu();
        actionNamed(*menu, QStringLiteral("Open"))->trigger();
        menu->close();
        QCOMPARE(s.page()->openingID(), game.path);
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(s.bottle, 1), 30000);

        // Removal comes last because `tile` stands for the program being removed; nothing below
        // may use it.
        menu = openMenu();
        actionNamed(*menu, QStringLiteral("Remove from Bottle List"))->trigger();
        menu->close();
        QTRY_COMPARE_WITH_TIMEOUT(s.page()->grid()->programs().size(), 1, 30000);
        QCOMPARE(s.page()->grid()->programs().first().name, QStringLiteral("Editor"));
    }

    void optimizePrompt_data()
    {
        // An answer is the object name of the button to press, except "escape", which is sent as a
        // key and must act like Cancel.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("launches");
        QTest::newRow("Launch Anyway") << "launchAnyway" << true;
        QTest::newRow("Cancel") << "cancel" << false;
        QTest::newRow("Escape") << "escape" << false;
    }
    void optimizePrompt()
    {
        QFETCH(QString, answer);
        QFETCH(bool, launches);
        Shown s;
        showBottle(s, {}, {QStringLiteral("Game")});
        const WinProgram game = s.programs.first();
        ProgramTile* tile = s.tile(game.path);
        QTest::mouseDClick(tile, Qt::LeftButton, {}, iconCentre(tile));
        QMessageBox* prompt = s.page()->optimizePrompt();
        QVERIFY(prompt);
        QTRY_VERIFY_WITH_TIMEOUT(prompt->isVisible(), 30000);
        // While the prompt is open the program is held as pending and has no opening look yet, so
        // cancelling has nothing to undo on the tile.
        QCOMPARE(s.page()->pendingLaunch(), game);
        QVERIFY(!s.page()->openingID());
        QCOMPARE(prompt->text(), QStringLiteral("Optimize before launching?"));
        // The message names the bottle, not the program.
        QCOMPARE(prompt->informativeText(),
                 QStringLiteral(
                     "Games isn't optimized yet. Optimizing gives better performance and takes a second."));
        QStringList buttons;
        for (QAbstractButton* button : prompt->buttons())
            buttons << button->text();
        // The doubled ampersand is Qt's escape: the button shows one, and a single one would mark
        // a shortcut letter.
        QVERIFY(buttons.contains(QStringLiteral("Optimize && Launch")));

        if (answer == QLatin1String("escape"))
            QTest::keyClick(prompt, Qt::Key_Escape);
        else
            QTest::mouseClick(prompt->findChild<QPushButton*>(answer), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!s.page()->optimizePrompt(), 30000);
        QVERIFY(!s.page()->pendingLaunch());
        // The optional is turned into a bool: it holds a path after Launch Anyway and is empty
        // after either way of cancelling.
        QCOMPARE(bool(s.page()->openingID()), launches);
        // None of these three answers optimises the bottle, not even the one that launches.
        QVERIFY(!s.store->isOptimized(s.bottle));
        if (launches)
            QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(s.bottle, 1), 30000);
        else
            QVERIFY(test::readLauncherLog(s.bottle).isEmpty());
    }

    void promptGoesWithThePage()
    {
        Shown s;
        showBottle(s, {}, {QStringLiteral("Game")});
        ProgramTile* tile = s.tile(s.programs.first().path);
        QTest::mouseDClick(tile, Qt::LeftButton, {}, iconCentre(tile));
        QPointer<QMessageBox> prompt = s.page()->optimizePrompt();
        QVERIFY(prompt);
        // Deletes the page with its prompt still open. The prompt must go along with it, and
        // s.page() must not be used from here on.
        delete s.window->page;
        QVERIFY(!prompt);
        QVERIFY(test::readLauncherLog(s.bottle).isEmpty());
    }

    void optimizeAndLaunchWaitsForTheOptimisation()
    {
        Shown s;
        showBottle(s, {}, {QStringLiteral("Game")});
        // The bottle's wine waits at a gate, so the optimisation's registry import cannot end
        // until the test opens it.
        const QString wine = s.bottle.wineURL();
        const QString gate = s.home.scratch(QStringLiteral("gate"));
        QVERIFY(QFile::rename(wine, wine + QStringLiteral(".real")));
        // A script takes the place of wine: it marks that it has started, polls for the `open`
        // file, then uses exec to become the real one with the same arguments. Both paths go in
        // with one arg() call, so a percent sign in the first is not taken for a placeholder.
        test::TempHome::writeFile(wine,
                                  QStringLiteral("#!/bin/bash\ntouch '%1/started'\n"
                                                 "while [ ! -e '%1/open' ]; do sleep 0.05; done\n"
                                                 "exec '%2.real' \"$@\"\n")
                                      .arg(gate, wine)
                                      .toUtf8(),
                                  true);
        const WinProgram game = s.programs.first();
        ProgramTile* tile = s.tile(game.path);
        QTest::mouseDClick(tile, Qt::LeftButton, {}, iconCentre(tile));
        QMessageBox* prompt = s.page()->optimizePrompt();
        QVERIFY(prompt);
        QTRY_VERIFY_WITH_TIMEOUT(prompt->isVisible(), 30000);
        QTest::mouseClick(prompt->findChild<QPushButton*>(QStringLiteral("optimizeAndLaunch")),
                          Qt::LeftButton);

        // Once this file exists the optimisation is held midway, so the two checks below are made
        // at a moment when launching would be too early.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(gate + QStringLiteral("/started")), 30000);
        QVERIFY(!s.page()->openingID());
        QVERIFY(test::readLauncherLog(s.bottle).isEmpty());

        // Opens the gate. The file stays, so later runs of the script pass straight through the
        // loop.
        test::TempHome::writeFile(gate + QStringLiteral("/open"), "");
        QTRY_COMPARE_WITH_TIMEOUT(s.page()->openingID(), std::optional<QString>(game.path), 30000);
        // By the time the opening look appears the bottle must already count as optimised, which
        // proves the order of the two steps.
        QVERIFY(s.store->isOptimized(s.bottle));
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(s.bottle, 1), 30000);
        QCOMPARE(test::readLauncherLog(s.bottle).first().argv,
                 (QStringList{QStringLiteral("WSS-installer"), game.path}));
    }

    // The opening look lasts 5000 ms from the latest launch. The manual clock tests both sides of
    // that limit without waiting in real time.
    void openingLookTiming()
    {
        Shown s;
        showBottle(s, kOptimized, {QStringLiteral("Alpha"), QStringLiteral("Beta")}, true);
        const WinProgram a = s.programs.at(0);
        const WinProgram b = s.programs.at(1);
        ProgramTile* tileA = s.tile(a.path);
        ProgramTile* tileB = s.tile(b.path);

        // A starts at 0 and B at 2000. At 5000 A's time is up but B is 3000 old and must keep its
        // look; 1999 more makes B 4999, and the last 1 ends it.
        QTest::mouseDClick(tileA, Qt::LeftButton, {}, iconCentre(tileA));
        QVERIFY(tileA->isOpening());
        s.clock.advance(std::chrono::milliseconds(2000));
        // A second program ends the first one's look at once.
        QTest::mouseDClick(tileB, Qt::LeftButton, {}, iconCentre(tileB));
        QVERIFY(!tileA->isOpening());
        QVERIFY(tileB->isOpening());
        s.clock.advance(std::chrono::milliseconds(3000)); // A's check finds B
        QVERIFY(tileB->isOpening());
        s.clock.advance(std::chrono::milliseconds(1999));
        QVERIFY(tileB->isOpening());
        s.clock.advance(std::chrono::milliseconds(1));
        QVERIFY(!tileB->isOpening());
        QVERIFY(!s.page()->openingID());

        // The same program again restarts its 5 seconds.
        QTest::mouseDClick(tileA, Qt::LeftButton, {}, iconCentre(tileA));
        s.clock.advance(std::chrono::milliseconds(3000));
        QTest::mouseDClick(tileA, Qt::LeftButton, {}, iconCentre(tileA));
        // A's first timer is due now, 5000 after the first launch, but the second launch is just
        // 2000 old. The look must last 2999 + 1 more.
        s.clock.advance(std::chrono::milliseconds(2000));
        QVERIFY(tileA->isOpening());
        s.clock.advance(std::chrono::milliseconds(2999));
        QVERIFY(tileA->isOpening());
        s.clock.advance(std::chrono::milliseconds(1));
        QVERIFY(!tileA->isOpening());
        // Four double clicks were made, A, B, A and A, and each one launches even while the look
        // of another is showing.
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(s.bottle, 4), 30000);
    }

    void gridColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("columnWidth");
        // The rows fit columns of 120 to 150 with gaps of 16. At 400, three columns need 3 * 120 +
        // 2 * 16 = 392 and four would need 528, so there are three of (400 - 32) / 3 = 122. At 100
        // one column takes what there is.
        QTest::newRow("one narrow column") << 100 << 1 << 100;
        QTest::newRow("two at their widest") << 330 << 2 << 150;
        QTest::newRow("three") << 400 << 3 << 122;
        QTest::newRow("six at the narrowest") << 800 << 6 << 120;
    }
    void gridColumns()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(int, columnWidth);
        ProgramGrid grid;
        QList<WinProgram> programs;
        // Fourteen programs fill more than one row even at six columns, so tileRect(columns), the
        // first tile of the second row, exists.
        for (int i = 0; i < 14; ++i)
            programs << WinProgram{
                QStringLiteral("P%1").arg(i), QStringLiteral("/x/p%1.exe").arg(i), false, {}};
        grid.setPrograms(programs);
        // A vertical scroll bar would take its width from the viewport, and the columns are worked
        // out from that width.
        grid.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid.resize(width, 600);
        grid.show();
        QCOMPARE(grid.viewport()->width(), width);
        QCOMPARE(grid.columnCount(), columns);
        QCOMPARE(grid.columnWidth(), columnWidth);
        const QRect first = grid.tileRect(0);
        QCOMPARE(first.top(), ProgramGrid::verticalPadding);
        QCOMPARE(first.width(), ProgramTile::tileWidth);
        // With a single column there is no neighbour in the row to measure against.
        if (columns > 1) {
            QCOMPARE(grid.tileRect(1).center().x() - first.center().x(),
                     columnWidth + ProgramGrid::columnSpacing);
            // The columns sit in the middle of the width.
            const int used = columns * columnWidth + (columns - 1) * ProgramGrid::columnSpacing;
            // At 400 the columns use 3 * 122 + 2 * 16 = 398, leaving 1 on each side. One pixel of
            // slack covers the rounding when odd numbers are halved.
            QVERIFY(qAbs((first.center().x() - columnWidth / 2) - (width - used) / 2) <= 1);
        }
        // QRect::bottom() is top + height - 1, so a further 1 is taken off to get the real gap
        // between the rows.
        QCOMPARE(grid.tileRect(columns).top() - first.bottom() - 1, ProgramGrid::rowSpacing);
    }

    // Icons of one row share one line, whether their names take one line or two.
    void iconsOfARowShareOneLine()
    {
        const QString longName = QStringLiteral("A Rather Long Program Name That Wraps");
        // Checks the premise first: in this font the long name really makes a taller tile, or
        // equal icon heights would prove nothing.
        QVERIFY(ProgramTile::tileHeight(longName, ProgramTile::textFont()) >
                ProgramTile::tileHeight(QStringLiteral("Short"), ProgramTile::textFont()));
        ProgramGrid grid;
        grid.setPrograms({WinProgram{QStringLiteral("Short"), QStringLiteral("/x/a.exe"), false, {}},
                          WinProgram{longName, QStringLiteral("/x/b.exe"), false, {}},
                          WinProgram{QStringLiteral("Tiny"), QStringLiteral("/x/c.exe"), false, {}}});
        grid.resize(600, 400);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // The three tiles must stand in one row for the comparison to mean anything.
        QVERIFY(grid.columnCount() >= 3);
        const QList<ProgramTile*> tiles = grid.visibleTiles();
        QCOMPARE(tiles.size(), 3);
        QCOMPARE(tiles.at(1)->displayedLines().size(), 2);
        // contentRect() is in the tile's own coordinates, so the point is mapped to the viewport
        // before tiles are compared.
        const auto iconTop = [&](int i) {
            return tiles.at(i)->mapTo(grid.viewport(), tiles.at(i)->contentRect().topLeft()).y();
        };
        QCOMPARE(iconTop(0), iconTop(1));
        QCOMPARE(iconTop(2), iconTop(1));
        QCOMPARE(grid.tileRect(0).top(), grid.tileRect(1).top());
    }

    void refreshKeepsScrollPositionAndFocus()
    {
        QStringList names;
        for (int i = 0; i < 120; ++i)
            names << QStringLiteral("Program %1").arg(i, 3, 10, QLatin1Char('0'));
        Shown s;
        showBottle(s, kOptimized, names);
        QScrollBar* bar = s.page()->grid()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // Halfway down, so a list that grows or a reset to either end would show as a changed
        // value.
        bar->setValue(bar->maximum() / 2);
        const int scrolled = bar->value();
        ProgramTile* focused = s.page()->grid()->visibleTiles().at(3);
        const QString focusedPath = focused->program().path;
        QTest::mouseClick(focused, Qt::LeftButton, {}, iconCentre(focused));
        QTRY_VERIFY_WITH_TIMEOUT(focused->hasFocus(), 30000);

        // A new program at the end and a rescan.
        QList<WinProgram> more = s.programs;
        // "Program 999" sorts after "Program 119", so no tile above the view moves and the scroll
        // value should stay exactly the same.
        more << test::program(s.bottle, QStringLiteral("Program 999"), QStringLiteral("z.exe"));
        test::writeCustomPrograms(s.bottle, more);
        s.store->refreshPrograms(s.bottle);
        QTRY_COMPARE_WITH_TIMEOUT(s.page()->grid()->programs().size(), more.size(), 30000);
        QCOMPARE(bar->value(), scrolled);
        // The pointer is compared on purpose: the same tile object must survive the rescan, since
        // deleting and remaking it would lose the focus.
        QCOMPARE(s.page()->grid()->tileFor(focusedPath), focused);
        QVERIFY(focused->hasFocus());
    }

    void textsLookedUpInKorean()
    {
        // Set before the page is built, because that is when it looks its texts up.
        L10n::setPreferredLanguages({QStringLiteral("ko-KR")});
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        test::TestStore store(home.services());
        BottlePage page(store, bottle, store.services());
        // Put back before the checks, since a failed QCOMPARE returns at once and would leave
        // Korean on for later tests. The page keeps the texts it was built with.
        L10n::setPreferredLanguages({QStringLiteral("en-US")});
        QCOMPARE(page.statusText(), QStringLiteral("준비됨"));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("emptyTitle"))->text(), QStringLiteral("앱 없음"));
    }

private:
    // Made in initTestCase() and not in a constructor, so it comes into being after the
    // application object that QTEST_MAIN creates.
    std::unique_ptr<test::ViewSettings> m_views;
};

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestBottlePage)
#include "tst_bottlepage.moc"
