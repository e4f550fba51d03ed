#pragma once

#include "bottles/Bottle.h"
#include "platform/Services.h"
#include "steam/SteamGame.h"
#include "steam/views/GameImageLoader.h"
#include "steam/views/PlayFlow.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace davlo {

class BottleStore;
class EmptyStateView;
class BusyStateView;
class GameGridView;
class InstallerModel;
class UserDefaults;

// The games page: the Steam games of the Steam bottle as a grid of cover cards, with Steam's
// start and quit, refresh, the DXMT switch of the Steam bottle, hiding games and the play road
// from a card (PlayFlow). It shows the setup model's and the store's state and calls their
// operations; the only state of its own is whether hidden games are shown.
class GameLibraryView : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        // Null: the network loader on the services' web hosts.
        std::shared_ptr<GameImageLoader> imageLoader;
        PlayFlow::Options play;
    };

    GameLibraryView(InstallerModel& model, BottleStore& store, const Services& services,
                    std::function<void()> openManagement, QWidget* parent = nullptr);
    GameLibraryView(InstallerModel& model, BottleStore& store, const Services& services,
                    std::function<void()> openManagement, Options options, QWidget* parent = nullptr);
    ~GameLibraryView() override;

    PlayFlow& playFlow() { return *m_flow; }
    GameGridView* grid() const { return m_grid; }
    bool showHidden() const { return m_showHidden; }
    // The open quit-Steam and profile alerts, or null.
    QMessageBox* quitSteamAlert() const { return m_quitAlert; }
    QMessageBox* profileAlert() const { return m_profileAlert; }

    // The context menu of a card: Play, create a shortcut, hide or unhide. The caller owns it.
    QMenu* makeContextMenu(const SteamGame& game, QWidget* parent = nullptr);
    // Hides or unhides the game in "hiddenGames".
    void setGameHidden(const SteamGame& game, bool hidden);
    // Draws the page from the models now (changes are otherwise drawn once per event-loop turn).
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void buildHeader();
    void buildContent();
    QWidget* loadingPage();
    QWidget* findingPage();
    QWidget* emptyPage();
    QWidget* listFailedPage();
    QWidget* setupRequiredPage();
    void scheduleRefresh();
    void refreshHeader(const std::optional<Bottle>& steam, int hiddenCount);
    void refreshContent(const QSet<QString>& hidden);
    void applySymbols();
    // The shortcut line as a result (a green check), as work going on or as a refusal (in the
    // secondary colour).
    void applyShortcutLook();
    void confirmQuitSteam();
    // Asks the quit question an earlier page left open, while Steam still runs.
    void askKeptQuitQuestion();
    // The header keeps each control where it was whatever Steam's state: a click aimed at one
    // never lands on another that moved into its place.
    void reserveHeaderSpace();
    void showProfilePrompt();
    QString hiddenText() const;
    void writeHidden(const QString& text);

    InstallerModel& m_model;
    BottleStore& m_store;
    Services m_services;
    std::function<void()> m_openManagement;
    std::shared_ptr<GameImageLoader> m_loader;
    PlayFlow* m_flow;
    bool m_showHidden = false;
    bool m_refreshQueued = false;

    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QWidget* m_controls = nullptr;
    QPushButton* m_steamButton = nullptr;
    QPushButton* m_dxmtToggle = nullptr;
    QPushButton* m_quitButton = nullptr;
    QPushButton* m_refreshButton = nullptr;
    QPushButton* m_hiddenToggle = nullptr;
    QWidget* m_headerGap = nullptr;
    QWidget* m_note = nullptr;
    QLabel* m_noteIcon = nullptr;
    QLabel* m_noteText = nullptr;
    QStackedWidget* m_content = nullptr;
    BusyStateView* m_loading = nullptr;
    GameGridView* m_grid = nullptr;
    EmptyStateView* m_empty = nullptr;
    EmptyStateView* m_listFailed = nullptr;
    BusyStateView* m_finding = nullptr;
    EmptyStateView* m_setupRequired = nullptr;
    QWidget* m_shortcutLine = nullptr;
    QLabel* m_shortcutIcon = nullptr;
    QLabel* m_shortcutText = nullptr;
    QWidget* m_failureLine = nullptr;
    QLabel* m_failureIcon = nullptr;
    QLabel* m_failureText = nullptr;
    QWidget* m_queuedLine = nullptr;
    QLabel* m_queuedIcon = nullptr;
    QLabel* m_queuedText = nullptr;
    QWidget* m_gameModeLine = nullptr;
    QLabel* m_gameModeIcon = nullptr;
    QLabel* m_gameModeText = nullptr;

    // A header button that lost focus by turning disabled or hiding: it takes focus back
    // once it can, while focus still waits in the header.
    QPointer<QWidget> m_parkedFocus;
    QPointer<QMessageBox> m_quitAlert;
    QPointer<QMessageBox> m_profileAlert;
};

} // namespace davlo
