#pragma once

#include "bottles/Benchmarks.h"
#include "bottles/Bottle.h"
#include "bottles/BottleSettings.h"
#include "bottles/Engines.h"
#include "bottles/Graphics.h"
#include "bottles/Launchers.h"
#include "bottles/ProcessRunner.h"
#include "bottles/WinProgram.h"
#include "platform/Services.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <optional>

namespace davlo {

// The one observable model of the user's bottles for a window. Lives on the main thread;
// every bottle operation of the system is one of its operations. Failures never travel as
// errors: each one puts a readable text into alertMessage.
class BottleStore : public QObject
{
    Q_OBJECT
public:
    using Engine = davlo::Engine;

    // A pending confirmation before installing a file that looks like a piracy tool.
    struct RiskPrompt
    {
        QString name;
        QString marker;
        std::function<void()> proceed;
    };

    // Reloads the bottle list at once and again whenever the application becomes active.
    explicit BottleStore(Services services, QObject* parent = nullptr);
    ~BottleStore() override;

    const Services& services() const { return m_services; }

    // ---- Published state (changes only on the main thread, each with its signal) ----
    const QList<Bottle>& bottles() const { return m_bottles; }
    const QHash<QString, QList<WinProgram>>& programs() const { return m_programs; }
    const QSet<QString>& scanning() const { return m_scanning; }
    const std::optional<QString>& activity() const { return m_activity; }
    const std::optional<QString>& alertMessage() const { return m_alertMessage; }
    const std::optional<RiskPrompt>& riskPrompt() const { return m_riskPrompt; }
    const QList<Engine>& engines() const { return m_engines; }

    void setActivity(const std::optional<QString>& text);
    void setAlertMessage(const std::optional<QString>& text);
    void setRiskPrompt(const std::optional<RiskPrompt>& prompt);
    // Tells observers that bottle files changed in ways no published field shows.
    void announceChange();

    // ---- Bottle list ----
    // Rebuilds bottles and engines from disk; publishes each only when it changed. A bottle is
    // an entry <name>.app whose wine runs, or whose wine leads nowhere (a link to an engine
    // that is gone, or only its own wine set aside) while its launcher and Info.plist are
    // there, so that picking an engine can repair it. A bottle whose folder name cannot be used as a path
    // here (not valid in the file-name encoding) is not listed; alertMessage says so once, when such a folder
    // first shows up.
    void reloadBottles();
    // ~/Applications/Sikarugir of the injected home.
    QString defaultBottlesFolder() const;

    // ---- Engines ----
    // The engine whose wine folder the bottle's wine link points to; the built-in one otherwise.
    Engine currentEngine(const Bottle& bottle) const;
    // The engine the bottle runs now, as the pickers show it: currentEngine, except when the
    // wine link leads to no listed engine (its folder deleted or renamed since, or a link made
    // by hand), which gives an engine named after the link's folder, "(missing)" when no wine
    // runs there, with the link's destination as id and url; or when the bottle has no wine at
    // all ("No engine", no url).
    Engine engineInUse(const Bottle& bottle) const;

    // ---- Bottle settings (Info.plist and "CLI Custom Commands") ----
    // The bottle's Info.plist; empty when unreadable. An unchanged file is not parsed again.
    QVariantMap bottlePlist(const Bottle& bottle);
    // True only for a number whose integer value is 1.
    bool plistFlag(const Bottle& bottle, const QString& key);
    // Merges the values into Info.plist and writes it whole, atomically: as XML unless a value
    // is one XML cannot carry, every untouched entry exactly as it was. Never creates the file,
    // never writes through a link out of the bottle; failures go to alertMessage. False after a
    // failure, for callers that must not go on as if the change were made.
    bool writePlist(const Bottle& bottle, const QVariantMap& values);
    // The variables of "CLI Custom Commands".
    QMap<QString, QString> customEnvironment(const Bottle& bottle);
    // Sets (or removes, for none) one variable and rewrites the key whole, sorted. Refuses
    // names and values that would cut or add entries (";", line breaks, control characters).
    // False when refused or not written (alertMessage says why).
    bool setCustomEnvironment(const Bottle& bottle, const QString& name, const std::optional<QString>& value);

    // ---- Windows programs ----
    // Scans the bottle's programs in the background and publishes them under its id.
    void refreshPrograms(const Bottle& bottle);
    // Writes the user's program list of the bottle (names and paths), then rescans.
    void saveCustomPrograms(const QList<WinProgram>& programs, const Bottle& bottle);
    // Adds or replaces the entry for the file; without a name, the file's name without extension.
    void addCustomProgram(const QString& file, const std::optional<QString>& name, const Bottle& bottle);
    // Removes the entry with the program's path.
    void removeCustomProgram(const WinProgram& program, const Bottle& bottle);

    // ---- Running in bottles: process runner, wrapper launcher, wine, registry, upscaler copy ----
    // Starts the executable in its own folder with exactly this environment. The completion
    // runs later on the main thread; when the start fails, alertMessage gets the reason and
    // the completion runs at once with -1 and no output.
    void runProcess(const QString& executable, const QStringList& arguments,
                    const QMap<QString, QString>& environment, ProcessCompletion completion = {});
    // Runs the bottle's launcher with a "WSS-" command. A vanished bottle completes at once
    // with -1; Boost or recording puts the upscaler back first; in the Steam bottle the setup
    // script's "autorun-off" runs first, one at a time, on the "davlo.autorun" queue.
    void launchBottle(const Bottle& bottle, const QStringList& arguments, ProcessCompletion completion = {});
    // The launcher itself, with scriptEnvironment (the last step of launchBottle).
    void runLauncher(const Bottle& bottle, const QStringList& arguments, ProcessCompletion completion = {});
    // Runs the bottle's wine with the Wine environment; a non-zero status sets alertMessage to
    // "wine <first two arguments> failed:" and the output's last 400 characters.
    void runWine(const Bottle& bottle, const QStringList& arguments, WineCompletion completion = {});
    // False (after reloading the list and setting the alert) when the bundle is gone, a
    // dangling link included.
    bool ensureBottleExists(const Bottle& bottle);
    // Quitting: the setup script's "stop", TERM to every bottle process of this user, a wait
    // of at most 5 seconds while wine runs, then KILL. Blocks the calling thread; once
    // `interrupted` says so the waits end early and the KILL comes at once.
    static void stopAll(const Services& services, const ScriptTimeouts& timeouts = {},
                        const SystemTools::Cancel& interrupted = {});
    // pkill with "-TERM" or "-KILL" for this user's processes started from any bottle; waits.
    static void killBottleProcesses(const Services& services, const QString& signalOption);
    // Whether wine or wineserver of any bottle runs for this user; waits for pgrep.
    static bool isWineRunning(const Services& services);
    // For tests: shorter limits for the setup-script steps this store runs.
    void setScriptTimeouts(const ScriptTimeouts& timeouts) { m_scriptTimeouts = timeouts; }
    // reg add of a REG_SZ value, or reg delete of the value when there is none; the
    // completion gets runWine's result.
    void setRegistryString(const Bottle& bottle, const QString& key, const QString& name,
                           const std::optional<QString>& value, WineCompletion completion = {});
    // reg add of a REG_DWORD value written in decimal.
    void setRegistryDWORD(const Bottle& bottle, const QString& key, const QString& name, qint64 value);
    // Writes the batch (key path with hive -> value name -> raw .reg value) as a REGEDIT4 file
    // under drive_c/vantrel-scripts, imports it with regedit and removes the file, whatever the
    // outcome; then completes. A vanished bottle completes at once; a key, name or value with
    // a line break is refused with an alert.
    void importRegistry(const Bottle& bottle, const QMap<QString, QMap<QString, QString>>& batch,
                        std::function<void()> completion = {});
    // The Info.plist flags DavloUpscaleDX12 (Boost) and DavloBenchmark (frame-time recording).
    bool isUpscaleOn(const Bottle& bottle);
    bool isBenchmarkOn(const Bottle& bottle);
    // <bottle>/Contents/Frameworks/davlo_upscale.dylib; none when the path holds white space,
    // a control character, a colon or any other character a shell acts on, which the variable
    // list cannot carry safely.
    std::optional<QString> upscalerPath(const Bottle& bottle) const;
    // Makes the bottle's copy of the library equal to the application's; an identical copy is
    // left untouched. False when there is no library, no usable path or the copy fails.
    bool installUpscaler(const Bottle& bottle);

    // ---- Graphics layers and benchmarks ----
    // The layer the bottle's Info.plist flags select; the first set flag of FennowAutoGraphics,
    // D3DMETAL, DXMT and DXVK wins, none set is wined3d.
    GraphicsBackend graphicsBackend(const Bottle& bottle);
    // <bottle>/Contents/davlo-bench, where the upscaler library writes its bench files.
    QString benchDirectory(const Bottle& bottle) const;
    // Switches frame-time recording: on installs the upscaler library and names the bench folder
    // and the library in "CLI Custom Commands" (refused with an alert when the library cannot be
    // placed); off removes them, keeping the library while Boost is on. Then DavloBenchmark.
    void setBenchmarkRecording(const Bottle& bottle, bool on);
    // At most the 10 newest runs of the bench folder (since the date, when given), newest first.
    // Unreadable and foreign files are skipped silently.
    QList<BenchRun> loadBenchRuns(const Bottle& bottle, const std::optional<QDateTime>& since = std::nullopt);
    // When the bottle records benchmarks, shows the longest of the runs since the date in
    // alertMessage; does nothing without a run.
    void reportBenchmark(const Bottle& bottle, const QString& name, const QDateTime& since);

    // ---- Bottle life cycle, external volumes and engine switch ----
    // The usable external volumes, cached for the process until a volume is mounted or
    // unmounted. Main thread.
    QStringList externalVolumes() const;
    // The same list without a store (the Settings window outlives the window's store).
    static QStringList externalVolumes(const Services& services);
    // <volume>/Fennow Bottles for the storage setting (unset: the first usable volume), or none
    // for "local", a volume no longer usable, or no volume at all. The folder is not created.
    std::optional<QString> customBottleDirectory() const;
    // Has the setup script create the bottle (name already validated). The completion runs
    // once with the new bottle or none; not at all when the store is gone by then.
    void runCreateBottle(const QString& name, std::function<void(const std::optional<Bottle>&)> completion);
    // Stops the bottle, then renames it (on its volume, relinked, for a volume bottle). The
    // Steam bottle and invalid names are refused with "bottle.invalidName". The new name and
    // the moved paths of its settings are written even when the store is gone by then.
    // Rename, move, delete and engine switch are refused ("bottle.busy") while the bottle has
    // another of them, or a duplicate, under way; a duplicate while it has one of them.
    void renameBottle(const Bottle& bottle, const QString& newName);
    // Copies the bottle in the background as "<name> copy" (then "copy 2"...), with a new name
    // and bundle identifier and without the setup script's owner marker. Does not stop it.
    void duplicateBottle(const Bottle& bottle);
    // At start and when a volume mounts: replays, in the background, the journal records no
    // running operation holds (replayBottleJournal; a bottle with an operation under way keeps
    // its record for a later call, and is busy for other operations while it is replayed), then
    // removes the partial copies processes no longer running left in the bottles folder and on
    // the usable volumes' bottle folders.
    static void removeAbandonedWork(const Services& services);
    // Stops the bottle and moves it to the trash, link and volume bundle both or neither.
    // onDeleted runs once afterwards, failed or not; never for the Steam bottle, which is not
    // deleted, nor for a busy bottle.
    void deleteBottle(const Bottle& bottle, std::function<void()> onDeleted);
    // Stops the bottle and moves its bundle to destination (a volume's "Fennow Bottles"
    // folder, linked from the bottles folder) or, for none, back into the bottles folder. The
    // volume must be mounted when asked and stay so until the copy is on disk, or the move
    // fails keeping the bottle where it was. The moved paths of its settings are written even
    // when the store is gone by then.
    void moveBottle(const Bottle& bottle, const std::optional<QString>& destination);
    // Stops the bottle and points its wine at the engine (the built-in one brings the bottle's
    // own wine back). The completion runs after success or failure; at once when the bottle
    // already runs that engine; not at all when the store is gone.
    void requestEngineSwitch(const Engine& engine, const Bottle& bottle,
                             std::function<void()> completion = {});

    // ---- Running programs and installers ----
    // Sets riskPrompt when piracyMarker finds a marker for the file, leaving proceed for the
    // user's answer; otherwise runs proceed before returning.
    void checkPiracyRisk(const QString& file, std::function<void()> proceed);
    // checkPiracyRisk with installIntoBottle for the file and bottle as what to continue with;
    // that action does nothing once this store is gone.
    void runInstaller(const QString& file, const Bottle& bottle);
    // Shows the install in activity and runs the file through the launcher ("WSS-installer");
    // finishInstall follows when it exits, unless the store is gone by then.
    void installIntoBottle(const QString& file, const Bottle& bottle);
    // Reports a non-zero status with the last 400 characters of the output, and rescans the
    // bottle's programs in every case. (The install's progress line is ended by its caller.)
    void finishInstall(const QString& file, const Bottle& bottle, int status, const QString& output);
    // Starts a program of the bottle through the launcher, with no completion. On the automatic
    // graphics choice (never in the Steam bottle) an .exe, or the .exe a shortcut points to,
    // first gets the layer flags recommended for it; the launcher still gets the path passed in.
    void runProgram(const QString& file, const Bottle& bottle);

    // ---- Tuning: D3DMetal versions, optimisation, DXMT MetalFX, Boost and HUD ----
    // The user chose D3DMetal 3.0 for the bottle (DavloD3DMetal is the text "3").
    bool isPinnedToD3DMetal3(const Bottle& bottle);
    // Makes an unpinned bottle use D3DMetal 4: starts the one-time download when it is missing,
    // else switches quietly (or only sets D3DM_MAX_FPS when 4 is already live).
    void checkD3DMetal4(const Bottle& bottle);
    // Starts the download of D3DMetal 4 in the background, at most once per store; nothing at
    // all when the web hosts name no archive to fetch (and no downloader is set).
    void ensureD3DMetal4(const Bottle& bottle);
    // Makes D3DMetal 4 or the kept 3.0 live. Refused while wine runs. Unless quiet, failures
    // are shown and the choice pins the version; quiet switches show nothing and never pin.
    bool switchD3DMetal(const Bottle& bottle, bool toV4, bool quiet);
    // For tests: what the download runs on its worker thread, true on success. By default it
    // installs the archive from the web hosts into the D3DMetal 4 store.
    using D3DMetalDownloader = std::function<bool()>;
    void setD3DMetalDownloader(D3DMetalDownloader downloader);
    // Quitting: ends the background work of every store that would otherwise hold the process
    // (the D3DMetal 4 download: its tool ended, its staging removed, nothing reported) and waits
    // at most `wait` for it. Copies and moves of bottles under way stop before their next file
    // and remove their partial copies. Work started afterwards runs normally. True when nothing
    // is left.
    static bool cancelBackgroundWork(std::chrono::milliseconds wait = std::chrono::seconds(3));
    // Waits at most `wait` for that work to end by itself; true when nothing is left.
    static bool waitForBackgroundWork(std::chrono::milliseconds wait);

    // Puts the bottle into the state best for games (settings, variables, dxmt.conf, registry;
    // Boost once for Steam). The completion runs once, when the registry import has ended.
    void optimize(const Bottle& bottle, std::function<void()> completion = {});
    // Optimizes every bottle behind one progress line.
    void optimizeAll();
    // FennowOptimized is a number above 4.
    bool isOptimized(const Bottle& bottle);
    // The DXMT MetalFX mode (FennowBoost) is on.
    bool isDXMTBoostOn(const Bottle& bottle);
    // Switches the DXMT MetalFX mode (turning Boost off first); nothing changes when dxmt.conf
    // cannot be written. Notify asks for the restart notice when wine runs.
    void setDXMTMetalFX(const Bottle& bottle, bool on, bool notify);
    // Writes drive_c/fennow/dxmt.conf whole (with the upscale line when boost is on) and points
    // DXMT_CONFIG_FILE at it. False for a vanished bottle (no alert) or a failed write (alert).
    bool writeDXMTConfig(const Bottle& bottle, bool boost);
    // DXMT's MetalFX upscale factor for the main display: 1.2 from 1920 pixels up, else the
    // width / 1600 but at least 1.0.
    double upscaleFactor() const;

    // Switches Boost (the upscaler library) on or off, turning the DXMT MetalFX mode off first;
    // refused with an alert when the library cannot be placed or the DXMT mode stays on.
    void setUpscale(const Bottle& bottle, bool on, bool notify);
    // None, "fps" or "advanced".
    std::optional<QString> hudMode(const Bottle& bottle);
    // Sets the in-game HUD ("fps", "advanced") or switches it off (none).
    void setHUD(const Bottle& bottle, const std::optional<QString>& mode);

    // ---- Mac-app shortcuts, Run Command and bottle repairs ----
    // Writes ~/Applications/Fennow Apps/<name>.app, which starts the program through the
    // bottle's launcher, replacing a bundle of that name whole. Gives the bundle, or none after
    // a failure (alertMessage says why; what was written stays).
    std::optional<QString> makeMacApp(const WinProgram& program, const Bottle& bottle);
    // A shortcut for each program the store lists for the bottle (no scan is started), then
    // reveals the ones written; each failure overwrites alertMessage.
    void addAllToLaunchpad(const Bottle& bottle);
    // Writes the script as drive_c/vantrel-scripts/<name>.bat ("last-run" without a name), keeps
    // it as a custom program under the name as typed when there is one, and runs it.
    void runCommand(const QString& script, const Bottle& bottle, const QString& saveName);
    // Ends everything in the bottle, then finishSteamLoginRepair (only the web cache is cleared
    // when the store is gone by then).
    void repairSteamLogin(const Bottle& bottle);
    // Clears the Steam client's web cache for every user of the bottle, failures ignored, and
    // starts the bottle's default program.
    void finishSteamLoginRepair(const Bottle& bottle);
    // Ends everything in the bottle ("WSS-wineserverkill"), then, whatever that reported, boots
    // its Windows anew ("WSS-wineboot"), both through the launcher.
    void restartBottle(const Bottle& bottle);
    // Steam's self-update block: drive_c/Program Files (x86)/Steam/steam.cfg is there.
    bool isSteamAutoUpdateBlocked(const Bottle& bottle) const;
    // Writes steam.cfg ("BootStrapperInhibitAll=Enable" and a line feed) or removes it; a
    // failure goes to alertMessage. Announces a change in every case.
    void setSteamAutoUpdateBlocked(const Bottle& bottle, bool on);
    // Forgets the per-game graphics choices ("DavloGameProfile_" keys). Writes nothing without
    // one; reports nothing, even a failed write.
    void resetGameProfiles(const Bottle& bottle);
    // Asks for one file, starting in the bottle's drive_c or, without a bottle, ~/Downloads;
    // none when the user cancels.
    std::optional<QString>
    chooseWindowsProgram(const std::optional<Bottle>& bottle,
                         const QString& title = QStringLiteral("Choose a Windows program or installer"));

    // ---- Store launchers ----
    using Launcher = davlo::Launcher;
    // The five store-launcher offers, with the installer addresses of this store's web hosts.
    QList<Launcher> launcherOffers() const;
    // Downloads the offer's installer into the installers folder, then in the bottle named
    // after the store (made when missing): the first installed engine, optimisation, DXVK, the
    // piracy check and the install. Progress in activity, failures in alertMessage.
    void installLauncher(const Launcher& offer);

signals:
    void bottlesChanged();
    void programsChanged();
    void scanningChanged();
    void activityChanged();
    void alertMessageChanged();
    void riskPromptChanged();
    void enginesChanged();
    // A change of the whole store: observers re-read what they derive from bottle files.
    void changed();

protected:
    void setPrograms(const QHash<QString, QList<WinProgram>>& programs);
    void setScanning(const QSet<QString>& scanning);

private:
    struct FileStamp
    {
        qint64 seconds = 0;
        qint64 nanoseconds = 0;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    struct PlistCacheEntry
    {
        std::optional<FileStamp> stamp;
        QVariantMap settings;
    };
    static std::optional<FileStamp> modificationStamp(const QString& path);
    // Moves an undecodable custom list aside so a new one does not overwrite it.
    bool keepUnreadableCustomList(const Bottle& bottle);

    Services m_services;
    QList<Bottle> m_bottles;
    QHash<QString, QList<WinProgram>> m_programs;
    QSet<QString> m_scanning;
    std::optional<QString> m_activity;
    std::optional<QString> m_alertMessage;
    std::optional<RiskPrompt> m_riskPrompt;
    QList<Engine> m_engines;
    // The raw names of the bottle folders that could not be listed at the last reload.
    QSet<QByteArray> m_unlistedFolders;
    QHash<QString, PlistCacheEntry> m_plistCache;
    bool m_d3dmetalDownloadTried = false;

    // ---- Running in bottles ----
    // importRegistry whose completion learns whether regedit took the file.
    void importRegistryThen(const Bottle& bottle, const QMap<QString, QMap<QString, QString>>& batch,
                            std::function<void(bool imported)> completion);
    void afterAutorunOff(const Bottle& bottle, std::function<void()> next);
    // Moves every path of the bottle's variables that leads into another bottle into this one.
    void keepVariablesInBottle(const Bottle& bottle);
    ScriptTimeouts m_scriptTimeouts;

    // ---- Store launchers: the steps of installLauncher after the download, in order ----
    void installDownloadedLauncher(const Launcher& offer, const QString& installer,
                                   const std::optional<QString>& failure);
    void prepareLauncherBottle(const Bottle& bottle, const QString& installer);
    void optimizeLauncherBottle(const Bottle& bottle, const QString& installer);
    void startLauncherInstaller(const Bottle& bottle, const QString& installer);

    // ---- Bottle life cycle ----
    // Ends everything running in the bottle ("WSS-wineserverkill"), then runs `then` whatever
    // the stop reported.
    void stopBottleThen(const Bottle& bottle, std::function<void()> then);
    void finishBottleCreation(int status, const QString& output, const QString& name,
                              const std::function<void(const std::optional<Bottle>&)>& completion);
    // After the rename's files and settings (renamed: the folder took its new name).
    void finishRename(const QString& newURL, bool renamed, const std::optional<QString>& message);
    void finishDuplicate(const std::optional<QString>& errorText, const std::optional<QString>& notice,
                         const QString& newURL, const QString& newName);
    static void recycleBottle(QPointer<BottleStore> self, std::shared_ptr<Workspace> workspace,
                              std::shared_ptr<RunningOperations> operations, const Bottle& bottle,
                              std::function<void()> onDeleted);
    // After the move's files and settings (moved: the bundle is at its new place).
    void finishMove(const Bottle& bottle, bool moved, const std::optional<QString>& message);
    // Progress lines of operations that may overlap: each stays until the operation that showed
    // it ends, and the line of one still running comes back when a later one ends first.
    quint64 beginActivity(const QString& text);
    void endActivity(quint64 token);
    QList<std::pair<quint64, QString>> m_activityLines;
    quint64 m_lastActivityToken = 0;
    void swapEngineLink(const Bottle& bottle, const Engine& engine, const std::function<void()>& completion);

    // ---- Tuning ----
    QString d3dmetalStoreFolder() const;
    // `line`: the download's own progress line, 0 when it shows none.
    static void downloadD3DMetal4(QPointer<BottleStore> store, quint64 line, const Bottle& bottle);
    static void finishD3DMetal4Download(QPointer<BottleStore> store, quint64 line, bool success,
                                        const Bottle& bottle);
    D3DMetalDownloader m_d3dmetalDownloader;
    // "Restart Steam (or the running program)..." when asked for and wine runs.
    void noticeRestartIfRunning(bool notify);
};

} // namespace davlo
