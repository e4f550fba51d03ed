#pragma once

#include "bottles/GameModeRecord.h"
#include "platform/Displays.h"
#include "platform/SerialQueue.h"
#include "platform/Services.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

namespace davlo {

// While a game runs: lowers the processes of well-known background applications, optionally
// caps fast displays near 60 Hz, and warns when the machine runs hot. Everything is put back
// when the session ends; what a crash leaves lowered or switched is put back at the next launch.
// All operations are called on the main thread.
class GameModeBooster
{
public:
    using Sink = std::function<void(const QString&)>;

    // The one booster of the process, on the running user's real layers.
    static GameModeBooster& shared();

    // A booster of its own on the given layers and user defaults (tests use fakes).
    explicit GameModeBooster(const Services& services);
    ~GameModeBooster();

    GameModeBooster(const GameModeBooster&) = delete;
    GameModeBooster& operator=(const GameModeBooster&) = delete;

    // Starts a session; does nothing while one is active. `sink` receives the thermal warning,
    // now or later in the session, on the main thread. Lowering continues in the background.
    void beginSession(Sink sink);
    // Ends the session and restores processes and display modes. With `wait` it returns only
    // once every process lowered in this run has been restored.
    void endSession(bool wait = false);
    // Between beginSession and endSession.
    bool isSessionActive() const { return m_session; }
    // Restores processes and display modes that an earlier run left lowered or switched, unless
    // the run that recorded them still goes on.
    void restoreLeftovers();

    // The folder of the crash-recovery records (see GameModeRecord), beside the user defaults.
    static QString recordFolder(const QString& defaultsFile);

private:
    struct LoweredProcess
    {
        qint32 pid;
        // Restoring only a process that still has this start keeps a reused pid untouched. Clock
        // ticks since boot, which no step of the wall clock moves.
        qint64 startTicks;
        // The threads this booster lowered: another instance's lowering of the same process
        // (where the one-instance check could not be made) is that one's to put back.
        QList<qint32> threads;
    };
    struct SwitchedDisplay
    {
        QString display;
        DisplayMode original;
        DisplayMode switched;
    };

    bool isGameModeEnabled() const;
    // Ends the session's watch of the thermal state, if one runs.
    void stopThermalWatch();
    void applyCap();
    void putBackDisplays(const QList<SwitchedDisplay>& switched);
    // Those of the displays whose current mode is (or may be) still the switched one.
    QList<SwitchedDisplay> stillSwitched(const QList<SwitchedDisplay>& displays);
    // This run's record of switched displays, removed when there are none; false when the disk
    // did not take it.
    bool saveSwitchedDisplays(const QList<SwitchedDisplay>& switched, QString* error = nullptr);
    void restoreDisplayLeftovers();
    // Tells the session's sink, once a session, that nothing more is changed for want of a
    // record; for the session `generation` only.
    void tellUnrecorded(qint64 generation, const QString& reason);
    // On the queue.
    void lowerBackgroundProcesses(qint64 generation, const QStringList& bundlePaths);
    void restoreLoweredProcesses();
    bool saveLoweredProcesses(QString* error = nullptr);
    GameModeRecord record(GameModeRecord::Kind kind) const;

    Services m_services;
    // "<pid>-<start ticks>" of this process, written into its records; empty when unknown.
    QString m_ownerTag;

    // Main thread.
    bool m_session = false;
    Sink m_sink;
    bool m_toldUnrecorded = false;
    qint64 m_generation = 0;
    QList<SwitchedDisplay> m_originalModes;
    QMetaObject::Connection m_thermalObserver;

    // Shared between the main thread and a running lowering job.
    std::mutex m_generationLock;
    qint64 m_currentGeneration = 0;

    // Touched only on the queue, the one writer of this run's record of them.
    QList<LoweredProcess> m_loweredPIDs;

    // Lives on the main thread: what the queue tells it is delivered there, and dropped once
    // the booster is gone. Declared before the queue, so it outlives the queue's jobs.
    std::unique_ptr<QObject> m_mainThread;

    // Last, so that it stops (finishing its jobs) before the members they use go.
    SerialQueue m_gameModeQueue{QStringLiteral("davlo.gamemode")};
};

} // namespace davlo
