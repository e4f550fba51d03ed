#pragma once

#include "bottles/Bottle.h"
#include "bottles/Graphics.h"
#include "look/TimerSource.h"
#include "platform/Services.h"
#include "steam/SteamGame.h"
#include "steam/views/PlayRoads.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <chrono>
#include <functional>
#include <optional>

namespace davlo {

class BottleStore;
class GameModeBooster;
class InstallerModel;

// The road from a Play press to the benchmark report: finds the game's DirectX version in the
// background, offers the recommended graphics profile for the Steam bottle unless the bottle
// is already set up for it (or the user skipped it for that version), starts the game through
// the setup model with the Game Mode booster and the benchmark clock, and shows the game as
// starting for a while. Main thread; the games page owns one.
//
// A started road outlives the page: its background detection and the optimisation's completion
// hold the window's roads (PlayRoads, which know the window's models) and what they need by
// value, so a road that no longer needs the user stores the profile, switches the graphics mode
// and starts the game whatever page the window shows. The page's own state (the prompt,
// "Starting…", the benchmark clock) is on the newest games page; a road that must ask while no
// games page is there asks when the next one is made. A second press of a game whose road runs
// joins it.
class PlayFlow : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        // How long a started game's card shows "Starting…".
        std::chrono::milliseconds startingDuration = std::chrono::seconds(8);
        // Null: the event loop's timers.
        std::shared_ptr<TimerSource> timers;
        // Null: GameModeBooster::shared(); otherwise it must outlive the models.
        GameModeBooster* booster = nullptr;
        // Null: the current date and time.
        std::function<QDateTime()> now;
        // The window's roads on its two models, shared by every games page it makes; null: roads
        // of this flow's own.
        std::shared_ptr<PlayRoads> roads;
    };

    // The game whose benchmark recording was started, and when.
    struct BenchGame
    {
        QString name;
        QDateTime since;
    };

    enum class PromptAnswer { apply, skip, cancel };

    // The per-game choice in the Steam bottle's Info.plist: this prefix and the app id.
    static inline const QString profileKeyPrefix = QStringLiteral("DavloGameProfile_");

    PlayFlow(InstallerModel& model, BottleStore& store, const Services& services, QObject* parent = nullptr);
    PlayFlow(InstallerModel& model, BottleStore& store, const Services& services, Options options,
             QObject* parent = nullptr);
    // A question still open goes to the next games page.
    ~PlayFlow() override;

    // The game waiting for the user's profile choice and its DirectX version. Not the setup
    // model's queued play, which waits for a running script task.
    const std::optional<SteamGame>& promptedGame() const { return m_promptedGame; }
    GameAPI promptedAPI() const { return m_promptedAPI; }
    // Title and message of the profile prompt for the prompted game (empty without one).
    QString promptTitle() const;
    QString promptMessage() const;
    // The app id whose card shows "Starting…" after its start.
    const std::optional<QString>& startingID() const { return m_startingID; }
    // Every app id whose card shows "Starting…": the one above and those whose road runs
    // without waiting for the user (detecting, optimising).
    QSet<QString> startingIDs() const;
    const std::optional<BenchGame>& benchGame() const { return m_benchGame; }

    // The window's roads, shared by its games pages.
    PlayRoads& roads() const { return *m_roads; }

    // The first bottle of the store named "Steam".
    std::optional<Bottle> steamBottle() const;

    // A card's Play: starts at once without a Steam bottle, else detects the DirectX version
    // off the main thread and then chooses. Nothing more while the game's road still runs.
    void beginPlay(const SteamGame& game);
    // Starts at once after a stored skip for this version, or when the bottle is optimized and
    // set up for it; otherwise prompts.
    void chooseGameProfile(const Bottle& bottle, const SteamGame& game, GameAPI api);
    // The prompt's buttons; each closes the prompt after its action.
    void answerPrompt(PromptAnswer answer);
    // Optimizes the Steam bottle when needed, then applies the profile and starts.
    void applyGameProfile(const SteamGame& game, GameAPI api);
    // The DXMT MetalFX mode for DirectX 11, Boost otherwise; remembers "auto-applied"; starts.
    void applyDetectedProfile(GameAPI api, const Bottle& bottle, const SteamGame& game);
    // Remembers the skip for the prompted game's version and starts it; nothing without a
    // prompted game or a Steam bottle.
    void skipGameProfile();
    // D3DMetal 4 check, the play command, the booster, the benchmark clock, "Starting…".
    void startGame(const SteamGame& game, const std::optional<QString>& status);
    // Ends "Starting…" when it still shows this game.
    void clearStartingID(const SteamGame& game);
    // Ends "Starting…" of the game whose play just failed.
    void endStartingOfFailedPlay();
    // Reports the benchmark of the last started game once Steam stopped.
    void finishBenchmark(bool running);

signals:
    void promptChanged();
    // startingID or startingIDs changed.
    void startingIDChanged();
    void benchGameChanged();

private:
    // What a road needs after its page is gone (defined in the source file).
    struct Road;
    static std::optional<Bottle> steamBottle(const BottleStore& store);
    static void choose(const std::shared_ptr<Road>& road, const Bottle& bottle, const SteamGame& game,
                       GameAPI api);
    static void apply(const std::shared_ptr<Road>& road, const SteamGame& game, GameAPI api);
    static void applyDetected(const std::shared_ptr<Road>& road, GameAPI api, const Bottle& bottle,
                              const SteamGame& game);
    static void start(const std::shared_ptr<Road>& road, const SteamGame& game,
                      const std::optional<QString>& status);
    // The page's part of a start: the benchmark clock and "Starting…".
    void showStarted(const SteamGame& game, bool benchmark);
    void prompt(const SteamGame& game, GameAPI api);
    void setPrompt(const std::optional<SteamGame>& game);
    // Puts the question that no page could ask when it came up.
    void askKeptQuestion();
    void setStartingID(const std::optional<QString>& id);
    void setBenchGame(const std::optional<BenchGame>& game);

    InstallerModel& m_model;
    BottleStore& m_store;
    Options m_options;
    std::shared_ptr<PlayRoads> m_roads;
    std::shared_ptr<Road> m_road;

    std::optional<SteamGame> m_promptedGame;
    GameAPI m_promptedAPI = GameAPI::unknown;
    std::optional<QString> m_startingID;
    std::optional<BenchGame> m_benchGame;
};

} // namespace davlo
