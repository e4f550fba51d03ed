#include "bottles/GameModeBooster.h"

#include "bottles/GameModeSafety.h"

#include <QFileInfo>
#include <QSet>
#include <unistd.h>

namespace davlo {

namespace {

const QString kLoweredKey = QStringLiteral("gameModeLowered");
// The displays the 60 Hz cap switched: "display|original mode|switched mode". The display
// system keeps a switched mode after we are gone, so a crash needs this record too.
const QString kSwitchedDisplaysKey = QStringLiteral("gameModeDisplays");
// Each record names the process that wrote it: a record whose owner still runs is that
// instance's to put back, not a crash's leftover. Earlier versions wrote none.
const QString kLoweredOwnerKey = QStringLiteral("gameModeOwner");
const QString kDisplaysOwnerKey = QStringLiteral("gameModeDisplaysOwner");
constexpr int kMaxDisplays = 16;

const QString kHotWarning =
    QStringLiteral("Your Mac is getting hot. Lower the game's resolution or turn on Boost to cool it down.");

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

GameModeBooster::GameModeBooster(const Services& services) : m_services(services)
{
    if (const auto ticks = m_services.processPriority->startTicks(qint32(::getpid())))
        m_ownerTag = GameModeSafety::ownerTag(qint32(::getpid()), *ticks);
}

GameModeBooster::~GameModeBooster()
{
    stopThermalWatch();
    // The record was made on the queue and goes there too.
    m_gameModeQueue.sync([this] { m_record.reset(); });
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
    // Earlier versions kept the record among the user defaults; a run of theirs that died
    // during a session left it there.
    UserDefaults& defaults = *m_services.defaults;
    const bool oldRecord = defaults.contains(kLoweredKey);
    const QStringList oldEntries = defaults.stringList(kLoweredKey);
    // Runs on the queue only because the record belongs to it; the caller waits as before.
    m_gameModeQueue.sync([this, &oldEntries] {
        const bool ownerRuns = isOwnerRunning(record(), kLoweredOwnerKey);
        const QStringList entries =
            oldEntries + (ownerRuns ? QStringList() : record().stringList(kLoweredKey));
        const QList<qint32> pids = GameModeSafety::parseLoweredEntries(entries, *m_services.processPriority);
        QSet<qint32> restored;
        for (const qint32 pid : pids) {
            if (!restored.contains(pid)) {
                restored.insert(pid);
                m_services.processPriority->restore(pid);
            }
        }
        if (!ownerRuns) {
            record().remove(kLoweredKey);
            record().remove(kLoweredOwnerKey);
            record().sync();
        }
    });
    if (oldRecord) {
        defaults.remove(kLoweredKey);
        defaults.sync();
    }
    restoreDisplayLeftovers();
}

void GameModeBooster::applyCap()
{
    Displays& displays = *m_services.displays;
    const auto active = displays.activeDisplays(kMaxDisplays);
    if (!active || !displays.beginConfiguration())
        return;
    QList<SwitchedDisplay> switched;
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
        if (index && displays.configure(display, kept.at(*index)))
            switched.append({display, *current, kept.at(*index)});
    }
    // A completion that fails may have switched some displays already (xrandr applies one
    // after the other): those are recorded all the same.
    if (!switched.isEmpty() && !displays.completeConfiguration())
        switched = stillSwitched(switched);
    if (switched.isEmpty()) {
        displays.cancelConfiguration();
        return;
    }
    m_originalModes += switched;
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

void GameModeBooster::saveSwitchedDisplays(const QList<SwitchedDisplay>& switched)
{
    if (switched.isEmpty()) {
        m_services.defaults->remove(kSwitchedDisplaysKey);
        m_services.defaults->remove(kDisplaysOwnerKey);
    } else {
        QStringList entries;
        for (const SwitchedDisplay& s : switched)
            entries.append(s.display + QLatin1Char('|') + s.original.id + QLatin1Char('|') + s.switched.id);
        m_services.defaults->setValue(kSwitchedDisplaysKey, entries);
        setOwner(*m_services.defaults, kDisplaysOwnerKey);
    }
    m_services.defaults->sync();
}

void GameModeBooster::restoreDisplayLeftovers()
{
    UserDefaults& defaults = *m_services.defaults;
    if (!defaults.contains(kSwitchedDisplaysKey) || isOwnerRunning(defaults, kDisplaysOwnerKey))
        return;
    Displays& displays = *m_services.displays;
    const auto active = displays.activeDisplays(kMaxDisplays);
    // Without a listing nothing can be checked or put back: the record waits for a later launch.
    if (!active)
        return;
    const QStringList entries = defaults.stringList(kSwitchedDisplaysKey);
    QList<SwitchedDisplay> toPutBack;
    for (const QString& entry : entries) {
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
    saveSwitchedDisplays(m_originalModes);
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
            // Recorded before it is lowered, so that a crash in between leaves nothing lowered
            // unrecorded; a restore leaves a process that was never lowered as it is.
            m_loweredPIDs.append({process.pid, *startTicks});
            saveLoweredProcesses();
            if (!priority.lower(process.pid)) {
                m_loweredPIDs.removeLast();
                saveLoweredProcesses();
            }
            break;
        }
    }
}

void GameModeBooster::saveLoweredProcesses()
{
    const ProcessPriority& priority = *m_services.processPriority;
    const QString bootId = priority.bootId();
    QStringList entries;
    for (const LoweredProcess& p : std::as_const(m_loweredPIDs)) {
        // A process that has exited since (or whose pid now belongs to another) needs no restore.
        if (priority.startTicks(p.pid) == p.startTicks)
            entries.append(GameModeSafety::loweredEntry(p.pid, p.startTicks, bootId));
    }
    record().setValue(kLoweredKey, entries);
    setOwner(record(), kLoweredOwnerKey);
    // This is the crash-recovery record: it must be on disk before anything else happens.
    record().sync();
}

void GameModeBooster::restoreLoweredProcesses()
{
    ProcessPriority& priority = *m_services.processPriority;
    for (const LoweredProcess& p : std::as_const(m_loweredPIDs)) {
        if (priority.startTicks(p.pid) == p.startTicks)
            priority.restore(p.pid);
    }
    m_loweredPIDs.clear();
    record().remove(kLoweredKey);
    record().remove(kLoweredOwnerKey);
    record().sync();
}

QString GameModeBooster::recordFile(const QString& defaultsFile)
{
    return QFileInfo(defaultsFile).absolutePath() + QStringLiteral("/gamemode-record.ini");
}

bool GameModeBooster::isOwnerRunning(const UserDefaults& store, const QString& key) const
{
    return store.contains(key) &&
           GameModeSafety::ownerRuns(store.stringValue(key), *m_services.processPriority);
}

void GameModeBooster::setOwner(UserDefaults& store, const QString& key) const
{
    // Without its own start time this process cannot be told from a later one with its pid:
    // the record is then left to any next start, as before there were owners.
    if (m_ownerTag.isEmpty())
        store.remove(key);
    else
        store.setValue(key, m_ownerTag);
}

UserDefaults& GameModeBooster::record()
{
    // A file of its own, written only here: the record is then the one thing its writer syncs,
    // whatever the rest of the application writes to the defaults meanwhile.
    if (!m_record)
        m_record = std::make_unique<UserDefaults>(recordFile(m_services.defaults->fileName()));
    return *m_record;
}

} // namespace davlo
