// Shots of the window's shell: the main window with the Home page (with and without bottles,
// while Steam is being set up), the sidebar's activity line, the two alerts and the setup
// status card. Windows are shot at their minimum size.

#include "app/ContentView.h"
#include "app/HomeView.h"
#include "app/Updater.h"
#include "bottles/BottleStore.h"
#include "steam/InstallerModel.h"
#include "steam/views/StatusCard.h"
#include "tests/support/SetupScriptFixture.h"
#include "tests/support/TempHome.h"
#include "tools/screenshots/Shots.h"

#include <QFile>
#include <QMessageBox>
#include <QVBoxLayout>

using namespace davlo;
using davlo::shots::ShotContext;

namespace {

const QSize kMinimum(1080, 680);

// The window's content on the context's home, with an update check of its own that fetches
// nothing, and the tour already done.
class Window : public QWidget
{
public:
    explicit Window(ShotContext& ctx) : Window(ctx, ctx.services()) {}
    Window(ShotContext& ctx, const Services& services)
        : m_home(ctx.home().home()),
          m_updater(ctx.settings().defaultsPointer(), WebHosts(), QStringLiteral("1"))
    {
        ctx.settings().setValue(QStringLiteral("tutorialDone"), true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        InstallerModel::Timing timing;
        timing.runtimePollInterval = std::chrono::hours(1);
        m_view = new ContentView(services, timing, m_updater, this);
        layout->addWidget(m_view);
    }
    ~Window() override
    {
        // Lets a setup that waits end; the content goes before the update check.
        QFile::remove(m_home + QStringLiteral("/fixture/hold"));
        delete m_view;
    }
    ContentView& view() { return *m_view; }

private:
    QString m_home;
    Updater m_updater;
    ContentView* m_view = nullptr;
};

Window* window(ShotContext& ctx)
{
    auto* w = new Window(ctx);
    ctx.waitFor([w] { return !w->view().model().operationInProgress(); }, 60);
    return w;
}

const shots::Registrar home{"shell-home",
                            [](ShotContext& ctx) -> QWidget* {
                                ctx.store();
                                return window(ctx);
                            },
                            kMinimum};

// Built in one appearance and switched to the other while shown.
const shots::Registrar homeSwitched{"shell-home-switched",
                                    [](ShotContext& ctx) -> QWidget* {
                                        ctx.store();
                                        return shots::switchedAfterShown(ctx, window);
                                    },
                                    kMinimum};

// A bottle chosen in the sidebar: its row on the accent, its page beside it.
const shots::Registrar bottleChosen{"shell-bottle-selected",
                                    [](ShotContext& ctx) -> QWidget* {
                                        BottleStore& store = ctx.store();
                                        Window* w = window(ctx);
                                        w->view().selectBottle(store.bottles().constFirst());
                                        return w;
                                    },
                                    kMinimum};

// Reached by keys: the sidebar's chosen bottle row, Home's search field.
const shots::Registrar sidebarFocus{"shell-sidebar-focus",
                                    [](ShotContext& ctx) -> QWidget* {
                                        BottleStore& store = ctx.store();
                                        Window* w = window(ctx);
                                        w->view().selectBottle(store.bottles().constFirst());
                                        return shots::focusedByKeys(w, [](QWidget* window) {
                                            return window->findChild<QWidget*>(QStringLiteral("sidebarList"));
                                        });
                                    },
                                    kMinimum};
const shots::Registrar searchFocus{"shell-home-search-focus",
                                   [](ShotContext& ctx) -> QWidget* {
                                       ctx.store();
                                       return shots::focusedByKeys(window(ctx), [](QWidget* window) {
                                           return window->findChild<QWidget*>(QStringLiteral("homeSearch"));
                                       });
                                   },
                                   kMinimum};
// Reached by keys: a sidebar footer action.
const shots::Registrar footerFocus{"shell-footer-focus",
                                   [](ShotContext& ctx) -> QWidget* {
                                       ctx.store();
                                       return shots::focusedByKeys(window(ctx), [](QWidget* window) {
                                           return window->findChild<QWidget*>(
                                               QStringLiteral("settingsButton"));
                                       });
                                   },
                                   kMinimum};
// Names wider than the sidebar end in "…" inside their rows.
const shots::Registrar longNames{
    "shell-sidebar-long-names",
    [](ShotContext& ctx) -> QWidget* {
        ctx.setBottles(
            {QStringLiteral("Grand Strategy Collection Deluxe Ed"), QStringLiteral("Office Apps")});
        // A name the setup script would not make; a rename gives it.
        ctx.home().makeBottle(QStringLiteral("한국어로 된 아주 긴 병 이름입니다 게임 모음집"));
        ctx.store();
        return window(ctx);
    },
    kMinimum};

const shots::Registrar homeEmpty{"shell-home-no-bottles",
                                 [](ShotContext& ctx) -> QWidget* {
                                     ctx.setBottles({});
                                     ctx.store();
                                     return window(ctx);
                                 },
                                 kMinimum};

// Steam's own installer waits for the user: the progress bar turns orange. A setup script of
// its own keeps the setup at that point for as long as the shot needs it.
const shots::Registrar installing{
    "shell-home-setting-up-steam",
    [](ShotContext& ctx) -> QWidget* {
        ctx.setBottles({QStringLiteral("Office Apps")});
        ctx.store();
        const Services services = ctx.home().servicesWithSetupScript(test::fixtureScript({}));
        const QString fixture = ctx.home().home() + QStringLiteral("/fixture/");
        test::TempHome::writeFile(fixture + QStringLiteral("out.check"), "@@STATE|not_installed\n");
        test::TempHome::writeFile(
            fixture + QStringLiteral("out.setup"),
            "@@PHASE|steam\n@@PROGRESS|62\n@@DOWNLOAD|SteamSetup.exe|1468006|2411724\n"
            "@@MESSAGE|Finish Steam's installer window, then setup continues by itself.\n"
            "@@ACTION|steam_installer\n");
        auto* w = new Window(ctx, services);
        ctx.waitFor([w] { return !w->view().model().operationInProgress(); }, 60);
        test::TempHome::writeFile(fixture + QStringLiteral("hold"), {});
        w->view().model().performPrimaryAction();
        ctx.waitFor([w] { return w->view().model().needsUserAction(); }, 60);
        return w;
    },
    kMinimum};

const shots::Registrar activity{"shell-sidebar-activity",
                                [](ShotContext& ctx) -> QWidget* {
                                    ctx.store();
                                    Window* w = window(ctx);
                                    w->view().store().setActivity(
                                        QStringLiteral("Downloading Ubisoft Connect…"));
                                    return w;
                                },
                                kMinimum};

const shots::Registrar activityLong{
    "shell-sidebar-activity-long",
    [](ShotContext& ctx) -> QWidget* {
        ctx.store();
        Window* w = window(ctx);
        w->view().store().setActivity(
            QStringLiteral("Installing Grand Strategy Collection Deluxe Edition Setup.exe into "
                           "My Very Long Bottle Name For Games…"));
        return w;
    },
    kMinimum};

const shots::Registrar noticeAlert{
    "shell-alert-notice", [](ShotContext&) -> QWidget* {
        QMessageBox* box = ContentView::makeErrorAlert(nullptr);
        ContentView::setAlertMessage(
            box, QStringLiteral("Restart Steam (or the running program) to apply this change."));
        return box;
    }};

const shots::Registrar errorAlert{
    "shell-alert-error", [](ShotContext&) -> QWidget* {
        QMessageBox* box = ContentView::makeErrorAlert(nullptr);
        ContentView::setAlertMessage(box,
                                     QStringLiteral("Could not move Office Apps: No space left on device"));
        return box;
    }};

const shots::Registrar riskAlert{
    "shell-alert-piracy", [](ShotContext&) -> QWidget* {
        QMessageBox* box = ContentView::makeRiskAlert(nullptr);
        ContentView::setAlertMessage(
            box, ContentView::riskText(QStringLiteral("Game.v1.0-CRACK.exe"), QStringLiteral("crack")));
        return box;
    }};

const shots::Registrar statusCard{"shell-status-card-failed",
                                  [](ShotContext& ctx) -> QWidget* {
                                      ctx.setStandInControl("FAIL_COMMAND=check\n");
                                      return new StatusCard(ctx.installer());
                                  },
                                  QSize(560, 0)};

} // namespace
