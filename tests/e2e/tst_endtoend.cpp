// The application as a user meets it: the main window with its real models on a temporary home,
// the shipped setup-script, launcher and wine stand-ins, and the stand-in game with the real
// upscaler library. The roads run in order, each from where the one before left the window.

#include "app/AppDelegate.h"
#include "app/ContentView.h"
#include "app/HomeView.h"
#include "app/MainWindow.h"
#include "app/TutorialOverlay.h"
#include "app/Updater.h"
#include "bottle-pages/BottlePage.h"
#include "bottle-pages/BottleSidebarRow.h"
#include "bottle-pages/InstallSheet.h"
#include "bottle-pages/NewBottleSheet.h"
#include "bottle-pages/PanelWidgets.h"
#include "bottle-pages/ProgramGrid.h"
#include "bottle-pages/ProgramTile.h"
#include "bottle-pages/TextPromptSheet.h"
#include "bottles/BottleStore.h"
#include "bottles/GameModeBooster.h"
#include "bottles/L10n.h"
#include "look/CatalogCard.h"
#include "platform/ProcessPriority.h"
#include "platform/PropertyList.h"
#include "platform/ThermalState.h"
#include "steam/views/GameCoverCard.h"
#include "steam/views/GameLibraryView.h"
#include "tests/support/FakeRunningApps.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ManualTimers.h"
#include "tests/support/SetupScriptFixture.h"
#include "tests/support/ThermalZones.h"
#include "tests/support/ViewSettings.h"
#include "tests/support/Watchdog.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QDirIterator>
#include <QScopeGuard>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <csignal>
#include <sched.h>
#include <unistd.h>

using namespace davlo;
using namespace davlo::test;
using namespace std::chrono_literals;

namespace {

constexpr int kWait = 60000;

// A library built with the address sanitizer cannot be preloaded into the stand-ins' shells,
// which lack its runtime: sanitized builds play without recording.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRecording = false;
#else
constexpr bool kRecording = true;
#endif

// The processes of this test's home: started with it as their home, or naming it on their
// command line. Zombies have ended already and are left out.
QList<pid_t> processesOf(const QString& home, const QRegularExpression& pattern = {})
{
    const QByteArray homeVariable = "HOME=" + home.toLocal8Bit();
    QList<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number || pid == ::getpid())
            continue;
        const QString dir = QStringLiteral("/proc/") + entry;
        QFile statFile(dir + QStringLiteral("/stat"));
        if (!statFile.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = statFile.readAll();
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0 || stat.mid(close + 2, 1) == "Z")
            continue;
        QFile cmdFile(dir + QStringLiteral("/cmdline"));
        QFile envFile(dir + QStringLiteral("/environ"));
        if (!cmdFile.open(QIODevice::ReadOnly))
            continue;
        const QString command = QString::fromLocal8Bit(cmdFile.readAll()).replace(QChar(0), QChar(' '));
        const QByteArrayList environment =
            envFile.open(QIODevice::ReadOnly) ? envFile.readAll().split('\0') : QByteArrayList();
        if (!command.contains(home) && !environment.contains(homeVariable))
            continue;
        if (pattern.pattern().isEmpty() || pattern.match(command).hasMatch())
            found.append(pid);
    }
    return found;
}

// pgrep and pkill as the store calls them ("-U <uid> -f <pattern>"), limited to this test's home,
// so that nothing of another test or of the user is found or signalled.
SystemTools::Result processTool(const FakeSystemTools::Call& call, const QString& home)
{
    SystemTools::Result result;
    result.started = true;
    result.status = 1;
    if (call.tool != QLatin1String("pgrep") && call.tool != QLatin1String("pkill"))
        return result;
    const QList<pid_t> found = processesOf(home, QRegularExpression(call.arguments.last()));
    if (call.tool == QLatin1String("pkill"))
        for (pid_t pid : found)
            ::kill(pid, call.arguments.first() == QLatin1String("-KILL") ? SIGKILL : SIGTERM);
    result.status = found.isEmpty() ? 1 : 0;
    return result;
}

template <class T> QList<T*> visibleWindows()
{
    QList<T*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            found.append(t);
    return found;
}

// The shown card of the game once the page has read the game list again and the card takes a
// press (the page makes its cards anew from each reading).
GameCoverCard* playableCard(const InstallerModel& model, GameLibraryView* games, const QString& name)
{
    if (model.operationInProgress())
        return nullptr;
    for (GameCoverCard* card : games->findChildren<GameCoverCard*>())
        if (card->game().name == name && card->isVisible() && card->playButton()->isEnabled() &&
            !card->playButton()->isStarting())
            return card;
    return nullptr;
}

// Whether the process runs in the batch class the booster lowers background programs into.
bool isLowered(pid_t pid)
{
    return ::sched_getscheduler(pid) == SCHED_BATCH;
}

QAbstractButton* buttonNamed(QWidget* in, const QString& name)
{
    return in ? in->findChild<QAbstractButton*>(name) : nullptr;
}

QAbstractButton* buttonTitled(QWidget* in, const QString& text)
{
    if (in)
        for (QAbstractButton* button : in->findChildren<QAbstractButton*>())
            if (button->text() == text)
                return button;
    return nullptr;
}

// The switch of the side panel's row with this title.
ToggleSwitch* toggleTitled(QWidget* panel, const QString& title)
{
    if (panel)
        for (QLabel* label : panel->findChildren<QLabel*>(QStringLiteral("toggleTitle")))
            if (label->text() == title)
                for (QWidget* row = label->parentWidget(); row; row = row->parentWidget())
                    if (auto* toggle = row->findChild<ToggleSwitch*>())
                        return toggle;
    return nullptr;
}

bool hasVisibleText(QWidget* in, const QString& text)
{
    if (in)
        for (QLabel* label : in->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == text)
                return true;
    return false;
}

QVariantMap infoPlist(const Bottle& bottle)
{
    return plist::readDictionary(bottle.contentsURL() + QStringLiteral("/Info.plist"))
        .value_or(QVariantMap());
}

// The bottle as before its first game: no stored choice, not optimized, DXMT off.
void beforeTheFirstGame(const Bottle& bottle)
{
    QVariantMap plist = infoPlist(bottle);
    plist.remove(QStringLiteral("DavloGameProfile_400010"));
    plist.remove(QStringLiteral("FennowOptimized"));
    plist.insert(QStringLiteral("FennowBoost"), 0);
    TempHome::writeFile(bottle.contentsURL() + QStringLiteral("/Info.plist"), plist::toXml(plist));
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstStart();
    void steamGameWithBenchmark();
    void applyAndPlayThenChangePage();
    void applyAndPlayThroughATextSizeChange();
    void steamStopsByItself();
    void queuedPlayAndQuitThroughATextSizeChange();
    void bottleLife();
    void quitWhileSteamRuns();
    void quitDuringDuplicate();

private:
    ContentView* view() const { return m_window->contentView(); }
    QString state(const QString& name) const
    {
        return m_home.home() + QStringLiteral("/Library/Application Support/Fennow/standin/") + name;
    }
    QString sidebarSelection() const
    {
        const auto chosen = view()->sidebarList()->selectedItems();
        return chosen.isEmpty() ? QString() : chosen.constFirst()->text();
    }
    QStringList bottleRows() const
    {
        QStringList names;
        for (int i = 0; i < view()->sidebarList()->count(); ++i)
            if (auto* row = qobject_cast<BottleSidebarRow*>(
                    view()->sidebarList()->itemWidget(view()->sidebarList()->item(i))))
                names.append(row->bottle().name());
        return names;
    }
    BottleSidebarRow* bottleRow(const QString& name) const
    {
        for (int i = 0; i < view()->sidebarList()->count(); ++i)
            if (auto* row = qobject_cast<BottleSidebarRow*>(
                    view()->sidebarList()->itemWidget(view()->sidebarList()->item(i)));
                row && row->bottle().name() == name)
                return row;
        return nullptr;
    }
    // A click on the sidebar row with this text (a bottle's row shows its name).
    bool clickSidebar(const QString& text) const
    {
        QListWidget* list = view()->sidebarList();
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem* item = list->item(i);
            const auto* row = qobject_cast<BottleSidebarRow*>(list->itemWidget(item));
            if (item->text() != text && !(row && row->bottle().name() == text))
                continue;
            list->scrollToItem(item);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
            return true;
        }
        return false;
    }
    // The games page, opened from the sidebar; none when it has not shown within the wait.
    GameLibraryView* openGamesPage() const
    {
        if (!clickSidebar(L10n::tr(QStringLiteral("section.games"))))
            return nullptr;
        const auto page = [this] { return qobject_cast<GameLibraryView*>(view()->detailPage()); };
        return QTest::qWaitFor([&] { return page() != nullptr; }, kWait) ? page() : nullptr;
    }
    // The row's context menu, opened by a right click.
    QMenu* openRowMenu(const QString& name) const
    {
        BottleSidebarRow* row = bottleRow(name);
        if (!row)
            return nullptr;
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), row->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(row, &event);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    bool chooseFromRowMenu(const QString& name, const QString& action) const
    {
        QMenu* menu = openRowMenu(name);
        if (!menu)
            return false;
        for (QAction* entry : menu->actions())
            if (entry->text() == action) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
                return true;
            }
        menu->close();
        return false;
    }
    Bottle bottleNamed(const QString& name) const
    {
        for (const Bottle& bottle : view()->store().bottles())
            if (bottle.name() == name)
                return bottle;
        return Bottle();
    }
    // Closes the error alert with its button, as the user reads and dismisses it.
    void dismissErrorAlert()
    {
        QMessageBox* alert = view()->errorAlert();
        QVERIFY(alert && alert->isVisible());
        alert->buttons().constFirst()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!view()->store().alertMessage(), kWait);
    }

    // Builds the window and its delegate on this home, as the application starts.
    void startApplication();

    ViewSettings m_views;
    TempHome m_home;
    QTemporaryDir m_thermalZones;
    LocalHttpServer m_updates;
    QProcess m_background;
    Services m_services;
    std::unique_ptr<GameModeBooster> m_booster;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<Updater> m_updater;
    std::shared_ptr<ManualTimers> m_timers = std::make_shared<ManualTimers>();
    std::unique_ptr<MainWindow> m_window;
    int m_quits = 0;
    QString m_steamPid;
};

void TestEndToEnd::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Nothing waits: no pauses in the stand-in, and the user finishes Steam's installer when told.
    // The fake Steam outlives this test by little if the test dies before its end.
    TempHome::writeFile(m_home.home() + QStringLiteral("/.davlo-standin/control"),
                        "DELAY_MS=0\nDELAY_MS_SETUP=0\nUSER_ACTION_WAIT=600\nSTEAM_RUN_SECONDS=600\n");
    m_services = m_home.services();
    m_home.systemTools().respond = [home = m_home.home()](const FakeSystemTools::Call& call) {
        return processTool(call, home);
    };
    // What main() wires, but for what would reach beyond this test: the real thermal layer on a
    // folder of its own, the real priority layer on a stand-in "Discord" this test started (other
    // users' programs are not ours to lower), the real update check against a local server.
    QVERIFY(m_thermalZones.isValid());
    writeThermalZone(m_thermalZones.path(), 0, 45000);
    m_services.thermalState = std::make_shared<SysfsThermalState>(m_thermalZones.path(), 200);
    m_services.processPriority = std::make_shared<LinuxProcessPriority>();
    m_background.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
    QVERIFY(m_background.waitForStarted());
    auto apps = std::make_shared<FakeRunningApps>();
    const QString discord = m_home.scratch(QStringLiteral("Discord.app"));
    apps->apps = {RunningApp{QStringLiteral("com.hnc.Discord"), discord}};
    apps->processList = QList<ProcessInfo>{
        ProcessInfo{qint32(m_background.processId()), discord + QStringLiteral("/Contents/MacOS/Discord")}};
    m_services.runningApps = apps;
    QVERIFY(m_updates.isListening());
    LocalHttpServer::Response noUpdate;
    noUpdate.contentType = "application/json";
    noUpdate.body = R"({"version":"0.1.0","build":"1","url":"","notes":""})";
    m_updates.setResponse(QStringLiteral("/api/version"), noUpdate);
    m_services.webHosts->updateServer = m_updates.url();
    m_services.webHosts->updateHost = QStringLiteral("127.0.0.1");
    m_booster = std::make_unique<GameModeBooster>(m_services);
    startApplication();
    if (QTest::currentTestFailed())
        return;
    // The window's first show starts the update check.
    QTRY_VERIFY_WITH_TIMEOUT(!m_updates.requests().isEmpty(), kWait);
    QVERIFY2(m_updates.requests().constFirst().startsWith(QStringLiteral("GET /api/version")),
             qPrintable(m_updates.requests().join(QLatin1Char('\n'))));
}

void TestEndToEnd::startApplication()
{
    m_delegate = std::make_unique<AppDelegate>(m_services, *m_booster);
    m_delegate->setQuitAction([this] { ++m_quits; });
    m_updater = std::make_unique<Updater>(m_views.defaults(), *m_services.webHosts, QStringLiteral("1"));

    ContentView::Options options;
    options.timing = quickTiming();
    // The runtime poll is how the window learns that Steam runs and stops.
    options.timing.runtimePollInterval = 400ms;
    options.play.timers = m_timers;
    options.play.booster = m_booster.get();
    m_window = std::make_unique<MainWindow>(m_services, *m_delegate, *m_updater, options);
    m_window->show();
    m_delegate->applicationDidFinishLaunching();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QVERIFY(waitForIdle(view()->model()));
}

void TestEndToEnd::cleanupTestCase()
{
    // Whatever a failed road left running: the stand-in's stop ends the fake Steam, the rest ends here.
    QProcess stop;
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), m_home.home());
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    stop.setProcessEnvironment(env);
    stop.start(QStringLiteral("/bin/bash"), {m_services.resources->setupScript(), QStringLiteral("stop")});
    stop.waitForFinished(60000);
    if (m_window) {
        m_delegate->applicationWillTerminate();
        m_window.reset();
    }
    for (pid_t pid : processesOf(m_home.home()))
        ::kill(pid, SIGKILL);
}

// The tour greets a first start; Skip leaves Home with the Steam card and the five launchers.
void TestEndToEnd::firstStart()
{
    TutorialOverlay* tour = view()->tutorialOverlay();
    QVERIFY(tour && tour->isVisible());
    QAbstractButton* skip = buttonTitled(tour, L10n::tr(QStringLiteral("Skip tour")));
    QVERIFY(skip);
    QTest::mouseClick(skip, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!view()->tutorialOverlay(), kWait);
    QCOMPARE(m_views.settings().defaults().boolValue(QStringLiteral("tutorialDone"), false), true);

    QCOMPARE(view()->selection(), Selection(AppSection::management()));
    QCOMPARE(sidebarSelection(), QStringLiteral("Home"));
    auto* home = qobject_cast<HomeView*>(view()->detailPage());
    QVERIFY(home);
    QTRY_COMPARE_WITH_TIMEOUT(home->shownStoreCards().size(), 6, kWait);
    QStringList stores;
    for (const HomeView::ShownCard& card : home->shownStoreCards())
        stores.append(card.fields.title);
    QCOMPARE(stores.constFirst(), QStringLiteral("Steam"));
    QCOMPARE(home->shownStoreCards().constFirst().fields.actionTitle, QStringLiteral("Set Up Steam"));
    QStringList launchers = stores.mid(1);
    launchers.sort();
    QStringList offered;
    for (const Launcher& offer : view()->store().launcherOffers())
        offered.append(offer.name);
    offered.sort();
    QCOMPARE(launchers, offered);
    QVERIFY(bottleRows().isEmpty());
}

// Steam set up from Home, recording turned on in the Steam bottle, a DirectX 11 game played with
// its profile applied; when Steam stops, the run the game recorded is reported.
void TestEndToEnd::steamGameWithBenchmark()
{
    auto* home = qobject_cast<HomeView*>(view()->detailPage());
    QVERIFY(home);
    auto* steamCard = qobject_cast<CatalogCard*>(home->shownStoreCards().constFirst().widget);
    QVERIFY(steamCard);
    // The card follows the model once the window has drawn what the start-up check found.
    QTRY_VERIFY_WITH_TIMEOUT(steamCard->button()->isEnabled(), kWait);
    QTest::mouseClick(steamCard->button(), Qt::LeftButton);

    // The stand-in waits for Steam's own installer window; the user finishes it as told.
    InstallerModel& model = view()->model();
    QTRY_VERIFY_WITH_TIMEOUT(model.needsUserAction(), kWait);
    const QString told = L10n::tr(QStringLiteral("message.steamInstallerAction"));
    QTRY_VERIFY_WITH_TIMEOUT(hasVisibleText(view()->detailPage(), told), kWait);
    TempHome::writeFile(m_home.home() + QStringLiteral("/.davlo-standin/user-action-done"), {});
    QTRY_COMPARE_WITH_TIMEOUT(model.state(), InstallerModel::State::ready, kWait);
    QVERIFY(waitForIdle(model));
    QTRY_COMPARE_WITH_TIMEOUT(bottleRows(), QStringList{QStringLiteral("Steam")}, kWait);
    const Bottle steam = bottleNamed(QStringLiteral("Steam"));

    // Recording is a switch of the Steam bottle's side panel.
    QVERIFY(clickSidebar(QStringLiteral("Steam")));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<BottlePage*>(view()->detailPage()), kWait);
    auto* page = qobject_cast<BottlePage*>(view()->detailPage());
    ToggleSwitch* record = toggleTitled(page->sidePanel(), QStringLiteral("Record performance (benchmark)"));
    QVERIFY(record);
    QVERIFY(!record->isOn());
    const QString benchFolder = view()->store().benchDirectory(steam);
    if (kRecording) {
        record->click();
        QTRY_VERIFY_WITH_TIMEOUT(record->isOn(), kWait);
        const QVariantMap plist = infoPlist(steam);
        QCOMPARE(plist.value(QStringLiteral("DavloBenchmark")).toLongLong(), 1);
        QVERIFY2(plist.value(QStringLiteral("CLI Custom Commands"))
                     .toString()
                     .contains(QStringLiteral("DAVLO_BENCH_FILE=") + benchFolder + QLatin1Char('/')),
                 qPrintable(plist.value(QStringLiteral("CLI Custom Commands")).toString()));
        QVERIFY(QFileInfo(steam.frameworksURL() + QStringLiteral("/davlo_upscale.dylib")).isFile());
    }

    // The games page lists what the stand-in's Steam holds.
    GameLibraryView* games = openGamesPage();
    QVERIFY(games);
    GameCoverCard* harbor = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            harbor = nullptr;
            QStringList names;
            for (GameCoverCard* card : games->findChildren<GameCoverCard*>()) {
                names.append(card->game().name);
                if (card->game().name == QLatin1String("Harbor Lights"))
                    harbor = card;
            }
            return names.size() == 4 && harbor;
        }(),
        kWait);

    // Play on the DirectX 11 game asks about its profile; applying it optimizes the bottle and
    // turns the DXMT mode on before the game starts.
    QTest::mouseClick(harbor->playButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(games->profileAlert() && games->profileAlert()->isVisible(), kWait);
    QCOMPARE(games->playFlow().promptedAPI(), GameAPI::dx11);
    buttonNamed(games->profileAlert(), QStringLiteral("applyButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(harbor->playButton()->isStarting(), kWait);
    QCOMPARE(harbor->playButton()->text(), L10n::tr(QStringLiteral("Starting…")));
    // The card shows "Starting…" while the optimisation runs as well; the game starts after it.
    QTRY_COMPARE_WITH_TIMEOUT(infoPlist(steam).value(QStringLiteral("DavloGameProfile_400010")).toString(),
                              QStringLiteral("auto-applied"), kWait);
    QVERIFY(view()->store().isOptimized(steam));
    QVERIFY(view()->store().isDXMTBoostOn(steam));

    // This build names no D3DMetal 4 archive: nothing is fetched and nothing is shown.
    QVERIFY(!view()->errorAlert());
    QVERIFY(view()->store().activity() != std::optional<QString>(QStringLiteral("Downloading D3DMetal 4…")));

    // "Starting…" lasts 8 seconds.
    m_timers->advance(7900ms);
    QVERIFY(harbor->playButton()->isStarting());
    m_timers->advance(100ms);
    QVERIFY(!harbor->playButton()->isStarting());
    QCOMPARE(harbor->playButton()->text(), L10n::tr(QStringLiteral("Play")));

    // The stand-in's Steam runs the game through the bottle's launcher, with the library and the
    // bench folder from the bottle's settings; the game writes its run when it ends.
    QVERIFY(waitForIdle(model));
    QCOMPARE(TempHome::readFile(state(QStringLiteral("play.log"))), QByteArray("400010\tdxmt\n"));
    QTRY_VERIFY_WITH_TIMEOUT(model.isSteamRunning(), kWait);
    QTRY_VERIFY2_WITH_TIMEOUT(
        QDir(benchFolder).entryList(QDir::Files).size() == (kRecording ? 1 : 0) &&
            TempHome::readFile(state(QStringLiteral("game.log"))).contains("validation errors=") &&
            processesOf(m_home.home(), QRegularExpression(QStringLiteral("davlo_testgame"))).isEmpty(),
        (TempHome::readFile(state(QStringLiteral("game.log"))) + "\n--\n" +
         TempHome::readFile(steam.contentsURL() + QStringLiteral("/Logs/launcher.log")).right(3000))
            .constData(),
        kWait);
    if (kRecording) {
        const QString benchFile =
            benchFolder + QLatin1Char('/') + QDir(benchFolder).entryList(QDir::Files).constFirst();
        QVERIFY2(TempHome::readFile(benchFile).startsWith(
                     "# davlo-bench v1 in=1280x720 out=1280x720 upscale=0 d3dmetal=3.0\n"),
                 TempHome::readFile(benchFile).left(80).constData());
    }
    QVERIFY2(TempHome::readFile(state(QStringLiteral("game.log"))).contains("validation errors=0"),
             TempHome::readFile(state(QStringLiteral("game.log"))).constData());
    QVERIFY(!view()->errorAlert());
    // Game Mode lowered the background program while Steam runs.
    const pid_t background = pid_t(m_background.processId());
    QTRY_VERIFY_WITH_TIMEOUT(isLowered(background), kWait);

    // Quit Steam from the games page; once it has stopped the recorded run is reported.
    QAbstractButton* quit = buttonNamed(games, QStringLiteral("quitSteamButton"));
    QTRY_VERIFY_WITH_TIMEOUT(quit->isVisible() && quit->isEnabled(), kWait);
    QTest::mouseClick(quit, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(games->quitSteamAlert() && games->quitSteamAlert()->isVisible(), kWait);
    QMessageBox* confirm = games->quitSteamAlert();
    for (QAbstractButton* button : confirm->buttons())
        if (confirm->buttonRole(button) == QMessageBox::DestructiveRole)
            button->click();
    QTRY_VERIFY_WITH_TIMEOUT(!model.isSteamRunning() && !model.operationInProgress(), kWait);
    // Quitting Steam from the page ends the game session: the background program is put back.
    QTRY_VERIFY_WITH_TIMEOUT(!isLowered(background), kWait);
    if (kRecording) {
        QTRY_VERIFY_WITH_TIMEOUT(view()->errorAlert() && view()->errorAlert()->isVisible(), kWait);
        const QString report = view()->errorAlert()->informativeText();
        QVERIFY2(report.startsWith(QStringLiteral("Benchmark: Harbor Lights \u2014 60.0 avg FPS")),
                 qPrintable(report));
        QVERIFY2(report.endsWith(QStringLiteral("; D3DMetal 3.0, Boost off")), qPrintable(report));
        dismissErrorAlert();
    }
    QVERIFY(!QFile::exists(state(QStringLiteral("steam.pid"))));
}

// A started play road finishes whatever page the window shows: the profile's optimisation is
// still running when the user goes Home, and the game starts all the same.
void TestEndToEnd::applyAndPlayThenChangePage()
{
    const Bottle steam = bottleNamed(QStringLiteral("Steam"));
    beforeTheFirstGame(steam);
    QVERIFY(!view()->store().isOptimized(steam));

    GameLibraryView* games = openGamesPage();
    QVERIFY(games);
    // The page reads the game list again when it opens; its cards are made anew from that.
    GameCoverCard* harbor = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (harbor = playableCard(view()->model(), games, QStringLiteral("Harbor Lights"))) != nullptr, kWait);
    QTest::mouseClick(harbor->playButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(games->profileAlert() && games->profileAlert()->isVisible(), kWait);
    // Apply, and Home in the same breath: the optimisation has not ended yet.
    buttonNamed(games->profileAlert(), QStringLiteral("applyButton"))->click();
    QVERIFY(clickSidebar(QStringLiteral("Home")));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<HomeView*>(view()->detailPage()), kWait);

    QTRY_COMPARE_WITH_TIMEOUT(TempHome::readFile(state(QStringLiteral("play.log"))),
                              QByteArray("400010\tdxmt\n400010\tdxmt\n"), kWait);
    QVERIFY(view()->store().isOptimized(steam));
    QVERIFY(view()->store().isDXMTBoostOn(steam));
    QCOMPARE(infoPlist(steam).value(QStringLiteral("DavloGameProfile_400010")).toString(),
             QStringLiteral("auto-applied"));
    QTRY_VERIFY_WITH_TIMEOUT(view()->model().isSteamRunning(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(isLowered(pid_t(m_background.processId())), kWait);
    QVERIFY(!view()->errorAlert());
}

// The text size changes while the profile's optimisation runs: the window's views are made
// anew, and the road goes on to the game's start.
void TestEndToEnd::applyAndPlayThroughATextSizeChange()
{
    const Bottle steam = bottleNamed(QStringLiteral("Steam"));
    beforeTheFirstGame(steam);
    const QByteArray played = TempHome::readFile(state(QStringLiteral("play.log")));

    GameLibraryView* games = openGamesPage();
    QVERIFY(games);
    GameCoverCard* harbor = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (harbor = playableCard(view()->model(), games, QStringLiteral("Harbor Lights"))) != nullptr, kWait);
    QTest::mouseClick(harbor->playButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(games->profileAlert() && games->profileAlert()->isVisible(), kWait);
    QPointer<ContentView> before = view();
    buttonNamed(games->profileAlert(), QStringLiteral("applyButton"))->click();
    m_views.settings().setValue(QStringLiteral("textScale"), 1.3);
    QTRY_VERIFY_WITH_TIMEOUT(!before, kWait);

    QTRY_COMPARE_WITH_TIMEOUT(TempHome::readFile(state(QStringLiteral("play.log"))),
                              played + "400010\tdxmt\n", kWait);
    QVERIFY(view()->store().isOptimized(steam));
    QVERIFY(view()->store().isDXMTBoostOn(steam));
    QCOMPARE(infoPlist(steam).value(QStringLiteral("DavloGameProfile_400010")).toString(),
             QStringLiteral("auto-applied"));
    QVERIFY(!view()->errorAlert());

    // Back to the size the later steps expect.
    before = view();
    m_views.settings().remove(QStringLiteral("textScale"));
    QTRY_VERIFY_WITH_TIMEOUT(!before, kWait);
    QVERIFY(waitForIdle(view()->model()));
    QTRY_VERIFY_WITH_TIMEOUT(view()->model().isSteamRunning(), kWait);
}

// Steam ends by itself while a game session runs: the window hears it, puts the background
// program back and still answers.
void TestEndToEnd::steamStopsByItself()
{
    InstallerModel& model = view()->model();
    QVERIFY(waitForIdle(model));
    const QString pid = QString::fromLatin1(TempHome::readFile(state(QStringLiteral("steam.pid")))).trimmed();
    QVERIFY(!pid.isEmpty());
    QVERIFY(::kill(pid_t(pid.toInt()), SIGTERM) == 0);
    {
        // A deadlock on the main thread would stop every wait below: it ends the program instead.
        Watchdog guard(std::chrono::minutes(3), "the window after Steam stopped by itself");
        QTRY_VERIFY_WITH_TIMEOUT(!model.isSteamRunning(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!isLowered(pid_t(m_background.processId())), kWait);
        QVERIFY(openGamesPage());
        QVERIFY(clickSidebar(QStringLiteral("Home")));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<HomeView*>(view()->detailPage()), kWait);
    }
    QVERIFY(waitForIdle(model));
    // A recorded run may be reported now that Steam has stopped.
    if (view()->errorAlert() && view()->errorAlert()->isVisible())
        dismissErrorAlert();
}

// Steam runs and a list takes a while; a game's Play and a confirmed Quit Steam wait behind it,
// and the text size changes meanwhile. The game starts, Steam then stops, and the background
// program lowered for the game comes back.
void TestEndToEnd::queuedPlayAndQuitThroughATextSizeChange()
{
    InstallerModel& model = view()->model();
    QVERIFY(waitForIdle(model));
    model.launchSteam();
    QTRY_VERIFY_WITH_TIMEOUT(model.isSteamRunning(), kWait);
    QVERIFY(waitForIdle(model));
    GameLibraryView* games = openGamesPage();
    QVERIFY(games);
    GameCoverCard* harbor = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((harbor = playableCard(model, games, QStringLiteral("Harbor Lights"))) != nullptr,
                             kWait);
    const QByteArray played = TempHome::readFile(state(QStringLiteral("play.log")));
    const pid_t background = pid_t(m_background.processId());
    QVERIFY(!isLowered(background));

    const QString control = m_home.home() + QStringLiteral("/.davlo-standin/control");
    const QByteArray plain = TempHome::readFile(control);
    const auto restore = qScopeGuard([&] { TempHome::writeFile(control, plain); });
    TempHome::writeFile(control, plain + "DELAY_MS_LIST_GAMES=6000\n");
    model.requestRefresh();
    QVERIFY(model.operationInProgress());
    QTest::mouseClick(harbor->playButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(model.message(), L10n::format(QStringLiteral("play.queued"), {QStringLiteral("Harbor Lights")}),
                              kWait);
    QTRY_VERIFY_WITH_TIMEOUT(isLowered(background), kWait);
    model.stopSteam();
    QCOMPARE(model.queuedRequests(), QStringList{QStringLiteral("stop")});
    TempHome::writeFile(control, plain);

    QPointer<ContentView> before = view();
    m_views.settings().setValue(QStringLiteral("textScale"), 1.3);
    QTRY_VERIFY_WITH_TIMEOUT(!before, kWait);
    QCOMPARE(&view()->model(), &model);

    QTRY_COMPARE_WITH_TIMEOUT(TempHome::readFile(state(QStringLiteral("play.log"))), played + "400010\tdxmt\n",
                              kWait);
    QTRY_VERIFY_WITH_TIMEOUT(model.queuedRequests().isEmpty() && !model.isSteamRunning(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!isLowered(background), kWait);
    QVERIFY(waitForIdle(model));

    before = view();
    m_views.settings().remove(QStringLiteral("textScale"));
    QTRY_VERIFY_WITH_TIMEOUT(!before, kWait);
    QVERIFY(waitForIdle(view()->model()));
    // A recorded run may be reported now that Steam has stopped.
    if (view()->errorAlert() && view()->errorAlert()->isVisible())
        dismissErrorAlert();
}

// A bottle of one's own: made from the New Bottle sheet, an installer dropped on the window, the
// program it leaves started, a setting switched, then renamed, duplicated and deleted.
void TestEndToEnd::bottleLife()
{
    QTest::mouseClick(buttonNamed(view(), QStringLiteral("newBottleButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(view()->showNewBottle(), kWait);
    auto* sheet = qobject_cast<NewBottleSheet*>(view()->openSheet());
    QVERIFY(sheet && sheet->isVisible());
    QTest::keyClicks(sheet->nameField(), QStringLiteral("Workshop"));
    QVERIFY(sheet->createButton()->isEnabled());
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(sidebarSelection(), QStringLiteral("Workshop"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<BottlePage*>(view()->detailPage()), kWait);
    const Bottle workshop = bottleNamed(QStringLiteral("Workshop"));
    QCOMPARE(workshop.url(), m_home.bottlesFolder() + QStringLiteral("/Workshop.app"));
    auto* page = qobject_cast<BottlePage*>(view()->detailPage());
    QTRY_VERIFY_WITH_TIMEOUT(page->showsEmptyState(), kWait);

    // An installer dropped on the window opens the install sheet for the bottle on screen.
    const QString installer =
        m_home.scratch(QStringLiteral("Downloads")) + QStringLiteral("/NotePadSetup.exe");
    TempHome::writeFile(installer, QByteArray("MZ\x90\0\x03\0\0\0", 8) + "davlo-standin-installs=Note Pad" +
                                       QByteArray(1, '\0'));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(installer)});
    const QPoint at = view()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view(), &drop);
    QVERIFY(drop.isAccepted());
    QTRY_VERIFY_WITH_TIMEOUT(view()->showInstall(), kWait);
    auto* install = qobject_cast<InstallSheet*>(view()->openSheet());
    QVERIFY(install);
    QCOMPARE(install->file(), std::optional(installer));
    QCOMPARE(install->bottleID(), std::optional(workshop.id()));
    QTest::mouseClick(install->installButton(), Qt::LeftButton);

    // The installer leaves its program in the Start Menu; the page shows it.
    QTRY_COMPARE_WITH_TIMEOUT(page->grid()->programs().size(), 1, kWait);
    const WinProgram program = page->grid()->programs().constFirst();
    QCOMPARE(program.name, QStringLiteral("Note Pad"));
    QVERIFY(!view()->errorAlert());

    // Started with a double click; the bottle is not optimized, and the user launches anyway.
    page->grid()->ensureVisible(program.path);
    ProgramTile* tile = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((tile = page->grid()->tileFor(program.path)) != nullptr, kWait);
    QTest::mouseDClick(tile, Qt::LeftButton, {}, tile->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(page->optimizePrompt() && page->optimizePrompt()->isVisible(), kWait);
    buttonNamed(page->optimizePrompt(), QStringLiteral("launchAnyway"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(page->openingID(), std::optional(program.path), kWait);
    const QString wineLog = workshop.contentsURL() + QStringLiteral("/Logs/wine.log");
    QTRY_VERIFY_WITH_TIMEOUT(TempHome::readFile(wineLog).contains("argv " + program.path.toUtf8()), kWait);

    // A switch of the side panel writes the bottle's Info.plist (once the program has ended, so
    // that no restart notice comes with it).
    QTRY_VERIFY_WITH_TIMEOUT(
        processesOf(m_home.home(), QRegularExpression(QStringLiteral("Applications/Sikarugir/"))).isEmpty(),
        kWait);
    QVERIFY(!infoPlist(workshop).value(QStringLiteral("FennowBoost")).toBool());
    ToggleSwitch* dxmt =
        toggleTitled(page->sidePanel(), QStringLiteral("DirectX 11 compatibility mode (DXMT)"));
    QVERIFY(dxmt);
    dxmt->click();
    QTRY_VERIFY_WITH_TIMEOUT(dxmt->isOn(), kWait);
    QCOMPARE(infoPlist(workshop).value(QStringLiteral("FennowBoost")).toLongLong(), 1);
    if (kRecording) {
        ToggleSwitch* record = toggleTitled(page->sidePanel(), QStringLiteral("Record performance (benchmark)"));
        QVERIFY(record);
        record->click();
        QTRY_VERIFY_WITH_TIMEOUT(record->isOn(), kWait);
    }

    // Rename from the sidebar row's menu.
    QVERIFY(chooseFromRowMenu(QStringLiteral("Workshop"), L10n::tr(QStringLiteral("Rename…"))));
    TextPromptSheet* rename = bottleRow(QStringLiteral("Workshop"))->renameSheet();
    QTRY_VERIFY_WITH_TIMEOUT(rename && rename->isVisible(), kWait);
    rename->field()->selectAll();
    QTest::keyClicks(rename->field(), QStringLiteral("Studio"));
    QTest::mouseClick(rename->actionButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(bottleRows(), (QStringList{QStringLiteral("Steam"), QStringLiteral("Studio")}),
                              kWait);
    const Bottle studio = bottleNamed(QStringLiteral("Studio"));
    QCOMPARE(studio.url(), m_home.bottlesFolder() + QStringLiteral("/Studio.app"));
    QVERIFY(!QFileInfo::exists(workshop.url()));
    QCOMPARE(infoPlist(studio).value(QStringLiteral("CFBundleName")).toString(), QStringLiteral("Studio"));
    if (kRecording) {
        // The renamed recording bottle's next launch loads the library from, and records into,
        // its new bundle.
        QVERIFY(clickSidebar(QStringLiteral("Studio")));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<BottlePage*>(view()->detailPage()), kWait);
        auto* studioPage = qobject_cast<BottlePage*>(view()->detailPage());
        QTRY_COMPARE_WITH_TIMEOUT(studioPage->grid()->programs().size(), 1, kWait);
        const WinProgram moved = studioPage->grid()->programs().constFirst();
        QVERIFY(moved.path.startsWith(studio.url() + QLatin1Char('/')));
        studioPage->grid()->ensureVisible(moved.path);
        ProgramTile* movedTile = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((movedTile = studioPage->grid()->tileFor(moved.path)) != nullptr, kWait);
        QTest::mouseDClick(movedTile, Qt::LeftButton, {}, movedTile->rect().center());
        QTRY_VERIFY_WITH_TIMEOUT(studioPage->optimizePrompt() && studioPage->optimizePrompt()->isVisible(), kWait);
        buttonNamed(studioPage->optimizePrompt(), QStringLiteral("launchAnyway"))->click();
        const QString launcherLog = studio.contentsURL() + QStringLiteral("/Logs/launcher.log");
        // The launch's own record: the last run of the program, once it has ended.
        const auto lastLaunch = [&] {
            const QString log = QString::fromUtf8(TempHome::readFile(launcherLog));
            const QStringList runs = log.split(QStringLiteral("\ncall "));
            for (auto it = runs.crbegin(); it != runs.crend(); ++it)
                if (it->contains(QStringLiteral("argv ") + moved.path) && it->contains(QStringLiteral("\nexit ")))
                    return *it;
            return QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!lastLaunch().isEmpty(), kWait);
        const QString launch = lastLaunch();
        QVERIFY2(launch.contains(QStringLiteral("custom DAVLO_BENCH_FILE=") + view()->store().benchDirectory(studio) +
                                 QLatin1Char('/')),
                 qPrintable(launch));
        QVERIFY2(launch.contains(QStringLiteral("set LD_PRELOAD=") + studio.frameworksURL() +
                                 QStringLiteral("/davlo_upscale.dylib")),
                 qPrintable(launch));
        QVERIFY2(!launch.contains(workshop.url()), qPrintable(launch));
        QTRY_VERIFY_WITH_TIMEOUT(
            processesOf(m_home.home(), QRegularExpression(QStringLiteral("Applications/Sikarugir/"))).isEmpty(),
            kWait);
    }

    // Duplicate from the menu: a second bottle with the program and the setting.
    QVERIFY(chooseFromRowMenu(QStringLiteral("Studio"), L10n::tr(QStringLiteral("Duplicate"))));
    QTRY_COMPARE_WITH_TIMEOUT(bottleRows().size(), 3, kWait);
    QString copyName;
    for (const QString& name : bottleRows())
        if (name != QLatin1String("Steam") && name != QLatin1String("Studio"))
            copyName = name;
    QVERIFY(copyName.startsWith(QStringLiteral("Studio")));
    const Bottle copy = bottleNamed(copyName);
    QCOMPARE(infoPlist(copy).value(QStringLiteral("CFBundleName")).toString(), copyName);
    QCOMPARE(infoPlist(copy).value(QStringLiteral("FennowBoost")).toLongLong(), 1);
    QVERIFY(infoPlist(copy).value(QStringLiteral("CFBundleIdentifier")) !=
            infoPlist(studio).value(QStringLiteral("CFBundleIdentifier")));
    QVERIFY(
        QFileInfo::exists(copy.driveCURL() +
                          QStringLiteral("/ProgramData/Microsoft/Windows/Start Menu/Programs/Note Pad.lnk")));

    // Delete to the trash from the menu, after the confirmation.
    QVERIFY(chooseFromRowMenu(QStringLiteral("Studio"), L10n::tr(QStringLiteral("Delete Bottle…"))));
    QMessageBox* confirmation = bottleRow(QStringLiteral("Studio"))->deleteConfirmation();
    QTRY_VERIFY_WITH_TIMEOUT(confirmation && confirmation->isVisible(), kWait);
    buttonNamed(confirmation, QStringLiteral("moveToTrash"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(bottleRows(), (QStringList{QStringLiteral("Steam"), copyName}), kWait);
    QVERIFY(!QFileInfo::exists(studio.url()));
    const QString trash = m_home.home() + QStringLiteral("/.local/share/Trash/files/Studio.app");
    QVERIFY(QFileInfo(trash + QStringLiteral("/Contents/Info.plist")).isFile());
    QVERIFY(!view()->errorAlert());
}

// Quitting while Steam runs asks first; "Close Everything" leaves nothing of the session running.
void TestEndToEnd::quitWhileSteamRuns()
{
    QVERIFY(clickSidebar(QStringLiteral("Home")));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<HomeView*>(view()->detailPage()), kWait);
    auto* home = qobject_cast<HomeView*>(view()->detailPage());
    auto* steamCard = qobject_cast<CatalogCard*>(home->shownStoreCards().constFirst().widget);
    QVERIFY(steamCard);
    QCOMPARE(steamCard->button()->text(), QStringLiteral("Open"));
    QTest::mouseClick(steamCard->button(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(view()->model().isSteamRunning(), kWait);
    QVERIFY(waitForIdle(view()->model()));
    m_steamPid = QString::fromLatin1(TempHome::readFile(state(QStringLiteral("steam.pid")))).trimmed();
    QVERIFY(!m_steamPid.isEmpty());
    QVERIFY(QFileInfo::exists(QStringLiteral("/proc/") + m_steamPid));

    // A game played: its session has lowered the background program when the user quits.
    GameLibraryView* games = openGamesPage();
    QVERIFY(games);
    GameCoverCard* harbor = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (harbor = playableCard(view()->model(), games, QStringLiteral("Harbor Lights"))) != nullptr, kWait);
    QTest::mouseClick(harbor->playButton(), Qt::LeftButton);
    const pid_t background = pid_t(m_background.processId());
    QTRY_VERIFY_WITH_TIMEOUT(isLowered(background), kWait);
    QVERIFY(waitForIdle(view()->model()));

    QVERIFY(!m_window->close());
    QMessageBox* prompt = m_delegate->quitPrompt();
    QVERIFY(prompt && prompt->isVisible());
    QCOMPARE(prompt->text(), QStringLiteral("Close Steam and Windows apps too?"));
    QCOMPARE(m_quits, 0);
    QTest::mouseClick(buttonNamed(prompt, QStringLiteral("closeEverything")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_quits, 1, kWait);
    QVERIFY(m_delegate->isTerminating());

    // What the application does at its end, which must end (a deadlock would stop the test
    // here for good); the background program is put back, and nothing started for this home
    // runs on.
    {
        Watchdog guard(std::chrono::minutes(3), "the end of the application after a game");
        m_delegate->applicationWillTerminate();
        m_window.reset();
    }
    QVERIFY(!isLowered(background));
    QTRY_VERIFY_WITH_TIMEOUT(processesOf(m_home.home()).isEmpty(), kWait);
    QVERIFY(!QFileInfo::exists(state(QStringLiteral("steam.pid"))));
    QString steamState;
    QFile stat(QStringLiteral("/proc/") + m_steamPid + QStringLiteral("/stat"));
    if (stat.open(QIODevice::ReadOnly))
        steamState = QString::fromLatin1(stat.readAll());
    QVERIFY2(steamState.isEmpty() || steamState.section(QStringLiteral(") "), 1).startsWith(QLatin1Char('Z')),
             qPrintable(steamState));
}

// The application started again on the same home; a Duplicate of a large bottle is running when
// the window is closed: the quit does not wait for the copy, and no half copy is left behind.
void TestEndToEnd::quitDuringDuplicate()
{
    startApplication();
    if (QTest::currentTestFailed())
        return;
    QStringList rows;
    QTRY_VERIFY_WITH_TIMEOUT((rows = bottleRows()).size() == 2, kWait);
    QString name;
    for (const QString& row : rows)
        if (row != QLatin1String("Steam"))
            name = row;
    const Bottle bottle = bottleNamed(name);
    // Enough files that the copy is far from done when the window closes.
    const QString filler = bottle.driveCURL() + QStringLiteral("/filler");
    QVERIFY(QDir().mkpath(filler));
    for (int i = 0; i < 20000; ++i) {
        QFile file(filler + QStringLiteral("/f%1").arg(i));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    const QStringList before = QDir(m_home.bottlesFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    QVERIFY(chooseFromRowMenu(name, L10n::tr(QStringLiteral("Duplicate"))));
    // Nothing runs in the bottles: closing quits without asking.
    const int quits = m_quits;
    QVERIFY(m_window->close());
    QTRY_COMPARE_WITH_TIMEOUT(m_quits, quits + 1, kWait);
    {
        Watchdog guard(std::chrono::minutes(3), "the end of the application during a duplicate");
        m_delegate->applicationWillTerminate();
        m_window.reset();
    }
    // The copy was cancelled, not waited for: neither it nor a half of it is left.
    QTRY_COMPARE_WITH_TIMEOUT(
        QDir(m_home.bottlesFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before,
        kWait);
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
