#pragma once

#include "bottles/ProcessRunner.h"
#include "platform/Services.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include <QMessageBox>
class QWidget;

namespace davlo {

class GameModeBooster;

// The application's life: what an earlier run left lowered is put back at launch, a quit
// asks what to do with Windows programs still running in bottles, and the booster's session
// ends (waiting for the restore) when the application terminates. Main thread only.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    AppDelegate(Services services, GameModeBooster& booster, QObject* parent = nullptr);

    // Restores what an earlier run left lowered; only the first call does anything.
    void applicationDidFinishLaunching();

    // A quit request (closing the main window, the Quit shortcut, a log-out). True when the
    // window may close now: nothing runs in the bottles, or the quit was already decided; the
    // application then quits. Otherwise the prompt opens over `window` (not waited for here)
    // and false comes back: the window stays until the user chooses to quit.
    bool confirmQuit(QWidget* window);
    // Quits without asking (a termination signal). An open prompt goes away unanswered.
    void terminate();
    // The quit is decided: windows may close.
    bool isTerminating() const { return m_terminating; }
    // Hides the windows, ends the booster's session, waiting for the restore, cancels the
    // background work that would keep the process alive, and ends setup-script tasks still
    // running (KILL a few seconds after TERM); a task that may run Steam or a game only after
    // "Close Everything". A termination signal cuts the waits short. Only the first call does
    // anything.
    void applicationWillTerminate();
    // For tests: the limits of the setup script's steps at quit.
    void setScriptTimeouts(const ScriptTimeouts& timeouts) { m_scriptTimeouts = timeouts; }

    QMessageBox* quitPrompt() const { return m_prompt; }
    // What quitting does; by default a queued QCoreApplication::quit.
    void setQuitAction(std::function<void()> quit) { m_quit = std::move(quit); }

signals:
    // The prompt was answered with Cancel (or Escape).
    void quitCancelled();
    // The application quits: once, before anything the quit waits for (a "Close Everything"
    // stop, the booster's restore, the end of the setup script's tasks).
    void quitDecided();

private:
    enum Answer { closeEverything, keepRunning, cancel };
    void answer(Answer answer);
    void quitNow();
    // The quit is decided: from here on a termination signal ends its waits.
    void beginQuitting();
    static void hideWindows();
    bool signalledSinceQuitting() const;

    Services m_services;
    GameModeBooster& m_booster;
    std::function<void()> m_quit;
    QPointer<QMessageBox> m_prompt;
    ScriptTimeouts m_scriptTimeouts;
    // Termination signals received when the quit began.
    std::optional<int> m_signalsAtQuit;
    bool m_closeEverything = false;
    bool m_launched = false;
    bool m_terminating = false;
    bool m_terminated = false;
};

} // namespace davlo
