/*
 * Drives the game library page on real models, with a scripted fixture in place of the setup
 * script, hand-run timers and a fake image loader, and checks what the page shows and which script
 * commands were run. Usually a test describes the script's output in a Setup, builds a PlayRig and
 * a Page on it, acts by mouse, key or context menu, and waits for the model to go idle. Holding
 * the fixture keeps a task running so that the busy page can be examined. The rig must outlive the
 * page, and language and appearance are process-wide, so a test that changes one has to set it
 * back.
 */
#include "bottles/L10n.h"
#include "look/Look.h"
#include "look/ViewWork.h"
#include "steam/views/ContentStates.h"
#include "steam/views/DLSSBadge.h"
#include "steam/views/GameCoverCard.h"
#include "steam/views/GameGridView.h"
#include "steam/views/GameLibraryView.h"
#include "steam/views/PlayRoads.h"
#include "tests/steam/views/FakeGameImageLoader.h"
#include "tests/steam/views/PlayRig.h"
#include "tests/support/FakeThermalState.h"
#include "tests/support/RenderedColours.h"
#include "tests/support/ViewSettings.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QWheelEvent>

using namespace davlo;
using namespace std::chrono_literals;
using test::PlayRig;

namespace {

// Translates at the moment of the call. In a _data function that is when the rows are built,
// before the test body can switch the language, so such rows hold the text of the language in
// force at that time.
QString text(const char* key)
{
    return L10n::tr(QString::fromUtf8(key));
}

// Every entry needs two strings, the id and then the name, since both are read without a check.
// The name is passed for both of the last two arguments of gameLine, and each game ends its own
// line.
QByteArray games(const QList<QStringList>& list)
{
    QByteArray out;
    for (const QStringList& g : list)
        out += test::gameLine(g[0], g[1], g[1]) + '\n';
    return out;
}

const QByteArray kThreeGames =
    "@@STATE|ready\n" + games({{"10", "Harbor Lights"}, {"20", "Iron Meridian"}, {"730", "Quiet Garden"}});

// The page on the rig's models with a fake image loader and hand-run timers.
struct Page
{
    // Takes all it needs from the rig. Roads are passed only by a test that lets two pages share
    // them; otherwise the view is given a null pointer.
    explicit Page(PlayRig& rig, std::shared_ptr<PlayRoads> roads = nullptr)
        : Page(*rig.model, *rig.store, rig.fixture->services, rig.timers, rig.boosterRig.booster,
               std::move(roads))
    {
    }
    Page(InstallerModel& model, BottleStore& store, const Services& services,
         std::shared_ptr<test::ManualTimers> timers, GameModeBooster& booster,
         std::shared_ptr<PlayRoads> roads = nullptr)
        : model(model)
    {
        GameLibraryView::Options options;
        options.imageLoader = loader;
        options.play.timers = std::move(timers);
        options.play.booster = &booster;
        options.play.roads = std::move(roads);
        view = std::make_unique<GameLibraryView>(
            model, store, services, [this] { ++managementOpened; }, options);
        view->resize(1000, 800);
        view->show();
        // Being shown asks for the game list; the page is used once that has ended.
        if (!test::waitForIdle(model))
            qFatal("the page's list-games did not end");
        // Brings the page up to the model's state now, so that a test may check a button's text or
        // a line's visibility right after building the page, without waiting for an update.
        view->refresh();
    }
    // Waits while the view still exists, since members are destroyed after this body. A test that
    // holds the script has to release it before the page goes, or this wait sits on a task that
    // cannot end. The model is held by reference and must still be alive here.
    ~Page() { test::waitForIdle(model); }

    // Names the state the page is in by the object name of the stack's current widget, for example
    // "loadingState", "emptyState" or "gameGrid". It reads the state as it is now, so after a
    // change it is compared in a QTRY macro.
    QString content() const
    {
        return view->findChild<QStackedWidget*>(QStringLiteral("gamesContent"))
            ->currentWidget()
            ->objectName();
    }
    // Gives null when no button has that name, and most callers use the result directly.
    QPushButton* button(const char* name) const
    {
        return view->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // Asks for visibility relative to the view, so the answer does not depend on whether the
    // window itself is showing. A name that matches no widget counts as not shown, so a check for
    // absence says nothing about the spelling of the name.
    bool shown(const char* name) const
    {
        auto* widget = view->findChild<QWidget*>(QString::fromLatin1(name));
        return widget && widget->isVisibleTo(view.get());
    }
    // Reads the grid's entries and not its built cards, so games scrolled out of view are included
    // and the order is that of the grid.
    QStringList cardNames() const
    {
        QStringList names;
        for (const GameGridEntry& entry : view->grid()->entries())
            names << entry.name;
        return names;
    }
    // Finds only cards that are built at the moment, and gives null for a game that is out of view
    // or not laid out yet. That is why tests wait for the card before they use it. They also look
    // it up again after a change instead of keeping the pointer, as cards can be built anew.
    GameCoverCard* card(const QString& id) const
    {
        for (GameCoverCard* c : view->grid()->builtCards())
            if (c->game().id == id)
                return c;
        return nullptr;
    }
    // Runs the context menu's item of the game's card.
    void menuAction(const QString& id, const char* action)
    {
        // The menu is made but not opened, and its action is triggered directly. Returning right
        // after that matters: the action may hide the game and so change the very entries this
        // loop walks.
        const auto& entries = view->grid()->entries();
        for (const GameGridEntry& entry : entries)
            if (entry.game.id == id) {
                std::unique_ptr<QMenu> menu(view->makeContextMenu(entry.game));
                menu->findChild<QAction*>(QString::fromLatin1(action))->trigger();
                return;
            }
        // Records the failure but leaves only this helper; the calling test function goes on.
        QFAIL("no such card");
    }
    // An unknown id gives an empty text instead of a failure, so the comparison in the test
    // reports it.
    QString menuText(const QString& id, const char* action)
    {
        for (const GameGridEntry& entry : view->grid()->entries())
            if (entry.game.id == id) {
                std::unique_ptr<QMenu> menu(view->makeContextMenu(entry.game));
                return menu->findChild<QAction*>(QString::fromLatin1(action))->text();
            }
        return {};
    }
    // False also when the card is not built, so a check that a game is not starting holds for a
    // card out of view as well.
    bool starting(const QString& id) const
    {
        GameCoverCard* c = card(id);
        return c && c->playButton()->isStarting();
    }
    // False for a missing card too. A test that wants to see a disabled Play therefore asks for
    // the card in the same condition, as in card(id) && !playable(id).
    bool playable(const QString& id) const
    {
        GameCoverCard* c = card(id);
        return c && c->playButton()->isEnabled();
    }
    // The raw setting, ids joined by commas, so that tests see exactly what was written and not
    // what the page makes of it.
    QString stored() { return settings.defaults()->value(QStringLiteral("hiddenGames")).toString(); }

    InstallerModel& model;
    // Comes before the view in the declaration order, so the settings of the test are in place
    // when the view is made in the constructor's body and are still there when it is destroyed.
    test::ViewSettings settings;
    std::shared_ptr<test::FakeGameImageLoader> loader = std::make_shared<test::FakeGameImageLoader>();
    int managementOpened = 0;
    // Declared last and so destroyed first, while the counter its callback writes to, the loader
    // and the settings still exist. Tests may also reset it early to play the part of a window
    // dropping its page; the helpers above must not be called after that.
    std::unique_ptr<GameLibraryView> view;
};

// The same text serves the first check and the list-games command, so the refresh that comes with
// showing the page does not change the games. The second argument decides the road of a play: with
// a Steam bottle a first press asks the profile question, without one the game starts directly.
PlayRig::Setup withGames(const QByteArray& check = kThreeGames, bool steamBottle = true)
{
    PlayRig::Setup setup;
    setup.checkOutput = check;
    setup.listGamesOutput = check;
    setup.steamBottle = steamBottle;
    return setup;
}

// Presses the game's Play, applies the offered profile with the script held, so that the
// optimisation waits behind it and the play is not asked for yet, and sees "Starting…".
void pressAndApplyHeld(Page& page, PlayRig& rig, const QString& id)
{
    // The macros in here leave only this function when they fail, so a caller has to look at
    // QTest::currentTestFailed() before it goes on.
    QTest::mouseClick(page.card(id)->playButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(page.view->profileAlert() && page.view->profileAlert()->isVisible(), 30000);
    // Held once the question is on screen but before Apply is pressed. Held any later, the
    // optimisation that Apply starts might already have got through the script.
    rig.fixture->hold();
    QTest::mouseClick(page.view->profileAlert()->findChild<QPushButton*>(QStringLiteral("applyButton")),
                      Qt::LeftButton);
    QTRY_VERIFY(page.starting(id));
}

} // namespace

class TestGameLibraryView : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives the script's output and exit status, the task to keep running during the
    // checks (empty for none), the widget expected in the content area and whether the header's
    // controls show. Empty output with status 0 leaves the page checking, while the same output
    // with status 1 counts as needing setup.
    void contentPerState_data()
    {
        QTest::addColumn<QByteArray>("check");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("task");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("controls");
        QTest::newRow("checking") << QByteArray() << QByteArray("0") << ""
                                  << "loadingState" << false;
        QTest::newRow("not installed") << QByteArray("@@STATE|not_installed\n") << QByteArray("0") << ""
                                       << "setupRequiredState" << false;
        QTest::newRow("partial") << QByteArray("@@STATE|partial\n") << QByteArray("0") << ""
                                 << "setupRequiredState" << false;
        QTest::newRow("failed") << QByteArray() << QByteArray("1") << ""
                                << "setupRequiredState" << false;
        QTest::newRow("installing") << QByteArray("@@STATE|not_installed\n") << QByteArray("0") << "setup"
                                    << "setupRequiredState" << false;
        QTest::newRow("ready, no games") << QByteArray("@@STATE|ready\n") << QByteArray("0") << ""
                                         << "emptyState" << true;
        // This row and the next have the same output. Only the running list-games turns "there are
        // no games" into "still looking for them".
        QTest::newRow("ready, no games, finding")
            << QByteArray("@@STATE|ready\n") << QByteArray("0") << "list-games"
            << "findingState" << true;
        QTest::newRow("ready, games") << kThreeGames << QByteArray("0") << ""
                                      << "gameGrid" << true;
        // The grid stays while a task runs.
        QTest::newRow("ready, games, task running") << kThreeGames << QByteArray("0") << "list-games"
                                                    << "gameGrid" << true;
    }
    void contentPerState()
    {
        QFETCH(QByteArray, check);
        QFETCH(QByteArray, status);
        QFETCH(QString, task);
        QFETCH(QString, content);
        QFETCH(bool, controls);
        PlayRig::Setup setup;
        setup.checkOutput = check;
        setup.listGamesOutput = check;
        setup.checkStatus = status;
        PlayRig rig(setup);
        Page page(rig);
        if (!task.isEmpty()) {
            // Held before the task is started, so that it is still running when the content is
            // checked. A task started first could end before the page was looked at.
            rig.fixture->hold();
            if (task == QLatin1String("setup"))
                rig.model->performPrimaryAction();
            else
                rig.model->refreshGames();
            QVERIFY(rig.model->operationInProgress());
        }
        QTRY_COMPARE(page.content(), content);
        // The controls follow the state and not the number of games: an empty but ready library
        // keeps them, so that Refresh and Start Steam can be reached.
        QCOMPARE(page.shown("gamesControls"), controls);
        if (content == QLatin1String("gameGrid") && !task.isEmpty()) {
            // Cards cannot be pressed while a task runs.
            QTRY_VERIFY(page.card(QStringLiteral("10")) && !page.playable(QStringLiteral("10")));
        }
        // Has to come before the end of the test, as the page's destructor waits for the model to
        // go idle. Rows without a task held nothing.
        rig.fixture->release();
    }

    void emptyAndSetupPlaceholders()
    {
        PlayRig::Setup setup;
        setup.checkOutput = "@@STATE|not_installed\n";
        PlayRig rig(setup);
        Page page(rig);
        auto* required = page.view->findChild<EmptyStateView*>(QStringLiteral("setupRequiredState"));
        QCOMPARE(required->title(), text("games.setupRequired"));
        QCOMPARE(required->description(), text("games.setupRequired.detail"));
        QTest::mouseClick(required->findChild<QPushButton*>(QStringLiteral("emptyStateAction")),
                          Qt::LeftButton);
        // The button only calls the callback given to the page, which here counts; the page opens
        // nothing by itself.
        QCOMPARE(page.managementOpened, 1);
        // The header shows only the title block.
        QVERIFY(!page.shown("gamesControls"));
        QVERIFY(page.shown("gamesTitle"));

        // A second rig stands beside the first, so both pages live to the end of the function.
        // They are destroyed in reverse order, each page before its own rig.
        PlayRig ready(withGames("@@STATE|ready\n"));
        Page emptyPage(ready);
        auto* empty = emptyPage.view->findChild<EmptyStateView*>(QStringLiteral("emptyState"));
        QVERIFY(empty && empty->isVisible());
        QCOMPARE(empty->title(), text("games.empty"));
        QCOMPARE(empty->description(), text("games.empty.detail"));
        // An empty library offers no button in the content, in contrast to a list that failed,
        // whose placeholder carries Refresh.
        QCOMPARE(empty->findChildren<QPushButton*>().size(), 0);
    }

    void gridShowsTheGames()
    {
        // Three cases in one list: 10 has frame generation, 20 is known to have no DLSS and 730
        // has no line at all. The last gets no badge, because unknown must not be shown as "No
        // DLSS".
        PlayRig rig(withGames(kThreeGames + "@@DLSS|10|framegen\n@@DLSS|20|none\n"));
        Page page(rig);
        QTRY_COMPARE(page.cardNames(), (QStringList{"Harbor Lights", "Iron Meridian", "Quiet Garden"}));
        QTRY_VERIFY(page.card(QStringLiteral("730")));
        QCOMPARE(page.card(QStringLiteral("10"))->badge()->title(), QStringLiteral("DLSS + Frame Gen"));
        QCOMPARE(page.card(QStringLiteral("20"))->badge()->title(), QStringLiteral("No DLSS"));
        QVERIFY(!page.card(QStringLiteral("730"))->badge());
        // The first image asked for is the tall cover of the first card. The wide header follows
        // only when the cover fails, as the drawing test further down relies on.
        QCOMPARE(page.loader->requests.first(), QStringLiteral("/steam/apps/10/library_600x900.jpg"));
    }

    void hiddenGames()
    {
        PlayRig rig(withGames());
        Page page(rig);
        // A stale id and empty pieces hide nothing more.
        page.settings.settings().setValue(QStringLiteral("hiddenGames"), QStringLiteral(",730,,10,999,"));
        // The setting splits into 730, 10 and 999 once the empty pieces are dropped. Taking 730
        // and 10 from the three games leaves Iron Meridian.
        QTRY_COMPARE(page.cardNames(), QStringList{"Iron Meridian"});
        QVERIFY(page.shown("hiddenToggle"));
        // The number counts hidden games that are in the library. Three ids are stored, but 999
        // matches no game, so it is 2.
        QCOMPARE(page.button("hiddenToggle")->text(), QStringLiteral("Hidden (2)"));

        QTest::mouseClick(page.button("hiddenToggle"), Qt::LeftButton);
        QVERIFY(page.view->showHidden());
        QTRY_COMPARE(page.cardNames().size(), 3);
        QCOMPARE(page.button("hiddenToggle")->text(), QStringLiteral("Hide Hidden"));
        QCOMPARE(page.button("hiddenToggle")->property("symbolName").toString(), QStringLiteral("eye.slash"));
        QTRY_VERIFY(page.card(QStringLiteral("730")));
        // With hidden games shown, the graphics effect is what tells them from the others, so card
        // 10 has one and card 20, which is not hidden, has none.
        QVERIFY(page.card(QStringLiteral("10"))->graphicsEffect());
        QVERIFY(!page.card(QStringLiteral("20"))->graphicsEffect());
        QCOMPARE(page.menuText(QStringLiteral("10"), "hideAction"), QStringLiteral("Unhide Game"));
        QCOMPARE(page.menuText(QStringLiteral("20"), "hideAction"), QStringLiteral("Hide Game"));

        page.menuAction(QStringLiteral("10"), "hideAction");
        // Rewritten clean and sorted; the stale id stays.
        QCOMPARE(page.stored(), QStringLiteral("730,999"));
        page.menuAction(QStringLiteral("730"), "hideAction");
        QCOMPARE(page.stored(), QStringLiteral("999"));
        // Unhiding the last hidden game removes the toggle; hidden games stay shown.
        QTRY_VERIFY(!page.shown("hiddenToggle"));
        QVERIFY(page.view->showHidden());

        page.menuAction(QStringLiteral("20"), "hideAction");
        // Hiding adds the id to the stored ones: "999" and 20 become "20,999". The hidden games
        // are still being shown here, so the toggle comes back with the text for hiding them and
        // all three cards stay.
        QCOMPARE(page.stored(), QStringLiteral("20,999"));
        QTRY_VERIFY(page.shown("hiddenToggle"));
        QCOMPARE(page.button("hiddenToggle")->text(), QStringLiteral("Hide Hidden"));
        QCOMPARE(page.cardNames().size(), 3);
        QTRY_VERIFY(page.card(QStringLiteral("20"))->graphicsEffect());
    }

    void onlyStaleIdsShowNoToggle()
    {
        PlayRig rig(withGames());
        Page page(rig);
        page.settings.settings().setValue(QStringLiteral("hiddenGames"), QStringLiteral("999,888"));
        // Refreshed by hand before the check. A toggle that is absent because the page has not yet
        // read the setting would look just like the right result.
        page.view->refresh();
        QVERIFY(!page.shown("hiddenToggle"));
        QCOMPARE(page.cardNames().size(), 3);
    }

    void hidingTheLastVisibleGameLeavesAnEmptyGrid()
    {
        PlayRig rig(withGames("@@STATE|ready\n" + games({{"10", "Harbor Lights"}})));
        Page page(rig);
        QTRY_COMPARE(page.cardNames().size(), 1);
        // The list still has a game, so the page stays on the grid, now with no cards, instead of
        // claiming an empty library. The toggle with its count is then the way back to the hidden
        // game.
        page.menuAction(QStringLiteral("10"), "hideAction");
        QCOMPARE(page.stored(), QStringLiteral("10"));
        QTRY_VERIFY(page.cardNames().isEmpty());
        QCOMPARE(page.content(), QStringLiteral("gameGrid"));
        QCOMPARE(page.button("hiddenToggle")->text(), QStringLiteral("Hidden (1)"));
    }

    void playFromACard()
    {
        // Without a Steam bottle the profile question does not come up, so a single click leads
        // straight to the play command.
        PlayRig rig(withGames(kThreeGames, false));
        Page page(rig);
        QTRY_VERIFY(page.card(QStringLiteral("10")));
        QTest::mouseClick(page.card(QStringLiteral("10"))->playButton(), Qt::LeftButton);
        QTRY_VERIFY(page.starting(QStringLiteral("10")));
        QCOMPARE(page.card(QStringLiteral("10"))->playButton()->text(), QString::fromUtf8("Starting…"));
        QVERIFY(test::waitForIdle(*rig.model));
        // The model's idle state comes first, so that the call has been recorded by the time the
        // list is read.
        QVERIFY(rig.fixture->calls().contains(QStringLiteral("play 10")));

        // A second game takes "Starting…" over.
        rig.timers->advance(3s);
        // While the first play ran, the other cards could not be pressed. The click has to wait
        // for this, or it would land on a disabled button and start nothing.
        QTRY_VERIFY(page.playable(QStringLiteral("20")));
        QTest::mouseClick(page.card(QStringLiteral("20"))->playButton(), Qt::LeftButton);
        QTRY_VERIFY(page.starting(QStringLiteral("20")));
        QVERIFY(!page.starting(QStringLiteral("10")));
        // "Starting…" ends by a timer and not with the script's task. The timers are run by hand,
        // so eight seconds pass at once.
        rig.timers->advance(8s);
        QTRY_VERIFY(!page.starting(QStringLiteral("20")));
    }

    // A play that failed started nothing: its card stops saying "Starting…" at once, and a new
    // press of it says so again.
    void failedPlayEndsStarting()
    {
        PlayRig rig(withGames(kThreeGames, false));
        Page page(rig);
        // Set once the page stands, so that only the play fails and the list that fills the grid
        // has already succeeded.
        rig.fixture->setStatus(QStringLiteral("play"), "1");
        QTRY_VERIFY(page.card(QStringLiteral("10")));
        // With the script held, "Starting…" can be seen before the failure takes it away. Unheld,
        // the play might fail between two looks at the card.
        rig.fixture->hold();
        QTest::mouseClick(page.card(QStringLiteral("10"))->playButton(), Qt::LeftButton);
        QTRY_VERIFY(page.starting(QStringLiteral("10")));
        rig.fixture->release();
        QVERIFY(test::waitForIdle(*rig.model));
        QTRY_VERIFY(page.shown("failureLine"));
        // No timer has been advanced since the press, so it is the failure alone that ended
        // "Starting…".
        QTRY_VERIFY(!page.starting(QStringLiteral("10")));

        rig.fixture->setStatus(QStringLiteral("play"), "0");
        QTRY_VERIFY(page.playable(QStringLiteral("10")));
        QTest::mouseClick(page.card(QStringLiteral("10"))->playButton(), Qt::LeftButton);
        QTRY_VERIFY(page.starting(QStringLiteral("10")));
        QVERIFY(test::waitForIdle(*rig.model));
    }

    // "Starting…" follows the game's road, not the failure of its play before: a new press of
    // that game says so while its profile is applied, before the play is asked for.
    void newPressAfterAFailedPlayShowsStarting()
    {
        PlayRig rig(withGames());
        Page page(rig);
        QVERIFY(test::waitForIdle(*rig.model));
        QTRY_VERIFY(page.card(QStringLiteral("10")));
        rig.fixture->setStatus(QStringLiteral("play"), "1");
        // The play is asked of the model directly, past the page and its profile question. No
        // answer is stored for the game that way, so the press further down still brings the
        // question up.
        rig.model->playGame(page.card(QStringLiteral("10"))->game(), QString(), std::nullopt);
        QVERIFY(test::waitForIdle(*rig.model));
        QVERIFY(rig.model->taskFailure());
        QTRY_VERIFY(page.shown("failureLine"));
        rig.fixture->setStatus(QStringLiteral("play"), "0");

        QTRY_VERIFY(page.playable(QStringLiteral("10")));
        pressAndApplyHeld(page, rig, QStringLiteral("10"));
        QVERIFY(!QTest::currentTestFailed());
        // The old failure is still on record while the card says "Starting…", which shows that the
        // label does not depend on it. It goes only when the new play runs.
        QVERIFY(rig.model->taskFailure());
        rig.fixture->release();
        // Two calls are expected, the failed one and the new one. The filter looks for a part of
        // the text, so a call with a renderer after the id, as in "play 10 dxmt", counts as well.
        QTRY_COMPARE_WITH_TIMEOUT(rig.fixture->calls().filter(QStringLiteral("play 10")).size(), 2, 30000);
        QVERIFY(test::waitForIdle(*rig.model));
        QVERIFY(!rig.model->taskFailure());
        QVERIFY(page.starting(QStringLiteral("10")));
    }

    // A play of the same game waiting behind the one that failed still starts: its card goes on
    // saying "Starting…".
    void queuedPlayOfTheFailedGameShowsStarting()
    {
        PlayRig rig(withGames(kThreeGames, false));
        Page page(rig);
        QVERIFY(test::waitForIdle(*rig.model));
        QTRY_VERIFY(page.card(QStringLiteral("10")));
        // The first play times out; the one queued behind it keeps the usual limit.
        InstallerModel::Timing timing = test::quickTiming();
        timing.steamTaskTimeout = 200ms;
        rig.model->setTiming(timing);
        rig.fixture->hold();
        rig.model->playGame(page.card(QStringLiteral("10"))->game(), QString(), std::nullopt);
        // Set back once the first play has begun and before the second is asked for. The running
        // play keeps the 200 ms it started with, while the waiting one will start under the usual
        // limits.
        rig.model->setTiming(test::quickTiming());
        // Goes through the menu, because the card's own Play cannot be pressed while a task runs.
        page.menuAction(QStringLiteral("10"), "playAction");
        QVERIFY(rig.model->queuedPlay());
        QVERIFY(page.starting(QStringLiteral("10")));
        QTRY_VERIFY_WITH_TIMEOUT(rig.model->taskFailure(), 30000);
        QCOMPARE(rig.model->taskFailure()->command, QStringLiteral("play"));
        // The waiting play runs now (the first may have been ended before its script said so).
        QVERIFY(!rig.model->queuedPlay());
        // The script is still held, so the second play is running but cannot have finished. Seeing
        // it here proves that the timeout of the first did not take the waiting one with it.
        QCOMPARE(rig.model->runningCommand(), QStringLiteral("play"));
        QVERIFY(page.starting(QStringLiteral("10")));
        rig.fixture->release();
        QVERIFY(test::waitForIdle(*rig.model));
        QVERIFY(page.starting(QStringLiteral("10")));
    }

    void contextMenuPlayWorksWhileATaskRuns()
    {
        PlayRig rig(withGames(kThreeGames, false));
        Page page(rig);
        rig.fixture->hold();
        rig.model->refreshGames();
        // Both halves are needed: the card has to be built, and its button has to have turned
        // disabled. This is the state in which the menu is the only way to ask for a play.
        QTRY_VERIFY(page.card(QStringLiteral("10")) && !page.playable(QStringLiteral("10")));
        page.menuAction(QStringLiteral("10"), "playAction");
        QTRY_VERIFY(page.starting(QStringLiteral("10")));
        // The play is put in the queue and the message names the game. The task ahead of it is
        // still held, so the play cannot have started yet.
        QCOMPARE(rig.model->message(),
                 L10n::format(QStringLiteral("play.queued"), {QStringLiteral("Harbor Lights")}));
        rig.fixture->release();
    }

    void profilePrompt()
    {
        PlayRig rig(withGames());
        // Gives this one game files from which DirectX 11 is recognised. Iron Meridian gets none,
        // so its question further down has to make do with the general tip at the end of its text.
        rig.layOutGame(QStringLiteral("Harbor Lights"), GameAPI::dx11);
        Page page(rig);
        QTRY_VERIFY(page.card(QStringLiteral("10")));
        QTest::mouseClick(page.card(QStringLiteral("10"))->playButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(page.view->profileAlert() && page.view->profileAlert()->isVisible(), 30000);
        QMessageBox* alert = page.view->profileAlert();
        QCOMPARE(alert->text(),
                 L10n::format(QStringLiteral("play.profile.title"), {QStringLiteral("Harbor Lights")}));
        QVERIFY(alert->informativeText().contains(text("play.profile.dx11")));
        // Apply is the default, so Return in the question accepts the profile.
        QCOMPARE(alert->defaultButton()->objectName(), QStringLiteral("applyButton"));
        QTest::mouseClick(alert->findChild<QPushButton*>(QStringLiteral("skipButton")), Qt::LeftButton);
        QTRY_VERIFY(!page.view->profileAlert());
        // Playing without the profile is an answer worth keeping: it is stored for this game
        // together with the graphics API it was given for. Cancel, tested below, stores nothing,
        // so the question can come again.
        QCOMPARE(rig.store->bottlePlist(rig.steam).value(QStringLiteral("DavloGameProfile_10")).toString(),
                 QStringLiteral("skip:dx11"));
        QTRY_VERIFY(page.starting(QStringLiteral("10")));

        // Cancel: nothing stored, nothing started.
        rig.timers->advance(8s);
        QVERIFY(test::waitForIdle(*rig.model));
        // The first game's play has to be over before the second card can be pressed. Its
        // "Starting…" was run out above, so the last check of this test sees card 20 alone.
        QTRY_VERIFY(page.playable(QStringLiteral("20")));
        QTest::mouseClick(page.card(QStringLiteral("20"))->playButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(page.view->profileAlert() && page.view->profileAlert()->isVisible(), 30000);
        QVERIFY(page.view->profileAlert()->informativeText().endsWith(text("play.profile.tip")));
        QTest::mouseClick(page.view->profileAlert()->findChild<QPushButton*>(QStringLiteral("cancelButton")),
                          Qt::LeftButton);
        QTRY_VERIFY(!page.view->profileAlert());
        QVERIFY(!rig.store->bottlePlist(rig.steam).contains(QStringLiteral("DavloGameProfile_20")));
        // Cancel ends the whole road, so the card must not be left saying "Starting…".
        QVERIFY(!page.starting(QStringLiteral("20")));
    }

    // Every answer to the profile question, given by keys, leaves the focus on the card asked
    // about: the next arrow key walks the grid, not whatever Tab stop follows Play.
    void profileAnswersLeaveTheFocusOnTheCard_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("Apply") << "applyButton";
        QTest::newRow("Play Without") << "skipButton";
        QTest::newRow("Cancel") << "cancelButton";
    }
    void profileAnswersLeaveTheFocusOnTheCard()
    {
        QFETCH(QString, answer);
        PlayRig rig(withGames());
        rig.layOutGame(QStringLiteral("Harbor Lights"), GameAPI::dx11);
        Page page(rig);
        // Keyboard focus is given only within an active window, so the page has to be activated
        // before any focus is set or checked.
        page.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.view.get()));
        QTRY_VERIFY(page.card(QStringLiteral("10")));
        QWidget* play = page.card(QStringLiteral("10"))->playButton();
        play->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(play->hasFocus());
        // Held before the question is answered. Whatever task the answer starts is then still
        // running while the focus is examined, which is when buttons turn disabled and focus could
        // slip away.
        rig.fixture->hold();
        QTest::keyClick(play, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(page.view->profileAlert() && page.view->profileAlert()->isVisible(), 30000);
        QMessageBox* alert = page.view->profileAlert();
        QVERIFY(QTest::qWaitForWindowActive(alert));
        auto* button = alert->findChild<QPushButton*>(answer);
        QVERIFY(button);
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        QTest::keyClick(button, Qt::Key_Space);
        QTRY_VERIFY(!page.view->profileAlert());
        // The focus the page's window gets back once it is active again.
        const auto onTheCard = [&page] {
            GameCoverCard* card = page.card(QStringLiteral("10"));
            QWidget* focused = page.view->window()->focusWidget();
            // The card itself counts as well as anything inside it. A Play button that turns
            // disabled cannot keep the focus, and the card may take it in its place.
            return card && focused && (focused == card || card->isAncestorOf(focused));
        };
        QTRY_VERIFY(onTheCard());
        // Only this answer sends a play to the script at once, and with it held the card's button
        // turns disabled. After Apply the optimisation comes first and leaves Play enabled; after
        // Cancel nothing runs. The focus check that follows thus also covers the disabled button.
        if (answer == QLatin1String("skipButton"))
            QTRY_VERIFY(!page.playable(QStringLiteral("10")));
        QVERIFY(onTheCard());
        // Lets the held task end, and the advanced timers clear "Starting…", so that the page is
        // left with nothing under way.
        rig.fixture->release();
        rig.timers->advance(8s);
        QVERIFY(test::waitForIdle(*rig.model));
    }

    void steamButtonAndRefresh()
    {
        PlayRig rig(withGames());
        Page page(rig);
        QCOMPARE(page.button("steamButton")->text(), text("games.startSteam"));
        QCOMPARE(page.button("steamButton")->property("symbolName").toString(), QStringLiteral("play.fill"));
        // Steam is ready but not running, so there is nothing to quit and the main button offers
        // to start it.
        QVERIFY(!page.shown("quitSteamButton"));
        QTest::mouseClick(page.button("refreshButton"), Qt::LeftButton);
        QVERIFY(test::waitForIdle(*rig.model));
        // The refresh task disables the button. The model can be idle a moment before the page has
        // drawn it, so the click waits for the button itself.
        QTRY_VERIFY(page.button("steamButton")->isEnabled());
        QTest::mouseClick(page.button("steamButton"), Qt::LeftButton);
        QVERIFY(test::waitForIdle(*rig.model));
        const QStringList calls = rig.fixture->calls();
        QVERIFY(calls.contains(QStringLiteral("list-games")));
        QVERIFY(calls.contains(QStringLiteral("launch")));
    }

    void pageAppearanceRefreshesTheList()
    {
        PlayRig rig(withGames());
        Page page(rig);
        QVERIFY(test::waitForIdle(*rig.model));
        // Nothing was pressed in this test, so the call can only come from the page being shown.
        QVERIFY(rig.fixture->calls().contains(QStringLiteral("list-games")));
    }

    void quitSteam_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }
    void quitSteam()
    {
        QFETCH(bool, confirm);
        // The running state is what brings up Quit Steam; with "ready" the button would be hidden.
        PlayRig rig(withGames("@@STATE|running\n"));
        Page page(rig);
        QVERIFY(page.shown("quitSteamButton"));
        QCOMPARE(page.button("steamButton")->text(), text("games.showSteam"));
        QTest::mouseClick(page.button("quitSteamButton"), Qt::LeftButton);
        // The question is there as soon as the click returns, without waiting. It does not block
        // either, which is why the test can go on and press its buttons.
        QMessageBox* alert = page.view->quitSteamAlert();
        QVERIFY(alert && alert->isVisible());
        QCOMPARE(alert->text(), text("alert.stop.title"));
        QCOMPARE(alert->informativeText(), text("alert.stop.message"));
        const QString buttonText = confirm ? text("alert.stop.confirm") : text("common.cancel");
        // The buttons are found by their text, since the question is looked up here without object
        // names for them.
        for (QAbstractButton* button : alert->buttons())
            if (button->text() == buttonText)
                QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(!page.view->quitSteamAlert());
        QVERIFY(test::waitForIdle(*rig.model));
        // One comparison covers both rows: the stop command must have run after the confirmation
        // and must not have run after Cancel.
        QCOMPARE(rig.fixture->calls().contains(QStringLiteral("stop")), confirm);
    }

    void dxmtToggle()
    {
        PlayRig rig(withGames());
        Page page(rig);
        QVERIFY(page.shown("dxmtToggle"));
        QVERIFY(!page.button("dxmtToggle")->isChecked());
        QVERIFY(!page.shown("dxmtNote"));
        // The gap below the header makes room for the note: it is 22 high without the note and 8
        // with it, so both values are checked together with the note's visibility.
        QCOMPARE(page.view->findChild<QWidget*>(QStringLiteral("headerGap"))->height(), 22);

        QTest::mouseClick(page.button("dxmtToggle"), Qt::LeftButton);
        // The store is read right after the click: the switch is written at once, while the note
        // may follow with the page's next update and is waited for.
        QVERIFY(rig.store->isDXMTBoostOn(rig.steam));
        QTRY_VERIFY(page.shown("dxmtNote"));
        QVERIFY(page.button("dxmtToggle")->isChecked());
        QCOMPARE(page.view->findChild<QWidget*>(QStringLiteral("headerGap"))->height(), 8);

        QTest::mouseClick(page.button("dxmtToggle"), Qt::LeftButton);
        QVERIFY(!rig.store->isDXMTBoostOn(rig.steam));
        QTRY_VERIFY(!page.shown("dxmtNote"));
    }

    // The DXMT toggle's on state shows in both appearances: its fill stands 3:1 off the page and
    // plainly off its off state (the style's own look: the same fill), and its text reads on it.
    void dxmtToggleOnStateShows_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void dxmtToggleOnStateShows()
    {
        QFETCH(bool, dark);
        // Set before the page is made, so that it is built in the appearance under test.
        applyAppearance(dark ? AppAppearance::dark : AppAppearance::light);
        // A failed check returns from the function early. The guard sets the system's appearance
        // again in that case too, so the tests that follow do not inherit a forced one.
        const auto restore = qScopeGuard([] { applyAppearance(AppAppearance::system); });
        PlayRig rig(withGames());
        Page page(rig);
        QPushButton* toggle = page.button("dxmtToggle");
        QVERIFY(toggle && toggle->isVisible());
        QWidget* view = page.view.get();
        const QRect area(toggle->mapTo(view, QPoint(0, 0)), toggle->size());
        // Inside the button's edge: its fill, however the style shades it.
        const QRect inside = area.adjusted(3, 3, -3, -3);
        // The off state is drawn first and supplies two colours to compare with, that of the page
        // as a whole and that of the button's fill.
        const QImage off = test::rendered(view);
        const QColor pageColour = test::dominantColour(off);
        const QColor offFill = test::dominantColour(off, inside);

        QTest::mouseClick(toggle, Qt::LeftButton);
        QTRY_VERIFY(toggle->isChecked());
        QTRY_VERIFY(page.shown("dxmtNote"));
        const QImage on = test::rendered(view);
        // Measured again, since the note that came up with the switch may have changed the layout.
        const QRect onArea(toggle->mapTo(view, QPoint(0, 0)), toggle->size());
        const QColor onFill = test::dominantColour(on, onArea.adjusted(3, 3, -3, -3));
        // Three limits, each answering another question: 2.0 between on and off, so that the
        // states can be told apart; 3.0 between the fill and the page, so that the button stands
        // out; 4.5 between the text and its fill, so that it can be read.
        QVERIFY2(test::contrastRatio(onFill, offFill) >= 2.0,
                 qPrintable(QStringLiteral("on %1, off %2").arg(onFill.name(), offFill.name())));
        QVERIFY2(test::contrastRatio(onFill, pageColour) >= 3.0,
                 qPrintable(QStringLiteral("on %1, page %2").arg(onFill.name(), pageColour.name())));
        QVERIFY2(test::inkContrast(on, onArea.adjusted(3, 3, -3, -3)) >= 4.5, qPrintable(onFill.name()));
    }

    void refusedDXMTSwitchSnapsBack()
    {
        PlayRig rig(withGames());
        Page page(rig);
        // dxmt.conf cannot be written: a file where its folder belongs.
        test::TempHome::writeFile(rig.steam.driveCURL() + QStringLiteral("/fennow"), "in the way");
        QTest::mouseClick(page.button("dxmtToggle"), Qt::LeftButton);
        QVERIFY(!rig.store->isDXMTBoostOn(rig.steam));
        // A checkable button turns on by the click itself, before anyone asks whether the switch
        // worked. After a refusal the page has to set it back to what the store says.
        QVERIFY(!page.button("dxmtToggle")->isChecked());
    }

    void noSteamBottle()
    {
        PlayRig rig(withGames(kThreeGames, false));
        Page page(rig);
        // The switch is a setting of the Steam bottle, so without one there is nothing to show,
        // neither the switch nor its note, and the gap has its full height.
        QVERIFY(!page.shown("dxmtToggle"));
        QVERIFY(!page.shown("dxmtNote"));
        QCOMPARE(page.view->findChild<QWidget*>(QStringLiteral("headerGap"))->height(), 22);
    }

    void shortcutLine()
    {
        PlayRig rig(withGames());
        Page page(rig);
        QVERIFY(test::waitForIdle(*rig.model));
        QVERIFY(!page.shown("shortcutLine"));
        QTRY_VERIFY(!page.view->grid()->entries().isEmpty());
        // Busy while it is made, done once made.
        const auto symbol = [&page] {
            // The line's first label is its icon and carries the symbol's name as a property. The
            // line has to exist when this is called, as nothing here checks for null.
            return page.view->findChild<QWidget*>(QStringLiteral("shortcutLine"))
                ->findChildren<QLabel*>()
                .first()
                ->property("symbolName")
                .toString();
        };
        rig.fixture->setOutput(QStringLiteral("create-shortcut"), "@@SHORTCUT|/apps/Harbor Lights.app\n");
        // Held so that the line can be seen in its busy form; the release below lets the same line
        // go over to its check mark.
        rig.fixture->hold();
        page.menuAction(QStringLiteral("10"), "shortcutAction");
        QTRY_VERIFY(page.shown("shortcutLine"));
        QCOMPARE(symbol(), QStringLiteral("arrow.triangle.2.circlepath"));
        rig.fixture->release();
        QVERIFY(test::waitForIdle(*rig.model));
        QVERIFY(rig.fixture->calls().contains(QStringLiteral("create-shortcut 10")));
        QTRY_COMPARE(symbol(), QStringLiteral("checkmark.circle.fill"));
        // A refresh that starts empties it.
        QTRY_VERIFY(page.button("refreshButton")->isEnabled());
        // The click waits for Refresh to be enabled again, as the shortcut's task had disabled it.
        QTest::mouseClick(page.button("refreshButton"), Qt::LeftButton);
        QTRY_VERIFY(!page.shown("shortcutLine"));
    }

    // A shortcut asked for while another task runs is refused, and drawn so: nothing will follow.
    void busyShortcutIsARefusal()
    {
        PlayRig rig(withGames());
        Page page(rig);
        QVERIFY(test::waitForIdle(*rig.model));
        QTRY_VERIFY(!page.view->grid()->entries().isEmpty());
        rig.fixture->hold();
        rig.model->refreshGames();
        QVERIFY(rig.model->operationInProgress());
        // A play asked for at this point would wait in the queue, but a shortcut does not. The
        // message is therefore there at once and has to read as an end, not as a beginning.
        page.menuAction(QStringLiteral("10"), "shortcutAction");
        QCOMPARE(rig.model->shortcutMessage(), L10n::tr(QStringLiteral("shortcut.busy")));
        QTRY_VERIFY(page.shown("shortcutLine"));
        QCOMPARE(page.view->findChild<QWidget*>(QStringLiteral("shortcutLine"))
                     ->findChildren<QLabel*>()
                     .first()
                     ->property("symbolName")
                     .toString(),
                 QStringLiteral("exclamationmark.circle"));
        rig.fixture->release();
        QVERIFY(test::waitForIdle(*rig.model));
        // Looked at only after the running task has ended and the model is idle, so a shortcut
        // that had been queued by mistake would have run by now.
        QVERIFY(!rig.fixture->calls().contains(QStringLiteral("create-shortcut 10")));
    }

    // A failed play, shortcut, Steam start or quit, or a list beside the shown games, is told on
    // the page, in the script's words or the log hint.
    void commandFailures_data()
    {
        // The rows vary whether the script gives a reason. Without one, the shown text falls back
        // to the hint at the log. A play, a shortcut and a list put the reason into a sentence of
        // their own, while starting and quitting Steam show it bare.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("shownText");
        const QString seeLog = text("error.seeLog");
        // A play and a shortcut say which of them failed, as the list does.
        const auto play = [](const QString& reason) {
            return L10n::format(QStringLiteral("games.playFailed.line"), {reason});
        };
        const auto shortcut = [](const QString& reason) {
            return L10n::format(QStringLiteral("games.shortcutFailed.line"), {reason});
        };
        QTest::newRow("play, silent") << QStringLiteral("play") << QByteArray() << play(seeLog);
        QTest::newRow("play, with a reason")
            << QStringLiteral("play") << QByteArray("@@ERROR|Steam is not signed in\n")
            << play(QStringLiteral("Steam is not signed in"));
        QTest::newRow("shortcut, silent")
            << QStringLiteral("create-shortcut") << QByteArray() << shortcut(seeLog);
        QTest::newRow("shortcut, with a reason")
            << QStringLiteral("create-shortcut") << QByteArray("@@ERROR|No icon for this game\n")
            << shortcut(QStringLiteral("No icon for this game"));
        QTest::newRow("start Steam") << QStringLiteral("launch") << QByteArray("@@ERROR|Wine is missing\n")
                                     << QStringLiteral("Wine is missing");
        QTest::newRow("quit Steam") << QStringLiteral("stop") << QByteArray() << seeLog;
        QTest::newRow("refresh") << QStringLiteral("list-games") << QByteArray("@@ERROR|Library unreadable\n")
                                 << L10n::format(QStringLiteral("games.listFailed.line"),
                                                 {"Library unreadable"});
    }
    void commandFailures()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, output);
        QFETCH(QString, shownText);
        const QByteArray running = "@@STATE|running\n" + games({{"10", "Harbor Lights"}});
        // Quit Steam is offered only while Steam runs, so that one row needs the running state.
        // There is no Steam bottle, so the play row is not held up by the profile question.
        PlayRig rig(withGames(command == QLatin1String("stop") ? running : kThreeGames, false));
        Page page(rig);
        // Set after the page is built, so that its first list succeeds. For the refresh row this
        // gives the case that is meant: a list that fails while games are already shown.
        rig.fixture->setOutput(command, output);
        rig.fixture->setStatus(command, "1");
        QTRY_VERIFY(page.card(QStringLiteral("10")));
        QVERIFY(!page.shown("failureLine"));
        QTRY_VERIFY(page.button("steamButton")->isEnabled());
        if (command == QLatin1String("play")) {
            QTest::mouseClick(page.card(QStringLiteral("10"))->playButton(), Qt::LeftButton);
        } else if (command == QLatin1String("create-shortcut")) {
            page.menuAction(QStringLiteral("10"), "shortcutAction");
        } else if (command == QLatin1String("launch")) {
            QTest::mouseClick(page.button("steamButton"), Qt::LeftButton);
        } else if (command == QLatin1String("list-games")) {
            QTest::mouseClick(page.button("refreshButton"), Qt::LeftButton);
        } else {
            QTest::mouseClick(page.button("quitSteamButton"), Qt::LeftButton);
            for (QAbstractButton* button : page.view->quitSteamAlert()->buttons())
                if (button->text() == text("alert.stop.confirm"))
                    QTest::mouseClick(button, Qt::LeftButton);
        }
        QVERIFY(test::waitForIdle(*rig.model));
        // Calls carry their arguments, as in "play 10", so only the start is compared.
        QTRY_VERIFY(rig.fixture->calls().last().startsWith(command));

        QTRY_VERIFY(page.shown("failureLine"));
        auto* line = page.view->findChild<QWidget*>(QStringLiteral("failureLine"));
        // An icon and a text: the last label is the one with the words, here and in the page's
        // other lines.
        QVERIFY(line->findChildren<QLabel*>().size() == 2);
        QCOMPARE(line->findChildren<QLabel*>().last()->text(), shownText);
        // "Creating a shortcut…" with its green check does not stay as if it had worked.
        QVERIFY(!page.shown("shortcutLine"));
        // The games listed before stay.
        QCOMPARE(page.content(), QStringLiteral("gameGrid"));

        // The next task starts afresh, and uncovers no busy line of the failed one.
        rig.fixture->setStatus(command, "0");
        QTRY_VERIFY(page.button("steamButton")->isEnabled());
        // Held so that the next task is only beginning when the line is looked at. The old failure
        // has to go when a task starts, not when it ends.
        rig.fixture->hold();
        QTest::mouseClick(page.button("steamButton"), Qt::LeftButton);
        QTRY_VERIFY(!page.shown("failureLine"));
        QVERIFY(rig.model->operationInProgress());
        QVERIFY(!page.shown("shortcutLine"));
        rig.fixture->release();
        QVERIFY(test::waitForIdle(*rig.model));
    }

    // A list that failed or timed out is no empty library: the page says so, with Refresh to try
    // again; a list that succeeds with no games is.
    void failedListIsNoEmptyLibrary_data()
    {
        // The status "hang" is no exit status but a mark for the test body, which then holds the
        // script until the time limit ends it. The expected descriptions are built here, so the
        // Korean row, whose text depends on another language, spells out its sentence in full.
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("language");
        QTest::newRow("no games") << QByteArray("@@STATE|ready\n") << QByteArray("0") << "emptyState"
                                  << text("games.empty.detail") << "en";
        QTest::newRow("failed") << QByteArray() << QByteArray("1") << "listFailedState"
                                << L10n::format(QStringLiteral("games.listFailed.detail"),
                                                {text("error.seeLog")})
                                << "en";
        // A reason without a full stop gets one, so that two sentences do not run together.
        QTest::newRow("failed with a reason")
            << QByteArray("@@ERROR|Library unreadable\n") << QByteArray("3") << "listFailedState"
            << "Library unreadable. Press Refresh to try again."
            << "en";
        // This reason already ends in "!", so it must not be given a full stop as well.
        QTest::newRow("failed with a reason that ends a sentence")
            << QByteArray("@@ERROR|Library unreadable!\n") << QByteArray("3") << "listFailedState"
            << "Library unreadable! Press Refresh to try again."
            << "en";
        QTest::newRow("failed with a Korean reason")
            << QByteArray("@@ERROR|라이브러리를 읽을 수 없음\n") << QByteArray("3") << "listFailedState"
            << QString::fromUtf8("라이브러리를 읽을 수 없음. 새로 고침을 눌러 다시 시도하세요.") << "ko";
        QTest::newRow("timed out") << QByteArray() << QByteArray("hang") << "listFailedState"
                                   << L10n::format(QStringLiteral("games.listFailed.detail"),
                                                   {text("error.taskTimedOut")})
                                   << "en";
    }
    void failedListIsNoEmptyLibrary()
    {
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, status);
        QFETCH(QString, content);
        QFETCH(QString, description);
        QFETCH(QString, language);
        // Set before the rig and the page are made, so that all their texts come in the row's
        // language.
        L10n::setPreferredLanguages({language});
        const auto english = qScopeGuard([] { L10n::setPreferredLanguages({QStringLiteral("en")}); });
        PlayRig rig(withGames("@@STATE|ready\n"));
        // Here the output and status are set before the page exists, because it is the page's own
        // first list that has to fail.
        rig.fixture->setOutput(QStringLiteral("list-games"), output);
        if (status == "hang") {
            InstallerModel::Timing timing = test::quickTiming();
            // The limit for short tasks is cut to 200 ms and the script held, so the list runs
            // into the limit while the page's constructor waits for it. The usual limits return
            // afterwards, or the commands further down could run out of time as well.
            timing.shortTaskTimeout = 200ms;
            rig.model->setTiming(timing);
            rig.fixture->hold();
        } else {
            rig.fixture->setStatus(QStringLiteral("list-games"), status);
        }
        Page page(rig);
        rig.fixture->release();
        rig.model->setTiming(test::quickTiming());
        QTRY_COMPARE(page.content(), content);
        // The placeholder has the object name that content() returned, so the row's value serves
        // to find it too.
        auto* state = page.view->findChild<EmptyStateView*>(content);
        QCOMPARE(state->description(), description);
        // The rest concerns a failed list only. The language is still set back on this early
        // return, by the guard above.
        if (content == QLatin1String("emptyState"))
            return;
        QCOMPARE(state->title(), text("games.listFailed"));
        // Told once, by the content.
        QVERIFY(!page.shown("failureLine"));

        // Another task leaves it; Refresh tries again, and a list without games is an empty library.
        QTest::mouseClick(page.button("steamButton"), Qt::LeftButton);
        QVERIFY(test::waitForIdle(*rig.model));
        // Starting Steam is a successful task, but it says nothing about the games, so the failed
        // list has to stay on the page.
        QTRY_COMPARE(page.content(), content);
        rig.fixture->setStatus(QStringLiteral("list-games"), "0");
        // The button inside the placeholder is pressed and not the one in the header, to show that
        // it does the same work.
        auto* again = state->findChild<QPushButton*>(QStringLiteral("emptyStateAction"));
        QCOMPARE(again->text(), text("common.refresh"));
        QTest::mouseClick(again, Qt::LeftButton);
        QVERIFY(test::waitForIdle(*rig.model));
        QTRY_COMPARE(page.content(), QStringLiteral("emptyState"));
    }

    // Start Steam, Quit Steam and Refresh pressed while a task runs are carried out once it ends,
    // and the page says that they wait.
    void requestsWhileATaskRuns_data()
    {
        // Pairs what the user presses with the script command it leads to. The command is used
        // twice below, for the waiting text and for the call that must follow.
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("call");
        QTest::newRow("quit") << "quit"
                              << "stop";
        QTest::newRow("start") << "start"
                               << "launch";
        QTest::newRow("refresh") << "refresh"
                                 << "list-games";
    }
    void requestsWhileATaskRuns()
    {
        QFETCH(QString, request);
        QFETCH(QString, call);
        // Steam is running so that Quit Steam can be pressed, and without a Steam bottle the play
        // that blocks the others starts without a question.
        PlayRig rig(withGames("@@STATE|running\n" + games({{"10", "Harbor Lights"}}), false));
        Page page(rig);
        QTRY_VERIFY(page.playable(QStringLiteral("10")));
        // A play whose task has not ended, as when the script hangs after Steam started the game.
        rig.fixture->hold();
        page.menuAction(QStringLiteral("10"), "playAction");
        QTRY_VERIFY(rig.model->operationInProgress());
        if (request == QLatin1String("quit")) {
            QTest::mouseClick(page.button("quitSteamButton"), Qt::LeftButton);
            for (QAbstractButton* button : page.view->quitSteamAlert()->buttons())
                if (button->text() == text("alert.stop.confirm"))
                    QTest::mouseClick(button, Qt::LeftButton);
        } else {
            // The click can come before the page has drawn the task's start.
            QPushButton* button =
                page.button(request == QLatin1String("start") ? "steamButton" : "refreshButton");
            // Enabled by hand, so the row does not depend on whether the page has already turned
            // the button off.
            button->setEnabled(true);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        QTRY_VERIFY(page.shown("queuedLine"));
        auto* line = page.view->findChild<QWidget*>(QStringLiteral("queuedLine"));
        QCOMPARE(line->findChildren<QLabel*>().last()->text(), InstallerModel::queuedText(call));
        rig.fixture->release();
        // The request has to be the last call and match in full, which places it after the held
        // play.
        QTRY_VERIFY_WITH_TIMEOUT(rig.fixture->calls().last() == call, 30000);
        QVERIFY(test::waitForIdle(*rig.model));
        // The line is about waiting, so it has to go once nothing waits any more.
        QTRY_VERIFY(!page.shown("queuedLine"));
    }

    // A road the user started ends with the game started, whatever became of the page.
    void playRoadOutlivesThePage()
    {
        PlayRig rig(withGames());
        rig.layOutGame(QStringLiteral("Harbor Lights"), GameAPI::dx11);
        // Kept in a unique_ptr so that it can be destroyed in the middle of the test, while the
        // rig with its model and store lives on.
        auto page = std::make_unique<Page>(rig);
        QTRY_VERIFY(page->card(QStringLiteral("10")));
        QTest::mouseClick(page->card(QStringLiteral("10"))->playButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(page->view->profileAlert() && page->view->profileAlert()->isVisible(),
                                 30000);
        QTest::mouseClick(page->view->profileAlert()->findChild<QPushButton*>(QStringLiteral("applyButton")),
                          Qt::LeftButton);
        // The window shows another page before the optimisation ends.
        page.reset();

        // The "dxmt" after the id comes from the applied profile, so the play went out after the
        // optimisation and with its result, not as a plain start.
        QTRY_VERIFY_WITH_TIMEOUT(rig.fixture->calls().contains(QStringLiteral("play 10 dxmt")), 30000);
        // With the page gone, the answer must still be stored and the bottle optimised. The road
        // therefore depends on the model and the store, not on the view that asked.
        QCOMPARE(rig.store->bottlePlist(rig.steam).value(QStringLiteral("DavloGameProfile_10")).toString(),
                 QStringLiteral("auto-applied"));
        QVERIFY(rig.store->isOptimized(rig.steam));
        QVERIFY(rig.store->isDXMTBoostOn(rig.steam));
        QVERIFY(test::waitForIdle(*rig.model));
    }

    // While the optimisation of an applied profile runs, the card shows "Starting…" and a second
    // press joins that road: the game starts once.
    void secondPressJoinsTheRunningRoad()
    {
        PlayRig rig(withGames());
        Page page(rig);
        QTRY_VERIFY(page.card(QStringLiteral("10")));
        pressAndApplyHeld(page, rig, QStringLiteral("10"));
        QVERIFY(!QTest::currentTestFailed());
        // The optimisation leaves Play enabled, unlike a running play. The second press thus
        // reaches the page, and it is the road that has to take care of it.
        QVERIFY(page.playable(QStringLiteral("10")));
        QTest::mouseClick(page.card(QStringLiteral("10"))->playButton(), Qt::LeftButton);
        // A second question would be prepared off the main thread and then shown by an event.
        // Waiting for the pool and handling the events gives it time to appear, so its absence
        // means something.
        QVERIFY(viewThreadPool().waitForDone(30000));
        QCoreApplication::processEvents();
        QVERIFY(!page.view->profileAlert());
        rig.fixture->release();

        QTRY_COMPARE_WITH_TIMEOUT(
            rig.store->bottlePlist(rig.steam).value(QStringLiteral("DavloGameProfile_10")).toString(),
            QStringLiteral("auto-applied"), 30000);
        QVERIFY(test::waitForIdle(*rig.model));
        // Two presses, one call: the second neither started the game again nor put another play in
        // the queue.
        QCOMPARE(rig.fixture->calls().filter(QStringLiteral("play 10")).size(), 1);
        QVERIFY(page.starting(QStringLiteral("10")));
        rig.timers->advance(8s);
        QTRY_VERIFY(!page.starting(QStringLiteral("10")));
    }

    // The header shows what this application itself just started or stopped at once, and what
    // the poll found; no control moves into the place of another, so a click aimed at Quit Steam
    // never lands on the DXMT switch.
    void headerFollowsSteamAndKeepsItsPlaces_data()
    {
        // In all four rows Steam changes over, from stopped to running or back. The word "poll"
        // stands for no action of the user at all: the page has to learn of the stop from the
        // regular status check.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("runningBefore");
        QTest::newRow("a play starts Steam") << "play" << false;
        QTest::newRow("Start Steam") << "launch" << false;
        QTest::newRow("Steam stops by itself") << "poll" << true;
        QTest::newRow("Quit Steam") << "stop" << true;
    }
    void headerFollowsSteamAndKeepsItsPlaces()
    {
        QFETCH(QString, change);
        QFETCH(bool, runningBefore);
        const QByteArray state = runningBefore ? "@@STATE|running\n" : "@@STATE|ready\n";
        PlayRig rig(withGames(state + games({{"10", "Harbor Lights"}})));
        // Neither a play nor Start Steam says that Steam runs; Quit Steam says nothing either.
        rig.fixture->setOutput(QStringLiteral("launch"), {});
        rig.fixture->setOutput(QStringLiteral("stop"), {});
        rig.fixture->setOutput(QStringLiteral("runtime-status"), "@@RUNTIME|stopped\n");
        Page page(rig);
        QTRY_VERIFY(page.playable(QStringLiteral("10")));
        QCOMPARE(page.shown("quitSteamButton"), runningBefore);
        QVERIFY(page.shown("dxmtToggle"));
        const QList<const char*> controls = {"steamButton", "dxmtToggle", "quitSteamButton", "refreshButton"};
        // Places are taken before the change, also for Quit Steam when it is hidden: its space is
        // kept, so its position is valid even then.
        QHash<QString, QRect> before;
        for (const char* name : controls)
            before.insert(
                QString::fromLatin1(name),
                QRect(page.button(name)->mapTo(page.view.get(), QPoint(0, 0)), page.button(name)->size()));
        const QPoint quitCentre = before.value(QStringLiteral("quitSteamButton")).center();

        if (change == QLatin1String("play")) {
            page.menuAction(QStringLiteral("10"), "playAction");
            // The Steam bottle is not set up for the game: the profile question comes first.
            QTRY_VERIFY_WITH_TIMEOUT(page.view->profileAlert() && page.view->profileAlert()->isVisible(),
                                     30000);
            QTest::mouseClick(
                page.view->profileAlert()->findChild<QPushButton*>(QStringLiteral("skipButton")),
                Qt::LeftButton);
            // An idle model is not enough here, because the skipped profile and the play are
            // separate steps. The call itself is awaited before the common wait below.
            QTRY_VERIFY_WITH_TIMEOUT(rig.fixture->calls().last().startsWith(QStringLiteral("play")), 30000);
        } else if (change == QLatin1String("launch")) {
            QTest::mouseClick(page.button("steamButton"), Qt::LeftButton);
        } else if (change == QLatin1String("stop")) {
            QTest::mouseClick(page.button("quitSteamButton"), Qt::LeftButton);
            for (QAbstractButton* button : page.view->quitSteamAlert()->buttons())
                if (button->text() == text("alert.stop.confirm"))
                    QTest::mouseClick(button, Qt::LeftButton);
        } else {
            // Only this row speeds up the status check, to 200 ms; its answer was set to "stopped"
            // above.
            InstallerModel::Timing timing = test::quickTiming();
            timing.runtimePollInterval = 200ms;
            rig.model->setTiming(timing);
        }
        QVERIFY(test::waitForIdle(*rig.model));
        // No poll in between: the rig's poll comes once an hour.
        QTRY_COMPARE_WITH_TIMEOUT(rig.model->isSteamRunning(), !runningBefore, 30000);
        QTRY_COMPARE(page.button("steamButton")->text(),
                     text(runningBefore ? "games.startSteam" : "games.showSteam"));
        QTRY_COMPARE(page.shown("quitSteamButton"), !runningBefore);
        // Brings the page and its layout fully up to date, so that a control which is about to
        // move has done so before the places are compared.
        page.view->refresh();
        QApplication::processEvents();
        for (const char* name : controls) {
            QWidget* button = page.button(name);
            QCOMPARE(QRect(button->mapTo(page.view.get(), QPoint(0, 0)), button->size()),
                     before.value(QString::fromLatin1(name)));
        }
        // A click where Quit Steam was reaches Quit Steam or nothing: never the DXMT switch.
        const bool dxmtBefore = rig.store->isDXMTBoostOn(rig.steam);
        // Looks at what lies at the old centre of Quit Steam, and the click that follows goes to
        // the same point. The switch's value in the store is compared as well, in case the click
        // reached it some other way.
        QWidget* under = page.view->childAt(quitCentre);
        QVERIFY(under != page.button("dxmtToggle"));
        QTest::mouseClick(page.view.get(), Qt::LeftButton, {}, quitCentre);
        QCOMPARE(rig.store->isDXMTBoostOn(rig.steam), dxmtBefore);
        // In the rows where Steam now runs, the click may have opened the question. It is turned
        // down, so that no quit starts while the test ends.
        if (page.view->quitSteamAlert())
            page.view->quitSteamAlert()->reject();
    }

    // A play asked for while a task runs is shown on its card, and its sentence on the page,
    // also on the page made anew by a text-size change; it starts once the task has ended.
    void queuedPlayShowsOnItsCard()
    {
        PlayRig rig(withGames(kThreeGames, false));
        Page page(rig);
        QTRY_VERIFY(page.playable(QStringLiteral("10")));
        // Keeps the coming refresh running, so that the play has something to wait behind. The
        // guard is a later local than the page and so runs before the page's destructor, which
        // waits for an idle model.
        rig.fixture->hold();
        // A failed check must not leave the page waiting for the held list.
        const auto release = qScopeGuard([&] { rig.fixture->release(); });
        rig.model->requestRefresh();
        QTRY_VERIFY(!page.playable(QStringLiteral("10")));
        page.menuAction(QStringLiteral("20"), "playAction");
        const QString sentence =
            L10n::format(QStringLiteral("play.queued"), {QStringLiteral("Iron Meridian")});
        // Takes the view as an argument, so that the same check serves the old page and the new
        // one. The line may hold several sentences, one below the other, so its text is split and
        // the play's sentence has to be one of them in full.
        const auto waitingShown = [&](GameLibraryView& view) {
            GameCoverCard* card = nullptr;
            for (GameCoverCard* c : view.grid()->builtCards())
                if (c->game().id == QLatin1String("20"))
                    card = c;
            auto* line = view.findChild<QWidget*>(QStringLiteral("queuedLine"));
            return card && card->playButton()->isWaiting() &&
                   card->playButton()->text() == QString::fromUtf8("Waiting…") && line->isVisibleTo(&view) &&
                   line->findChildren<QLabel*>().last()->text().split(QLatin1Char('\n')).contains(sentence);
        };
        QTRY_VERIFY(waitingShown(*page.view));
        // Long after "Starting…" would have gone.
        rig.timers->advance(60s);
        // "Waiting…" has no time limit, in contrast to "Starting…", which is over after eight
        // seconds. It lasts as long as the task ahead.
        QTRY_VERIFY(waitingShown(*page.view));

        // The text size changes: the window makes its pages anew on the same models.
        page.settings.settings().setValue(QStringLiteral("textScale"), 1.5);
        // From here on the page's helpers must not be used, since they reach through this pointer.
        page.view.reset();
        GameLibraryView::Options options;
        options.imageLoader = page.loader;
        options.play.timers = rig.timers;
        options.play.booster = &rig.boosterRig.booster;
        // No roads are handed from the old page to this one, so what it shows of the waiting play
        // has to come from the model, which outlived the page.
        GameLibraryView again(*rig.model, *rig.store, rig.fixture->services, {}, options);
        again.resize(1000, 800);
        again.show();
        QTRY_VERIFY(waitingShown(again));

        rig.fixture->release();
        QTRY_VERIFY_WITH_TIMEOUT(rig.fixture->calls().contains(QStringLiteral("play 20")), 30000);
        QVERIFY(test::waitForIdle(*rig.model));
        QTRY_VERIFY(!again.findChild<QWidget*>(QStringLiteral("queuedLine"))->isVisibleTo(&again));
        // Goes through every built card and not only that of game 20, so that no card is left
        // waiting once the queue is empty.
        for (GameCoverCard* c : again.grid()->builtCards())
            QVERIFY(!c->playButton()->isWaiting());
    }

    // Game Mode's notices reach the page where the game was started: Home's setup card, which
    // shows the model's message, is hidden while Steam is ready.
    void gameModeNoticeShowsWhereThePlayHappens_data()
    {
        QTest::addColumn<bool>("hotAtStart");
        QTest::newRow("hot when the game starts") << true;
        QTest::newRow("hot during the game") << false;
    }
    void gameModeNoticeShowsWhereThePlayHappens()
    {
        QFETCH(bool, hotAtStart);
        PlayRig rig(withGames(kThreeGames, false));
        // The cast is right only as long as the rig puts a FakeThermalState into these services; a
        // rig with another kind would need a change here.
        auto& thermal = static_cast<test::FakeThermalState&>(*rig.boosterRig.services.thermalState);
        // In the first row the machine is hot before the session exists, so the notice has to come
        // from what is found at the start. In the second the change falls into a running session.
        if (hotAtStart)
            thermal.level = ThermalState::Level::serious;
        Page page(rig);
        QVERIFY(!page.shown("gameModeLine"));
        QTRY_VERIFY(page.playable(QStringLiteral("10")));
        QTest::mouseClick(page.card(QStringLiteral("10"))->playButton(), Qt::LeftButton);
        QVERIFY(test::waitForIdle(*rig.model));
        // Awaited before the level is raised below, so that the second row really changes it
        // during the session.
        QTRY_VERIFY(rig.boosterRig.booster.isSessionActive());
        if (!hotAtStart)
            thermal.setLevel(ThermalState::Level::critical);
        QTRY_VERIFY(page.shown("gameModeLine"));
        auto* line = page.view->findChild<QWidget*>(QStringLiteral("gameModeLine"));
        // The line repeats the model's message word for word, and the next check makes sure that
        // this message is the one about heat.
        QCOMPARE(line->findChildren<QLabel*>().last()->text(), rig.model->message());
        QVERIFY(line->findChildren<QLabel*>().last()->text().contains(QStringLiteral("getting hot")));
        // It goes with the session, once Steam has stopped.
        rig.boosterRig.booster.endSession(false);
        rig.model->stopSteam();
        QVERIFY(test::waitForIdle(*rig.model));
        QTRY_VERIFY(!page.shown("gameModeLine"));
    }

    // The quit question open on a page that is made anew (a text-size change) is asked again
    // on the new page, and its answer is carried out.
    void quitQuestionOutlivesItsPage()
    {
        PlayRig rig(withGames("@@STATE|running\n" + games({{"10", "Harbor Lights"}})));
        // One PlayRoads given to both pages is what carries the open question over. With separate
        // ones, the second page would have no way to learn of it.
        auto roads = std::make_shared<PlayRoads>(*rig.model, *rig.store);
        auto first = std::make_unique<Page>(rig, roads);
        QTest::mouseClick(first->button("quitSteamButton"), Qt::LeftButton);
        QVERIFY(first->view->quitSteamAlert() && first->view->quitSteamAlert()->isVisible());
        // The new page is made before the old one goes, as the window does.
        Page second(rig, roads);
        // While the first page lives, the question belongs to it; showing it twice would allow two
        // answers.
        QVERIFY(!second.view->quitSteamAlert());
        // Destroying the page is the trigger: the question closes with it unanswered and has to
        // come up on the other page by itself, without a new click.
        first.reset();
        QTRY_VERIFY(second.view->quitSteamAlert() && second.view->quitSteamAlert()->isVisible());
        for (QAbstractButton* button : second.view->quitSteamAlert()->buttons())
            if (button->text() == text("alert.stop.confirm"))
                QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(rig.fixture->calls().contains(QStringLiteral("stop")), 30000);
        QVERIFY(test::waitForIdle(*rig.model));
    }

    void koreanTexts()
    {
        // Set before the page is made, as its texts are created along with it. The expected words
        // are spelled out and not taken from text(), so that the translation itself is tested and
        // not compared with itself.
        L10n::setPreferredLanguages({QStringLiteral("ko")});
        PlayRig rig(withGames());
        Page page(rig);
        QTRY_VERIFY(page.card(QStringLiteral("10")));
        QCOMPARE(page.card(QStringLiteral("10"))->playButton()->text(), QString::fromUtf8("플레이"));
        QCOMPARE(page.view->findChild<QLabel*>(QStringLiteral("gamesTitle"))->text(),
                 QString::fromUtf8("게임"));
        L10n::setPreferredLanguages({QStringLiteral("en")});
    }

    // Every card in view is drawn with its icon and name once its images failed, after the
    // list and after scrolling: read from what reached the screen, not from a fresh rendering.
    void cardsAreDrawnWithTheirData_data()
    {
        // The rows differ in how many games there are, how many wheel steps are taken and whether
        // pending images are failed before the window shows. The last puts the failure before the
        // first painting.
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("scrollSteps");
        QTest::addColumn<bool>("answerBeforeShown");
        QTest::newRow("four games") << 4 << 0 << false;
        QTest::newRow("four games, images failed at once") << 4 << 0 << true;
        QTest::newRow("1000 games") << 1000 << 0 << false;
        QTest::newRow("1000 games, scrolled") << 1000 << 40 << false;
    }
    void cardsAreDrawnWithTheirData()
    {
        QFETCH(int, count);
        QFETCH(int, scrollSteps);
        QFETCH(bool, answerBeforeShown);
        QList<QStringList> list;
        for (int i = 1; i <= count; ++i)
            list << QStringList{QString::number(400000 + i), QStringLiteral("Game %1").arg(i)};
        PlayRig rig(withGames("@@STATE|ready\n" + games(list), false));
        // The view is put together by hand here, because Page shows it at once in its constructor
        // and this test needs a moment before that.
        test::ViewSettings settings;
        auto loader = std::make_shared<test::FakeGameImageLoader>();
        GameLibraryView::Options options;
        options.imageLoader = loader;
        options.play.timers = rig.timers;
        options.play.booster = &rig.boosterRig.booster;
        GameLibraryView view(*rig.model, *rig.store, rig.fixture->services, {}, options);
        view.resize(1000, 800);
        const auto failAll = [&] {
            // Answering asks for the next image: the list grows meanwhile.
            const QList<QUrl> asked = loader->urls;
            for (const QUrl& url : asked)
                loader->answer(url.path(), std::nullopt);
        };
        if (answerBeforeShown)
            failAll();
        view.show();
        // The test reads pixels from the screen later on, which needs the window to be really
        // there.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(test::waitForIdle(*rig.model));
        QTRY_COMPARE(view.grid()->entries().size(), count);
        for (int step = 0; step < scrollSteps; ++step) {
            // An angle of 120 is one notch of an ordinary wheel, and the minus sign scrolls down.
            // Forty such steps, with the events handled after each, let cards be built and dropped
            // along the way as in real scrolling.
            QWheelEvent wheel(QPointF(300, 300), view.grid()->viewport()->mapToGlobal(QPointF(300, 300)), {},
                              QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view.grid()->viewport(), &wheel);
            QApplication::processEvents();
        }
        // The images fail (no network): art first, then the header, each answered later.
        QTRY_VERIFY(!view.grid()->builtCards().isEmpty());
        // Called again and again by the waiting macro. One pass fails the images asked for so far,
        // which makes the cards ask for their next ones; a later pass fails those, until every
        // built card has given up.
        const auto allFailed = [&] {
            failAll();
            for (GameCoverCard* card : view.grid()->builtCards())
                if (card->coverPhase() != GameCoverCard::CoverPhase::failed)
                    return false;
            return true;
        };
        QTRY_VERIFY(allFailed());
        // What reached the screen: a card painted before its data, and not again after, shows here.
        const auto drawn = [&] {
            // Takes the window's pixels from the screen, where rendering the widget would paint it
            // afresh and hide the very fault looked for. The fixed format gives each pixel the
            // same layout.
            const QImage screen =
                view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
            const QRect seen(view.grid()->viewport()->mapTo(&view, QPoint(0, 0)),
                             view.grid()->viewport()->size());
            for (GameCoverCard* card : view.grid()->builtCards()) {
                auto* name = card->findChild<QLabel*>();
                if (!name)
                    return false;
                // Only the part inside the viewport can be seen. A name cut off at the top or
                // bottom, or on a card that is not visible, is skipped, since its missing pixels
                // would prove nothing.
                const QRect area = QRect(name->mapTo(&view, QPoint(0, 0)), name->size()).intersected(seen);
                if (area.height() < name->height() || !card->isVisible())
                    continue;
                // The name is near-white on the card's dark grey.
                bool ink = false;
                // One bright pixel is enough, and both loops stop at it. The grey value runs from
                // 0 to 255, so 180 lies well above a dark background and below near-white text.
                for (int y = area.top(); y <= area.bottom() && !ink; ++y)
                    for (int x = area.left(); x <= area.right() && !ink; ++x)
                        ink = qGray(screen.pixel(x, y)) > 180;
                if (!ink)
                    return false;
            }
            return true;
        };
        QTRY_VERIFY(drawn());
    }

    void manyGamesBuildOnlyTheVisibleCards()
    {
        QByteArray check = "@@STATE|ready\n";
        QList<QStringList> list;
        for (int i = 1; i <= 400; ++i)
            list << QStringList{QString::number(i), QStringLiteral("Game %1").arg(i)};
        PlayRig rig(withGames(check + games(list)));
        Page page(rig);
        QTRY_COMPARE(page.view->grid()->entries().size(), 400);
        // 400 games are listed, but a page of 1000 by 800 shows only a few rows. The limit of 60
        // leaves room for spare rows and still fails if the grid builds all of them.
        const int built = int(page.view->grid()->builtCards().size());
        QVERIFY2(built > 0 && built < 60, qPrintable(QString::number(built)));
        // Indexes start at 0, so 399 is the last game. Its card has to be built on arrival, and
        // that of index 0 given up, or the number of cards would grow with scrolling.
        page.view->grid()->ensureCardVisible(399);
        QTRY_VERIFY(page.view->grid()->card(399));
        QVERIFY(!page.view->grid()->card(0));
    }

    // The grid is one Tab stop: Tab from the header lands on the first card in view (also
    // after the cards were built again by scrolling), the arrows move between cards, and the
    // focused card stays focused while scrolled away.
    void keyboardWalksTheGrid()
    {
        QList<QStringList> list;
        for (int i = 1; i <= 200; ++i)
            list << QStringList{QString::number(i), QStringLiteral("Game %1").arg(i)};
        PlayRig rig(withGames("@@STATE|ready\n" + games(list)));
        Page page(rig);
        page.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.view.get()));
        GameGridView* grid = page.view->grid();
        QTRY_VERIFY(grid->card(0));
        // Depends on the width of the page, so it is read from the grid and the expected indexes
        // are worked out from it. With one column, Right and Down could not be told apart.
        const int columns = grid->columnCount();
        QVERIFY(columns > 1);
        // The built cards are kept under their index in the grid, so the key of the card whose
        // Play has the focus is the answer. -1 means that the focus is elsewhere or nowhere.
        const auto focusedIndex = [grid]() -> int {
            for (auto it = grid->builtCards().cbegin(); it != grid->builtCards().cend(); ++it)
                if (it.value()->playButton()->hasFocus())
                    return it.key();
            return -1;
        };
        // Sends the key to whatever has the focus at that moment, as a keyboard does, so that each
        // press goes on from where the one before it led.
        const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QWidget* target = QApplication::focusWidget();
            QVERIFY(target);
            QTest::keyClick(target, key, modifiers);
        };
        QScrollBar* bar = grid->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // To the end and back: the first cards are dropped and built again. A Tab order that
        // follows the order of creation would now be wrong.
        bar->setValue(bar->maximum());
        bar->setValue(0);
        QPushButton* refresh = page.button("refreshButton");
        refresh->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(refresh->hasFocus());
        press(Qt::Key_Tab);
        QCOMPARE(focusedIndex(), 0);
        press(Qt::Key_Right);
        QCOMPARE(focusedIndex(), 1);
        press(Qt::Key_Down);
        // With 5 columns, for example, the walk goes from 0 to 1 by Right, to 6 by Down, to 5 by
        // Left and to 199 by End.
        QCOMPARE(focusedIndex(), 1 + columns);
        press(Qt::Key_Left);
        QCOMPARE(focusedIndex(), columns);
        press(Qt::Key_End);
        QCOMPARE(focusedIndex(), 199);
        // End leads to a card out of view, so the grid has to scroll to it and not just move the
        // focus.
        QVERIFY(bar->value() > 0);
        // Tab leaves the grid at once; Shift+Tab comes back to the same card.
        press(Qt::Key_Tab);
        QCOMPARE(focusedIndex(), -1);
        QVERIFY(!grid->isAncestorOf(QApplication::focusWidget()));
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focusedIndex(), 199);
        // Scrolled away, the card keeps focus.
        press(Qt::Key_Home);
        QCOMPARE(focusedIndex(), 0);
        bar->setValue(bar->maximum());
        // Card 0 is far out of view now but must not be given up like the others, because the
        // focus would go with it.
        QCOMPARE(focusedIndex(), 0);
        // The arrow counts from the focused card and not from what is in view, so it leads to 1
        // and scrolls back up.
        press(Qt::Key_Right);
        QCOMPARE(focusedIndex(), 1);
        QVERIFY(bar->value() < bar->maximum());
    }

    // The Menu key and Shift+F10 open a card's menu; after "Hide Game" focus goes to the card
    // that takes its place.
    void menuKeysOpenTheCardMenu_data()
    {
        // Key and modifiers travel through the columns as plain numbers and are turned back into
        // Qt's types where the key is pressed.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Menu") << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }
    void menuKeysOpenTheCardMenu()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        PlayRig rig(withGames());
        Page page(rig);
        page.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.view.get()));
        QTRY_VERIFY(page.card(QStringLiteral("20")));
        QWidget* play = page.card(QStringLiteral("20"))->playButton();
        play->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(play->hasFocus());
        QTest::keyClick(play, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // The menu is open when the key press returns, without blocking the test, and is found as
        // the active popup.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), QStringLiteral("gameContextMenu"));
        // A key press has no mouse position to open the menu at, so the menu has to take its place
        // from the card.
        QVERIFY(menu->geometry().intersects(QRect(page.card(QStringLiteral("20"))->mapToGlobal(QPoint(0, 0)),
                                                  page.card(QStringLiteral("20"))->size())));
        // Down to "Hide Game", the third item.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        QCOMPARE(menu->activeAction()->objectName(), QStringLiteral("hideAction"));
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_COMPARE(page.stored(), QStringLiteral("20"));
        QTRY_COMPARE(page.cardNames(), (QStringList{"Harbor Lights", "Quiet Garden"}));
        QTRY_VERIFY(page.card(QStringLiteral("730")));
        // The order 10, 20, 730 becomes 10, 730. Index 1, where the hidden game was, now belongs
        // to 730, so its Play gets the focus.
        QTRY_COMPARE(page.view->focusWidget(), page.card(QStringLiteral("730"))->playButton());
    }

    // A focused button turning disabled while a task runs leaves focus in the header (and
    // gets it back), never on a card's Play.
    void focusWaitsInTheHeaderWhileATaskRuns()
    {
        PlayRig rig(withGames());
        Page page(rig);
        page.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.view.get()));
        QTRY_VERIFY(page.card(QStringLiteral("10")));
        QPushButton* refresh = page.button("refreshButton");
        refresh->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(refresh->hasFocus());
        rig.fixture->hold();
        // Space presses the focused Refresh, and the task it starts then disables that same
        // button.
        QTest::keyClick(refresh, Qt::Key_Space);
        QTRY_VERIFY(!refresh->isEnabled() && !page.playable(QStringLiteral("10")));
        QWidget* focused = QApplication::focusWidget();
        // Qt passes the focus of a widget that turns disabled on to the next one in the Tab order,
        // which could be a card's Play. The container of the controls has to catch it instead.
        QCOMPARE(focused, page.view->findChild<QWidget*>(QStringLiteral("gamesControls")));
        // Space on it starts nothing.
        QTest::keyClick(focused, Qt::Key_Space);
        QVERIFY(!rig.fixture->calls().contains(QStringLiteral("play 10")));
        rig.fixture->release();
        QVERIFY(test::waitForIdle(*rig.model));
        // Waited for, since the button can take the focus only after the page has enabled it
        // again.
        QTRY_VERIFY(refresh->hasFocus());
    }

    // The road a player takes, against the shipped stand-in of the setup script: set Steam up,
    // see the games, press Play, see "Starting…", quit Steam and read the benchmark.
    void playerRoadWithTheSetupStandIn()
    {
        test::SetupStandIn standIn("");
        test::BoosterRig boosterRig;
        // A real script runs in this test, so the limits are long. The status check is fast,
        // because Steam's start and stop have to be noticed by it within the waits below.
        InstallerModel::Timing timing = test::quickTiming();
        timing.runtimePollInterval = 100ms;
        timing.steamTaskTimeout = 60s;
        timing.longTaskTimeout = 120s;
        auto model = standIn.model(timing, &boosterRig.booster);
        // Carries out the setup first, so that the store made next finds the bottle the setup has
        // left on disk.
        model->performPrimaryAction();
        QVERIFY(test::waitForIdle(*model));
        QCOMPARE(model->state(), InstallerModel::State::ready);

        Services services = standIn.home.services();
        BottleStore store(services);
        // Replaces the downloader by one that reports failure at once, so the optimisation does
        // not depend on a download.
        store.setD3DMetalDownloader([] { return false; });
        QCOMPARE(test::bottleNames(store.bottles()), QStringList{QStringLiteral("Steam")});
        const Bottle steam = store.bottles().first();
        // Turns the benchmark on for this bottle before the game is played; the message at the end
        // of the test is its result.
        store.writePlist(steam, {{QStringLiteral("DavloBenchmark"), 1}});

        auto timers = std::make_shared<test::ManualTimers>();
        Page page(*model, store, services, timers, boosterRig.booster);
        QTRY_COMPARE(page.cardNames().size(), 4);
        QTRY_VERIFY(page.playable(QStringLiteral("400010")));
        QTest::mouseClick(page.card(QStringLiteral("400010"))->playButton(), Qt::LeftButton);

        // A DirectX 11 game in a bottle not set up for it: the profile prompt.
        QTRY_VERIFY_WITH_TIMEOUT(page.view->profileAlert() && page.view->profileAlert()->isVisible(), 30000);
        QVERIFY(page.view->profileAlert()->informativeText().contains(text("play.profile.dx11")));
        QTest::mouseClick(page.view->profileAlert()->findChild<QPushButton*>(QStringLiteral("applyButton")),
                          Qt::LeftButton);
        // "Starting…" from the answer on, while the optimisation runs too.
        QTRY_VERIFY_WITH_TIMEOUT(page.starting(QStringLiteral("400010")), 60000);
        QCOMPARE(page.card(QStringLiteral("400010"))->playButton()->text(), QString::fromUtf8("Starting…"));
        QTRY_VERIFY_WITH_TIMEOUT(store.isDXMTBoostOn(steam), 60000);
        // Read without waiting, as the switch awaited just before comes with a finished
        // optimisation.
        QVERIFY(store.isOptimized(steam));
        QTRY_VERIFY(page.shown("dxmtNote"));
        QTRY_VERIFY_WITH_TIMEOUT(
            test::TempHome::readFile(standIn.record(QStringLiteral("play.log"))).contains("400010\tdxmt"),
            60000);
        QTRY_VERIFY_WITH_TIMEOUT(model->isSteamRunning(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(boosterRig.started(), 30000);
        timers->advance(8s);
        // After the eight seconds the label has to be gone at once, although Steam and the game
        // are still running.
        QVERIFY(!page.starting(QStringLiteral("400010")));

        // What the upscaler library would have written while the game ran.
        QByteArray bench = "# davlo-bench v1 in=1600x900 out=2560x1440 upscale=0 d3dmetal=unknown\n";
        // 1200 frames of 16.667 ms make about 20 seconds of play, and 1000 / 16.667 gives the 60
        // frames per second looked for in the message below.
        for (int i = 0; i < 1200; ++i)
            bench += "16.667\n";
        test::TempHome::writeFile(store.benchDirectory(steam) + QStringLiteral("/1-1.txt"), bench);

        QTRY_VERIFY(page.shown("quitSteamButton"));
        QTest::mouseClick(page.button("quitSteamButton"), Qt::LeftButton);
        for (QAbstractButton* button : page.view->quitSteamAlert()->buttons())
            if (button->text() == text("alert.stop.confirm"))
                QTest::mouseClick(button, Qt::LeftButton);
        // The benchmark file was written before Steam is quit, as the result is reported once
        // Steam has stopped.
        QTRY_VERIFY_WITH_TIMEOUT(!model->isSteamRunning(), 30000);
        QTRY_VERIFY(store.alertMessage().has_value());
        QVERIFY2(store.alertMessage()->startsWith(QStringLiteral("Benchmark: Harbor Lights")),
                 qPrintable(*store.alertMessage()));
        QVERIFY(store.alertMessage()->contains(QStringLiteral("60")));
    }

    // Runs once before all other tests, wherever it stands in the class. The tests compare with
    // English words such as "Hidden (2)" and build rows with text(), so the language must not
    // depend on the machine.
    void initTestCase() { L10n::setPreferredLanguages({QStringLiteral("en")}); }
};

QTEST_MAIN(TestGameLibraryView)
#include "tst_gamelibraryview.moc"
