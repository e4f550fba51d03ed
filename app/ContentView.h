#pragma once

#include "app/AppSection.h"
#include "app/TutorialOverlay.h"
#include "platform/Services.h"
#include "steam/InstallerModel.h"
#include "steam/views/PlayFlow.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QSplitter;
class QVBoxLayout;

namespace davlo {

// The window's selection; none shows like the games page.
using Selection = std::optional<AppSection>;

class Bottle;
class BottleStore;
class BusySpinner;
class ClampedLabel;
class TutorialOverlay;
class Updater;
class WindowModels;

// The main window's content: it shows the window's Steam setup model and bottle store in
// the sidebar (Home, the games page, one row per bottle, and the footer of actions) beside the
// page of the current selection, presents the window's sheets and the store's alerts, and
// takes Windows installers dropped onto the window.
class ContentView : public QWidget
{
    Q_OBJECT
public:
    // What a window made for tests replaces: the setup model's delays, and the games page's
    // timers, "Starting…" duration and booster (which also ends the model's sessions).
    struct Options
    {
        InstallerModel::Timing timing;
        PlayFlow::Options play;
    };

    // On the window's models, which outlive this content (`options.timing` and the booster were
    // theirs to take).
    ContentView(WindowModels& models, const Services& services, const Options& options, Updater& updater,
                QWidget* parent = nullptr);
    // On models of its own (tests and the screenshot tool).
    explicit ContentView(const Services& services, QWidget* parent = nullptr);
    // With the setup model's delays and an update check of its own (tests).
    ContentView(const Services& services, const InstallerModel::Timing& timing, Updater& updater,
                QWidget* parent = nullptr);
    ~ContentView() override;

    InstallerModel& model() const { return *m_model; }
    BottleStore& store() const { return *m_store; }
    const Services& services() const { return m_services; }

    const Selection& selection() const { return m_selection; }
    void setSelection(const Selection& selection);
    // The callbacks the window hands to its pages, rows and sheets.
    void showHomeSection();
    void showGamesSection();
    void selectBottle(const Bottle& bottle);
    void finishTutorial();

    // The sheets; one at a time.
    void presentNewBottle();
    void presentOptimize();
    void presentInstall();
    bool showNewBottle() const;
    bool showOptimize() const;
    bool showInstall() const;
    QDialog* openSheet() const { return m_sheet; }
    // A dropped installer the install sheet opens with; none when no drop is pending.
    const std::optional<QString>& droppedInstaller() const { return m_droppedInstaller; }
    void openDroppedInstaller(const QString& file);
    static bool isTextField(const QWidget* widget);
    // An installer dragged over a text field of the window, taken as the window's drop.
    bool takeInstallerDrag(QDropEvent* event);

    // What is shown now (tests and the screenshot tool).
    QWidget* detailPage() const { return m_detail; }
    QListWidget* sidebarList() const { return m_list; }
    QMessageBox* errorAlert() const { return m_errorAlert; }
    QMessageBox* riskAlert() const { return m_riskAlert; }
    TutorialOverlay* tutorialOverlay() const { return m_tutorialOverlay; }
    QWidget* activityLine() const { return m_activityLine; }

    // The two alerts as the window shows them (not yet opened), and their message.
    static QMessageBox* makeErrorAlert(QWidget* parent);
    static QMessageBox* makeRiskAlert(QWidget* parent);
    static QString riskText(const QString& name, const QString& marker);
    static void setAlertMessage(QMessageBox* box, const QString& text);

signals:
    // The sidebar's Settings entry was chosen.
    void settingsRequested();
    void selectionChanged();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class SheetKind { newBottle, optimize, install };

    // On `models`, or on `own` when that is null.
    ContentView(WindowModels* models, std::unique_ptr<WindowModels> own, const Services& services,
                const Options& options, Updater& updater, QWidget* parent);

    void buildSidebar(QSplitter* split);
    // The sidebar's symbols, section headers and footer, and the missing-bottle symbol, in the
    // colours of the current palette.
    void applyColours();
    void rebuildBottleRows();
    // Bottle rows are widgets made when they first come into view: hundreds of bottles must
    // not slow the first paint.
    void placeVisibleBottleRows();
    void syncSidebarSelection();
    void sidebarSelectionChanged();
    void updateDetail();
    QWidget* contentDetail();
    void onSelectionChange();
    void onInstallerStateChange();
    void refreshActivity();
    void presentSheet(QDialog* sheet, SheetKind kind);
    void sheetDismissed(QDialog* sheet);
    QWidget* alertParent();
    void syncErrorAlert();
    void syncRiskAlert();
    void riskAlertAnswered(bool proceed);
    void updateTutorialOverlay();
    // A completion handed to the pages, rows and sheets, which hand it on to the store: it can
    // end after this view was made anew (a text size change), and then does nothing.
    template <typename... Args> std::function<void(Args...)> whileShown(void (ContentView::*action)(Args...))
    {
        return [self = QPointer<ContentView>(this), action](Args... args) {
            if (self)
                (self.data()->*action)(args...);
        };
    }

    Services m_services;
    PlayFlow::Options m_playOptions;
    Updater& m_updater;
    // Only a content made without a window: models of its own, which go after its views.
    std::unique_ptr<WindowModels> m_ownModels;
    BottleStore* m_store;
    InstallerModel* m_model;
    Selection m_selection = AppSection::management();
    std::optional<QString> m_droppedInstaller;

    QListWidget* m_list = nullptr;
    QObject* m_listViewport = nullptr;
    QListWidgetItem* m_homeItem = nullptr;
    QListWidgetItem* m_gamesItem = nullptr;
    QStringList m_rowIDs;
    QWidget* m_footer = nullptr;
    QWidget* m_activityLine = nullptr;
    ClampedLabel* m_activityText = nullptr;
    QVBoxLayout* m_detailLayout = nullptr;
    QWidget* m_detail = nullptr;
    QString m_detailKey;
    QPointer<QDialog> m_sheet;
    SheetKind m_sheetKind = SheetKind::newBottle;
    QPointer<QMessageBox> m_errorAlert;
    QPointer<QMessageBox> m_riskAlert;
    QPointer<TutorialOverlay> m_tutorialOverlay;
};

} // namespace davlo
