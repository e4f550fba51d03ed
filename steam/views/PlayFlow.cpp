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
    // The window's models and its newest games page (for the page's own state; the road goes on
    // without one).
    std::shared_ptr<PlayRoads> roads;
    Services services;
    GameModeBooster* booster;

    InstallerModel* model() const { return roads->model(); }
    BottleStore* store() const { return roads->store(); }
    bool modelsAlive() const { return model() && store(); }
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
    m_roads = m_options.roads;
    if (!m_roads)
        m_roads = std::make_shared<PlayRoads>(model, store);
    m_roads->setPage(this);
    m_road = std::make_shared<Road>(
        Road{m_roads, services, m_options.booster ? m_options.booster : &GameModeBooster::shared()});
    connect(m_roads.get(), &PlayRoads::roadsChanged, this, &PlayFlow::startingIDChanged);
    connect(&model, &InstallerModel::taskFailureChanged, this, &PlayFlow::endStartingOfFailedPlay);
    // Once the page that owns this flow listens.
    QMetaObject::invokeMethod(this, &PlayFlow::askKeptQuestion, Qt::QueuedConnection);
}

PlayFlow::~PlayFlow()
{
    // The page that owns this flow is already half gone: it hears of the roads no more.
    disconnect(m_roads.get(), nullptr, this, nullptr);
    // The road waits for the answer: the next games page asks again.
    if (m_promptedGame)
        m_roads->keepQuestion({*m_promptedGame, m_promptedAPI});
}

void PlayFlow::askKeptQuestion()
{
    if (m_roads->page() != this)
        return;
    if (const std::optional<PlayRoads::Question> question = m_roads->takeQuestion())
        prompt(question->game, question->api);
}

QSet<QString> PlayFlow::startingIDs() const
{
    QSet<QString> ids = m_roads->busyIDs();
    if (m_startingID)
        ids.insert(*m_startingID);
    return ids;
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
    // A second press while the first one's road still runs would start the game twice.
    if (!m_roads->begin(game.id))
        return;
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
    if (!road->modelsAlive()) {
        road->roads->end(game.id);
        return;
    }
    BottleStore& store = *road->store();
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
    // Only a page can ask, and nothing is changed before the answer: without a games page the
    // question waits for the next one.
    if (PlayFlow* page = road->roads->page())
        page->prompt(game, api);
    else
        road->roads->keepQuestion({game, api});
}

void PlayFlow::prompt(const SteamGame& game, GameAPI api)
{
    // The game of a prompt this one replaces goes unanswered: its road ends.
    if (m_promptedGame && m_promptedGame->id != game.id)
        m_roads->end(m_promptedGame->id);
    m_roads->setStage(game.id, PlayRoads::Stage::asking);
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
        m_roads->end(game.id);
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
    if (!road->modelsAlive()) {
        road->roads->end(game.id);
        return;
    }
    road->roads->setStage(game.id, PlayRoads::Stage::applying);
    const std::optional<Bottle> bottle = steamBottle(*road->store());
    if (!bottle) {
        start(road, game, std::nullopt);
        return;
    }
    if (road->store()->isOptimized(*bottle)) {
        applyDetected(road, api, *bottle, game);
        return;
    }
    // The game starts only once the optimisation's registry import has ended, whatever page
    // the window shows by then and whichever models it has then.
    road->store()->optimize(*bottle,
                            [road, api, bottle = *bottle, game] { applyDetected(road, api, bottle, game); });
}

void PlayFlow::applyDetectedProfile(GameAPI api, const Bottle& bottle, const SteamGame& game)
{
    applyDetected(m_road, api, bottle, game);
}

void PlayFlow::applyDetected(const std::shared_ptr<Road>& road, GameAPI api, const Bottle& bottle,
                             const SteamGame& game)
{
    if (!road->modelsAlive()) {
        road->roads->end(game.id);
        return;
    }
    BottleStore& store = *road->store();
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
    if (!bottle) {
        m_roads->end(game.id);
        return;
    }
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
    if (!road->modelsAlive()) {
        road->roads->end(game.id);
        return;
    }
    InstallerModel& model = *road->model();
    BottleStore& store = *road->store();
    const std::optional<Bottle> bottle = steamBottle(store);
    if (!model.isSteamRunning() && bottle)
        store.checkD3DMetal4(*bottle);
    QString renderer;
    if (bottle)
        renderer = store.isDXMTBoostOn(*bottle) ? QStringLiteral("dxmt") : QStringLiteral("d3dmetal");
    // "Starting…" first, so that a play failing at once ends it again.
    if (PlayFlow* page = road->roads->page())
        page->showStarted(game, bottle && store.isBenchmarkOn(*bottle));
    model.playGame(game, renderer, status);

    // The booster outlives this page and the window's models: its later warnings go to the
    // window's models of that moment, or nowhere once the window is gone.
    // A new session has said nothing yet; a running one keeps what it said.
    if (!road->booster->isSessionActive())
        road->roads->setGameModeNotice(QString());
    road->booster->beginSession([roads = std::weak_ptr<PlayRoads>(road->roads)](const QString& text) {
        if (const std::shared_ptr<PlayRoads> shown = roads.lock()) {
            // The model's message shows on Home only; the games page, where the game was
            // started, shows the notice beside the cards.
            shown->setGameModeNotice(text);
            if (InstallerModel* model = shown->model())
                model->setMessage(text);
        }
    });

    road->roads->end(game.id);
}

void PlayFlow::showStarted(const SteamGame& game, bool benchmark)
{
    if (benchmark)
        setBenchGame(BenchGame{game.name, m_options.now()});
    setStartingID(game.id);
    m_options.timers->callLater(m_options.startingDuration, this, [this, game] { clearStartingID(game); });
}

void PlayFlow::endStartingOfFailedPlay()
{
    // A play that failed started nothing; one of the same game still waiting for its turn will.
    const std::optional<InstallerModel::TaskFailure>& failure = m_model.taskFailure();
    if (!m_startingID || !failure || failure->command != QLatin1String("play") || failure->arguments.isEmpty() ||
        failure->arguments.first() != *m_startingID)
        return;
    if (const std::optional<SteamGame> queued = m_model.queuedPlay(); queued && queued->id == *m_startingID)
        return;
    setStartingID(std::nullopt);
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
