// Shots of the games page: each state of the Steam setup, the cover grid with its image
// phases, DLSS badges, hidden games, a starting game and the profile prompt.

#include "bottles/BottleStore.h"
#include "bottles/GameModeBooster.h"
#include "steam/InstallerModel.h"
#include "steam/views/GameCoverCard.h"
#include "steam/views/GameGridView.h"
#include "steam/views/GameLibraryView.h"
#include "steam/views/PlayRoads.h"
#include "tests/support/TempHome.h"
#include "tools/screenshots/Shots.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFrame>
#include <QHash>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <functional>
#include <utility>

using namespace davlo;
using davlo::shots::ShotContext;

namespace {

// What the shots' image server does for a game.
enum class Images { art, loading, headerOnly, none };

struct ShotGame
{
    QString id;
    QString name;
    QString dlss; // empty: no "@@DLSS|" line
    Images images = Images::art;
    bool icon = false;
};

// Our own cover art: a gradient with the game's name.
QImage drawnCover(const ShotGame& game, const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    const int hue = int(qHash(game.id) % 360);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor::fromHsv(hue, 150, 210));
    g.setColorAt(1, QColor::fromHsv((hue + 60) % 360, 220, 70));
    p.fillRect(image.rect(), g);
    p.setPen(QColor(255, 255, 255, 230));
    QFont font;
    font.setPixelSize(size.height() / 12);
    font.setBold(true);
    p.setFont(font);
    p.drawText(image.rect().adjusted(24, 24, -24, -24), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
               game.name);
    return image;
}

// The image server of the shots: art, header images, failures, or an answer that never comes.
class ShotImageLoader final : public GameImageLoader
{
public:
    explicit ShotImageLoader(QList<ShotGame> games) : m_games(std::move(games)) {}

    std::optional<QImage> cachedImage(const QUrl&) const override { return std::nullopt; }

    void load(const QUrl& url, QObject* context, Done done) override
    {
        const QStringList parts = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const ShotGame* game = nullptr;
        for (const ShotGame& g : m_games)
            if (parts.size() == 4 && g.id == parts[2])
                game = &g;
        if (!game || game->images == Images::loading)
            return;
        std::optional<QImage> image;
        const bool header = parts.value(3) == QLatin1String("header.jpg");
        if (!header && game->images == Images::art)
            image = drawnCover(*game, QSize(220, 330));
        else if (header && game->images == Images::headerOnly)
            image = drawnCover(*game, QSize(460, 215));
        QMetaObject::invokeMethod(
            context, [done = std::move(done), image] { done(image); }, Qt::QueuedConnection);
    }

private:
    QList<ShotGame> m_games;
};

QByteArray gameLines(const QList<ShotGame>& games, const QString& iconFile)
{
    QByteArray out;
    const auto b64 = [](const QString& text) { return text.toUtf8().toBase64(); };
    for (const ShotGame& g : games) {
        out += "@@GAME64|" + g.id.toUtf8() + '|' + b64(g.name) + '|' + b64(g.name) + '|' +
               b64(g.icon ? iconFile : QString()) + '\n';
        if (!g.dlss.isEmpty())
            out += "@@DLSS|" + g.id.toUtf8() + '|' + g.dlss.toUtf8() + '\n';
    }
    return out;
}

QList<ShotGame> library()
{
    return {
        {QStringLiteral("400010"), QStringLiteral("Harbor Lights"), QStringLiteral("framegen")},
        {QStringLiteral("400020"), QStringLiteral("Iron Meridian"), QStringLiteral("dlss")},
        {QStringLiteral("400030"), QStringLiteral("Quiet Garden"), QStringLiteral("none")},
        {QStringLiteral("400040"), QString::fromUtf8("달빛 항구"), QString()},
        {QStringLiteral("400050"), QStringLiteral("Northbound & Co."), QStringLiteral("dlss")},
        {QStringLiteral("400060"), QStringLiteral("Salt Flats Rally"), QStringLiteral("none")},
        {QStringLiteral("400070"), QStringLiteral("Paper Lanterns"), QString()},
        {QStringLiteral("400080"), QStringLiteral("Orbital Gardeners"), QStringLiteral("framegen")},
    };
}

QList<ShotGame> fallbacks()
{
    return {
        {QStringLiteral("500010"), QStringLiteral("Loading Forever"), QStringLiteral("dlss"),
         Images::loading},
        {QStringLiteral("500020"), QStringLiteral("Only a Header Image"), QString(), Images::headerOnly},
        {QStringLiteral("500030"), QStringLiteral("An Icon and a Name"), QStringLiteral("none"), Images::none,
         true},
        {QStringLiteral("500040"), QStringLiteral("A Very Long Game Name That Needs Two Lines"), QString(),
         Images::none},
        {QStringLiteral("500050"), QStringLiteral("Cover Art"), QStringLiteral("framegen"), Images::art},
    };
}

// A setup script that reports the given "check" and "list-games" output; "list-games" takes
// `listSeconds` first. `moreCases` are further case branches, ahead of those two.
QByteArray script(const QByteArray& check, const QByteArray& list, int listSeconds = 0,
                  const QByteArray& moreCases = {})
{
    return "#!/bin/bash\ncase \"$1\" in\n" + moreCases + "check) cat <<'EOF'\n" + check +
           "EOF\n;;\nlist-games) sleep " + QByteArray::number(listSeconds) + "; cat <<'EOF'\n" + list +
           "EOF\n;;\nesac\nexit 0\n";
}

// The page with models of its own on the shot's home, and everything they need, in one window.
class GamesShot : public QWidget
{
public:
    struct Setup
    {
        QByteArray check = "@@STATE|ready\n";
        QList<ShotGame> games;
        int listSeconds = 0;
        bool steamRunning = false;
        QByteArray moreCases;
        // Runs once the shown page has its list, for what the user does on the page.
        std::function<void(GamesShot&)> onShown;
    };

    GamesShot(ShotContext& ctx, const Setup& setup)
        : m_ctx(ctx), m_waitForList(setup.listSeconds == 0), m_onShown(setup.onShown),
          m_booster(ctx.services())
    {
        const QString icon = QStringLiteral("/usr/share/icons/Adwaita/48x48/legacy/applications-games.png");
        QByteArray check = setup.check + gameLines(setup.games, icon);
        if (setup.steamRunning)
            check += "@@STATE|running\n";
        const Services services =
            ctx.home().servicesWithSetupScript(script(check, check, setup.listSeconds, setup.moreCases));
        m_model = std::make_unique<InstallerModel>(services);
        ctx.waitFor([this] { return !m_model->operationInProgress(); });
        BottleStore& store = ctx.store();
        store.setD3DMetalDownloader([] { return false; });

        GameLibraryView::Options options;
        options.imageLoader = std::make_shared<ShotImageLoader>(setup.games);
        options.play.booster = &m_booster;
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_page = new GameLibraryView(
            *m_model, store, services, [] {}, options, this);
        layout->addWidget(m_page);
    }
    ~GamesShot() override
    {
        // The page goes before the model it shows.
        delete m_page;
    }

    GameLibraryView& page() { return *m_page; }
    InstallerModel& model() { return *m_model; }

    // Puts the page's profile prompt into this window, so that the picture shows both.
    void embedPrompt()
    {
        QMessageBox* alert = m_page->profileAlert();
        if (!alert)
            return;
        if (!m_sheet) {
            // A framed panel with the window's background, as the alert's own window would be.
            m_sheet = new QFrame(this);
            m_sheet->setFrameShape(QFrame::StyledPanel);
            m_sheet->setAutoFillBackground(true);
            auto* layout = new QVBoxLayout(m_sheet);
            alert->setParent(m_sheet, Qt::Widget);
            layout->addWidget(alert);
        }
        placeSheet();
        m_sheet->show();
        m_sheet->raise();
        // The alert fixes its own size when it is first shown.
        QMetaObject::invokeMethod(this, &GamesShot::placeSheet, Qt::QueuedConnection);
    }
    void placeSheet()
    {
        m_sheet->adjustSize();
        m_sheet->move((width() - m_sheet->width()) / 2, 120);
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        // The page asked for the game list on showing; the picture shows the page after it.
        if (m_waitForList)
            m_ctx.waitFor([this] { return !m_model->operationInProgress(); });
        if (m_onShown)
            std::exchange(m_onShown, {})(*this);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        embedPrompt();
    }

private:
    ShotContext& m_ctx;
    bool m_waitForList;
    std::function<void(GamesShot&)> m_onShown;
    GameModeBooster m_booster;
    std::unique_ptr<InstallerModel> m_model;
    GameLibraryView* m_page = nullptr;
    QFrame* m_sheet = nullptr;
};

const QSize kWindow(1100, 820);
const QSize kSmallWindow(900, 560);

GamesShot::Setup withState(const QByteArray& check)
{
    GamesShot::Setup setup;
    setup.check = check;
    return setup;
}

const shots::Registrar checking{
    "games-state-checking", [](ShotContext& ctx) -> QWidget* { return new GamesShot(ctx, withState({})); },
    kSmallWindow};
const shots::Registrar setupRequired{
    "games-state-setup-required",
    [](ShotContext& ctx) -> QWidget* { return new GamesShot(ctx, withState("@@STATE|not_installed\n")); },
    kSmallWindow};
const shots::Registrar empty{
    "games-state-empty",
    [](ShotContext& ctx) -> QWidget* { return new GamesShot(ctx, withState("@@STATE|ready\n")); },
    kSmallWindow};
const shots::Registrar finding{"games-state-finding",
                               [](ShotContext& ctx) -> QWidget* {
                                   GamesShot::Setup setup = withState("@@STATE|ready\n");
                                   setup.listSeconds = 3;
                                   auto* shot = new GamesShot(ctx, setup);
                                   // The list the page asks for on showing is still on its way.
                                   shot->model().refreshGames();
                                   return shot;
                               },
                               kSmallWindow};

// A shortcut asked for while a list runs: refused, not under way.
const shots::Registrar shortcutRefused{"games-shortcut-refused",
                                       [](ShotContext& ctx) -> QWidget* {
                                           GamesShot::Setup setup;
                                           setup.games = library();
                                           setup.listSeconds = 3;
                                           auto* shot = new GamesShot(ctx, setup);
                                           shot->model().refreshGames();
                                           shot->model().createShortcut(
                                               SteamGame{QStringLiteral("1"), QStringLiteral("Game"),
                                                         QStringLiteral("Game"), {}});
                                           return shot;
                                       },
                                       kWindow};

const shots::Registrar listFailed{
    "games-state-list-failed",
    [](ShotContext& ctx) -> QWidget* {
        GamesShot::Setup setup = withState("@@STATE|ready\n");
        setup.moreCases =
            "list-games) echo '@@ERROR|The Steam library folder could not be read.'; exit 1;;\n";
        return new GamesShot(ctx, setup);
    },
    kSmallWindow};

const shots::Registrar grid{"games-grid",
                            [](ShotContext& ctx) -> QWidget* {
                                GamesShot::Setup setup;
                                setup.games = library();
                                setup.steamRunning = true;
                                return new GamesShot(ctx, setup);
                            },
                            kWindow};

// Focus moved between the cards with the arrow keys.
const shots::Registrar keyboard{"games-grid-keyboard",
                                [](ShotContext& ctx) -> QWidget* {
                                    GamesShot::Setup setup;
                                    setup.games = library();
                                    setup.onShown = [&ctx](GamesShot& shot) {
                                        GameGridView* grid = shot.page().grid();
                                        ctx.waitFor([grid] { return grid->card(0) != nullptr; });
                                        if (!grid->card(0))
                                            return;
                                        grid->card(0)->playButton()->setFocus(Qt::TabFocusReason);
                                        for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Down}) {
                                            QWidget* focused = shot.page().window()->focusWidget();
                                            if (!focused)
                                                return;
                                            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                                            QCoreApplication::sendEvent(focused, &press);
                                        }
                                    };
                                    return new GamesShot(ctx, setup);
                                },
                                kWindow};

const shots::Registrar imagePhases{"games-card-fallbacks",
                                   [](ShotContext& ctx) -> QWidget* {
                                       GamesShot::Setup setup;
                                       setup.games = fallbacks();
                                       return new GamesShot(ctx, setup);
                                   },
                                   kWindow};

const shots::Registrar hiddenShown{
    "games-hidden-shown",
    [](ShotContext& ctx) -> QWidget* {
        ctx.settings().setValue(QStringLiteral("hiddenGames"), QStringLiteral("400020,400060"));
        GamesShot::Setup setup;
        setup.games = library();
        auto* shot = new GamesShot(ctx, setup);
        if (auto* toggle = shot->page().findChild<QAbstractButton*>(QStringLiteral("hiddenToggle")))
            toggle->click();
        return shot;
    },
    kWindow};

const shots::Registrar starting{"games-starting-dxmt",
                                [](ShotContext& ctx) -> QWidget* {
                                    GamesShot::Setup setup;
                                    setup.games = library();
                                    auto* shot = new GamesShot(ctx, setup);
                                    BottleStore& store = ctx.store();
                                    if (const std::optional<Bottle> steam =
                                            shot->page().playFlow().steamBottle())
                                        store.setDXMTMetalFX(*steam, true, false);
                                    const QList<SteamGame> games = shot->model().games();
                                    if (games.size() < 2)
                                        return shot;
                                    shot->model().createShortcut(games.first());
                                    ctx.waitFor([shot] { return !shot->model().operationInProgress(); });
                                    shot->page().playFlow().startGame(games.at(1), std::nullopt);
                                    return shot;
                                },
                                kWindow};

const shots::Registrar playFailed{
    "games-play-failed",
    [](ShotContext& ctx) -> QWidget* {
        GamesShot::Setup setup;
        setup.games = library();
        setup.moreCases = "play) echo '@@ERROR|Steam could not start Iron Meridian: the game files are "
                          "incomplete. Verify them in Steam and try again.'; exit 1;;\n";
        setup.onShown = [&ctx](GamesShot& shot) {
            const QList<SteamGame> games = shot.model().games();
            if (games.size() < 2)
                return;
            shot.page().playFlow().startGame(games.at(1), std::nullopt);
            ctx.waitFor([&shot] { return !shot.model().operationInProgress(); });
        };
        return new GamesShot(ctx, setup);
    },
    kWindow};

// A play pressed while the game list is still being read waits on its card.
const shots::Registrar waiting{"games-play-waiting",
                               [](ShotContext& ctx) -> QWidget* {
                                   GamesShot::Setup setup;
                                   setup.games = library();
                                   setup.listSeconds = 20;
                                   auto* shot = new GamesShot(ctx, setup);
                                   const QList<SteamGame> games = shot->model().games();
                                   shot->model().refreshGames();
                                   if (games.size() > 1)
                                       shot->page().playFlow().startGame(games.at(1), std::nullopt);
                                   return shot;
                               },
                               kWindow};

// Game Mode's warning while the started game runs.
const shots::Registrar gameModeNotice{
    "games-game-mode-notice",
    [](ShotContext& ctx) -> QWidget* {
        GamesShot::Setup setup;
        setup.games = library();
        setup.steamRunning = true;
        setup.onShown = [](GamesShot& shot) {
            shot.page().playFlow().roads().setGameModeNotice(QStringLiteral(
                "Your Mac is getting hot. Lower the game's resolution or turn on Boost to cool it down."));
        };
        return new GamesShot(ctx, setup);
    },
    kWindow};

const shots::Registrar prompt{"games-profile-prompt",
                              [](ShotContext& ctx) -> QWidget* {
                                  GamesShot::Setup setup;
                                  setup.games = library();
                                  auto* shot = new GamesShot(ctx, setup);
                                  PlayFlow& flow = shot->page().playFlow();
                                  const std::optional<Bottle> steam = flow.steamBottle();
                                  if (steam && shot->model().games().size() > 1)
                                      flow.chooseGameProfile(*steam, shot->model().games().at(1),
                                                             GameAPI::dx12);
                                  return shot;
                              },
                              kWindow};

} // namespace
