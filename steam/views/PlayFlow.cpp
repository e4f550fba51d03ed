#include "steam/views/PlayFlow.h"

#include "bottles/BottleStore.h"
#include "bottles/GameModeBooster.h"
#include "bottles/L10n.h"
#include "look/ViewWork.h"
#include "steam/InstallerModel.h"

#include <QCoreApplication>
#include <QPointer>

namespace davlo {
namespace {

const QString kAutoApplied = QStringLiteral("auto-applied");
const QString kSkipDX11 = QStringLiteral("skip:dx11");
const QString kSkipDX12 = QStringLiteral("skip:dx12");
const QString kUpscaleNoteShown = QStringLiteral("upscaleNoteShown");

// The thread pool's priority for work the user is waiting for.
constexpr int kUserInitiated = 1;

bool isDX11(GameAPI api)
{
    return api == GameAPI::dx11;
}

} // namespace

struct PlayFlow::Road
{
    QPointer<InstallerModel> model;
    QPointer<BottleStore> store;
    Services services;
    GameModeBooster* booster;
    // Only for the page's own state; the road goes on without it.
    QPointer<PlayFlow> flow;

    bool modelsAlive() const { return model && store; }
};

PlayFlow::PlayFlow(InstallerModel& model, BottleStore& store, const Services& services, QObject* parent)
    : PlayFlow(model, store, services, Options(), parent)
{
}

PlayFlow::PlayFlow(InstallerModel& model, BottleStore& store, const Services& services, Options options,
                   QObject* parent)
    : QObject(parent), m_model(model), m_store(store), m_options(std::move(options))
{
    if (!m_options.timers)
        m_options.timers = TimerSource::eventLoop();
    if (!m_options.now)
        m_options.now = [] { return QDateTime::currentDateTime(); };
    m_road = std::make_shared<Road>(Road{
        &model, &store, services, m_options.booster ? m_options.booster : &GameModeBooster::shared(), this});
}

QString PlayFlow::promptTitle() const
{
    if (!m_promptedGame)
        return {};
    return L10n::format(QStringLiteral("play.profile.title"), {m_promptedGame->name});
}

QString PlayFlow::promptMessage() const
{
    if (!m_promptedGame)
        return {};
    const QString version = L10n::tr(isDX11(m_promptedAPI) ? QStringLiteral("play.profile.dx11")
                                                           : QStringLiteral("play.profile.dx12"));
    QString message = L10n::format(QStringLiteral("play.profile.body"), {version});
    if (!isDX11(m_promptedAPI))
        message += QLatin1Char('\n') + L10n::tr(QStringLiteral("play.profile.tip"));
    return message;
}

std::optional<Bottle> PlayFlow::steamBottle() const
{
    return steamBottle(m_store);
}

std::optional<Bottle> PlayFlow::steamBottle(const BottleStore& store)
{
    for (const Bottle& bottle : store.bottles())
        if (bottle.isSteam())
            return bottle;
    return std::nullopt;
}

void PlayFlow::beginPlay(const SteamGame& game)
{
    const std::optional<Bottle> bottle = steamBottle();
    if (!bottle) {
        startGame(game, std::nullopt);
        return;
    }
    // The folder search and the DirectX markers may read large game files.
    viewThreadPool().start(
        [road = m_road, bottle = *bottle, game] {
            const std::optional<QString> folder = steamGameFolder(bottle, game.installDirectory);
            const GameAPI api = folder ? detectFolderAPI(*folder) : GameAPI::unknown;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [road, bottle, game, api] { choose(road, bottle, game, api); },
                Qt::QueuedConnection);
        },
        kUserInitiated);
}

void PlayFlow::chooseGameProfile(const Bottle& bottle, const SteamGame& game, GameAPI api)
{
    choose(m_road, bottle, game, api);
}

void PlayFlow::choose(const std::shared_ptr<Road>& road, const Bottle& bottle, const SteamGame& game,
                      GameAPI api)
{
    if (!road->modelsAlive())
        return;
    BottleStore& store = *road->store;
    const bool noUpscaler = !store.upscalerPath(bottle);
    const QVariant stored = store.bottlePlist(bottle).value(profileKeyPrefix + game.id);
    // Only a text counts as a stored choice.
    if (stored.typeId() == QMetaType::QString) {
        const QString choice = stored.toString();
        if ((isDX11(api) && choice == kSkipDX11) || (!isDX11(api) && choice == kSkipDX12)) {
            start(road, game, std::nullopt);
            return;
        }
    }
    const bool setUp = isDX11(api) ? store.isDXMTBoostOn(bottle) : (noUpscaler || store.isUpscaleOn(bottle));
    if (store.isOptimized(bottle) && setUp) {
        start(road, game, std::nullopt);
        return;
    }
    // Only the page can ask; without it nothing is changed behind the user's back.
    if (road->flow)
        road->flow->prompt(game, api);
}

void PlayFlow::prompt(const SteamGame& game, GameAPI api)
{
    m_promptedAPI = api;
    setPrompt(game);
}

void PlayFlow::answerPrompt(PromptAnswer answer)
{
    if (!m_promptedGame)
        return;
    const SteamGame game = *m_promptedGame;
    switch (answer) {
    case PromptAnswer::apply:
        applyGameProfile(game, m_promptedAPI);
        break;
    case PromptAnswer::skip:
        skipGameProfile();
        break;
    case PromptAnswer::cancel:
        break;
    }
    // A later prompt opened by the action itself stays.
    if (m_promptedGame == game)
        setPrompt(std::nullopt);
}

void PlayFlow::applyGameProfile(const SteamGame& game, GameAPI api)
{
    apply(m_road, game, api);
}

void PlayFlow::apply(const std::shared_ptr<Road>& road, const SteamGame& game, GameAPI api)
{
    if (!road->modelsAlive())
        return;
    const std::optional<Bottle> bottle = steamBottle(*road->store);
    if (!bottle) {
        start(road, game, std::nullopt);
        return;
    }
    if (road->store->isOptimized(*bottle)) {
        applyDetected(road, api, *bottle, game);
        return;
    }
    // The game starts only once the optimisation's registry import has ended, whatever page
    // the window shows by then.
    road->store->optimize(*bottle,
                          [road, api, bottle = *bottle, game] { applyDetected(road, api, bottle, game); });
}

void PlayFlow::applyDetectedProfile(GameAPI api, const Bottle& bottle, const SteamGame& game)
{
    applyDetected(m_road, api, bottle, game);
}

void PlayFlow::applyDetected(const std::shared_ptr<Road>& road, GameAPI api, const Bottle& bottle,
                             const SteamGame& game)
{
    if (!road->modelsAlive())
        return;
    BottleStore& store = *road->store;
    const std::shared_ptr<UserDefaults>& defaults = road->services.defaults;
    if (isDX11(api)) {
        store.setDXMTMetalFX(bottle, true, false);
    } else if (store.upscalerPath(bottle)) {
        store.setUpscale(bottle, true, false);
    } else if (defaults && !defaults->boolValue(kUpscaleNoteShown, false)) {
        defaults->setValue(kUpscaleNoteShown, true);
        store.setAlertMessage(
            QStringLiteral("Boost (MetalFX upscaling) can't be used for this bottle: its folder "
                           "path contains a space. Plain optimization was applied."));
    }
    store.writePlist(bottle, {{profileKeyPrefix + game.id, kAutoApplied}});
    const QString statusKey =
        isDX11(api) ? QStringLiteral("play.detected.dx11") : QStringLiteral("play.detected.dx12");
    start(road, game, L10n::format(statusKey, {game.name}));
}

void PlayFlow::skipGameProfile()
{
    if (!m_promptedGame)
        return;
    const SteamGame game = *m_promptedGame;
    const std::optional<Bottle> bottle = steamBottle();
    if (!bottle)
        return;
    m_store.writePlist(*bottle,
                       {{profileKeyPrefix + game.id, isDX11(m_promptedAPI) ? kSkipDX11 : kSkipDX12}});
    startGame(game, std::nullopt);
}

void PlayFlow::startGame(const SteamGame& game, const std::optional<QString>& status)
{
    start(m_road, game, status);
}

void PlayFlow::start(const std::shared_ptr<Road>& road, const SteamGame& game,
                     const std::optional<QString>& status)
{
    if (!road->modelsAlive())
        return;
    InstallerModel& model = *road->model;
    BottleStore& store = *road->store;
    const std::optional<Bottle> bottle = steamBottle(store);
    if (!model.isSteamRunning() && bottle)
        store.checkD3DMetal4(*bottle);
    QString renderer;
    if (bottle)
        renderer = store.isDXMTBoostOn(*bottle) ? QStringLiteral("dxmt") : QStringLiteral("d3dmetal");
    model.playGame(game, renderer, status);

    // The booster outlives this page and its model; its later warnings go nowhere then.
    road->booster->beginSession([model = road->model](const QString& text) {
        if (model)
            model->setMessage(text);
    });

    if (road->flow)
        road->flow->showStarted(game, bottle && store.isBenchmarkOn(*bottle));
}

void PlayFlow::showStarted(const SteamGame& game, bool benchmark)
{
    if (benchmark)
        setBenchGame(BenchGame{game.name, m_options.now()});
    setStartingID(game.id);
    m_options.timers->callLater(m_options.startingDuration, this, [this, game] { clearStartingID(game); });
}

void PlayFlow::clearStartingID(const SteamGame& game)
{
    if (m_startingID == game.id)
        setStartingID(std::nullopt);
}

void PlayFlow::finishBenchmark(bool running)
{
    if (running || !m_benchGame)
        return;
    const std::optional<Bottle> bottle = steamBottle();
    if (!bottle)
        return;
    const BenchGame game = *m_benchGame;
    setBenchGame(std::nullopt);
    m_store.reportBenchmark(*bottle, game.name, game.since);
}

void PlayFlow::setPrompt(const std::optional<SteamGame>& game)
{
    m_promptedGame = game;
    emit promptChanged();
}

void PlayFlow::setStartingID(const std::optional<QString>& id)
{
    if (m_startingID == id)
        return;
    m_startingID = id;
    emit startingIDChanged();
}

void PlayFlow::setBenchGame(const std::optional<BenchGame>& game)
{
    m_benchGame = game;
    emit benchGameChanged();
}

} // namespace davlo
