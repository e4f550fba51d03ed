/*
 * Drives the window's content, a real ContentView, against a fixture setup script and bottles made
 * in a temporary home, and checks what a user would see: sidebar, detail page, sheets, alerts,
 * drops and focus. A test usually builds a Rig, which puts settings, bottles and the script's
 * answer in place, shows the view and waits for the first check to end. Tests that need the
 * content rebuilt, the appearance stored beforehand or a bare window around it set up the same
 * parts by hand. State goes in through the view, its BottleStore, the settings or sent events, and
 * comes back through the view's accessors or the script's recorded calls. Work that ends in the
 * event loop, a thread or a process has to be waited for before it is compared.
 */
#include "app/ContentView.h"
#include "app/WindowModels.h"
#include "app/HomeView.h"
#include "app/TutorialOverlay.h"
#include "app/Updater.h"
#include "bottle-pages/BottlePage.h"
#include "bottle-pages/BottleSidebarRow.h"
#include "bottle-pages/ElidedLabel.h"
#include "bottle-pages/InstallSheet.h"
#include "bottle-pages/NewBottleSheet.h"
#include "bottle-pages/TextPromptSheet.h"
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "look/ClampedLabel.h"
#include "look/Look.h"
#include "look/RootView.h"
#include "look/SpinningD.h"
#include "tests/support/CallLog.h"
#include "tests/support/MenuEntries.h"
#include "tests/support/RenderedColours.h"
#include "tests/support/SetupStates.h"
#include "tests/support/ViewSettings.h"

#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace davlo;
using namespace davlo::test;

namespace {

// The window's content on a fixture setup script whose first "check" reports `check`.
struct Rig
{
    // Members are constructed in the order declared and destroyed in reverse. The updater is
    // initialised from the defaults in views and the web hosts in f, so it has to stay below both.
    ViewSettings views;
    SetupScriptFixture f;
    // Pointed nowhere: the window's start of the update checks fetches nothing.
    Updater updater{views.defaults(), *f.services.webHosts, QStringLiteral("1")};
    // The bottles the constructor made, in the order of the names passed, which need not be the
    // sidebar's order. Bottles a test makes later are not added, so bottle() does not find them.
    QList<Bottle> bottles;
    std::unique_ptr<ContentView> view;

    // The setting, the bottles and the script's answer are all in place before the view exists, so
    // its first look already finds them. With tutorialDone false the key is left unset rather than
    // written as false, which is the state of a first start.
    explicit Rig(const QStringList& names, const QByteArray& check = "@@STATE|not_installed\n",
                 bool tutorialDone = true)
    {
        if (tutorialDone)
            views.settings().setValue(QStringLiteral("tutorialDone"), true);
        for (const QString& name : names)
            bottles.append(f.home.makeBottle(name));
        f.setOutput(QStringLiteral("check"), check);
        view = std::make_unique<ContentView>(f.services, quickTiming(), updater);
        // Larger than the 1080 by 680 that minimumSize() finds the content insisting on, so the
        // size asked for here is not raised by the layout.
        view->resize(1180, 760);
        view->show();
        // qFatal ends the whole run. A QVERIFY here would return from the constructor alone and
        // let the test go on with a model that is still busy.
        if (!waitForIdle(view->model()))
            qFatal("check did not end");
        settle();
    }
    ~Rig()
    {
        // A test may leave the script held, also by returning early from a failed check. Releasing
        // it first lets the running call end, the wait lets the model take the result, and only
        // then does the view go, while the fixture and the updater still exist.
        f.release();
        waitForIdle(view->model());
        view.reset();
    }
    // Two passes, because handling the events of the first can queue further ones, such as a
    // layout request or a queued call. It does not wait for threads or processes; those need
    // waitForIdle() or a QTRY macro.
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Answers from the list recorded at construction, not from the disk or the store, so a
    // bottle's old ID can still be asked for after its folder was removed or renamed. An unknown
    // name aborts the run, which is why no return follows the loop.
    Bottle bottle(const QString& name) const
    {
        for (const Bottle& b : bottles)
            if (b.name() == name)
                return b;
        qFatal("no bottle %s", qPrintable(name));
    }
    // The sidebar's selected row's text, or empty.
    QString sidebarSelection() const
    {
        // Asks for the selected items rather than the current one, since a list can keep a current
        // row that is not selected. An empty result therefore means that no row is marked.
        const auto chosen = view->sidebarList()->selectedItems();
        return chosen.isEmpty() ? QString() : chosen.constFirst()->text();
    }
    // Reduces the detail page to a string that can be compared. For a bottle page
    // completeBaseName() drops the folders and the last suffix, so an ID ending in "/Beta.app"
    // gives "bottle:Beta"; other pages give their object name as it is.
    QString page() const
    {
        QWidget* detail = view->detailPage();
        if (detail->objectName() == QLatin1String("bottlePage"))
            return QStringLiteral("bottle:") +
                   QFileInfo(detail->property("bottleID").toString()).completeBaseName();
        return detail->objectName();
    }
    // When no button has the name, QVERIFY2 records the failure and returns from here alone, so
    // the calling test carries on. A disabled button ignores click() without any failure, so the
    // caller has to check the effect.
    void click(const char* name) const
    {
        auto* button = view->findChild<QAbstractButton*>(QLatin1String(name));
        QVERIFY2(button, name);
        button->click();
    }
    // Drops the URLs onto the window; whether the drop was taken.
    bool drop(const QStringList& urls) const
    {
        // Lives on the stack because the events only point to it and sendEvent() returns after
        // they were handled. Posting the events instead would leave them with a dangling pointer.
        QMimeData data;
        QList<QUrl> list;
        for (const QString& url : urls)
            list.append(QUrl(url));
        data.setUrls(list);
        const QPoint at = view->rect().center();
        // The entry has to be sent before the drop: QApplication remembers the widget that
        // accepted it and delivers the drop there. A drop event starts out ignored, so an accepted
        // one was accepted by a widget.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &enter);
        const bool entered = enter.isAccepted();
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &dropped);
        settle();
        // What the cursor promised on entry must match what the drop does. The function returns a
        // bool, so the QVERIFY macros, which return nothing, cannot be used and a mismatch aborts
        // the run.
        if (entered != dropped.isAccepted())
            qFatal("drag and drop disagree");
        return dropped.isAccepted();
    }
    // Visible message boxes of the application.
    static int visibleBoxes()
    {
        // Counts across the application, not just this view, so a box left over from a replaced
        // content would show up too. Dialogs with a parent are still windows and appear among the
        // top-level widgets; hidden boxes waiting to be deleted do not count.
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += qobject_cast<QMessageBox*>(w) && w->isVisible();
        return n;
    }
};

QString informative(QMessageBox* box)
{
    return box->informativeText();
}

} // namespace

// Qt Test runs the private slots one after another, and a slot ending in _data supplies the rows
// of its namesake instead of being a test. Content and fixture are made anew for every row, so no
// bottle or selection carries over. The 30000 ms in the QTRY macros is an upper limit: they poll
// and go on as soon as the condition holds.
class TestContentView : public QObject
{
    Q_OBJECT

private slots:
    void firstWindow()
    {
        Rig rig({"Alpha"}, "@@STATE|not_installed\n", false);
        QCOMPARE(rig.view->selection(), Selection(AppSection::management()));
        QCOMPARE(rig.sidebarSelection(), QStringLiteral("Home"));
        QCOMPARE(rig.page(), QStringLiteral("homeView"));
        QVERIFY(qobject_cast<HomeView*>(rig.view->detailPage()));
        // The tour shows over everything until it is finished.
        QVERIFY(rig.view->tutorialOverlay() && rig.view->tutorialOverlay()->isVisible());
        // The overlay has to cover the whole content, or the parts beside it could be clicked
        // during the tour.
        QCOMPARE(rig.view->tutorialOverlay()->geometry(), rig.view->rect());
        QPushButton* skip = nullptr;
        // The button is found by its visible text, so changing that wording also means changing it
        // here.
        for (QPushButton* button : rig.view->tutorialOverlay()->findChildren<QPushButton*>())
            if (button->text() == QLatin1String("Skip tour"))
                skip = button;
        QVERIFY(skip);
        skip->click();
        // The setting is written within the click itself, whereas the overlay may take a while to
        // go, hence the wait that follows.
        QVERIFY(rig.views.defaults()->boolValue(QStringLiteral("tutorialDone"), false));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.view->tutorialOverlay(), 30000);
        // Setting it back (the replay in Settings) shows the tour again, on Home.
        rig.view->showGamesSection();
        // The games section was chosen just before, so that coming back to Home is a real change.
        // The overlay is there as soon as the value is written; the selection is allowed to follow
        // later.
        rig.views.settings().setValue(QStringLiteral("tutorialDone"), false);
        QVERIFY(rig.view->tutorialOverlay());
        QTRY_COMPARE_WITH_TIMEOUT(rig.view->selection(), Selection(AppSection::management()), 30000);
    }

    // The names are given as "Beta", "alpha" on purpose: compared by character code, "B" (66)
    // sorts before "a" (97) and Beta would lead. Expecting alpha first shows that the order
    // ignores case and does not follow creation.
    void sidebar()
    {
        Rig rig({"Beta", "alpha"});
        QStringList rows;
        for (int i = 0; i < rig.view->sidebarList()->count(); ++i)
            rows.append(rig.view->sidebarList()->item(i)->text());
        QCOMPARE(rows, (QStringList{"Library", "Home", "Games", "Bottles", "alpha", "Beta"}));
        // "Library" in row 0 is a heading and cannot be chosen. The fixed rows are 0 to 3, with
        // Home at 1 and Games at 2, so bottles begin at row 4; other tests here rely on these
        // numbers.
        QVERIFY(!(rig.view->sidebarList()->item(0)->flags() & Qt::ItemIsSelectable));
        rig.view->sidebarList()->setCurrentRow(5);
        QCOMPARE(rig.view->selection(), Selection(AppSection::bottle(rig.bottle("Beta").id())));
        QCOMPARE(rig.page(), QStringLiteral("bottle:Beta"));
        rig.view->sidebarList()->setCurrentRow(2);
        QCOMPARE(rig.view->selection(), Selection(AppSection::games()));
        QCOMPARE(rig.page(), QStringLiteral("gamesPage"));
        QWidget* sidebar = rig.view->findChild<QWidget*>(QStringLiteral("contentSidebar"));
        QCOMPARE(sidebar->minimumWidth(), 200);
        QCOMPARE(sidebar->maximumWidth(), 280);
    }

    // What the detail column shows after the setup state changes, by what was selected.
    void stateTable_data()
    {
        // The state travels as an int, which a test column can hold without the enum being
        // registered as a type, and is cast back where it is used.
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("listGames");
        // Four states times four starting selections give sixteen rows. Just one of them, ready
        // with the games selected, expects the script to be asked for the games.
        const QList<QPair<const char*, SetupState>> states{{"not installed", SetupState::notInstalled},
                                                           {"partial", SetupState::partial},
                                                           {"failed", SetupState::failed},
                                                           {"ready", SetupState::ready}};
        for (const auto& [name, state] : states) {
            const bool ready = state == SetupState::ready;
            QTest::addRow("%s, games", name)
                << "games" << int(state) << (ready ? "gamesPage" : "homeView") << ready;
            QTest::addRow("%s, management", name) << "management" << int(state) << "homeView" << false;
            // With nothing selected the state alone picks the page: the games once ready, Home
            // otherwise. The ready row shows the same page as with the games selected, yet expects
            // no list-games call.
            QTest::addRow("%s, none", name)
                << "none" << int(state) << (ready ? "gamesPage" : "homeView") << false;
            QTest::addRow("%s, bottle", name) << "bottle" << int(state) << "bottle:Alpha" << false;
        }
    }
    void stateTable()
    {
        QFETCH(QString, start);
        QFETCH(int, state);
        QFETCH(QString, page);
        QFETCH(bool, listGames);
        Rig rig({"Alpha"});
        // From "checking", so that every target is a change.
        QVERIFY(driveTo(rig.f, rig.view->model(), SetupState::checking));
        // There is no branch for "management", because the content already opens there.
        if (start == QLatin1String("games"))
            rig.view->showGamesSection();
        else if (start == QLatin1String("none"))
            rig.view->setSelection(std::nullopt);
        else if (start == QLatin1String("bottle"))
            rig.view->selectBottle(rig.bottle("Alpha"));
        // A bottle made meanwhile (the Steam bottle, say) shows once the setup is ready.
        rig.f.home.makeBottle(QStringLiteral("Steam"));
        // The check begun on the way to "checking" has to end before the model can be driven on to
        // the state under test.
        rig.f.release();
        QVERIFY(waitForIdle(rig.view->model()));
        QVERIFY(driveTo(rig.f, rig.view->model(), SetupState(state)));
        Rig::settle();
        QCOMPARE(rig.page(), page);
        const bool ready = SetupState(state) == SetupState::ready;
        // Steam was put on disk after the store had read the folder. Reaching ready makes the
        // store read it again and list Alpha and Steam, 2; in the other states it still lists
        // Alpha alone, 1.
        QCOMPARE(rig.view->store().bottles().size(), ready ? 2 : 1);
        // An expected call may come late, so it is waited for. An unexpected one can only be
        // looked for at this point, after the model is idle and the events are handled.
        if (listGames)
            QTRY_VERIFY_WITH_TIMEOUT(rig.f.calls().contains(QStringLiteral("list-games")), 30000);
        else
            QVERIFY(!rig.f.calls().contains(QStringLiteral("list-games")));
    }

    // Choosing the games page refreshes the games only when Steam is set up.
    void gamesPageRefresh_data()
    {
        QTest::addColumn<QByteArray>("check");
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("ready") << QByteArray("@@STATE|ready\n") << true;
        QTest::newRow("not installed") << QByteArray("@@STATE|not_installed\n") << false;
    }
    void gamesPageRefresh()
    {
        QFETCH(QByteArray, check);
        QFETCH(bool, refreshed);
        Rig rig({}, check);
        // Even a ready setup must not have asked for the games yet. Otherwise the call looked for
        // below could stem from the start rather than from choosing the row.
        QVERIFY(!rig.f.calls().contains(QStringLiteral("list-games")));
        rig.view->sidebarList()->setCurrentRow(2);
        // Waiting until the model is idle makes both outcomes meaningful: a refresh has run by
        // then, and a missing one is not just late.
        QVERIFY(waitForIdle(rig.view->model()));
        QCOMPARE(rig.f.calls().contains(QStringLiteral("list-games")), refreshed);
    }

    // A reload that publishes the same bottles keeps the row, the selection and the very page.
    void reloadKeepsSelection()
    {
        Rig rig({"Alpha", "Beta"});
        rig.view->selectBottle(rig.bottle("Beta"));
        // The pointer is kept to compare identity. A page rebuilt for the same bottle would look
        // alike but lose what the user had scrolled or typed there.
        QWidget* page = rig.view->detailPage();
        QCOMPARE(rig.sidebarSelection(), QStringLiteral("Beta"));
        // Made after the first selectBottle(), so that the expected count of 0 covers just the
        // reloads.
        QSignalSpy selection(rig.view.get(), &ContentView::selectionChanged);
        // First the signal alone, with nothing changed, then a real reload that finds the same
        // bottles. Neither may replace the page.
        emit rig.view->store().bottlesChanged();
        rig.view->store().reloadBottles();
        Rig::settle();
        QCOMPARE(rig.view->detailPage(), page);
        QCOMPARE(rig.sidebarSelection(), QStringLiteral("Beta"));
        // Another bottle appears: the rows change, the selection and its page stay.
        rig.f.home.makeBottle(QStringLiteral("Gamma"));
        rig.view->store().reloadBottles();
        Rig::settle();
        // Four fixed rows and Alpha, Beta and Gamma make 7.
        QCOMPARE(rig.view->sidebarList()->count(), 7);
        QCOMPARE(rig.view->detailPage(), page);
        QCOMPARE(rig.sidebarSelection(), QStringLiteral("Beta"));
        QCOMPARE(selection.count(), 0);
    }

    // The folder is removed behind the store's back, so the store learns of it from the reload.
    // The selection keeps the ID of the missing bottle while no row is marked, and the detail
    // column shows the "not found" page until something else is chosen.
    void selectedBottleDisappears()
    {
        Rig rig({"Alpha", "Beta"});
        rig.view->selectBottle(rig.bottle("Beta"));
        QVERIFY(QDir(rig.bottle("Beta").url()).removeRecursively());
        rig.view->store().reloadBottles();
        Rig::settle();
        QCOMPARE(rig.page(), QStringLiteral("bottleNotFound"));
        QCOMPARE(rig.view->detailPage()->findChild<QLabel*>(QStringLiteral("bottleNotFoundTitle"))->text(),
                 QStringLiteral("Bottle Not Found"));
        QCOMPARE(rig.sidebarSelection(), QString());
        QCOMPARE(rig.view->selection(), Selection(AppSection::bottle(rig.bottle("Beta").id())));
        // Home can still be reached from there: row 1 has to count as a change although no row was
        // selected.
        rig.view->sidebarList()->setCurrentRow(1);
        QCOMPARE(rig.page(), QStringLiteral("homeView"));
    }

    // Each bottle's row is its own sidebar row, marked while its bottle is selected.
    void bottleRows()
    {
        Rig rig({"Alpha", "Beta"});
        QListWidget* list = rig.view->sidebarList();
        // itemWidget() is null for a row without a widget, and qobject_cast passes null on or
        // turns another type into null. A null result therefore means "not a bottle row", as for
        // Home at row 1 below.
        const auto row = [&](int i) {
            return qobject_cast<BottleSidebarRow*>(list->itemWidget(list->item(i)));
        };
        QVERIFY(row(4) && row(5));
        QCOMPARE(row(4)->bottle().name(), QStringLiteral("Alpha"));
        QVERIFY(!row(1));
        rig.view->selectBottle(rig.bottle("Beta"));
        // The marking is checked on the row widgets, which draw themselves and have to be told of
        // a selection change; the list's own selection would not show a stale one.
        QVERIFY(!row(4)->isSelected());
        QVERIFY(row(5)->isSelected());
        rig.view->showHomeSection();
        QVERIFY(!row(5)->isSelected());
    }

    // A name wider than the sidebar ends in "…" inside the list, as on Home's cards; a name that
    // fits is shown whole.
    void longBottleNamesEndInEllipsis_data()
    {
        // The first name has to fit into the sidebar and the others must not. The Korean row
        // covers wide glyphs, where fewer characters fill the same width.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("cut");
        QTest::newRow("fits") << "Office Apps" << false;
        QTest::newRow("long") << "Grand Strategy Collection Deluxe Edition Games" << true;
        QTest::newRow("long Korean") << "한국어로 된 아주 긴 병 이름입니다 게임 모음집 디럭스 에디션" << true;
    }
    void longBottleNamesEndInEllipsis()
    {
        QFETCH(QString, name);
        QFETCH(bool, cut);
        Rig rig({name});
        QListWidget* list = rig.view->sidebarList();
        auto* row = qobject_cast<BottleSidebarRow*>(list->itemWidget(list->item(4)));
        QVERIFY(row);
        auto* label = row->findChild<ElidedLabel*>(QStringLiteral("bottleName"));
        QVERIFY(label);
        QTRY_VERIFY(row->isVisible());
        // An item widget is a child of the viewport, so its geometry can be compared with the
        // viewport's rectangle without mapping. A row wider than the list would stick out here.
        QVERIFY(list->viewport()->rect().contains(row->geometry()));
        const QString text = label->shownText();
        // Both directions are checked: a cut name ends in U+2026 and differs from the full one,
        // and a fitting name has no ellipsis and is shown unchanged.
        QCOMPARE(text.endsWith(QChar(0x2026)), cut);
        QCOMPARE(text == name, !cut);

        // As drawn: nothing of the name reaches the list's right edge, where a cut glyph would.
        QWidget* sidebar = rig.view->findChild<QWidget*>(QStringLiteral("contentSidebar"));
        QVERIFY(sidebar);
        const QImage image = sidebar->grab().toImage();
        // Positions are in logical pixels while image.pixel() counts device pixels. At a ratio of
        // 2 the point (196, 10) has to be read at (392, 20).
        const qreal dpr = image.devicePixelRatio();
        const QRect rowArea(row->mapTo(sidebar, QPoint(0, 0)), row->size());
        // The first column beyond the list, in sidebar coordinates. With an edge at 200 the loop
        // reads columns 196 to 199 over the full height of the row and compares them with the
        // colour at the top of that strip.
        const int edge = list->viewport()->mapTo(sidebar, QPoint(list->viewport()->width(), 0)).x();
        const QRgb background = image.pixel(QPoint(edge - 4, rowArea.top()) * dpr);
        for (int x = edge - 4; x < edge; ++x)
            for (int y = rowArea.top(); y <= rowArea.bottom(); ++y)
                QCOMPARE(image.pixel(QPoint(x, y) * dpr), background);
    }

    // With more bottles than the sidebar shows, rows come as they scroll into view, and a row
    // made then knows whether its bottle is selected.
    void bottleRowsComeIntoView()
    {
        // Two digits with a leading zero make the sorted order the numeric one, so "Bottle 59" is
        // certain to be the last row.
        QStringList names;
        for (int i = 0; i < 60; ++i)
            names.append(QStringLiteral("Bottle %1").arg(i, 2, 10, QLatin1Char('0')));
        Rig rig(names);
        QListWidget* list = rig.view->sidebarList();
        const auto row = [&](int i) {
            return qobject_cast<BottleSidebarRow*>(list->itemWidget(list->item(i)));
        };
        // Row 63 here: four fixed rows and sixty bottles, counted from 0. It lies well below the
        // visible part, so it has no widget yet, while row 4 has.
        const int last = list->count() - 1;
        QVERIFY(row(4));
        QVERIFY(!row(last));
        // Selected before its row widget exists, so no selection change will reach that widget
        // later. It has to take its state from the selection at the moment it is made.
        rig.view->selectBottle(rig.bottle("Bottle 59"));
        list->scrollToItem(list->item(last));
        QTRY_VERIFY_WITH_TIMEOUT(row(last), 30000);
        QCOMPARE(row(last)->bottle().name(), QStringLiteral("Bottle 59"));
        QVERIFY(row(last)->isSelected());
        QCOMPARE(list->item(last)->text(), QStringLiteral("Bottle 59"));
    }

    // The Menu key and Shift+F10 open the focused bottle row's menu, at the row; other rows
    // have none.
    void sidebarMenuFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Menu") << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }
    void sidebarMenuFromTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Rig rig({"Alpha", "Beta"});
        QListWidget* list = rig.view->sidebarList();
        // Key events and hasFocus() depend on the window being active, so the activation is waited
        // for before the list takes the focus.
        rig.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig.view.get()));
        list->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(list->hasFocus(), 30000);

        rig.view->showHomeSection();
        // The key is handled before keyClick() returns, so the missing popup can be checked at
        // once.
        QTest::keyClick(list, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(!QApplication::activePopupWidget());

        rig.view->selectBottle(rig.bottle("Beta"));
        QTest::keyClick(list, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Getting here with the menu still open shows that it does not block: a menu run in its
        // own event loop would keep keyClick() from returning.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        auto* row = qobject_cast<BottleSidebarRow*>(list->itemWidget(list->currentItem()));
        QVERIFY(row);
        QCOMPARE(row->bottle().name(), QStringLiteral("Beta"));
        // The menu belongs to the row, and its corner has to lie within the row on the screen.
        // Opened from the keyboard it must not appear wherever the mouse pointer happens to be.
        QCOMPARE(menu->parentWidget(), row);
        QVERIFY(actionNamed(*menu, QStringLiteral("Duplicate")));
        QVERIFY(QRect(row->mapToGlobal(QPoint(0, 0)), row->size()).contains(menu->pos()));
        // The active popup is the same for the whole application. A menu left open would take the
        // keys of the next row and make its check for no popup fail.
        menu->close();
    }

    // Reached with Tab, the sidebar list shows the focus at its current row, with a ring that
    // reads on the row's selection, in Light and Dark.
    void sidebarShowsTheFocus_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("row");
        QTest::newRow("light, a bottle") << false << "Beta";
        QTest::newRow("dark, a bottle") << true << "Beta";
        QTest::newRow("dark, Home") << true << "Home";
    }
    void sidebarShowsTheFocus()
    {
        QFETCH(bool, dark);
        QFETCH(QString, row);
        // The appearance belongs to the application, so it is put back even when a check returns
        // early. Declared before the Rig, the guard runs after the Rig's view is gone.
        const auto restore = qScopeGuard([] { applyAppearance(AppAppearance::system); });
        applyAppearance(dark ? AppAppearance::dark : AppAppearance::light);
        Rig rig({"Alpha", "Beta"});
        rig.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig.view.get()));
        if (row == QLatin1String("Home"))
            rig.view->showHomeSection();
        else
            rig.view->selectBottle(rig.bottle(row));
        Rig::settle();
        QListWidget* list = rig.view->sidebarList();
        auto* settings = rig.view->findChild<QWidget*>(QStringLiteral("settingsButton"));
        QVERIFY(settings);
        // The focus is parked on another widget for the first picture. The two pictures then
        // differ by the focus and not by the selection, which stays on the same row.
        settings->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(settings->hasFocus(), 30000);
        const QImage unfocused = rendered(rig.view.get());
        // From the footer's last button back to the list: the keys a user presses.
        for (int i = 0; i < 12 && !list->hasFocus(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        // Twelve steps back are a ceiling that keeps the loop from running on when the list cannot
        // be reached; this check then fails. The comparison after it makes sure that tabbing in
        // did not move the current row.
        QVERIFY(list->hasFocus());
        QCOMPARE(list->currentItem()->text(), row);
        const QImage focused = rendered(rig.view.get());
        const QRect item = list->visualItemRect(list->currentItem());
        // visualItemRect() is in viewport coordinates and the pictures are of the whole view, so
        // the rectangle is mapped before the pixels are compared.
        const QRect area(list->viewport()->mapTo(rig.view.get(), item.topLeft()), item.size());
        const int ring = focusRingPixels(unfocused, focused, area);
        // A one-pixel outline has about 2 × (width + height) pixels, so this asks for at least
        // half of it. For a row of 200 by 30 that is 230 of about 460, which leaves room for
        // rounded corners and blended edges.
        QVERIFY2(ring >= area.width() + area.height(), qPrintable(QString::number(ring)));
    }

    // The sidebar footer's actions show the focus with a ring that reads (3:1) on the sidebar,
    // in Light and Dark.
    void footerShowsTheFocus_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void footerShowsTheFocus()
    {
        QFETCH(bool, dark);
        installApplicationLook();
        const auto restore = qScopeGuard([] { applyAppearance(AppAppearance::system); });
        applyAppearance(dark ? AppAppearance::dark : AppAppearance::light);
        Rig rig({"Alpha"});
        rig.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig.view.get()));
        Rig::settle();
        auto* footer = rig.view->findChild<QWidget*>(QStringLiteral("sidebarFooter"));
        QVERIFY(footer);
        // Counts the buttons actually looked at. Without the comparison with 4 at the end, a
        // footer whose buttons were hidden or renamed to another type would pass without a single
        // check.
        int checked = 0;
        for (QToolButton* button : footer->findChildren<QToolButton*>()) {
            if (!button->isVisible())
                continue;
            const int ring = focusRingPixelsOf(button, rig.view->sidebarList());
            QVERIFY2(ring >= button->width() + button->height(),
                     qPrintable(QStringLiteral("%1: %2").arg(button->text()).arg(ring)));
            ++checked;
        }
        QCOMPARE(checked, 4);
    }

    // Rename and Duplicate from a bottle row's menu, chosen from the keyboard, leave the focus on
    // the list at the bottle's row, renamed too: Down goes on to the next bottle, not from Home.
    void rowMenuActionsKeepTheFocusOnTheRow_data()
    {
        QTest::addColumn<bool>("rename");
        QTest::newRow("Rename") << true;
        QTest::newRow("Duplicate") << false;
    }
    void rowMenuActionsKeepTheFocusOnTheRow()
    {
        QFETCH(bool, rename);
        // Delta is there to give Down somewhere to go. Renaming gives Alpha, Bravo, Delta, so Down
        // from Bravo reaches Delta; duplicating gives Alpha, Beta, Beta copy, Delta, so Down from
        // Beta reaches the copy. Had the list fallen back to Home, Down would reach Games instead.
        Rig rig({"Alpha", "Beta", "Delta"});
        QListWidget* list = rig.view->sidebarList();
        rig.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig.view.get()));
        rig.view->selectBottle(rig.bottle("Beta"));
        list->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(list->hasFocus(), 30000);
        auto* row = qobject_cast<BottleSidebarRow*>(list->itemWidget(list->currentItem()));
        QVERIFY(row);

        QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QAction* action = actionNamed(*menu, rename ? QStringLiteral("Rename…") : QStringLiteral("Duplicate"));
        QVERIFY(action);
        // Marks the entry directly, so the test does not depend on its position in the menu;
        // Return then triggers it as a user would.
        menu->setActiveAction(action);
        QTest::keyClick(menu, Qt::Key_Return);
        const QString name = rename ? QStringLiteral("Bravo") : QStringLiteral("Beta");
        if (rename) {
            QTRY_VERIFY_WITH_TIMEOUT(row->renameSheet() && row->renameSheet()->isVisible(), 30000);
            // A QPointer, because the prompt may be deleted once it is accepted. The wait below
            // takes either a deleted or a hidden prompt as closed.
            QPointer<TextPromptSheet> sheet = row->renameSheet();
            QTRY_VERIFY_WITH_TIMEOUT(sheet->field()->hasFocus(), 30000);
            sheet->field()->selectAll();
            QTest::keyClicks(sheet->field(), name);
            QTest::keyClick(sheet->field(), Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(!sheet || !sheet->isVisible(), 30000);
        }
        // Looks the text up in the list anew on each try, since a reload may replace the items; a
        // kept item pointer could go stale.
        const auto listed = [&](const QString& text) {
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->text() == text)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(listed(rename ? name : QStringLiteral("Beta copy")), 30000);
        Rig::settle();
        // The window's own focus, which it takes back when it is active again (a test platform
        // does not hand the activation back from a closed prompt).
        QTRY_COMPARE_WITH_TIMEOUT(rig.view->focusWidget(), static_cast<QWidget*>(list), 30000);
        // Focus on the list is not enough: without a current item, or with another one, the next
        // arrow key would start from the wrong place.
        QVERIFY(list->currentItem());
        QCOMPARE(list->currentItem()->text(), name);
        // A renamed bottle is not found under the identity the page shows, until chosen again.
        QCOMPARE(rig.page(), rename ? QStringLiteral("bottleNotFound") : QStringLiteral("bottle:") + name);
        rig.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig.view.get()));
        // QCOMPARE wants both sides of one type, hence the cast of the list to QWidget.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentItem()->text(), rename ? QStringLiteral("Delta") : QStringLiteral("Beta copy"));
    }

    // A bottle deleted from its sidebar row leads Home; from its own page, to the games.
    void deletedBottleLeavesItsPage_data()
    {
        QTest::addColumn<bool>("fromRow");
        QTest::addColumn<QString>("page");
        QTest::newRow("sidebar row") << true << "homeView";
        QTest::newRow("bottle page") << false << "gamesPage";
    }
    // The two ways differ in depth. From the row the confirmation is really answered and the
    // bottle goes to the trash; from the page only the signal is emitted, so no folder is removed
    // and the number of rows is not checked.
    void deletedBottleLeavesItsPage()
    {
        QFETCH(bool, fromRow);
        QFETCH(QString, page);
        Rig rig({"Alpha", "Beta"});
        rig.view->selectBottle(rig.bottle("Beta"));
        QCOMPARE(rig.page(), QStringLiteral("bottle:Beta"));
        if (fromRow) {
            auto* row = qobject_cast<BottleSidebarRow*>(
                rig.view->sidebarList()->itemWidget(rig.view->sidebarList()->item(5)));
            QVERIFY(row);
            row->confirmDelete();
            // The confirmation is a box the row keeps and shows without blocking, so the test can
            // fetch it and press its button.
            QPointer<QMessageBox> alert = row->deleteConfirmation();
            QVERIFY(alert);
            alert->findChild<QPushButton*>(QStringLiteral("moveToTrash"))->click();
        } else {
            auto* bottlePage = qobject_cast<BottlePage*>(rig.view->detailPage());
            QVERIFY(bottlePage);
            emit bottlePage->bottleDeleted();
        }
        QTRY_COMPARE_WITH_TIMEOUT(rig.page(), page, 30000);
        if (fromRow) {
            // The four fixed rows and Alpha remain, which moves Alpha to the last row, 4.
            QTRY_COMPARE_WITH_TIMEOUT(rig.view->sidebarList()->count(), 5, 30000);
            QCOMPARE(rig.view->sidebarList()->item(4)->text(), QStringLiteral("Alpha"));
        }
    }

    // A text size change makes the content anew while a delete from a sidebar row still runs:
    // the delete ends and the row's completion finds no view to lead Home.
    void deleteOutlivesTheContent()
    {
        ViewSettings views;
        views.settings().setValue(QStringLiteral("tutorialDone"), true);
        SetupScriptFixture f;
        const Bottle alpha = f.home.makeBottle(QStringLiteral("Alpha"));
        f.home.makeBottle(QStringLiteral("Beta"));
        f.setOutput(QStringLiteral("check"), "@@STATE|not_installed\n");
        Updater updater{views.defaults(), *f.services.webHosts, QStringLiteral("1")};
        // The models are made outside the content, so they survive when the root view replaces it;
        // the second ContentView is built on the same ones.
        WindowModels models(f.services, quickTiming(), nullptr);
        // The factory runs again for every rebuild and captures the locals above by reference. The
        // root is declared after them so that it is destroyed before them.
        RootView root([&] { return new ContentView(models, f.services, {quickTiming(), {}}, updater); });
        root.resize(1180, 760);
        root.show();
        // A QPointer turns null when the object is destroyed, which is how the replacement of the
        // first content is noticed below.
        QPointer<ContentView> first = root.findChild<ContentView*>();
        QVERIFY(first);
        QVERIFY(waitForIdle(first->model()));
        Rig::settle();
        first->selectBottle(alpha);
        QListWidget* list = first->sidebarList();
        BottleSidebarRow* row = nullptr;
        for (int i = 0; i < list->count() && !row; ++i)
            if (list->item(i)->text() == QLatin1String("Alpha"))
                row = qobject_cast<BottleSidebarRow*>(list->itemWidget(list->item(i)));
        QVERIFY(row);
        row->confirmDelete();
        QPointer<QMessageBox> alert = row->deleteConfirmation();
        QVERIFY(alert);
        alert->findChild<QPushButton*>(QStringLiteral("moveToTrash"))->click();
        // No events are handled between the click and this change, so the outcome of the delete
        // cannot have been delivered yet. That is what makes the content go while the delete is
        // still under way.
        views.settings().setValue(QStringLiteral("textScale"), 1.3);
        QTRY_VERIFY_WITH_TIMEOUT(!first, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(alpha.url()), 30000);
        // The home folder's trash as the freedesktop.org specification lays it out. Looking for
        // Info.plist inside shows that the whole bundle was moved there and not just deleted.
        const QString trash = f.home.home() + QStringLiteral("/.local/share/Trash/files/Alpha.app");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(trash + QStringLiteral("/Contents/Info.plist")).isFile(), 30000);
        // The trash's answer and the row's completion come back through the event loop.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
        // The row's completion is delivered here, after its content was destroyed. The test then
        // asks that the second content is in place and its model comes to rest.
        Rig::settle();
        auto* second = root.findChild<ContentView*>();
        QVERIFY(second);
        QVERIFY(waitForIdle(second->model()));
        f.release();
    }

    // A bottle opened from Home's card shows its page; the Home page that asked goes later.
    void openBottleFromHome()
    {
        Rig rig({"Alpha"});
        auto* home = qobject_cast<HomeView*>(rig.view->detailPage());
        QVERIFY(home);
        const auto cards = home->shownBottleCards();
        QCOMPARE(cards.size(), 1);
        // The click destroys nothing that the running handler still needs: the page has changed by
        // the time click() returns, while the old Home page is still in the middle of its signal.
        cards.constFirst().widget->findChild<QPushButton*>()->click();
        QCOMPARE(rig.page(), QStringLiteral("bottle:Alpha"));
        QCOMPARE(rig.sidebarSelection(), QStringLiteral("Alpha"));
    }

    // An installer is a local file ending in .msi or .exe in upper or lower case, and the first
    // URL decides: a.exe with b.txt is taken, a.txt with b.exe is not. An empty file column means
    // that the drop is refused. The paths are not created, so the URL alone has to settle it.
    void drops_data()
    {
        QTest::addColumn<bool>("bottleSelected");
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QString>("file");
        QTest::newRow(".msi, bottle selected")
            << true << QStringList{"file:///tmp/Setup.MSI"} << "/tmp/Setup.MSI";
        QTest::newRow(".exe, on Home") << false << QStringList{"file:///tmp/setup.exe"} << "/tmp/setup.exe";
        QTest::newRow(".txt") << true << QStringList{"file:///tmp/readme.txt"} << "";
        QTest::newRow("not a file") << false << QStringList{"https://example.org/setup.exe"} << "";
        QTest::newRow("two files, installer first")
            << false << QStringList{"file:///tmp/a.exe", "file:///tmp/b.txt"} << "/tmp/a.exe";
        QTest::newRow("two files, installer second")
            << false << QStringList{"file:///tmp/a.txt", "file:///tmp/b.exe"} << "";
    }
    void drops()
    {
        QFETCH(bool, bottleSelected);
        QFETCH(QStringList, urls);
        QFETCH(QString, file);
        Rig rig({"Alpha"});
        if (bottleSelected)
            rig.view->selectBottle(rig.bottle("Alpha"));
        // A drop opens a sheet and must leave the selection alone, whether it is taken or refused.
        const Selection before = rig.view->selection();
        QCOMPARE(rig.drop(urls), !file.isEmpty());
        QCOMPARE(rig.view->selection(), before);
        if (file.isEmpty()) {
            QVERIFY(!rig.view->openSheet());
            QVERIFY(!rig.view->droppedInstaller());
            return;
        }
        QVERIFY(rig.view->showInstall());
        QCOMPARE(rig.view->droppedInstaller(), std::optional<QString>(file));
        auto* sheet = qobject_cast<InstallSheet*>(rig.view->openSheet());
        QVERIFY(sheet);
        QCOMPARE(sheet->file(), std::optional<QString>(file));
        // Without a selected bottle the sheet takes the first one.
        QCOMPARE(sheet->bottleID(), std::optional<QString>(rig.bottle("Alpha").id()));
        // Modal to its window, so the content beneath cannot be used while the sheet is open.
        QVERIFY(sheet->isModal() || sheet->windowModality() == Qt::WindowModal);

        // Dismissed, the drop is forgotten: "Install from File" opens without a file.
        sheet->reject();
        // Closing has to clear the flag and the remembered file together. If the file stayed, the
        // sheet opened from the button would come up with the earlier drop filled in.
        QVERIFY(!rig.view->showInstall());
        QVERIFY(!rig.view->droppedInstaller());
        rig.click("installButton");
        QVERIFY(rig.view->showInstall());
        QCOMPARE(qobject_cast<InstallSheet*>(rig.view->openSheet())->file(), std::nullopt);
    }

    // A file manager's drag carries the file as plain text too: over Home's search field an
    // installer still opens the install sheet and nothing is typed; other drags stay text.
    void dropsOverTheSearchField_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("installer");
        QTest::newRow("installer") << "file:///tmp/Setup.exe" << true;
        QTest::newRow("text file") << "file:///tmp/readme.txt" << false;
    }
    // The events go to the search field itself, not to the view as in Rig::drop(). A line edit
    // takes any drag with text, so the content has to step in before the field handles the event.
    void dropsOverTheSearchField()
    {
        QFETCH(QString, url);
        QFETCH(bool, installer);
        Rig rig({"Alpha"});
        auto* search = rig.view->findChild<QLineEdit*>(QStringLiteral("homeSearch"));
        QVERIFY(search && search->isVisible());
        QMimeData data;
        data.setUrls({QUrl(url)});
        data.setText(url);
        const QPoint at = search->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(search, &enter);
        // A real drag moves between entry and drop, and a widget can still refuse it there, so the
        // move is sent as well.
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(search, &move);
        QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                           Qt::NoModifier);
        QCoreApplication::sendEvent(search, &dropped);
        Rig::settle();
        if (!installer) {
            // Not an installer: the field handles it as any text drop.
            QVERIFY(!rig.view->openSheet());
            // The address lands in the field as typed text, which shows that the content let the
            // whole drag through.
            QCOMPARE(search->text(), url);
            return;
        }
        QVERIFY(dropped.isAccepted());
        // An empty field shows that the drop was not handled twice, once as an installer and once
        // as text.
        QCOMPARE(search->text(), QString());
        QTRY_VERIFY(rig.view->showInstall());
        auto* sheet = qobject_cast<InstallSheet*>(rig.view->openSheet());
        QVERIFY(sheet);
        QCOMPARE(sheet->file(), std::optional<QString>(QStringLiteral("/tmp/Setup.exe")));
        sheet->reject();
    }

    void sheets()
    {
        Rig rig({});
        rig.click("optimizeButton");
        QVERIFY(rig.view->showOptimize());
        QCOMPARE(rig.view->openSheet()->objectName(), QStringLiteral("OptimizeSheet"));
        // One sheet at a time.
        rig.click("newBottleButton");
        // The click on New Bottle is ignored while the Optimize sheet is open, neither replacing
        // that sheet nor waiting for it to close.
        QVERIFY(rig.view->showOptimize());
        rig.view->openSheet()->reject();
        QVERIFY(!rig.view->openSheet());
        rig.click("newBottleButton");
        QVERIFY(rig.view->showNewBottle());
        rig.view->openSheet()->reject();
        // The content opens no settings window itself; it emits a signal, and whoever owns the
        // window has to react to it.
        QSignalSpy settings(rig.view.get(), &ContentView::settingsRequested);
        rig.click("settingsButton");
        QCOMPARE(settings.count(), 1);
    }

    // The new bottle's page shows once the bottle exists, not before.
    void newBottleIsSelectedOnceCreated()
    {
        Rig rig({"Alpha"});
        // Held before the sheet is accepted, so that create-bottle stays running and the time
        // between asking for a bottle and having it can be looked at.
        rig.f.hold();
        rig.click("newBottleButton");
        auto* sheet = qobject_cast<NewBottleSheet*>(rig.view->openSheet());
        QVERIFY(sheet);
        QTest::keyClicks(sheet->nameField(), QStringLiteral("Work"));
        QTest::keyClick(sheet->nameField(), Qt::Key_Return);
        // The sheet closes without waiting for the script, which is still held at this point.
        QTRY_VERIFY(!rig.view->openSheet());
        QTRY_VERIFY_WITH_TIMEOUT(rig.f.calls().contains(QStringLiteral("create-bottle Work")), 30000);
        QCOMPARE(rig.view->selection(), Selection(AppSection::management()));
        // The fixture script makes no bottle, so the test does. It has to happen before the
        // release, because the end of the script is what makes the content look for the new
        // bottle.
        const Bottle work = rig.f.home.makeBottle(QStringLiteral("Work"));
        rig.f.release();
        QTRY_COMPARE_WITH_TIMEOUT(rig.view->selection(), Selection(AppSection::bottle(work.id())), 30000);
    }

    // A dropped installer goes through the sheet into the selected bottle.
    void droppedInstallerIsInstalled()
    {
        // Beta is selected although Alpha comes first in the list. The sheet falls back to the
        // first bottle when none is selected, so a test with Alpha could not tell the two cases
        // apart.
        Rig rig({"Alpha", "Beta"});
        rig.view->selectBottle(rig.bottle("Beta"));
        // Unlike the paths in drops(), this file is really written, since the installation goes
        // through to the launcher.
        const QString file = rig.f.home.home() + QStringLiteral("/Downloads/Setup.MSI");
        TempHome::writeFile(file, "MSI");
        QVERIFY(rig.drop({QUrl::fromLocalFile(file).toString()}));
        auto* sheet = qobject_cast<InstallSheet*>(rig.view->openSheet());
        QVERIFY(sheet);
        QCOMPARE(sheet->bottleID(), std::optional<QString>(rig.bottle("Beta").id()));
        QTest::keyClick(sheet, Qt::Key_Return);
        QTRY_VERIFY(!rig.view->openSheet());
        QVERIFY(!rig.view->droppedInstaller());
        // The launcher is a separate process, so its log is waited for before it is read. The
        // arguments in Beta's log show both which bottle was used and that the path arrived
        // unchanged.
        QTRY_VERIFY_WITH_TIMEOUT(launcherEnded(rig.bottle("Beta"), 1), 30000);
        QCOMPARE(readLauncherLog(rig.bottle("Beta")).first().argv, (QStringList{"WSS-installer", file}));
    }

    // The line follows the store within the call to setActivity(), so it can be checked without
    // handling events. No activity hides the whole line rather than leaving it empty.
    void activityLine()
    {
        Rig rig({});
        QVERIFY(!rig.view->activityLine()->isVisible());
        rig.view->store().setActivity(QStringLiteral("Duplicating Alpha…"));
        QVERIFY(rig.view->activityLine()->isVisible());
        auto* text = rig.view->activityLine()->findChild<ClampedLabel*>(QStringLiteral("activityText"));
        QVERIFY(text);
        QCOMPARE(text->text(), QStringLiteral("Duplicating Alpha…"));
        rig.view->store().setActivity(std::nullopt);
        QVERIFY(!rig.view->activityLine()->isVisible());
    }

    // A long activity keeps two whole lines, the second ending in "…", all inside the label.
    void longActivityEndsInEllipsis()
    {
        Rig rig({});
        const QString name = QStringLiteral("Grand Strategy Collection Deluxe Edition Installer");
        const QString activity = QStringLiteral("Installing %1 into %2…")
                                     .arg(name, QStringLiteral("My Very Long Bottle Name For Games"));
        rig.view->store().setActivity(activity);
        auto* text = rig.view->activityLine()->findChild<ClampedLabel*>(QStringLiteral("activityText"));
        QVERIFY(text);
        QTRY_VERIFY(text->isVisible());
        QCOMPARE(text->text(), activity);
        // Asks the label how it breaks the text at its present width, so the label must have been
        // laid out first; that is why its visibility is waited for above.
        const QStringList lines = text->visibleLines(text->width());
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.last().endsWith(QChar(0x2026)), qPrintable(lines.last()));
        // The activity itself ends in "…", so the ending alone proves nothing: an uncut text would
        // end the same way. Being shorter than the full text shows that something was really left
        // out.
        QVERIFY(lines.join(QLatin1Char(' ')).size() < activity.size());
        QVERIFY(text->height() >= 2 * text->fontMetrics().lineSpacing());
    }

    // One box for the store's error: a later failure replaces the unread one, OK clears it,
    // and the next failure shows again. Nothing waits inside the store's operation.
    void errorAlert()
    {
        Rig rig({});
        BottleStore& store = rig.view->store();
        // Three failures with no answer in between, as one operation after another might report
        // them. Each call returns although no one has pressed OK, so the box cannot be running its
        // own event loop.
        store.setAlertMessage(QStringLiteral("first"));
        store.setAlertMessage(QStringLiteral("second <b>not bold</b>"));
        store.setAlertMessage(QStringLiteral("third <b>not bold</b>"));
        QMessageBox* box = rig.view->errorAlert();
        QVERIFY(box && box->isVisible());
        QCOMPARE(Rig::visibleBoxes(), 1);
        // One neutral title for failures and notices alike.
        QCOMPARE(box->text(), QStringLiteral("Notice"));
        QCOMPARE(box->windowTitle(), QStringLiteral("Notice"));
        QCOMPARE(informative(box), QStringLiteral("third <b>not bold</b>"));
        // The name is the one Qt gives the label inside a QMessageBox. Plain text matters because
        // a message can contain a file or bottle name, and markup in it would otherwise be
        // interpreted.
        QCOMPARE(box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))->textFormat(),
                 Qt::PlainText);
        QCOMPARE(box->buttons().size(), 1);
        // The reject role on the only button is also what lets Escape answer the box, as checked
        // at the end.
        QCOMPARE(box->buttonRole(box->buttons().constFirst()), QMessageBox::RejectRole);

        box->buttons().constFirst()->click();
        // The message and the view's pointer are cleared within the click, while the box itself
        // may stay on screen until events are handled, hence the wait for the count.
        QVERIFY(!store.alertMessage());
        QVERIFY(!rig.view->errorAlert());
        QTRY_COMPARE_WITH_TIMEOUT(Rig::visibleBoxes(), 0, 30000);

        store.setAlertMessage(QStringLiteral("fourth"));
        QVERIFY(rig.view->errorAlert() && rig.view->errorAlert()->isVisible());
        QCOMPARE(informative(rig.view->errorAlert()), QStringLiteral("fourth"));
        // Cleared elsewhere: the box does not stay behind.
        store.setAlertMessage(std::nullopt);
        QVERIFY(!rig.view->errorAlert());
        QTRY_COMPARE_WITH_TIMEOUT(Rig::visibleBoxes(), 0, 30000);
        // Escape answers it too.
        store.setAlertMessage(QStringLiteral("fifth"));
        QTest::keyClick(rig.view->errorAlert(), Qt::Key_Escape);
        QVERIFY(!store.alertMessage());
    }

    // A long name without a space breaks within the box instead of running past its edge.
    void errorAlertWrapsALongName()
    {
        Rig rig({});
        // A run of 190 letters gives the line breaking nothing to break at, and is wider than a
        // message box would normally be.
        const QString name = QString(190, QLatin1Char('g'));
        rig.view->store().setAlertMessage(QStringLiteral("Could not move ") + name +
                                          QStringLiteral(": File name too long"));
        QMessageBox* box = rig.view->errorAlert();
        QVERIFY(box);
        QTRY_VERIFY_WITH_TIMEOUT(box->isVisible(), 30000);
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        QVERIFY(label);
        // The minimum width of a wrapping label is that of its widest unbreakable piece. If it
        // exceeds the actual width, that piece is painted past the edge, even though the label's
        // own rectangle lies within the box.
        QVERIFY2(
            label->minimumSizeHint().width() <= label->width(),
            qPrintable(QStringLiteral("%1 > %2").arg(label->minimumSizeHint().width()).arg(label->width())));
        QVERIFY(box->rect().contains(label->geometry()));
        // The box may put zero-width spaces (U+200B) into a long name as places to break. With
        // those taken out the message has to be the original, so nothing else was changed or
        // shortened. The text is returned by value, so remove() leaves the box alone.
        QCOMPARE(informative(box).remove(QChar(0x200B)),
                 QStringLiteral("Could not move ") + name + QStringLiteral(": File name too long"));
    }

    // A setting the defaults file did not take is told in the same box, from the settings the
    // views write and from those the models write alike.
    void settingNotSavedIsShown_data()
    {
        QTest::addColumn<bool>("views");
        QTest::newRow("settings of the views") << true;
        QTest::newRow("settings of the models") << false;
    }
    void settingNotSavedIsShown()
    {
        QFETCH(bool, views);
        Rig rig({});
        // Two separate objects can fail to save, the defaults behind the shared settings and those
        // handed to the services. Emitting the signal by hand stands for a failed write without
        // touching the disk.
        UserDefaults& defaults = views ? AppSettings::shared()->defaults() : *rig.f.services.defaults;
        emit defaults.saveFailed();
        QVERIFY(rig.view->errorAlert() && rig.view->errorAlert()->isVisible());
        QCOMPARE(informative(rig.view->errorAlert()), L10n::tr(QStringLiteral("alert.defaults.notSaved")));
    }

    // A text size the defaults file does not take: the rebuilt content tells it (the rebuild
    // takes the first content's alert with it), and a later write the file does not take is
    // told again once the notice was read.
    void textSizeNotSavedIsToldAfterTheRebuild()
    {
        ViewSettings views;
        views.settings().setValue(QStringLiteral("tutorialDone"), true);
        SetupScriptFixture f;
        f.setOutput(QStringLiteral("check"), "@@STATE|not_installed\n");
        Updater updater{views.defaults(), *f.services.webHosts, QStringLiteral("1")};
        WindowModels models(f.services, quickTiming(), nullptr);
        RootView root([&] { return new ContentView(models, f.services, {quickTiming(), {}}, updater); });
        root.resize(1180, 760);
        root.show();
        QPointer<ContentView> first = root.findChild<ContentView*>();
        QVERIFY(first);
        QVERIFY(waitForIdle(first->model()));
        // A folder where the file was: no write reaches the disk.
        const QString file = views.defaults()->fileName();
        QVERIFY(QFile::remove(file));
        // A folder under the file's own name cannot be opened or replaced as a file, so writing
        // fails here whatever permissions the test runs with.
        QVERIFY(QDir().mkpath(file));

        views.settings().setValue(QStringLiteral("textScale"), 1.3);
        QTRY_VERIFY_WITH_TIMEOUT(!first, 30000);
        // The replaced content is gone by now, so this is the rebuilt one. It did not exist when
        // the write failed and has to learn of the failure afterwards.
        auto* second = qobject_cast<ContentView*>(root.content());
        QVERIFY(second);
        const QString notice = L10n::tr(QStringLiteral("alert.defaults.notSaved"));
        QTRY_VERIFY_WITH_TIMEOUT(second->errorAlert() && second->errorAlert()->isVisible(), 30000);
        QCOMPARE(informative(second->errorAlert()), notice);
        // One box, so the alert of the first content has not stayed behind next to the new one.
        QCOMPARE(Rig::visibleBoxes(), 1);
        second->errorAlert()->buttons().constFirst()->click();
        QTRY_COMPARE_WITH_TIMEOUT(Rig::visibleBoxes(), 0, 30000);

        // The notice was answered, so another failed write has to raise it again. It appears
        // within the call, without waiting.
        views.settings().setValue(QStringLiteral("showAdvancedOptions"), true);
        QVERIFY(second->errorAlert() && second->errorAlert()->isVisible());
        QCOMPARE(informative(second->errorAlert()), notice);
        second->errorAlert()->buttons().constFirst()->click();

        // Room again: the next write saves everything and tells nothing.
        QVERIFY(QDir(file).removeRecursively());
        views.settings().setValue(QStringLiteral("showAdvancedOptions"), false);
        // Saved as a whole: the text size that failed earlier must be on disk as well, not just
        // the value written last.
        QVERIFY(views.defaults()->isSaved());
        QVERIFY(!second->errorAlert());
        QVERIFY(waitForIdle(second->model()));
    }

    // An error while a sheet is open shows above it, and stays when the sheet goes.
    void errorAlertOverASheet()
    {
        Rig rig({});
        rig.click("newBottleButton");
        QDialog* sheet = rig.view->openSheet();
        QVERIFY(sheet);
        rig.view->store().setAlertMessage(QStringLiteral("Could not create the bottle."));
        // The box has to belong to the sheet. The sheet blocks its window, so a box that hung on
        // the window itself could not be answered while the sheet is open.
        QCOMPARE(rig.view->errorAlert()->parentWidget(), sheet);
        sheet->reject();
        // Deleting the sheet takes its child, the box, with it. The message is still unread in the
        // store, so a new box has to be made on the view.
        delete sheet;
        QTRY_VERIFY_WITH_TIMEOUT(rig.view->errorAlert() && rig.view->errorAlert()->isVisible(), 30000);
        QCOMPARE(rig.view->errorAlert()->parentWidget(), rig.view.get());
        QCOMPARE(informative(rig.view->errorAlert()), QStringLiteral("Could not create the bottle."));
    }

    void piracyAlert_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("runs");
        QTest::newRow("continue") << "continue" << 1;
        QTest::newRow("cancel") << "cancel" << 0;
        QTest::newRow("escape") << "escape" << 0;
    }
    // The prompt carries the work to be done as a callback, and ran counts how often it runs: once
    // for Continue, not at all for Cancel or Escape. The prompt and its box have to be gone
    // whatever the answer.
    void piracyAlert()
    {
        QFETCH(QString, answer);
        QFETCH(int, runs);
        Rig rig({});
        BottleStore& store = rig.view->store();
        int ran = 0;
        store.setRiskPrompt(BottleStore::RiskPrompt{QStringLiteral("Game.v1-CRACK.exe"),
                                                    QStringLiteral("crack"), [&] { ++ran; }});
        QMessageBox* box = rig.view->riskAlert();
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("Possible piracy software"));
        QCOMPARE(informative(box),
                 QStringLiteral(
                     "\"Game.v1-CRACK.exe\" looks like a piracy tool (matched \"crack\"). Using it to get "
                     "games you have not bought is prohibited, violates the Steam Subscriber Agreement "
                     "and can get your Steam account banned. This project does not support it. Are you "
                     "sure you want to continue at your own risk?"));
        auto* proceed = box->findChild<QPushButton*>(QStringLiteral("riskContinue"));
        auto* cancel = box->findChild<QPushButton*>(QStringLiteral("riskCancel"));
        QCOMPARE(proceed->text(), QStringLiteral("Continue at My Own Risk"));
        // The two roles keep the keyboard harmless: Escape goes to the reject button, so the work
        // cannot be started by dismissing the box.
        QCOMPARE(box->buttonRole(proceed), QMessageBox::DestructiveRole);
        QCOMPARE(box->buttonRole(cancel), QMessageBox::RejectRole);
        if (answer == QLatin1String("continue"))
            proceed->click();
        else if (answer == QLatin1String("cancel"))
            cancel->click();
        else
            QTest::keyClick(box, Qt::Key_Escape);
        Rig::settle();
        QCOMPARE(ran, runs);
        QVERIFY(!store.riskPrompt());
        QVERIFY(!rig.view->riskAlert());
    }

    // The sidebar in the appearance stored before the window is made, and again after the user
    // switches it while the window is shown: its fill follows, and its texts, symbols and brand
    // mark read on it.
    void sidebarFollowsTheAppearance_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("switched");
        QTest::newRow("light, then dark") << "Light" << "Dark";
        QTest::newRow("dark, then light") << "Dark" << "Light";
    }
    void sidebarFollowsTheAppearance()
    {
        QFETCH(QString, stored);
        QFETCH(QString, switched);
        ViewSettings views;
        views.settings().setValue(QStringLiteral("tutorialDone"), true);
        // Stored before the root view is made, so the first content has to come up in this
        // appearance without a change being signalled.
        views.settings().setValue(QStringLiteral("appearance"), stored);
        SetupScriptFixture f;
        f.home.makeBottle(QStringLiteral("Alpha"));
        f.setOutput(QStringLiteral("check"), "@@STATE|not_installed\n");
        Updater updater(views.defaults(), *f.services.webHosts, QStringLiteral("1"));
        const auto restore = qScopeGuard([] { applyAppearance(AppAppearance::system); });
        // The factory writes this variable each time it runs, and check() reads it by reference.
        // If switching the appearance rebuilds the content, the later checks look at the new one
        // and not at a destroyed one.
        ContentView* view = nullptr;
        WindowModels models(f.services, quickTiming(), nullptr);
        RootView root([&] { return view = new ContentView(models, f.services, {quickTiming(), {}}, updater); });
        root.resize(1180, 760);
        root.show();
        QVERIFY(view);
        QVERIFY(waitForIdle(view->model()));
        Rig::settle();

        // Returns an empty string when everything reads well and otherwise names the part that
        // does not. That lets the QTRY comparison repeat it until the repaint is done, and a final
        // failure says what was wrong.
        const auto check = [&](bool dark) -> QString {
            QWidget* sidebar = view->findChild<QWidget*>(QStringLiteral("contentSidebar"));
            const QImage image = rendered(sidebar);
            const QColor fill = dominantColour(image);
            // A luminance below 0.2 counts as dark. A fill of 0.9 passes when light is wanted
            // (false equals false) and is reported when dark is wanted.
            if ((luminance(fill) < 0.2) != dark)
                return QStringLiteral("sidebar fill %1").arg(fill.name());
            const auto area = [&](QWidget* w) { return QRect(w->mapTo(sidebar, QPoint(0, 0)), w->size()); };
            QListWidget* list = view->sidebarList();
            const auto row = [&](int i) {
                return QRect(list->viewport()->mapTo(sidebar, list->visualItemRect(list->item(i)).topLeft()),
                             list->visualItemRect(list->item(i)).size());
            };
            // Rows: "Library", "Home" (selected), "Games", "Bottles", "Alpha".
            const QList<QPair<QString, std::pair<QRect, double>>> parts{
                {QStringLiteral("Library"), {row(0), 2.5}},
                {QStringLiteral("Games"), {row(2), 4.5}},
                {QStringLiteral("Bottles"), {row(3), 2.5}},
                {QStringLiteral("Alpha"), {row(4), 4.5}},
                {QStringLiteral("brand mark"), {area(view->findChild<SpinningD*>()), 4.5}},
                {QStringLiteral("New Bottle"), {area(view->findChild<QWidget*>(QStringLiteral("newBottleButton"))), 4.5}},
                {QStringLiteral("Settings"), {area(view->findChild<QWidget*>(QStringLiteral("settingsButton"))), 4.5}},
            };
            for (const auto& [name, want] : parts) {
                // Glyph edges are blended with the fill and have weaker contrast, so the pixel
                // that stands out most is taken as the colour of the text or symbol.
                const QColor ink = mostContrasting(image, fill, want.first);
                if (contrastRatio(ink, fill) < want.second)
                    return QStringLiteral("%1: %2 on %3").arg(name, ink.name(), fill.name());
            }
            // The accent of the appearance drawn: green in light, grey in dark.
            const QRect optimize = area(view->findChild<QWidget*>(QStringLiteral("optimizeButton")));
            const QColor accent = fennowAccent(dark ? darkPalette() : lightPalette());
            bool accentShown = false;
            for (int y = optimize.top(); y <= optimize.bottom() && !accentShown; ++y)
                for (int x = optimize.left(); x <= optimize.right() && !accentShown; ++x)
                    accentShown = (image.pixel(x, y) & 0xFFFFFFu) == (accent.rgb() & 0xFFFFFFu);
            if (!accentShown)
                return QStringLiteral("Optimize not in %1").arg(accent.name());
            return QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(check(stored == QLatin1String("Dark")), QString(), 30000);
        views.settings().setValue(QStringLiteral("appearance"), switched);
        QTRY_COMPARE_WITH_TIMEOUT(check(switched == QLatin1String("Dark")), QString(), 30000);
        // The model's work is let go and finished while the fixture is still alive, as the Rig's
        // destructor does for the other tests.
        f.release();
        waitForIdle(view->model());
    }

    // The window's content holds it at 1080 by 680 at least; at that size and the largest
    // text nothing in the sidebar or Home's header is cut.
    void minimumSize()
    {
        ViewSettings views;
        views.settings().setValue(QStringLiteral("tutorialDone"), true);
        views.settings().setValue(QStringLiteral("textScale"), 1.3);
        SetupScriptFixture f;
        for (const char* name : {"Steam", "Epic Games", "A long bottle name for the sidebar row"})
            f.home.makeBottle(QString::fromUtf8(name));
        f.setOutput(QStringLiteral("check"), "@@STATE|not_installed\n");
        // A plain window with a layout and no margins takes its minimum size from the content, so
        // what is measured is the content's own minimum.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        Updater updater(views.defaults(), *f.services.webHosts, QStringLiteral("1"));
        auto* view = new ContentView(f.services, quickTiming(), updater, &window);
        layout->addWidget(view);
        window.resize(600, 400);
        window.show();
        QVERIFY(waitForIdle(view->model()));
        // The activity line takes up room in the sidebar, so the footer is checked under the
        // tightest conditions along with the largest text.
        view->store().setActivity(
            QStringLiteral("Downloading Ubisoft Connect… this can take a while on a slow line"));
        Rig::settle();
        // The window was asked for 600 by 400, and the layout has to have raised it to the
        // content's minimum.
        QVERIFY(window.width() >= 1080 && window.height() >= 680);
        // Asking for exactly the minimum checks the other side: had the larger text or the long
        // bottle name raised the minimum, the window would stay bigger than this.
        window.resize(1080, 680);
        Rig::settle();
        QCOMPARE(window.size(), QSize(1080, 680));
        for (const char* name : {"sidebarFooter", "homeSearchField", "setupStatusCard"}) {
            QWidget* area = view->findChild<QWidget*>(QLatin1String(name));
            QVERIFY2(area, name);
            for (QWidget* w : area->findChildren<QWidget*>()) {
                // Only visible buttons and labels are looked at, since containers hold no text of
                // their own that could be cut.
                if (!w->isVisible() || (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLabel*>(w)))
                    continue;
                const auto* label = qobject_cast<QLabel*>(w);
                // A wrapping label answers a narrow width with more lines, so its width says
                // nothing about text being cut.
                if (label && label->wordWrap())
                    continue;
                QVERIFY2(w->width() >= w->minimumSizeHint().width(),
                         qPrintable(w->objectName() + " " + name));
                // Mapped to the window, because a widget can be wide enough in itself and still be
                // pushed past the window's edge.
                const QRect inWindow(w->mapTo(&window, QPoint(0, 0)), w->size());
                QVERIFY2(window.rect().contains(inWindow), qPrintable(w->objectName() + " " + name));
            }
        }
        QLabel* title = view->findChild<QLabel*>(QStringLiteral("homeTitle"));
        QVERIFY(title->height() >= title->sizeHint().height());
        f.release();
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc file has to be included
// after the class, because a Q_OBJECT class declared in a source file gets its generated code from
// there.
QTEST_MAIN(TestContentView)
#include "tst_contentview.moc"
