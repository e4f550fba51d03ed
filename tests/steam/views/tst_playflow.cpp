/*
 * Drives PlayFlow from a press of Play to the start of a game, on the models, script fixture,
 * timers and booster of a PlayRig. The usual ways in are beginPlay, which detects the DirectX
 * version first, chooseGameProfile with the version given, and startGame, which asks nothing.
 * Between press and start there may be a prompt, answered through answerPrompt, and an
 * optimisation of the bottle. Results are read from the flow's own state, the bottle's plist and
 * the recorded play calls. Detection and optimisation end later than the call that began them, so
 * their results are waited for.
 */
#include "bottles/L10n.h"
#include "look/ViewWork.h"
#include "steam/views/PlayFlow.h"
#include "tests/steam/views/PlayRig.h"

#include <QSignalSpy>
#include <QTest>

using namespace davlo;
using namespace std::chrono_literals;
using test::PlayRig;
using Answer = PlayFlow::PromptAnswer;

// The data tables carry GameAPI values inside QVariant, which takes the type only with a metatype.
// The macro has to stand outside any namespace, hence the qualified name.
Q_DECLARE_METATYPE(davlo::GameAPI)

namespace {

// The id turns up again in the recorded calls ("play 10 ...") and in the plist key below, and the
// third text is the folder name that layOutGame gets. Changing one means changing the others.
const SteamGame kGame{
    QStringLiteral("10"), QStringLiteral("Harbor Lights"), QStringLiteral("HarborLights"), {}};
const SteamGame kOther{
    QStringLiteral("20"), QStringLiteral("Iron Meridian"), QStringLiteral("IronMeridian"), {}};
// The key ends in the game's id, so each game has its own choice in the bottle: kOther's is
// DavloGameProfile_20.
const QString kProfileKey = QStringLiteral("DavloGameProfile_10");
// Compared with the store's alert as a whole, so it must match the shown note to the letter.
const QString kSpaceNote =
    QStringLiteral("Boost (MetalFX upscaling) can't be used for this bottle: its folder path "
                   "contains a space. Plain optimization was applied.");

// Adds the mark of an optimized bottle to the given keys. An entry of the same name in them is
// overwritten.
QVariantMap optimized(QVariantMap keys = {})
{
    keys.insert(QStringLiteral("FennowOptimized"), 5);
    return keys;
}

// A flow on the rig's models; with `roads`, a games page of a window whose roads those are.
std::unique_ptr<PlayFlow> flowFor(PlayRig& rig, PlayFlow::Options options = {},
                                  std::shared_ptr<PlayRoads> roads = nullptr)
{
    // Set only when given, so that roads already in the options stay and a flow without any is
    // left to its default.
    if (roads)
        options.roads = std::move(roads);
    // Timers and booster are the rig's in every flow, whatever the options held.
    options.timers = rig.timers;
    // A bare pointer into the rig: the rig must outlive the flow, so the tests declare it first.
    options.booster = &rig.boosterRig.booster;
    return std::make_unique<PlayFlow>(*rig.model, *rig.store, rig.fixture->services, options);
}

// Keeps the calls that begin with "play " in the order they were made, so that other script runs,
// such as a refresh of the games, don't disturb the counts. An entry is "play 10 dxmt", or "play
// 10" alone when there is no Steam bottle.
QStringList playCalls(const PlayRig& rig)
{
    return rig.fixture->calls().filter(QRegularExpression(QStringLiteral("^play ")));
}

// A missing key reads as empty text, the same as a stored empty one. Tests that must prove nothing
// was written ask the plist with contains instead.
QString storedChoice(PlayRig& rig)
{
    return rig.store->bottlePlist(rig.steam).value(kProfileKey).toString();
}

} // namespace

// Qt Test runs the private slots one after another, and a slot ending in _data fills the rows for
// its namesake. Each test builds a rig of its own, so no plist, timer or recorded call passes from
// one to the next.
class TestPlayFlow : public QObject
{
    Q_OBJECT
private slots:
    // Rows for when the prompt is left out: the bottle is optimized with the mode that fits the
    // version, or a skip was stored for that version. An unknown version is treated as DirectX 12
    // throughout, so Boost satisfies it and DXMT mode would not.
    void decision_data()
    {
        QTest::addColumn<QVariantMap>("plist");
        QTest::addColumn<GameAPI>("api");
        QTest::addColumn<bool>("spaced");
        QTest::addColumn<bool>("prompts");
        const QString dxmt = QStringLiteral("FennowBoost");
        const QString boost = QStringLiteral("DavloUpscaleDX12");
        // Adds a stored choice for kGame to the keys, so that a row can combine it with the state
        // of the bottle.
        const auto stored = [](const char* value, QVariantMap keys = {}) {
            keys.insert(QStringLiteral("DavloGameProfile_10"), QString::fromLatin1(value));
            return keys;
        };
        QTest::newRow("nothing set up") << QVariantMap() << GameAPI::dx12 << false << true;
        QTest::newRow("optimized, Boost, dx12") << optimized({{boost, 1}}) << GameAPI::dx12 << false << false;
        QTest::newRow("optimized, Boost, unknown")
            << optimized({{boost, 1}}) << GameAPI::unknown << false << false;
        QTest::newRow("optimized, Boost, dx11") << optimized({{boost, 1}}) << GameAPI::dx11 << false << true;
        QTest::newRow("optimized, DXMT, dx11") << optimized({{dxmt, 1}}) << GameAPI::dx11 << false << false;
        QTest::newRow("optimized, DXMT, dx12") << optimized({{dxmt, 1}}) << GameAPI::dx12 << false << true;
        QTest::newRow("optimized only, dx12") << optimized() << GameAPI::dx12 << false << true;
        QTest::newRow("Boost without optimization")
            << QVariantMap{{boost, 1}} << GameAPI::dx12 << false << true;
        // With a space in the path the upscaler is out of reach, so plain optimization is all a
        // DirectX 12 game can get and there is nothing left to ask. DirectX 11 doesn't need the
        // upscaler and still prompts.
        QTest::newRow("path with a space, optimized, dx12") << optimized() << GameAPI::dx12 << true << false;
        QTest::newRow("path with a space, optimized, unknown")
            << optimized() << GameAPI::unknown << true << false;
        QTest::newRow("path with a space, optimized, dx11") << optimized() << GameAPI::dx11 << true << true;
        QTest::newRow("path with a space, not optimized") << QVariantMap() << GameAPI::dx12 << true << true;
        // A skip counts only for the version it names. With skip:dx11 stored, a game now seen as
        // dx12 or unknown prompts again; skip:dx12 covers dx12 and unknown, but not dx11.
        QTest::newRow("skip:dx11, dx11") << stored("skip:dx11") << GameAPI::dx11 << false << false;
        QTest::newRow("skip:dx11, dx12 game") << stored("skip:dx11") << GameAPI::dx12 << false << true;
        QTest::newRow("skip:dx11, unknown") << stored("skip:dx11") << GameAPI::unknown << false << true;
        QTest::newRow("skip:dx12, dx12") << stored("skip:dx12") << GameAPI::dx12 << false << false;
        QTest::newRow("skip:dx12, unknown") << stored("skip:dx12") << GameAPI::unknown << false << false;
        QTest::newRow("skip:dx12, dx11") << stored("skip:dx12") << GameAPI::dx11 << false << true;
        // "auto-applied" silences nothing by itself. What counts is the present state of the
        // bottle, so the prompt returns once Boost is off and stays away while it is on.
        QTest::newRow("auto-applied alone") << stored("auto-applied") << GameAPI::dx12 << false << true;
        QTest::newRow("auto-applied, Boost turned off later")
            << stored("auto-applied", optimized()) << GameAPI::dx12 << false << true;
        QTest::newRow("auto-applied, still set up")
            << stored("auto-applied", optimized({{boost, 1}})) << GameAPI::dx12 << false << false;
        // The number 1 in place of a text is taken as no choice at all, and the prompt comes.
        QTest::newRow("a skip that is no text")
            << QVariantMap{{QStringLiteral("DavloGameProfile_10"), 1}} << GameAPI::dx12 << false << true;
    }
    void decision()
    {
        QFETCH(QVariantMap, plist);
        QFETCH(GameAPI, api);
        QFETCH(bool, spaced);
        QFETCH(bool, prompts);
        PlayRig rig({.steamPlist = plist, .spacedHome = spaced});
        // Checks the ground of the table first: the upscaler has a path exactly when the home
        // folder has no space. If this failed, the spaced rows would prove nothing.
        QCOMPARE(rig.store->upscalerPath(rig.steam).has_value(), !spaced);
        auto flow = flowFor(rig);
        // Connected before the call, because the prompt is already open when chooseGameProfile
        // returns and its signal would be missed.
        QSignalSpy prompt(flow.get(), &PlayFlow::promptChanged);

        flow->chooseGameProfile(rig.steam, kGame, api);
        if (prompts) {
            QCOMPARE(flow->promptedGame(), kGame);
            QCOMPARE(flow->promptedAPI(), api);
            QCOMPARE(prompt.count(), 1);
            // An open prompt is not a start: the game is shown starting only after an answer that
            // starts it.
            QVERIFY(!flow->startingID());
        } else {
            QVERIFY(!flow->promptedGame());
            QCOMPARE(flow->startingID(), kGame.id);
            // startingID is set within the call, but the play itself runs as work of the model, so
            // its record is complete only once the model is idle.
            QVERIFY(test::waitForIdle(*rig.model));
            QCOMPARE(playCalls(rig).size(), 1);
        }
    }

    void detectionDecidesTheVersion_data()
    {
        QTest::addColumn<bool>("layOut");
        QTest::addColumn<GameAPI>("folder");
        QTest::addColumn<GameAPI>("detected");
        QTest::newRow("dx11") << true << GameAPI::dx11 << GameAPI::dx11;
        QTest::newRow("dx12") << true << GameAPI::dx12 << GameAPI::dx12;
        // Nothing is laid out in this row, so its folder value goes unused and the detection finds
        // no version.
        QTest::newRow("no folder") << false << GameAPI::dx12 << GameAPI::unknown;
    }
    // Runs the whole way from the press through detection and prompt to a skip. The prompt opens
    // only when the detection has ended, so it is waited for and not checked at once.
    void detectionDecidesTheVersion()
    {
        QFETCH(bool, layOut);
        QFETCH(GameAPI, folder);
        QFETCH(GameAPI, detected);
        PlayRig rig;
        if (layOut)
            rig.layOutGame(kGame.installDirectory, folder);
        auto flow = flowFor(rig);
        flow->beginPlay(kGame);
        QTRY_VERIFY_WITH_TIMEOUT(flow->promptedGame().has_value(), 30000);
        QCOMPARE(flow->promptedAPI(), detected);

        QCOMPARE(flow->promptTitle(), L10n::format(QStringLiteral("play.profile.title"), {kGame.name}));
        const bool dx11 = detected == GameAPI::dx11;
        QString message = L10n::format(
            QStringLiteral("play.profile.body"),
            {L10n::tr(dx11 ? QStringLiteral("play.profile.dx11") : QStringLiteral("play.profile.dx12"))});
        // The tip belongs to every version but DirectX 11, the unknown one included.
        if (!dx11)
            message += QLatin1Char('\n') + L10n::tr(QStringLiteral("play.profile.tip"));
        QCOMPARE(flow->promptMessage(), message);

        // Skipping remembers the version as it was detected; unknown counts as DirectX 12.
        flow->answerPrompt(Answer::skip);
        QVERIFY(!flow->promptedGame());
        QCOMPARE(storedChoice(rig), dx11 ? QStringLiteral("skip:dx11") : QStringLiteral("skip:dx12"));
        QCOMPARE(flow->startingID(), kGame.id);
        QVERIFY(test::waitForIdle(*rig.model));
        // The mode of the play follows the bottle and not the detected version. Skipping sets
        // nothing up, so the DirectX 11 row starts with d3dmetal as well.
        QCOMPARE(playCalls(rig), QStringList{QStringLiteral("play 10 d3dmetal")});
    }

    // Cancel differs from skip in both respects: skip writes a choice and starts the game, cancel
    // does neither and leaves the booster alone too.
    void cancelStoresAndStartsNothing()
    {
        PlayRig rig;
        auto flow = flowFor(rig);
        flow->chooseGameProfile(rig.steam, kGame, GameAPI::dx12);
        flow->answerPrompt(Answer::cancel);
        QVERIFY(!flow->promptedGame());
        QVERIFY(!flow->startingID());
        QVERIFY(!rig.store->bottlePlist(rig.steam).contains(kProfileKey));
        QVERIFY(!rig.boosterRig.started());
    }

    // The bottle starts out bare, so Apply has to optimize it before it turns on the DXMT mode and
    // stores the choice. All of that must be in place by the time the game counts as starting.
    void applyForDX11()
    {
        PlayRig rig;
        auto flow = flowFor(rig);
        flow->chooseGameProfile(rig.steam, kGame, GameAPI::dx11);
        flow->answerPrompt(Answer::apply);
        QVERIFY(!flow->promptedGame());
        // The game starts only once the optimisation has ended.
        QTRY_COMPARE_WITH_TIMEOUT(flow->startingID(), std::optional(kGame.id), 30000);
        QVERIFY(rig.store->isOptimized(rig.steam));
        QVERIFY(rig.store->isDXMTBoostOn(rig.steam));
        // Only the mode that fits the version is turned on, not both.
        QVERIFY(!rig.store->isUpscaleOn(rig.steam));
        QCOMPARE(storedChoice(rig), QStringLiteral("auto-applied"));
        QCOMPARE(rig.model->message(), L10n::format(QStringLiteral("play.detected.dx11"), {kGame.name}));
        QVERIFY(test::waitForIdle(*rig.model));
        QCOMPARE(playCalls(rig), QStringList{QStringLiteral("play 10 dxmt")});
        // A success speaks through the model's message. An alert left over here would be a notice
        // from one of the steps.
        QVERIFY(!rig.store->alertMessage());
    }

    // Boost and the DXMT mode exclude each other: applying for DirectX 12 turns the first on and
    // the second off, and the play goes from dxmt to d3dmetal.
    void applyForDX12ReplacesTheDXMTMode()
    {
        PlayRig rig({.steamPlist = optimized({{QStringLiteral("FennowBoost"), 1}})});
        auto flow = flowFor(rig);
        flow->chooseGameProfile(rig.steam, kGame, GameAPI::dx12);
        flow->answerPrompt(Answer::apply);
        // The bottle is optimized already, so there is no step to wait for and the start comes
        // within answerPrompt.
        QCOMPARE(flow->startingID(), kGame.id);
        QVERIFY(rig.store->isUpscaleOn(rig.steam));
        QVERIFY(!rig.store->isDXMTBoostOn(rig.steam));
        QCOMPARE(storedChoice(rig), QStringLiteral("auto-applied"));
        QCOMPARE(rig.model->message(), L10n::format(QStringLiteral("play.detected.dx12"), {kGame.name}));
        QVERIFY(test::waitForIdle(*rig.model));
        QCOMPARE(playCalls(rig), QStringList{QStringLiteral("play 10 d3dmetal")});
    }

    // Takes one spaced bottle through three applied profiles: DirectX 11 shows no note, the first
    // DirectX 12 one shows it, the next stays silent. The order matters, since the second leaves
    // the flag that silences the third.
    void spaceNoteIsShownOnce()
    {
        PlayRig rig({.steamPlist = optimized(), .spacedHome = true});
        auto flow = flowFor(rig);
        flow->chooseGameProfile(rig.steam, kGame, GameAPI::dx11);
        flow->answerPrompt(Answer::apply);
        // DirectX 11 needs no upscaler: no note.
        QVERIFY(!rig.store->alertMessage());

        flow->chooseGameProfile(rig.steam, kOther, GameAPI::unknown);
        // An optimized bottle that cannot take the upscaler starts DirectX 12 games at once, so
        // the prompt comes only once the bottle has lost its optimisation.
        QVERIFY(!flow->promptedGame());
        QCOMPARE(flow->startingID(), kOther.id);
        // Ends the "starting" of kOther. Were it still set, the wait for the same id further down
        // would pass on this older start.
        rig.timers->advance(8s);
        QVERIFY(test::waitForIdle(*rig.model));
        // Takes back what the first Apply set up. With the bottle no longer optimized, the same
        // unknown version now prompts.
        rig.store->setDXMTMetalFX(rig.steam, false, false);
        rig.store->writePlist(rig.steam, {{QStringLiteral("FennowOptimized"), 0}});
        flow->chooseGameProfile(rig.steam, kOther, GameAPI::unknown);
        QCOMPARE(flow->promptedGame(), kOther);
        flow->answerPrompt(Answer::apply);
        QTRY_COMPARE_WITH_TIMEOUT(flow->startingID(), std::optional(kOther.id), 30000);
        // The note replaces the store's own notice from the optimisation's Boost step.
        QCOMPARE(rig.store->alertMessage(), std::optional(kSpaceNote));
        // The flag lies in the defaults, not in the flow or the bottle, and is what keeps the note
        // from coming back.
        QVERIFY(rig.fixture->services.defaults->boolValue(QStringLiteral("upscaleNoteShown"), false));
        QVERIFY(!rig.store->isUpscaleOn(rig.steam));
        QCOMPARE(rig.store->bottlePlist(rig.steam).value(QStringLiteral("DavloGameProfile_20")).toString(),
                 QStringLiteral("auto-applied"));

        // Cleared so that the check below can only see an alert from the next apply.
        rig.store->setAlertMessage(std::nullopt);
        // Goes past the prompt straight to the applying step. The bottle still has its spaced
        // path, so only the flag holds the note back.
        flow->applyDetectedProfile(GameAPI::dx12, rig.steam, kGame);
        QVERIFY(!rig.store->alertMessage());
        QCOMPARE(flow->startingID(), kGame.id);
        QVERIFY(test::waitForIdle(*rig.model));
    }

    // The road goes on without the page: only the page's own state goes with it.
    void roadOutlivesThePage_data()
    {
        QTest::addColumn<bool>("applying");
        QTest::addColumn<QVariantMap>("plist");
        QTest::addColumn<QString>("choice");
        QTest::newRow("optimisation running") << true << QVariantMap() << QStringLiteral("auto-applied");
        // The bottle must fit DirectX 11 beforehand. Otherwise the detection would lead to a
        // question, and a road that has to ask cannot finish without its page. Nothing is applied
        // here, so no choice is stored.
        QTest::newRow("detection running")
            << false << optimized({{QStringLiteral("FennowBoost"), 1}}) << QString();
    }
    // The flow gets no shared roads here, so what is already under way has to finish on its own.
    void roadOutlivesThePage()
    {
        QFETCH(bool, applying);
        QFETCH(QVariantMap, plist);
        QFETCH(QString, choice);
        PlayRig rig({.steamPlist = plist});
        rig.layOutGame(kGame.installDirectory, GameAPI::dx11);
        auto flow = flowFor(rig);
        if (applying) {
            flow->chooseGameProfile(rig.steam, kGame, GameAPI::dx11);
            flow->answerPrompt(Answer::apply);
        } else {
            flow->beginPlay(kGame);
        }
        // Gone before the optimisation or the detection could end.
        flow.reset();

        // No flow is left to ask for startingID, so the end of the road is read from the recorded
        // call.
        QTRY_COMPARE_WITH_TIMEOUT(playCalls(rig), QStringList{QStringLiteral("play 10 dxmt")}, 30000);
        QVERIFY(rig.store->isOptimized(rig.steam));
        QVERIFY(rig.store->isDXMTBoostOn(rig.steam));
        QCOMPARE(storedChoice(rig), choice);
        QTRY_VERIFY_WITH_TIMEOUT(rig.boosterRig.started(), 30000);
        QVERIFY(test::waitForIdle(*rig.model));
    }

    // The games page goes (another page chosen, or the window's views made anew) while the
    // optimisation of an applied profile runs: the road goes on and the game starts.
    void roadGoesOnWithoutItsPage()
    {
        PlayRig rig;
        // Shared between this test and its pages, as a window would hold it, so resetting a flow
        // doesn't end the roads.
        auto roads = std::make_shared<PlayRoads>(*rig.model, *rig.store);
        auto flow = flowFor(rig, {}, roads);
        flow->chooseGameProfile(rig.steam, kGame, GameAPI::dx11);
        // The optimisation's registry import waits behind the held script.
        rig.fixture->hold();
        flow->answerPrompt(Answer::apply);
        // startingIDs names the game as soon as its profile is being applied, while startingID
        // waits for the start itself.
        QVERIFY(flow->startingIDs().contains(kGame.id));
        flow.reset();
        // Let go only after the page is gone, so the optimisation is sure to end without it.
        rig.fixture->release();

        QTRY_COMPARE_WITH_TIMEOUT(playCalls(rig), QStringList{QStringLiteral("play 10 dxmt")}, 30000);
        QVERIFY(rig.store->isOptimized(rig.steam));
        QVERIFY(rig.store->isDXMTBoostOn(rig.steam));
        QCOMPARE(storedChoice(rig), QStringLiteral("auto-applied"));
        QCOMPARE(rig.model->message(), L10n::format(QStringLiteral("play.detected.dx11"), {kGame.name}));
        QTRY_VERIFY_WITH_TIMEOUT(rig.boosterRig.started(), 30000);
        // A road ends with the start of its game and doesn't linger through the "starting" time.
        QVERIFY(!roads->isRunning(kGame.id));
        QVERIFY(test::waitForIdle(*rig.model));
    }

    // A second press of a game whose road still runs joins it: the game starts once, and every
    // page shows it starting meanwhile, the page that comes back too.
    void pressWhileTheRoadRunsJoinsIt_data()
    {
        QTest::addColumn<bool>("pageComesBack");
        QTest::newRow("same page") << false;
        QTest::newRow("page made anew") << true;
    }
    void pressWhileTheRoadRunsJoinsIt()
    {
        QFETCH(bool, pageComesBack);
        PlayRig rig;
        auto roads = std::make_shared<PlayRoads>(*rig.model, *rig.store);
        auto flow = flowFor(rig, {}, roads);
        // No game folder is laid out, so the version is unknown. Apply then sets up Boost, which
        // is why the plays below read d3dmetal.
        flow->beginPlay(kGame);
        QTRY_VERIFY_WITH_TIMEOUT(flow->promptedGame().has_value(), 30000);
        QVERIFY(!flow->startingIDs().contains(kGame.id));
        // Holds the optimisation back, so that the road is still running when the second press
        // comes.
        rig.fixture->hold();
        flow->answerPrompt(Answer::apply);
        QCOMPARE(flow->startingIDs(), QSet<QString>{kGame.id});
        if (pageComesBack) {
            flow.reset();
            flow = flowFor(rig, {}, roads);
            QCOMPARE(flow->startingIDs(), QSet<QString>{kGame.id});
        }
        // Made only now, since it has to watch the page that gets the second press, which may be
        // the new one.
        QSignalSpy prompts(flow.get(), &PlayFlow::promptChanged);
        flow->beginPlay(kGame);
        // Whatever the press would have detected and decided has run.
        QVERIFY(viewThreadPool().waitForDone(30000));
        // The pool's work is done, but what it sends back to this thread waits in the event queue.
        // Without this, the count below could be taken too early.
        QCoreApplication::processEvents();
        QCOMPARE(prompts.count(), 0);
        rig.fixture->release();

        // The first road's optimisation has ended and its start has run.
        QTRY_COMPARE_WITH_TIMEOUT(storedChoice(rig), QStringLiteral("auto-applied"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!roads->isRunning(kGame.id), 30000);
        QCOMPARE(flow->startingID(), std::optional(kGame.id));
        QVERIFY(test::waitForIdle(*rig.model));
        // Comparing the whole list proves both the mode and that the two presses led to a single
        // play.
        QCOMPARE(playCalls(rig), QStringList{QStringLiteral("play 10 d3dmetal")});
        // "Starting" lasts 8 seconds on the rig's timers, and it outlasts the road, which had
        // ended before.
        rig.timers->advance(8s);
        QVERIFY(flow->startingIDs().isEmpty());
        // The road has ended: the next press is a road of its own.
        flow->beginPlay(kGame);
        // Boost is on and the bottle optimized by now, so this press starts without a prompt.
        QTRY_COMPARE_WITH_TIMEOUT(playCalls(rig).size(), 2, 30000);
        QVERIFY(test::waitForIdle(*rig.model));
    }

    // A road that must ask while no games page is there asks on the next one, and changes
    // nothing before the answer; so does one whose prompt was open when its page went.
    void questionWaitsForTheNextPage_data()
    {
        QTest::addColumn<bool>("promptOpen");
        QTest::newRow("detection ends without a page") << false;
        QTest::newRow("page goes with the prompt open") << true;
    }
    // Both rows drop the page before an answer: one possibly with the detection still running, the
    // other with the prompt on screen. The shared roads keep the question, and the new page is the
    // one that shows it.
    void questionWaitsForTheNextPage()
    {
        QFETCH(bool, promptOpen);
        PlayRig rig;
        rig.layOutGame(kGame.installDirectory, GameAPI::dx11);
        auto roads = std::make_shared<PlayRoads>(*rig.model, *rig.store);
        auto flow = flowFor(rig, {}, roads);
        flow->beginPlay(kGame);
        if (promptOpen)
            QTRY_VERIFY_WITH_TIMEOUT(flow->promptedGame().has_value(), 30000);
        flow.reset();
        // Lets the detection end and deliver its result while no page exists. Only then do the
        // three checks show that the road waits and changes nothing.
        QVERIFY(viewThreadPool().waitForDone(30000));
        QCoreApplication::processEvents();
        QVERIFY(!rig.store->bottlePlist(rig.steam).contains(kProfileKey));
        QVERIFY(!rig.store->isOptimized(rig.steam));
        QVERIFY(playCalls(rig).isEmpty());

        flow = flowFor(rig, {}, roads);
        QTRY_COMPARE_WITH_TIMEOUT(flow->promptedGame(), std::optional(kGame), 30000);
        QCOMPARE(flow->promptedAPI(), GameAPI::dx11);
        flow->answerPrompt(Answer::apply);
        QTRY_COMPARE_WITH_TIMEOUT(flow->startingID(), std::optional(kGame.id), 30000);
        QVERIFY(test::waitForIdle(*rig.model));
        QCOMPARE(playCalls(rig), QStringList{QStringLiteral("play 10 dxmt")});
        // Asked once: a later page asks nothing.
        flow = flowFor(rig, {}, roads);
        QCoreApplication::processEvents();
        QVERIFY(!flow->promptedGame());
    }

    // Cancelling ends the road: the game is not shown starting and a later press asks again.
    void cancelEndsTheRoad()
    {
        PlayRig rig;
        auto roads = std::make_shared<PlayRoads>(*rig.model, *rig.store);
        auto flow = flowFor(rig, {}, roads);
        flow->beginPlay(kGame);
        QTRY_VERIFY_WITH_TIMEOUT(flow->promptedGame().has_value(), 30000);
        flow->answerPrompt(Answer::cancel);
        // A road is running from the press on, through an open prompt too, so it takes the cancel
        // to end it. startingIDs is narrower and stays empty until a profile is applied or a game
        // starts.
        QVERIFY(!roads->isRunning(kGame.id));
        QVERIFY(flow->startingIDs().isEmpty());
        flow->beginPlay(kGame);
        QTRY_VERIFY_WITH_TIMEOUT(flow->promptedGame().has_value(), 30000);
        // A prompt for another game replaces this one and ends its road.
        flow->chooseGameProfile(rig.steam, kOther, GameAPI::dx12);
        QVERIFY(!roads->isRunning(kGame.id));
        // The road of the new prompt counts as running although nobody has answered yet.
        QVERIFY(roads->isRunning(kOther.id));
    }

    // The counterpart of questionWaitsForTheNextPage: without roads shared by a window there is no
    // later page to ask, so the road ends with bottle and game untouched.
    void roadThatWouldAskEndsWithoutThePage()
    {
        PlayRig rig;
        rig.layOutGame(kGame.installDirectory, GameAPI::dx11);
        auto flow = flowFor(rig);
        flow->beginPlay(kGame);
        flow.reset();
        // The detection has ended and its decision has run.
        QVERIFY(viewThreadPool().waitForDone(30000));
        QCoreApplication::processEvents();
        QVERIFY(!rig.store->bottlePlist(rig.steam).contains(kProfileKey));
        QVERIFY(!rig.store->isOptimized(rig.steam));
        QVERIFY(playCalls(rig).isEmpty());
    }

    // The bottle's folder goes while the prompt is open, so the answer meets a bottle that is no
    // longer there. Skip and Apply take this differently.
    void vanishedBottle()
    {
        PlayRig rig;
        auto flow = flowFor(rig);
        flow->chooseGameProfile(rig.steam, kGame, GameAPI::dx12);
        QVERIFY(QDir(rig.steam.url()).removeRecursively());
        // The store learns of the missing folder only through this reload; rig.steam itself stays
        // as it was.
        rig.store->reloadBottles();
        QVERIFY(!flow->steamBottle());

        // Skip stores nothing and starts nothing.
        flow->answerPrompt(Answer::skip);
        QVERIFY(!flow->promptedGame());
        QVERIFY(!flow->startingID());
        QVERIFY(!rig.boosterRig.started());

        // Apply starts the game as if there were no Steam bottle.
        flow->chooseGameProfile(rig.steam, kGame, GameAPI::dx12);
        // The prompt opens even for the bottle that is gone, because its absence matters only when
        // the answer comes.
        QCOMPARE(flow->promptedGame(), kGame);
        flow->answerPrompt(Answer::apply);
        QCOMPARE(flow->startingID(), kGame.id);
        QVERIFY(test::waitForIdle(*rig.model));
        QCOMPARE(playCalls(rig), QStringList{QStringLiteral("play 10")});
    }

    void noSteamBottle()
    {
        PlayRig rig({.steamBottle = false});
        auto flow = flowFor(rig);
        flow->beginPlay(kGame);
        // No detection, no prompt: started before beginPlay returns.
        QCOMPARE(flow->startingID(), kGame.id);
        QVERIFY(!flow->promptedGame());
        QVERIFY(!flow->benchGame());
        QTRY_VERIFY_WITH_TIMEOUT(rig.boosterRig.started(), 30000);
        QVERIFY(test::waitForIdle(*rig.model));
        QCOMPARE(playCalls(rig), QStringList{QStringLiteral("play 10")});
        // No Steam bottle means no D3DMetal download either, though the booster is started all the
        // same.
        QCOMPARE(rig.d3dmetalDownloads->load(), 0);
        QCOMPARE(rig.model->message(), L10n::format(QStringLiteral("play.starting"), {kGame.name}));
    }

    void everyStartBeginsTheBoosterAndChecksD3DMetal4()
    {
        PlayRig rig({.steamPlist = optimized({{QStringLiteral("DavloUpscaleDX12"), 1}})});
        auto flow = flowFor(rig);
        // The bottle already fits the version, so the start comes without a prompt.
        flow->chooseGameProfile(rig.steam, kGame, GameAPI::dx12);
        QCOMPARE(flow->startingID(), kGame.id);
        QTRY_VERIFY_WITH_TIMEOUT(rig.boosterRig.started(), 30000);
        // The booster and the download run beside the start. Both are waited for, and the counter
        // must stop at one.
        QTRY_COMPARE_WITH_TIMEOUT(rig.d3dmetalDownloads->load(), 1, 30000);
        QVERIFY(test::waitForIdle(*rig.model));
    }

    void noD3DMetal4CheckWhileSteamRuns()
    {
        PlayRig rig({.checkOutput = "@@STATE|running\n"});
        // Makes sure the fixture's output was understood. If Steam counted as stopped, the zero
        // below would test something else.
        QVERIFY(rig.model->isSteamRunning());
        auto flow = flowFor(rig);
        flow->startGame(kGame, std::nullopt);
        QVERIFY(test::waitForIdle(*rig.model));
        QCOMPARE(rig.d3dmetalDownloads->load(), 0);
    }

    // Each start has an 8 second timer of its own. kGame starts at 0 s and kOther at 4 s; at 8 s
    // the first timer runs out and must not clear kOther, which ends at 12 s.
    void anotherGameTakesOverStarting()
    {
        PlayRig rig({.steamBottle = false});
        auto flow = flowFor(rig);
        flow->startGame(kGame, std::nullopt);
        rig.timers->advance(4s);
        flow->startGame(kOther, std::nullopt);
        QCOMPARE(flow->startingID(), kOther.id);
        // The first game's timer leaves the second alone.
        rig.timers->advance(4s);
        QCOMPARE(flow->startingID(), kOther.id);
        rig.timers->advance(4s);
        QVERIFY(!flow->startingID());
        QVERIFY(test::waitForIdle(*rig.model));
    }

    // A second start of the same game doesn't renew the time: started at 0 s and again at 7 s, it
    // stops being shown at 8 s, since the first timer finds its own id still there.
    void sameGameTwiceEndsWithTheFirstTimer()
    {
        PlayRig rig({.steamBottle = false});
        auto flow = flowFor(rig);
        flow->startGame(kGame, std::nullopt);
        rig.timers->advance(7s);
        QCOMPARE(flow->startingID(), kGame.id);
        flow->startGame(kGame, std::nullopt);
        rig.timers->advance(1s);
        QVERIFY(!flow->startingID());
        QVERIFY(test::waitForIdle(*rig.model));
    }

    void playWhileATaskRuns()
    {
        PlayRig rig;
        // Half a minute in the past, so that a match can only come from options.now and not from
        // the real clock.
        const QDateTime press = QDateTime::currentDateTime().addSecs(-30);
        rig.store->writePlist(rig.steam, {{QStringLiteral("DavloBenchmark"), 1}});
        PlayFlow::Options options;
        options.now = [press] { return press; };
        auto flow = flowFor(rig, options);
        // Keeps the refresh from ending, so the model stays busy and the play has to queue.
        rig.fixture->hold();
        rig.model->refreshGames();
        QVERIFY(rig.model->operationInProgress());

        flow->startGame(kGame, std::nullopt);
        // "Starting" and the benchmark clock come with the press, the play itself later.
        QCOMPARE(flow->startingID(), kGame.id);
        QCOMPARE(flow->benchGame()->since, press);
        QCOMPARE(rig.model->message(), L10n::format(QStringLiteral("play.queued"), {kGame.name}));
        // The 8 seconds run from the press, so "starting" goes away although the play is still in
        // the queue.
        rig.timers->advance(8s);
        QVERIFY(!flow->startingID());
        QVERIFY(playCalls(rig).isEmpty());

        rig.fixture->release();
        QVERIFY(test::waitForIdle(*rig.model));
        QCOMPARE(playCalls(rig), QStringList{QStringLiteral("play 10 d3dmetal")});
    }

    void benchmarkReportAfterSteamStops()
    {
        PlayRig rig({.steamPlist = optimized(
                         {{QStringLiteral("DavloUpscaleDX12"), 1}, {QStringLiteral("DavloBenchmark"), 1}})});
        // A minute back, so the recording written below is later than the start of the benchmark.
        const QDateTime since = QDateTime::currentDateTime().addSecs(-60);
        PlayFlow::Options options;
        options.now = [since] { return since; };
        auto flow = flowFor(rig, options);
        flow->startGame(kGame, std::nullopt);
        QCOMPARE(flow->benchGame()->name, kGame.name);
        QCOMPARE(flow->benchGame()->since, since);

        // One header line and 1200 equal lines stand in for a recording. The file goes in before
        // finishBenchmark, which has to find it.
        QByteArray bench = "# davlo-bench v1 in=1280x720 out=2560x1440 upscale=1 d3dmetal=4.0\n";
        for (int i = 0; i < 1200; ++i)
            bench += "16.667\n";
        test::TempHome::writeFile(rig.store->benchDirectory(rig.steam) + QStringLiteral("/100-1.txt"), bench);

        // With true, Steam still runs: the clock is kept and nothing is reported. Only false ends
        // the benchmark and brings up the report.
        flow->finishBenchmark(true);
        QVERIFY(flow->benchGame());
        QVERIFY(!rig.store->alertMessage());
        flow->finishBenchmark(false);
        QVERIFY(!flow->benchGame());
        QVERIFY(rig.store->alertMessage());
        QVERIFY(rig.store->alertMessage()->startsWith(QStringLiteral("Benchmark: Harbor Lights")));
        QVERIFY(test::waitForIdle(*rig.model));
    }

    // Without the bottle there is nowhere to look for a recording, so the benchmark stays open
    // instead of being dropped. Once the folder is back, the same call closes it.
    void steamStoppingWithoutTheBottleKeepsTheBenchmark()
    {
        PlayRig rig({.steamPlist = {{QStringLiteral("DavloBenchmark"), 1}}});
        auto flow = flowFor(rig);
        flow->startGame(kGame, std::nullopt);
        QVERIFY(flow->benchGame());
        // The folder is moved only when the model has no more work that might use it.
        QVERIFY(test::waitForIdle(*rig.model));
        const QString moved = rig.steam.url() + QStringLiteral(".away");
        QVERIFY(QDir().rename(rig.steam.url(), moved));
        rig.store->reloadBottles();
        flow->finishBenchmark(false);
        QVERIFY(flow->benchGame());

        QVERIFY(QDir().rename(moved, rig.steam.url()));
        rig.store->reloadBottles();
        flow->finishBenchmark(false);
        QVERIFY(!flow->benchGame());
    }

    // The clock depends on the bottle's DavloBenchmark key, which is not set here, so benchGame
    // stays empty.
    void noBenchmarkClockWithoutRecording()
    {
        PlayRig rig;
        auto flow = flowFor(rig);
        flow->startGame(kGame, std::nullopt);
        QVERIFY(!flow->benchGame());
        QVERIFY(test::waitForIdle(*rig.model));
    }

    // One prompt is open at a time, and the answer goes to the game asked about last. The skip is
    // stored under kOther's key and version, and kGame gets no entry.
    void laterPromptReplacesTheGame()
    {
        PlayRig rig;
        auto flow = flowFor(rig);
        flow->chooseGameProfile(rig.steam, kGame, GameAPI::dx11);
        flow->chooseGameProfile(rig.steam, kOther, GameAPI::dx12);
        QCOMPARE(flow->promptedGame(), kOther);
        QCOMPARE(flow->promptedAPI(), GameAPI::dx12);
        flow->answerPrompt(Answer::skip);
        QCOMPARE(rig.store->bottlePlist(rig.steam).value(QStringLiteral("DavloGameProfile_20")).toString(),
                 QStringLiteral("skip:dx12"));
        QVERIFY(!rig.store->bottlePlist(rig.steam).contains(kProfileKey));
        QVERIFY(test::waitForIdle(*rig.model));
    }
};

QTEST_MAIN(TestPlayFlow)
#include "tst_playflow.moc"
