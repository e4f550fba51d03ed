#pragma once

#include "bottles/Bottle.h"
#include "bottles/WinProgram.h"
#include "platform/Services.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace davlo {

class BottleStore;
class TimerSource;
class ProgramGrid;

// The page of one bottle: its name, Windows version and scan status, the grid of its programs
// (or an empty state), and the side panel in a slot 290 wide on the right. Starting a program
// offers to optimise a bottle that is not optimised yet, and gives its tile the opening look
// for 5 seconds. Everything it does is an operation of the store; it follows the store's
// change signals.
class BottlePage : public QWidget
{
    Q_OBJECT
public:
    BottlePage(BottleStore& store, const Bottle& bottle, const Services& services, QWidget* parent = nullptr);
    ~BottlePage() override;

    const Bottle& bottle() const { return m_bottle; }

    // Puts the panel into the side slot in place of the one there (which is deleted).
    void setSidePanel(QWidget* panel);
    QWidget* sidePanel() const { return m_sidePanel; }
    static constexpr int sidePanelWidth = 290;

    // Starts the program; with checkOptimized, a bottle that is not optimised asks first.
    void launchProgram(const WinProgram& program, bool checkOptimized);
    // The prompt's "Optimize & Launch": optimises, then starts the waiting program.
    void optimizeAndLaunch();
    // Makes a Mac application for the program and reveals it.
    void addProgramToLaunchpad(const WinProgram& program);
    // The program's context menu, built anew.
    QMenu* makeProgramMenu(const WinProgram& program, QWidget* parent);

    // What the page shows, for tests and the screenshots.
    QString windowsVersion() const { return m_windowsVersion; }
    QString statusText() const;
    const std::optional<QString>& openingID() const { return m_openingID; }
    const std::optional<WinProgram>& pendingLaunch() const { return m_pendingLaunch; }
    QMessageBox* optimizePrompt() const { return m_prompt; }
    ProgramGrid* grid() const { return m_grid; }
    bool showsEmptyState() const;
    QPushButton* installButton() const { return m_installButton; }
    QPushButton* addButton() const { return m_addButton; }

    // For tests: the clock of the opening look, and what reads the Windows version (on the
    // views' thread pool).
    void setClock(TimerSource* clock);
    using VersionReader = std::function<QString(const Bottle&)>;
    void setVersionReader(VersionReader reader);

signals:
    // The side panel deleted the bottle (or tried to: also after a failure).
    void bottleDeleted();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader(QWidget* column);
    QWidget* buildEmptyState();
    void scheduleRefresh();
    void refresh();
    void loadBottleInfo();
    void setWindowsVersion(const QString& version);
    void showOptimizePrompt();
    void showProgramMenu(const WinProgram& program, const QPoint& globalPos);

    BottleStore& m_store;
    Bottle m_bottle;
    Services m_services;
    TimerSource* m_clock;
    VersionReader m_versionReader;

    QString m_windowsVersion;
    std::optional<QString> m_openingID;
    quint64 m_openingLaunch = 0;
    std::optional<WinProgram> m_pendingLaunch;
    QPointer<QMessageBox> m_prompt;
    bool m_refreshQueued = false;

    QLabel* m_versionLabel = nullptr;
    QLabel* m_statusLabel = nullptr;
    QStackedWidget* m_content = nullptr;
    ProgramGrid* m_grid = nullptr;
    QWidget* m_emptyState = nullptr;
    QPushButton* m_installButton = nullptr;
    QPushButton* m_addButton = nullptr;
    QWidget* m_sideSlot = nullptr;
    QWidget* m_sidePanel = nullptr;
};

} // namespace davlo
