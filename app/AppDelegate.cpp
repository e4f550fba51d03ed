#include "app/AppDelegate.h"

#include "app/TerminationSignal.h"
#include "bottles/BottleStore.h"
#include "bottles/GameModeBooster.h"
#include "platform/FirstFrame.h"
#include "platform/Volumes.h"
#include "steam/SetupScriptRunner.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace davlo {

namespace {
// As long as a timed-out script gets between its TERM and its KILL.
constexpr std::chrono::seconds kScriptGrace{3};
} // namespace

AppDelegate::AppDelegate(Services services, GameModeBooster& booster, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_booster(booster)
{
    // Queued: a quit decided inside a window's close must not re-enter that close.
    m_quit = [] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    };
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (m_launched)
        return;
    m_launched = true;
    m_booster.restoreLeftovers();
    // Half-made copies of a run that was killed would otherwise stay hidden beside the bottles;
    // those on a volume plugged in later are found when it mounts.
    FirstFrame::afterDrawn(this, [this] { BottleStore::removeAbandonedWork(m_services); });
    if (m_services.volumes)
        connect(m_services.volumes.get(), &Volumes::didMount, this,
                [this] { BottleStore::removeAbandonedWork(m_services); });
}

bool AppDelegate::confirmQuit(QWidget* window)
{
    if (m_terminating)
        return true;
    if (m_prompt) {
        m_prompt->raise();
        m_prompt->activateWindow();
        return false;
    }
    if (!BottleStore::isWineRunning(m_services)) {
        quitNow();
        return true;
    }
    // The fixed English texts of the prompt.
    auto* box = new QMessageBox(window);
    box->setObjectName(QStringLiteral("quitPrompt"));
    box->setIcon(QMessageBox::NoIcon);
    box->setWindowTitle(QStringLiteral("DAVLO"));
    box->setText(QStringLiteral("Close Steam and Windows apps too?"));
    box->setInformativeText(
        QStringLiteral("Steam or other Windows programs are still running in the background. "
                       "Close everything, or keep them running after DAVLO quits?"));
    QPushButton* closeAll = box->addButton(QStringLiteral("Close Everything"), QMessageBox::AcceptRole);
    closeAll->setObjectName(QStringLiteral("closeEverything"));
    // Both quitting answers share a role, so they keep their order side by side.
    QPushButton* keep = box->addButton(QStringLiteral("Keep Running"), QMessageBox::AcceptRole);
    keep->setObjectName(QStringLiteral("keepRunning"));
    QPushButton* cancelButton = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancelButton->setObjectName(QStringLiteral("cancelQuit"));
    box->setDefaultButton(closeAll);
    box->setEscapeButton(cancelButton);
    m_prompt = box;
    connect(box, &QMessageBox::finished, this, [this, box, closeAll, keep] {
        QAbstractButton* clicked = box->clickedButton();
        if (m_prompt == box)
            m_prompt = nullptr;
        box->deleteLater();
        answer(clicked == closeAll ? closeEverything : clicked == keep ? keepRunning : cancel);
    });
    box->open();
    return false;
}

void AppDelegate::answer(Answer choice)
{
    if (m_terminating)
        return;
    switch (choice) {
    case closeEverything:
        m_closeEverything = true;
        // Blocks until the script's stop, the TERM, at most 5 seconds and the KILL are done:
        // the windows go first.
        beginQuitting();
        hideWindows();
        BottleStore::stopAll(m_services, m_scriptTimeouts, [this] { return signalledSinceQuitting(); });
        quitNow();
        break;
    case keepRunning:
        quitNow();
        break;
    case cancel:
        // Nothing changes: the window that asked is still open.
        emit quitCancelled();
        break;
    }
}

void AppDelegate::terminate()
{
    if (QMessageBox* box = m_prompt.data()) {
        m_prompt = nullptr;
        box->disconnect(this);
        box->hide();
        box->deleteLater();
    }
    quitNow();
}

void AppDelegate::quitNow()
{
    if (m_terminating)
        return;
    m_terminating = true;
    beginQuitting();
    if (m_quit)
        m_quit();
}

void AppDelegate::beginQuitting()
{
    if (m_signalsAtQuit)
        return;
    m_signalsAtQuit = TerminationSignal::receivedCount();
    emit quitDecided();
}

void AppDelegate::hideWindows()
{
    // A window that cannot redraw while the quit waits would stand there frozen, with a ghost
    // of the prompt on it.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            window->hide();
}

bool AppDelegate::signalledSinceQuitting() const
{
    return m_signalsAtQuit && TerminationSignal::receivedCount() != *m_signalsAtQuit;
}

void AppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    beginQuitting();
    hideWindows();
    m_booster.endSession(true);
    BottleStore::cancelBackgroundWork();
    // A setup script that ignores TERM must not outlive the application and run on beside
    // the one a later resume starts; Steam and a game the user chose to keep are left alone.
    SetupScriptRunner::endAllTasks(kScriptGrace,
                                   m_closeEverything ? SetupScriptRunner::Programs::end
                                                     : SetupScriptRunner::Programs::leave,
                                   [this] { return signalledSinceQuitting(); });
}

} // namespace davlo
