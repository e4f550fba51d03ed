/*
 * Checks the home page's behaviour as a user meets it: which cards it lists, what they say, what
 * their buttons start, how the search filters them and where the keyboard focus goes. A test that
 * needs a page builds a Rig, which makes bottles in a temporary home, drives the installer model
 * to a wanted setup state and then creates the store. The page reads both and reports opened
 * bottles through a callback. Tests change the model or store, let queued refreshes run with
 * settle(), then read the cards again. Where a running task must be observed, the setup script is
 * held before the task starts and released later.
 */
#include "app/HomeView.h"
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "look/Look.h"
#include "steam/views/StatusCard.h"
#include "tests/support/RenderedColours.h"
#include "tests/support/SetupStates.h"
#include "tests/support/ViewSettings.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

using namespace davlo;
using namespace davlo::test;

namespace {

// A store whose program lists a test may set directly.
class TestStore : public BottleStore
{
public:
    using BottleStore::BottleStore;
    using BottleStore::setPrograms;
    // Works on a copy of the whole map and hands it back, so other bottles keep their lists. A
    // count of 0 still stores an entry, an empty list, which is not the same as a bottle without
    // an entry: scansTheUnscanned() relies on the difference.
    void setProgramCount(const Bottle& bottle, int count)
    {
        QHash<QString, QList<WinProgram>> all = programs();
        QList<WinProgram> list;
        for (int i = 0; i < count; ++i)
            list.append(WinProgram{
                QStringLiteral("App %1").arg(i), QStringLiteral("C:/app%1.exe").arg(i), false, {}});
        all.insert(bottle.id(), list);
        setPrograms(all);
    }
};

// Home on a fixture setup script and a temporary home with the named bottles.
struct Rig
{
    // Members are destroyed in reverse order, so the page goes before the store and the model, and
    // those before the fixture that made them. Keep a new member below whatever it refers to.
    ViewSettings views;
    SetupScriptFixture f;
    QList<Bottle> bottles;
    std::unique_ptr<InstallerModel> model;
    std::unique_ptr<TestStore> store;
    QList<Bottle> opened;
    std::unique_ptr<HomeView> home;

    // Bottles are made on disk first, then the model is driven to the state, and the store comes
    // last. The keys of plists are bottle names; the inner map holds settings written to that
    // bottle's property list.
    explicit Rig(const QStringList& names, SetupState state = SetupState::notInstalled,
                 const QHash<QString, QVariantMap>& plists = {})
    {
        for (const QString& name : names) {
            TempHome::BottleOptions options;
            // A bottle that plists does not name gets an empty map here, so its default options
            // stay untouched.
            for (auto [key, value] : plists.value(name).asKeyValueRange())
                options.plist.insert(key, value);
            bottles.append(f.home.makeBottle(name, options));
        }
        model = f.model();
        // A constructor cannot fail a test the way QVERIFY does, so an unreachable state aborts
        // the program rather than letting checks run against the wrong one.
        if (!driveTo(f, *model, state))
            qFatal("setup state not reached");
        store = std::make_unique<TestStore>(f.services);
    }
    // Also runs when a failed check leaves a test early, possibly with the script still held. The
    // page goes first because it refers to the model and the store, then the script is let go, and
    // the wait gives the model's task its end before the members are destroyed.
    ~Rig()
    {
        home.reset();
        f.release();
        waitForIdle(*model);
    }
    // Replaces an earlier page, so a reference from a previous call dangles after a second one.
    // The callback captures this Rig and records opened bottles in the order they were opened.
    HomeView& show(int width = 900)
    {
        home = std::make_unique<HomeView>(*model, *store, [this](const Bottle& b) { opened.append(b); });
        home->resize(width, 800);
        home->show();
        return *home;
    }
    // An unknown name aborts through qFatal, which does not return, so no value is needed after
    // it.
    Bottle bottle(const QString& name) const
    {
        for (const Bottle& b : bottles)
            if (b.name() == name)
                return b;
        qFatal("no bottle %s", qPrintable(name));
    }
};

// Keeps the order of the cards, so comparing the result with a list checks the order as well as
// the content.
QStringList titles(const QList<HomeView::ShownCard>& cards)
{
    QStringList result;
    for (const auto& card : cards)
        result.append(card.fields.title);
    return result;
}

// Returns a snapshot: the fields are those of the moment the list was read, while the widget
// pointer leads to the live card. After a change, read the cards again to see new fields. A
// missing title aborts the program.
HomeView::ShownCard card(const QList<HomeView::ShownCard>& cards, const QString& title)
{
    for (const auto& shown : cards)
        if (shown.fields.title == title)
            return shown;
    qFatal("no card %s", qPrintable(title));
}

// Takes the first push button inside the card. The card must have its widget already;
// manyBottles() shows that a listed card can still be without one.
QPushButton* button(const HomeView::ShownCard& card)
{
    return card.widget->findChild<QPushButton*>();
}

// Lets queued refreshes run.
void settle()
{
    // Two passes, so work that is queued during the first gets its turn too. Neither pass waits
    // for a process or a timer; tests that depend on those use the QTRY macros.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The order counts: it is compared as a list with the titles on the page.
const QStringList kAllStores{"Steam", "Epic Games", "GOG Galaxy", "Battle.net", "EA app", "Ubisoft Connect"};

} // namespace

// Each private slot is a test run by Qt Test, and a slot ending in _data supplies the rows for the
// test of the same name. Bottles, model and store are made afresh in a Rig, but appearance and
// language belong to the whole process, so the tests that change them set them again before they
// end.
class TestHomeView : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the typed text and the titles expected in both sections, in page order.
    void search_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("stores");
        QTest::addColumn<QStringList>("bottles");
        QTest::newRow("empty") << "" << kAllStores << QStringList{"My Games", "Office 2010", "Steam"};
        // The word is not in the title, so the store must be found through its other text, while
        // the bottle named Steam is not found at all.
        QTest::newRow("valve, lower case") << "valve" << QStringList{"Steam"} << QStringList{};
        QTest::newRow("STEAM") << "STEAM" << QStringList{"Steam"} << QStringList{"Steam"};
        QTest::newRow("a launcher's description") << "drm-FREE" << QStringList{"GOG Galaxy"} << QStringList{};
        // "My Games" and "Office 2010" contain a blank and "Steam" does not. The detail line of a
        // bottle card has blanks too, so this row shows that bottles are matched by name and not
        // by that line.
        QTest::newRow("one blank") << " " << kAllStores << QStringList{"My Games", "Office 2010"};
        QTest::newRow("not trimmed") << " steam" << QStringList{} << QStringList{};
        QTest::newRow("nothing") << "zzz" << QStringList{} << QStringList{};
        QTest::newRow("a bottle") << "2010" << QStringList{} << QStringList{"Office 2010"};
    }
    void search()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, stores);
        QFETCH(QStringList, bottles);
        // Made out of alphabetical order on purpose of the check: the rows expect My Games, Office
        // 2010, Steam, so the page must not simply follow the order of creation.
        Rig rig({"Steam", "Office 2010", "My Games"});
        HomeView& home = rig.show();
        // Types key by key, so the filter also runs on each partial text; the checks see the state
        // after the last key. The empty row types nothing.
        QTest::keyClicks(home.findChild<QLineEdit*>("homeSearch"), search);
        // Filtering happens at once, not on a later turn.
        QCOMPARE(titles(home.shownStoreCards()), stores);
        QCOMPARE(titles(home.shownBottleCards()), bottles);
        // "Game Stores" stays, even empty; "Your Bottles" goes with its title when empty.
        QVERIFY(home.findChild<QWidget*>("gameStores")->isVisible());
        QCOMPARE(home.findChild<QWidget*>("yourBottles")->isVisible(), !bottles.isEmpty());
    }

    // With no bottles the section is hidden without any search text, while the stores are listed
    // in full.
    void noBottlesNoSection()
    {
        Rig rig({});
        HomeView& home = rig.show();
        QVERIFY(!home.findChild<QWidget*>("yourBottles")->isVisible());
        QCOMPARE(titles(home.shownStoreCards()), kAllStores);
    }

    // States are passed as int and cast back in steamCard(). The command is the word expected
    // among the recorded calls of the setup script; "ready" and "running" differ in the button's
    // text but both use "launch".
    void steamCard_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("command");
        const QString elsewhere = QStringLiteral("Valve's store and your Steam library");
        QTest::newRow("not installed") << int(SetupState::notInstalled) << elsewhere << "Set Up Steam"
                                       << "setup";
        QTest::newRow("partial") << int(SetupState::partial) << elsewhere << "Set Up Steam"
                                 << "setup";
        QTest::newRow("failed") << int(SetupState::failed) << elsewhere << "Set Up Steam"
                                << "setup";
        QTest::newRow("ready") << int(SetupState::ready) << "Installed and ready"
                               << "Open"
                               << "launch";
        QTest::newRow("running") << int(SetupState::running) << "Running"
                                 << "Show"
                                 << "launch";
    }
    void steamCard()
    {
        QFETCH(int, state);
        QFETCH(QString, detail);
        QFETCH(QString, action);
        QFETCH(QString, command);
        Rig rig({}, SetupState(state));
        HomeView& home = rig.show();
        const auto steam = card(home.shownStoreCards(), QStringLiteral("Steam"));
        QCOMPARE(steam.fields.detail, detail);
        QCOMPARE(steam.fields.actionTitle, action);
        QCOMPARE(steam.fields.icon, QStringLiteral("cloud.fill"));
        QCOMPARE(steam.fields.logo, std::optional<QString>(QStringLiteral("steam")));
        QCOMPARE(steam.fields.tint, QColor(0x1B, 0x28, 0x38));
        QVERIFY(!steam.fields.busy);
        QVERIFY(button(steam)->isEnabled());

        // Must come before the click: held, the script cannot finish, so the busy state lasts long
        // enough to be checked.
        rig.f.hold();
        button(steam)->click();
        // The command is started from the click but its call is recorded by another process, hence
        // the wait instead of a direct check.
        QTRY_VERIFY_WITH_TIMEOUT(rig.f.calls().contains(command), 30000);
        // Busy while the task runs: the button waits.
        QVERIFY(rig.model->isBusy());
        settle();
        // Read again, because the fields in the earlier copy still describe the card before the
        // click.
        const auto busy = card(home.shownStoreCards(), QStringLiteral("Steam"));
        QVERIFY(busy.fields.busy);
        QVERIFY(!button(busy)->isEnabled());
    }

    // A quit of Steam that takes long is told on the card, not "Running" beside a waiting button.
    void steamCardWhileSteamStops()
    {
        Rig rig({}, SetupState::running);
        HomeView& home = rig.show();
        // Keeps the stop from completing, so the card can be read between the request and the end.
        rig.f.hold();
        rig.model->stopSteam();
        QVERIFY(rig.model->operationInProgress());
        settle();
        const auto stopping = card(home.shownStoreCards(), QStringLiteral("Steam"));
        // The first comparison ties the text to its key, the next one to the English words, so a
        // change to either side is noticed.
        QCOMPARE(stopping.fields.detail, L10n::tr(QStringLiteral("steam.stopping")));
        QCOMPARE(stopping.fields.detail, QString::fromUtf8("Stopping…"));
        QVERIFY(stopping.fields.busy);
        rig.f.release();
        QVERIFY(test::waitForIdle(*rig.model));
        settle();
        // The stop succeeded: Steam no longer runs, without waiting for the next poll.
        QCOMPARE(card(home.shownStoreCards(), QStringLiteral("Steam")).fields.detail,
                 QStringLiteral("Installed and ready"));
    }

    // The count -1 means setProgramCount() is not called, so the store has no entry for the
    // bottle; 0 stores an empty list. Both leave the launcher to be installed. The last row shows
    // that the bottle's name must match the launcher's exactly, letter case included.
    void launcherInstalled_data()
    {
        QTest::addColumn<QString>("bottleName");
        QTest::addColumn<int>("programs");
        QTest::addColumn<bool>("installed");
        QTest::newRow("same name, programs") << "Epic Games" << 2 << true;
        QTest::newRow("same name, empty list") << "Epic Games" << 0 << false;
        QTest::newRow("same name, never scanned") << "Epic Games" << -1 << false;
        QTest::newRow("other letter case") << "epic games" << 2 << false;
    }
    void launcherInstalled()
    {
        QFETCH(QString, bottleName);
        QFETCH(int, programs);
        QFETCH(bool, installed);
        Rig rig({bottleName});
        if (programs >= 0)
            rig.store->setProgramCount(rig.bottle(bottleName), programs);
        // Not shown: no scan of its own changes the lists.
        HomeView home(*rig.model, *rig.store, [&](const Bottle& b) { rig.opened.append(b); });
        const auto epic = card(home.shownStoreCards(), QStringLiteral("Epic Games"));
        QCOMPARE(epic.fields.actionTitle, installed ? QStringLiteral("Open") : QStringLiteral("Install"));
        QCOMPARE(epic.fields.detail, QStringLiteral("Epic Games Store and free weekly games"));
        // A click on a button works although its page was never shown. The checks follow without
        // settle(), so opening the bottle or setting the activity has to happen within the click
        // itself.
        button(epic)->click();
        if (installed) {
            QCOMPARE(rig.opened, QList<Bottle>{rig.bottle(bottleName)});
            QVERIFY(!rig.store->activity());
        } else {
            QVERIFY(rig.opened.isEmpty());
            QCOMPARE(rig.store->activity(),
                     std::optional<QString>(QStringLiteral("Downloading Epic Games…")));
        }
    }

    // While any bottle operation runs, launchers still to install wait; installed ones open.
    void launchersWaitForTheStore()
    {
        // One program in a bottle of the launcher's own name makes GOG Galaxy count as installed,
        // so it is the one launcher expected to stay usable.
        Rig rig({"GOG Galaxy"});
        rig.store->setProgramCount(rig.bottle("GOG Galaxy"), 1);
        HomeView home(*rig.model, *rig.store, {});
        // Sets the activity text directly, which stands for a running operation without starting
        // one. The test can thus end it at a chosen moment.
        rig.store->setActivity(QStringLiteral("Optimizing 2 bottles…"));
        settle();
        // Steam is passed over because its card follows the installer model rather than the
        // store's launcher bottles.
        for (const auto& shown : home.shownStoreCards()) {
            if (shown.fields.title == QLatin1String("Steam"))
                continue;
            const bool gog = shown.fields.title == QLatin1String("GOG Galaxy");
            QCOMPARE(shown.fields.busy, !gog);
            QCOMPARE(button(shown)->isEnabled(), gog);
            QCOMPARE(shown.fields.actionTitle, gog ? QStringLiteral("Open") : QStringLiteral("Install"));
        }
        rig.store->setActivity(std::nullopt);
        settle();
        // Steam is included this time: its setup has not started, so its button is enabled as
        // well.
        for (const auto& shown : home.shownStoreCards())
            QVERIFY(button(shown)->isEnabled());
    }

    // DXVK is the one setting switched on, and the detail line names it. A bottle without such
    // settings reads "WineD3D graphics", as in manyBottles(). Before a program list exists the
    // count reads 0.
    void bottleCard()
    {
        Rig rig(
            {"Tools"}, SetupState::notInstalled,
            {{"Tools", QVariantMap{{"DXVK", 1}, {"D3DMETAL", 0}, {"DXMT", 0}, {"FennowAutoGraphics", 0}}}});
        HomeView home(*rig.model, *rig.store, [&](const Bottle& b) { rig.opened.append(b); });
        auto tools = card(home.shownBottleCards(), QStringLiteral("Tools"));
        QCOMPARE(tools.fields.detail, QStringLiteral("0 apps \u00b7 DXVK graphics"));
        QCOMPARE(tools.fields.actionTitle, QStringLiteral("Open"));
        QCOMPARE(tools.fields.icon, QStringLiteral("shippingbox.fill"));
        QVERIFY(!tools.fields.logo);
        // Changes the store behind an existing page; settle() then gives the page its refresh
        // before the card is read again.
        rig.store->setProgramCount(rig.bottle("Tools"), 1);
        settle();
        tools = card(home.shownBottleCards(), QStringLiteral("Tools"));
        QCOMPARE(tools.fields.detail, QStringLiteral("1 apps \u00b7 DXVK graphics"));
        // The same card widget, updated in place.
        button(tools)->click();
        QCOMPARE(rig.opened, QList<Bottle>{rig.bottle("Tools")});
    }

    // Each time the page shows, exactly the bottles without a program list are scanned.
    void scansTheUnscanned()
    {
        // Three cases side by side: Alpha has a list with one program, Beta has an empty list,
        // Gamma has no entry.
        Rig rig({"Alpha", "Beta", "Gamma"});
        rig.store->setProgramCount(rig.bottle("Alpha"), 1);
        rig.store->setProgramCount(rig.bottle("Beta"), 0);
        // Attached after the lists are set and before the page exists, so it counts signals from
        // the page's own scanning.
        QSignalSpy scanning(rig.store.get(), &BottleStore::scanningChanged);
        HomeView home(*rig.model, *rig.store, {});
        // Making the page must not start a scan; showing it does.
        QVERIFY(rig.store->scanning().isEmpty());
        home.show();
        // Once the page is drawn: one scan starts and ends, for Gamma alone.
        QTRY_VERIFY_WITH_TIMEOUT(rig.store->programs().contains(rig.bottle("Gamma").id()), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.store->scanning().isEmpty(), 30000);
        // One signal when Gamma enters the set of scanned bottles and one when it leaves. Scanning
        // Alpha or Beta on its own as well would add to the count.
        QCOMPARE(scanning.count(), 2);
        QCOMPARE(rig.store->programs().value(rig.bottle("Alpha").id()).size(), 1);
        // Shown again: everything has a list now, nothing is scanned.
        home.hide();
        scanning.clear();
        home.show();
        // There is no event to wait for when nothing should happen, so a scan started by mistake
        // gets a short time to show itself.
        QTest::qWait(100);
        QVERIFY(rig.store->scanning().isEmpty());
        QCOMPARE(scanning.count(), 0);
    }

    // Many bottles: the first cards come with the page, the rest right after it is drawn; the
    // search covers them all the while.
    void manyBottles()
    {
        // Numbers are padded to two digits, "Bottle 00" to "Bottle 59". The search for "Bottle 5"
        // then matches 50 to 59, ten names; without the padding the sixth bottle would match too
        // and make eleven.
        QStringList names;
        for (int i = 0; i < 60; ++i)
            names.append(QStringLiteral("Bottle %1").arg(i, 2, 10, QLatin1Char('0')));
        Rig rig(names);
        HomeView home(*rig.model, *rig.store, {});
        QVERIFY(!home.isPopulated());
        auto shown = home.shownBottleCards();
        QCOMPARE(shown.size(), 60);
        // Before the page is shown, 6 of the 60 listed cards have a widget. The other 54 have a
        // null widget but complete fields, which is why the last card's detail can be checked.
        QCOMPARE(std::count_if(shown.cbegin(), shown.cend(), [](const auto& c) { return c.widget; }), 6);
        QCOMPARE(shown.constLast().fields.detail, QStringLiteral("0 apps · WineD3D graphics"));
        home.findChild<QLineEdit*>("homeSearch")->setText(QStringLiteral("Bottle 5"));
        // The filter works on the listed cards, whether or not their widgets exist yet.
        QCOMPARE(titles(home.shownBottleCards()).size(), 10);
        home.resize(900, 800);
        home.show();
        // The remaining widgets are made after the page is shown, so this has to be waited for.
        // The search text stays set meanwhile, to prove that late cards obey it.
        QTRY_VERIFY_WITH_TIMEOUT(home.isPopulated(), 30000);
        shown = home.shownBottleCards();
        QStringList fifties;
        for (int i = 50; i < 60; ++i)
            fifties.append(QStringLiteral("Bottle %1").arg(i));
        QCOMPARE(titles(shown), fifties);
        for (const auto& card : shown)
            QVERIFY(card.widget && card.fields.title.contains(QStringLiteral("Bottle 5")));
        QCOMPARE(shown.size(), 10);
        home.findChild<QLineEdit*>("homeSearch")->clear();
        // Clearing the search brings back the cards that were made while it hid them.
        QCOMPARE(home.shownBottleCards().size(), 60);
    }

    // Cards made before the page first shows, while it shows and while it is away all show with
    // it, unless the search leaves them out.
    void newCardsShowWithThePage()
    {
        Rig rig({"Alpha"});
        HomeView& home = rig.show();
        // A bottle made on disk is unknown to the store until reloadBottles(), and settle() then
        // lets the page add its card.
        const auto add = [&](const QString& name) {
            rig.f.home.makeBottle(name, {});
            rig.store->reloadBottles();
            settle();
        };
        add(QStringLiteral("Beta"));
        QVERIFY(card(home.shownBottleCards(), QStringLiteral("Alpha")).widget->isVisible());
        QVERIFY(card(home.shownBottleCards(), QStringLiteral("Beta")).widget->isVisible());

        home.hide();
        add(QStringLiteral("Gamma"));
        // Delta and Omega Zone are added under the search "a", which both match, and Kilo under
        // "e", which it does not. When the page returns the search is "e": Beta, Delta and Omega
        // Zone contain it, while Alpha, Gamma and Kilo do not.
        home.findChild<QLineEdit*>("homeSearch")->setText(QStringLiteral("a"));
        add(QStringLiteral("Delta"));
        add(QStringLiteral("Omega Zone"));
        home.findChild<QLineEdit*>("homeSearch")->setText(QStringLiteral("e"));
        add(QStringLiteral("Kilo"));
        home.show();
        QTRY_VERIFY_WITH_TIMEOUT(home.isPopulated(), 30000);
        QCOMPARE(titles(home.shownBottleCards()), (QStringList{"Beta", "Delta", "Omega Zone"}));
        // A matching title is not enough: each card needs a widget that is really visible,
        // including those made while the page was hidden.
        for (const auto& shown : home.shownBottleCards())
            QVERIFY2(shown.widget && shown.widget->isVisible(), qPrintable(shown.fields.title));
    }

    // With cards at least 290 wide and gaps of 14, n columns need 290n + 14(n - 1). Two need 594,
    // so 593 still gives one; three need 898, which 900 meets; four need 1202, which 1216 meets,
    // while five would need 1506. A width of 200 is too small for one card but still gives one
    // column.
    void gridColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("200") << 200 << 1;
        QTest::newRow("593") << 593 << 1;
        QTest::newRow("594") << 594 << 2;
        QTest::newRow("900") << 900 << 3;
        QTest::newRow("1216") << 1216 << 4;
    }
    void gridColumns()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        // The namespace is needed: inside this class the test slot of the same name hides the free
        // function.
        QCOMPARE(davlo::gridColumns(width), columns);
    }

    // Cards sit in as many 290-to-380 columns as the page's width allows.
    void cardsFillTheColumns()
    {
        Rig rig({});
        HomeView& home = rig.show(1000);
        QWidget* grid = home.findChild<QWidget*>("gameStoresGrid");
        // Positions mean nothing until the layout has given the grid a width.
        QTRY_VERIFY_WITH_TIMEOUT(grid->width() > 0, 30000);
        const auto cards = home.shownStoreCards();
        const int columns = davlo::gridColumns(grid->width());
        QCOMPARE(columns, 3);
        for (int i = 0; i < cards.size(); ++i) {
            const QRect cell = cards[i].widget->geometry();
            QVERIFY(cell.width() >= 290 && cell.width() <= 380);
            // The column is the index modulo the column count, and columns are a card plus a gap
            // of 14 apart. With 3 columns, card 4 is in column 1 and starts one card and one gap
            // from the left. This also requires equal widths.
            QCOMPARE(cell.x(), (i % columns) * (cell.width() + 14));
            // The first row has nothing above it. For the others, QRect::bottom() is the last row
            // of pixels inside the card, so 1 is added to step past it before the gap of 14.
            if (i >= columns)
                QCOMPARE(cell.y(), cards[i - columns].widget->geometry().bottom() + 1 + 14);
        }
    }

    // The setup card is for states in which something is left to set up, and the progress bar for
    // "installing" alone. "Checking" hides the card, like the two states where Steam is in place.
    void setupCard_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("progress");
        QTest::newRow("checking") << int(SetupState::checking) << false << false;
        QTest::newRow("ready") << int(SetupState::ready) << false << false;
        QTest::newRow("running") << int(SetupState::running) << false << false;
        QTest::newRow("not installed") << int(SetupState::notInstalled) << true << false;
        QTest::newRow("partial") << int(SetupState::partial) << true << false;
        QTest::newRow("failed") << int(SetupState::failed) << true << false;
        QTest::newRow("installing") << int(SetupState::installing) << true << true;
    }
    void setupCard()
    {
        QFETCH(int, state);
        QFETCH(bool, shown);
        QFETCH(bool, progress);
        Rig rig({}, SetupState(state));
        HomeView& home = rig.show();
        QWidget* card = home.findChild<QWidget*>("setupStatusCard");
        auto* bar = home.findChild<QProgressBar*>("setupProgress");
        auto* transfer = home.findChild<QLabel*>("setupTransfer");
        auto* primary = home.findChild<QPushButton*>("setupPrimaryButton");
        QCOMPARE(card->isVisible(), shown);
        if (!shown)
            return;
        QCOMPARE(bar->isVisible(), progress);
        QCOMPARE(primary->isVisible(), !progress);
        // Hidden even while installing, until a download line arrives.
        QVERIFY(!transfer->isVisible());
        if (progress) {
            // Feeds output lines straight to the model, so progress, transfer and action can be
            // checked without depending on what the script prints.
            rig.model->handleLine(QStringLiteral("@@PROGRESS|40"));
            rig.model->handleLine(QStringLiteral("@@DOWNLOAD|SteamSetup.exe|1048576|2097152"));
            settle();
            QCOMPARE(bar->value(), 40);
            QVERIFY(transfer->isVisible());
            QCOMPARE(transfer->text(), rig.model->transferText());
            QVERIFY(!bar->property("userAction").toBool());
            rig.model->handleLine(QStringLiteral("@@ACTION|steam_installer"));
            settle();
            // The action line switches the bar to its attention look: a dynamic property is set
            // and the highlight colour turns orange. The property was false after the ordinary
            // progress lines.
            QVERIFY(bar->property("userAction").toBool());
            QCOMPARE(bar->palette().color(QPalette::Highlight), QColor(0xFF, 0x95, 0x00));
            // The rest presses the primary button, which is not visible while installing.
            return;
        }
        QCOMPARE(primary->text(), rig.model->primaryActionTitle());
        QVERIFY(primary->isEnabled());
        // Held first, so the setup is still running when the swap of button and bar is checked.
        rig.f.hold();
        primary->click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.f.calls().contains(QStringLiteral("setup")), 30000);
        settle();
        // Now installing: the progress replaces the button.
        QVERIFY(bar->isVisible());
        QVERIFY(!primary->isVisible());
    }

    // The primary setup button shows keyboard focus with a ring that stands out from its fill,
    // in both appearances.
    void primaryFocusRing_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void primaryFocusRing()
    {
        QFETCH(bool, dark);
        // Runs on an early return as well. It is declared before the Rig, so it is destroyed after
        // it, and the chosen appearance lasts until the page is gone.
        const auto restore = qScopeGuard([] { applyAppearance(AppAppearance::system); });
        applyAppearance(dark ? AppAppearance::dark : AppAppearance::light);
        Rig rig({}, SetupState::notInstalled);
        HomeView& home = rig.show();
        QVERIFY(QTest::qWaitForWindowExposed(&home));
        settle();
        auto* primary = home.findChild<QPushButton*>("setupPrimaryButton");
        QVERIFY(primary && primary->isVisible());
        const QSize before = primary->size();
        const QImage plain = rendered(primary);
        primary->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(primary->hasFocus(), 30000);
        const QImage focused = rendered(primary);
        // The two images are compared pixel by pixel at the same points, which makes sense only if
        // focus leaves the size unchanged.
        QCOMPARE(primary->size(), before);
        // Along the middle of the top and the left edge, where no corner rounds the fill off.
        for (const QPoint at : {QPoint(primary->width() / 2, 1), QPoint(1, primary->height() / 2)}) {
            // The same point, one pixel in from the edge, shows the fill in the image without
            // focus and the ring in the one with it. If no ring were drawn there, both colours
            // would be equal and the ratio 1.
            const QColor fill = QColor::fromRgb(plain.pixel(at));
            const QColor ring = QColor::fromRgb(focused.pixel(at));
            QVERIFY2(contrastRatio(fill, ring) >= 3.0, qPrintable(fill.name() + " " + ring.name()));
        }
    }

    // The search field, whose text box has no frame, shows the focus with a ring round its
    // rounded field that reads on it; the page's scroll area, which only scrolls, is no Tab
    // stop. In Light and Dark.
    void searchFieldShowsTheFocus_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void searchFieldShowsTheFocus()
    {
        QFETCH(bool, dark);
        const auto restore = qScopeGuard([] { applyAppearance(AppAppearance::system); });
        applyAppearance(dark ? AppAppearance::dark : AppAppearance::light);
        // Setup not installed keeps the primary button visible, which gives the focus a place to
        // start from outside the search field.
        Rig rig({"Alpha"}, SetupState::notInstalled);
        HomeView& home = rig.show();
        home.activateWindow();
        // A widget has the keyboard focus only in an active window, so exposure alone would not do
        // here.
        QVERIFY(QTest::qWaitForWindowActive(&home));
        settle();
        auto* scroll = home.findChild<QWidget*>(QStringLiteral("homeScroll"));
        QVERIFY(scroll);
        QCOMPARE(scroll->focusPolicy(), Qt::NoFocus);
        auto* search = home.findChild<QLineEdit*>(QStringLiteral("homeSearch"));
        auto* field = home.findChild<QWidget*>(QStringLiteral("homeSearchField"));
        QVERIFY(search && field);
        auto* primary = home.findChild<QPushButton*>(QStringLiteral("setupPrimaryButton"));
        QVERIFY(primary && primary->isVisible());
        primary->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(primary->hasFocus(), 30000);
        const QImage unfocused = rendered(&home);
        // Goes back one stop from the primary button and must land in the search field. A scroll
        // area that took Tab focus could come in between.
        QTest::keyClick(primary, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY_WITH_TIMEOUT(search->hasFocus(), 30000);
        const QImage focused = rendered(&home);
        // The images show the whole page, so the field's rectangle is converted to page
        // coordinates.
        const QRect area(field->mapTo(&home, QPoint(0, 0)), field->size());
        const int ring = focusRingPixels(unfocused, focused, area);
        // The outline of the area is about twice its width plus height, so at least half of it
        // must be ring. A field of 300 by 30 would need 330 pixels. The message gives the number
        // found.
        QVERIFY2(ring >= area.width() + area.height(), qPrintable(QString::number(ring)));
    }

    // A focused control that hides hands focus to what replaces it or to its card, never to
    // the next action: a second Space must not start the Epic Games download.
    void focusStaysWhenTheSetupStarts()
    {
        Rig rig({QStringLiteral("Games")}, SetupState::notInstalled);
        HomeView& home = rig.show();
        home.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&home));
        settle();
        auto* primary = home.findChild<QPushButton*>("setupPrimaryButton");
        auto* bar = home.findChild<QProgressBar*>("setupProgress");
        primary->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(primary->hasFocus(), 30000);
        // Keeps the setup running, so the button stays replaced by the bar for the checks that
        // follow.
        rig.f.hold();
        QTest::keyClick(primary, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(rig.f.calls().contains(QStringLiteral("setup")), 30000);
        settle();
        QVERIFY(bar->isVisible());
        QVERIFY(!primary->isVisible());
        // The status card holds the focus while the bar runs, and shows it.
        auto* status = home.findChild<StatusCard*>();
        QVERIFY(status);
        QCOMPARE(QApplication::focusWidget(), status);
        // Sent to whatever holds the focus, as a user's second key press would be. No store
        // activity and no opened bottle afterwards means that no neighbouring action was
        // triggered.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        settle();
        QVERIFY(!rig.store->activity());
        QVERIFY(rig.opened.isEmpty());
        auto* search = home.findChild<QLineEdit*>(QStringLiteral("homeSearch"));
        const int ring = focusRingPixelsOf(status, search);
        QVERIFY2(ring >= status->width() + status->height(), qPrintable(QString::number(ring)));

        // The setup ends and its card goes: the Steam card's Open carries on.
        rig.f.release();
        QTRY_COMPARE_WITH_TIMEOUT(rig.model->state(), InstallerModel::State::ready, 30000);
        settle();
        QVERIFY(!home.findChild<QWidget*>("setupStatusCard")->isVisible());
        // Read again after the setup has ended, since the card's action changes with the state.
        QPushButton* open = button(card(home.shownStoreCards(), QStringLiteral("Steam")));
        QVERIFY(open->isVisible() && open->isEnabled());
        QCOMPARE(QApplication::focusWidget(), open);
    }

    void focusStaysOnTheLauncherCard()
    {
        // With Steam ready there is no setup card in play, and a bottle called Games leaves Epic
        // Games still to install.
        Rig rig({QStringLiteral("Games")}, SetupState::ready);
        HomeView& home = rig.show();
        home.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&home));
        settle();
        // Read once and used to the end: later checks need just the widget, so the card must be
        // updated in place and not made anew.
        const auto epic = card(home.shownStoreCards(), QStringLiteral("Epic Games"));
        button(epic)->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(button(epic)->hasFocus(), 30000);
        // A bottle operation starts: the launchers still to install wait, their buttons disabled.
        rig.store->setActivity(QStringLiteral("Optimizing 1 bottle…"));
        settle();
        QVERIFY(!button(epic)->isEnabled());
        QCOMPARE(QApplication::focusWidget(), epic.widget);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        settle();
        QVERIFY(rig.opened.isEmpty());
        // The card shows that it holds the focus.
        auto* search = home.findChild<QLineEdit*>(QStringLiteral("homeSearch"));
        const int ring = focusRingPixelsOf(epic.widget, search);
        QVERIFY2(ring >= epic.widget->width() + epic.widget->height(), qPrintable(QString::number(ring)));
        // The operation ends (a failed install's alert closed): the action takes the focus back.
        QCOMPARE(QApplication::focusWidget(), epic.widget);
        rig.store->setActivity(std::nullopt);
        settle();
        QVERIFY(button(epic)->isEnabled());
        QCOMPARE(QApplication::focusWidget(), button(epic));
    }

    void korean()
    {
        // Set before the page is built, since its texts are made then.
        L10n::setPreferredLanguages({QStringLiteral("ko-KR")});
        Rig rig({});
        HomeView& home = rig.show();
        const QString title = home.findChild<QLabel*>("homeTitle")->text();
        // The title is already copied, and the language is set back before the first comparison: a
        // failed one returns at once and would leave Korean on for later tests.
        L10n::setPreferredLanguages({QStringLiteral("en-US")});
        QCOMPARE(title, QStringLiteral("홈"));
        // Section titles and card texts are shown as written.
        QCOMPARE(home.findChild<QLabel*>("gameStoresTitle")->text(), QStringLiteral("Game Stores"));
    }
};

// Supplies main() with the application object that widgets need. The moc include after it is
// required because a class with Q_OBJECT is defined in a source file, and it has to follow that
// class.
QTEST_MAIN(TestHomeView)
#include "tst_homeview.moc"
