#include "bottles/GameModeBooster.h"

#include <algorithm>

#include "bottles/GameModeSafety.h"

#include <QFileInfo>
#include <QSet>
#include <unistd.h>

namespace davlo {

namespace {

// Where earlier versions kept their records: the lowered processes among the user defaults,
// then in a file of their own with the owner beside them; the switched displays among the
// user defaults with their owner. Read at launch, never written.
const QString kLoweredKey = QStringLiteral("gameModeLowered");
const QString kLoweredOwnerKey = QStringLiteral("gameModeOwner");
const QString kSwitchedDisplaysKey = QStringLiteral("gameModeDisplays");
const QString kDisplaysOwnerKey = QStringLiteral("gameModeDisplaysOwner");
constexpr int kMaxDisplays = 16;

QString oldRecordFile(const QString& defaultsFile)
{
    return QFileInfo(defaultsFile).absolutePath() + QStringLiteral("/gamemode-record.ini");
}

const QString kHotWarning =
    QStringLiteral("Your Mac is getting hot. Lower the game's resolution or turn on Boost to cool it down.");
// A change that is not on record would outlive a crash: none is made.
const QString kUnrecorded =
    QStringLiteral("Game Mode left your other apps and displays as they were for this "
                   "game: it could not save the record it needs to put them back (%1).");

const QSet<QString>& backgroundAppIDs()
{
    static const QSet<QString> ids = {
        QStringLiteral("com.google.Chrome"),
        QStringLiteral("com.brave.Browser"),
        QStringLiteral("company.thebrowser.Browser"),
        QStringLiteral("org.mozilla.firefox"),
        QStringLiteral("com.microsoft.edgemac"),
        QStringLiteral("com.operasoftware.Opera"),
        QStringLiteral("com.hnc.Discord"),
        QStringLiteral("com.spotify.client"),
        QStringLiteral("com.tinyspeck.slackmacgap"),
        QStringLiteral("com.microsoft.teams2"),
        QStringLiteral("net.whatsapp.WhatsApp"),
        QStringLiteral("com.anthropic.claudefordesktop"),
        QStringLiteral("com.openai.chat"),
        QStringLiteral("com.microsoft.VSCode"),
        QStringLiteral("com.todesktop.230313mzl4w4u92"),
    };
    return ids;
}

bool isHot(ThermalState::Level level)
{
    return level == ThermalState::Level::serious || level == ThermalState::Level::critical;
}

} // namespace

GameModeBooster& GameModeBooster::shared()
{
    static GameModeBooster booster(makeSystemServices());
    return booster;
}

GameModeBooster::GameModeBooster(const Services& services)
    : m_services(services), m_mainThread(std::make_unique<QObject>())
{
    const qint32 self = qint32(::getpid());
    // Without its own start time this process cannot be told from a later one with its pid:
    // its records are then left to any next start.
    if (const auto ticks = m_services.processPriority->startTicks(self))
        m_ownerTag = GameModeSafety::ownerTag(self, *ticks);
    else
        m_ownerTag = QString::number(self);
}

GameModeBooster::~GameModeBooster()
{
    stopThermalWatch();
    // Whatever the queue still runs uses the members below.
    m_gameModeQueue.sync([] {});
}

bool GameModeBooster::isGameModeEnabled() const
{
    return m_services.defaults->gameMode();
}

void GameModeBooster::beginSession(Sink sink)
{
    if (m_session)
        return;
    m_session = true;
    m_sink = sink;
    m_toldUnrecorded = false;

    ThermalState* thermal = m_services.thermalState.get();
    const auto warnIfHot = [thermal, sink] {
        if (isHot(thermal->state()))
            sink(kHotWarning);
    };
    warnIfHot();
    m_thermalObserver = QObject::connect(thermal, &ThermalState::changed, thermal, warnIfHot);
    thermal->startWatching();

    if (m_services.defaults->cap60Hz())
        applyCap();

    if (!isGameModeEnabled())
        return;
    QStringList bundlePaths;
    const QList<RunningApp> apps = m_services.runningApps->applications();
    for (const RunningApp& app : apps) {
        if (backgroundAppIDs().contains(app.identifier) && !app.path.isEmpty())
            bundlePaths.append(app.path);
    }
    if (bundlePaths.isEmpty())
        return;
    const qint64 generation = m_generation;
    {
        std::lock_guard lock(m_generationLock);
        m_currentGeneration = generation;
    }
    m_gameModeQueue.async(
        [this, generation, bundlePaths] { lowerBackgroundProcesses(generation, bundlePaths); });
}

void GameModeBooster::endSession(bool wait)
{
    m_session = false;
    m_sink = nullptr;
    ++m_generation;
    {
        std::lock_guard lock(m_generationLock);
        m_currentGeneration = m_generation;
    }
    stopThermalWatch();
    if (wait)
        m_gameModeQueue.sync([this] { restoreLoweredProcesses(); });
    else
        m_gameModeQueue.async([this] { restoreLoweredProcesses(); });

    if (!m_originalModes.isEmpty()) {
        putBackDisplays(m_originalModes);
        // A display that did not go back stays recorded, for the next session or launch.
        m_originalModes = stillSwitched(m_originalModes);
        saveSwitchedDisplays(m_originalModes);
    }
}

void GameModeBooster::stopThermalWatch()
{
    if (!m_thermalObserver)
        return;
    QObject::disconnect(m_thermalObserver);
    m_thermalObserver = {};
    m_services.thermalState->stopWatching();
}

void GameModeBooster::restoreLeftovers()
{
    UserDefaults& defaults = *m_services.defaults;
    const ProcessPriority& priority = *m_services.processPriority;
    QStringList entries;
    // Earlier versions kept the record among the user defaults, and then in a file with its
    // owner; a run of theirs that died during a session left it there.
    const bool inDefaults = defaults.contains(kLoweredKey);
    entries += defaults.stringList(kLoweredKey);
    const QString oldFile = oldRecordFile(defaults.fileName());
    bool oldFileLeft = false;
    if (QFileInfo::exists(oldFile)) {
        const UserDefaults old(oldFile);
        oldFileLeft = !(old.contains(kLoweredOwnerKey) &&
                        GameModeSafety::ownerRuns(old.stringValue(kLoweredOwnerKey), priority));
        if (oldFileLeft)
            entries += old.stringList(kLoweredKey);
    }
    const QString folder = recordFolder(defaults.fileName());
    // On the queue only because the records of this run are written there; the caller waits.
    m_gameModeQueue.sync([&] {
        const QList<GameModeRecord::Leftover> leftovers =
            GameModeRecord::leftovers(folder, GameModeRecord::Kind::lowered, priority);
        for (const GameModeRecord::Leftover& leftover : leftovers)
            entries += leftover.entries;
        // One restore per process, of every thread any leftover names (all of them when one
        // names none).
        QList<GameModeSafety::LoweredEntry> processes;
        for (const GameModeSafety::LoweredEntry& entry : GameModeSafety::parseLoweredEntries(entries, priority)) {
            const auto same = std::find_if(processes.begin(), processes.end(),
                                           [&entry](const auto& known) { return known.pid == entry.pid; });
            if (same == processes.end())
                processes.append(entry);
            else if (same->threads.isEmpty() || entry.threads.isEmpty())
                same->threads.clear();
            else
                for (const qint32 tid : entry.threads)
                    if (!same->threads.contains(tid))
                        same->threads.append(tid);
        }
        for (const GameModeSafety::LoweredEntry& process : std::as_const(processes))
            m_services.processPriority->restore(process.pid, process.threads);
        for (const GameModeRecord::Leftover& leftover : leftovers)
            GameModeRecord::remove(leftover.file);
    });
    if (oldFileLeft)
        GameModeRecord::remove(oldFile);
    if (inDefaults) {
        defaults.remove(kLoweredKey);
        defaults.sync();
    }
    restoreDisplayLeftovers();
}

void GameModeBooster::applyCap()
{
    Displays& displays = *m_services.displays;
    const auto active = displays.activeDisplays(kMaxDisplays);
    if (!active)
        return;
    QList<SwitchedDisplay> planned;
    const qsizetype count = std::min<qsizetype>(kMaxDisplays, active->size());
    for (qsizetype i = 0; i < count; ++i) {
        const QString& display = active->at(i);
        const auto current = displays.currentMode(display);
        if (!current)
            continue;
        const QList<DisplayMode> all = displays.allModes(display);
        if (all.isEmpty())
            continue;
        QList<DisplayMode> kept;
        QList<GameModeSafety::ModeCandidate> candidates;
        for (const DisplayMode& mode : all) {
            if (mode.width == current->width && mode.height == current->height) {
                kept.append(mode);
                candidates.append({mode.pixelWidth, mode.pixelHeight, mode.refreshRate});
            }
        }
        const auto index = GameModeSafety::pick60HzMode(current->pixelWidth, current->pixelHeight, candidates,
                                                        current->refreshRate);
        if (index)
            planned.append({display, *current, kept.at(*index)});
    }
    if (planned.isEmpty())
        return;
    // On record before any display switches: the display system keeps the mode after a crash.
    QString reason;
    if (!saveSwitchedDisplays(m_originalModes + planned, &reason)) {
        tellUnrecorded(m_generation, reason);
        return;
    }
    QList<SwitchedDisplay> switched;
    if (displays.beginConfiguration()) {
        for (const SwitchedDisplay& s : std::as_const(planned))
            if (displays.configure(s.display, s.switched))
                switched.append(s);
        // A completion that fails may have switched some displays already (xrandr applies one
        // after the other): those stay recorded.
        if (!switched.isEmpty() && !displays.completeConfiguration())
            switched = stillSwitched(switched);
        if (switched.isEmpty())
            displays.cancelConfiguration();
    }
    m_originalModes += switched;
    // A record that keeps a display that did not switch costs only a put-back that checks first.
    if (switched.size() != planned.size())
        saveSwitchedDisplays(m_originalModes);
}

void GameModeBooster::putBackDisplays(const QList<SwitchedDisplay>& switched)
{
    Displays& displays = *m_services.displays;
    if (!displays.beginConfiguration())
        return;
    for (const SwitchedDisplay& s : switched)
        displays.configure(s.display, s.original);
    displays.completeConfiguration();
}

QList<GameModeBooster::SwitchedDisplay> GameModeBooster::stillSwitched(const QList<SwitchedDisplay>& displays)
{
    // Unknown counts as switched: a record too many only costs a put-back that checks first.
    QList<SwitchedDisplay> remaining;
    for (const SwitchedDisplay& s : displays) {
        const auto current = m_services.displays->currentMode(s.display);
        if (!current || current->id == s.switched.id)
            remaining.append(s);
    }
    return remaining;
}

bool GameModeBooster::saveSwitchedDisplays(const QList<SwitchedDisplay>& switched, QString* error)
{
    QStringList entries;
    for (const SwitchedDisplay& s : switched)
        entries.append(s.display + QLatin1Char('|') + s.original.id + QLatin1Char('|') + s.switched.id);
    return record(GameModeRecord::Kind::displays).save(entries, error);
}

void GameModeBooster::restoreDisplayLeftovers()
{
    UserDefaults& defaults = *m_services.defaults;
    const QList<GameModeRecord::Leftover> leftovers = GameModeRecord::leftovers(
        recordFolder(defaults.fileName()), GameModeRecord::Kind::displays, *m_services.processPriority);
    // Earlier versions kept it among the user defaults, with its owner.
    const bool inDefaults =
        defaults.contains(kSwitchedDisplaysKey) &&
        !(defaults.contains(kDisplaysOwnerKey) &&
          GameModeSafety::ownerRuns(defaults.stringValue(kDisplaysOwnerKey), *m_services.processPriority));
    if (leftovers.isEmpty() && !inDefaults)
        return;
    Displays& displays = *m_services.displays;
    const auto active = displays.activeDisplays(kMaxDisplays);
    // Without a listing nothing can be checked or put back: the record waits for a later launch.
    if (!active)
        return;
    QStringList entries = inDefaults ? defaults.stringList(kSwitchedDisplaysKey) : QStringList();
    for (const GameModeRecord::Leftover& leftover : leftovers)
        entries += leftover.entries;
    QList<SwitchedDisplay> toPutBack;
    for (const QString& entry : std::as_const(entries)) {
        const QStringList parts = entry.split(QLatin1Char('|'));
        if (parts.size() != 3 || !active->contains(parts.at(0)))
            continue;
        const QString& display = parts.at(0);
        // Only a display still in the mode we chose goes back: the user may have picked
        // another one since, or the display server restarted and reused the ids.
        const auto current = displays.currentMode(display);
        if (!current || current->id != parts.at(2))
            continue;
        const QList<DisplayMode> modes = displays.allModes(display);
        for (const DisplayMode& mode : modes) {
            if (mode.id == parts.at(1) && mode.pixelWidth == current->pixelWidth &&
                mode.pixelHeight == current->pixelHeight) {
                toPutBack.append({display, mode, *current});
                break;
            }
        }
    }
    if (!toPutBack.isEmpty()) {
        putBackDisplays(toPutBack);
        // What did not go back is this run's to put back at the end of a session.
        m_originalModes += stillSwitched(toPutBack);
    }
    // The leftovers go only once what they still name is in this run's record.
    if (!saveSwitchedDisplays(m_originalModes))
        return;
    for (const GameModeRecord::Leftover& leftover : leftovers)
        GameModeRecord::remove(leftover.file);
    if (inDefaults) {
        defaults.remove(kSwitchedDisplaysKey);
        defaults.remove(kDisplaysOwnerKey);
        defaults.sync();
    }
}

void GameModeBooster::tellUnrecorded(qint64 generation, const QString& reason)
{
    if (generation != m_generation || !m_session || m_toldUnrecorded || !m_sink)
        return;
    m_toldUnrecorded = true;
    m_sink(kUnrecorded.arg(reason));
}

void GameModeBooster::lowerBackgroundProcesses(qint64 generation, const QStringList& bundlePaths)
{
    const auto processes = m_services.runningApps->processes();
    if (!processes)
        return;
    ProcessPriority& priority = *m_services.processPriority;
    for (const ProcessInfo& process : *processes) {
        {
            // The session ended or a newer one began: its restore job waits behind this one.
            std::lock_guard lock(m_generationLock);
            if (m_currentGeneration != generation)
                return;
        }
        for (const QString& bundle : bundlePaths) {
            if (!process.executable.startsWith(bundle + QLatin1Char('/')))
                continue;
            // Without a start time the process is gone, and could not be restored safely later.
            const auto startTicks = priority.startTicks(process.pid);
            if (!startTicks)
                break;
            // None left to lower (another instance lowered them): nothing of ours to put back.
            const QList<qint32> threads = priority.lowerableThreads(process.pid);
            if (threads.isEmpty())
                break;
            // On record before it is lowered, so that a crash in between leaves nothing lowered
            // unrecorded; a restore leaves a thread that was never lowered as it is.
            m_loweredPIDs.append({process.pid, *startTicks, threads});
            QString reason;
            if (!saveLoweredProcesses(&reason)) {
                // What is on disk still holds all that was lowered before: that stays so.
                m_loweredPIDs.removeLast();
                QMetaObject::invokeMethod(
                    m_mainThread.get(), [this, generation, reason] { tellUnrecorded(generation, reason); },
                    Qt::QueuedConnection);
                return;
            }
            const QList<qint32> lowered = priority.lower(process.pid, threads);
            if (lowered.isEmpty()) {
                m_loweredPIDs.removeLast();
                saveLoweredProcesses();
            } else if (lowered != threads) {
                m_loweredPIDs.last().threads = lowered;
                saveLoweredProcesses();
            }
            break;
        }
    }
}

bool GameModeBooster::saveLoweredProcesses(QString* error)
{
    const ProcessPriority& priority = *m_services.processPriority;
    const QString bootId = priority.bootId();
    QStringList entries;
    for (const LoweredProcess& p : std::as_const(m_loweredPIDs)) {
        // A process that has exited since (or whose pid now belongs to another) needs no restore.
        if (priority.startTicks(p.pid) == p.startTicks)
            entries.append(GameModeSafety::loweredEntry(p.pid, p.startTicks, bootId, p.threads));
    }
    return record(GameModeRecord::Kind::lowered).save(entries, error);
}

void GameModeBooster::restoreLoweredProcesses()
{
    ProcessPriority& priority = *m_services.processPriority;
    for (const LoweredProcess& p : std::as_const(m_loweredPIDs)) {
        if (priority.startTicks(p.pid) == p.startTicks)
            priority.restore(p.pid, p.threads);
    }
    m_loweredPIDs.clear();
    record(GameModeRecord::Kind::lowered).save({});
}

QString GameModeBooster::recordFolder(const QString& defaultsFile)
{
    return QFileInfo(defaultsFile).absolutePath() + QStringLiteral("/gamemode-records");
}

GameModeRecord GameModeBooster::record(GameModeRecord::Kind kind) const
{
    return GameModeRecord(recordFolder(m_services.defaults->fileName()), kind, m_ownerTag);
}

} // namespace davlo
