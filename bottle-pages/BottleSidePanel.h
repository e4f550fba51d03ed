#pragma once

#include "bottle-pages/TextPromptSheet.h"
#include "bottles/Benchmarks.h"
#include "bottles/Bottle.h"
#include "bottles/Engines.h"
#include "platform/Services.h"

#include <QComboBox>
#include <QDialog>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace davlo {

class BottleStore;
class PanelSection;
class ToggleSwitch;

// The column of a bottle's actions and settings beside its programs. Simple mode: four action
// cards, plain switches, the recent benchmark runs. Advanced mode: six collapsible sections.
// The mode is the shared setting "showAdvancedOptions", so every open panel follows a change.
// Every control shows what the store reads from the bottle and changes it only through a store
// operation; after each one the panel reads the state back, so a refused change snaps back.
class BottleSidePanel : public QWidget
{
    Q_OBJECT
public:
    // onDeleted runs after the bottle went to the trash (and after a failed attempt too).
    BottleSidePanel(BottleStore& store, const Bottle& bottle, const Services& services,
                    std::function<void()> onDeleted, QWidget* parent = nullptr);
    ~BottleSidePanel() override;

    const Bottle& bottle() const { return m_bottle; }

    // The shared mode setting; setting it switches every open panel.
    static bool isAdvanced();
    static void setAdvanced(bool advanced);
    // Whether this panel shows the advanced sections right now.
    bool showsAdvanced() const { return m_shownAdvanced; }

    // ---- What the panel shows (for tests and the screenshots) ----
    // The Mac Driver registry values as last read or written.
    const QMap<QString, QString>& macDriver() const { return m_macDriver; }
    // The bottle's size ("Calculating…" until counted).
    const QString& sizeText() const { return m_size; }
    const std::optional<Engine>& pendingEngine() const { return m_pendingEngine; }
    // The sections of the advanced mode by their title as given ("Bottle Actions"); null in the
    // simple mode.
    PanelSection* section(const QString& title) const;
    // The shown switch of the row with this title; null when that row is not shown.
    ToggleSwitch* switchNamed(const QString& title) const;
    // The shown button (card, panel button or plain button) with this text; null when none.
    QAbstractButton* buttonNamed(const QString& text) const;
    // The titles of the shown switch rows, in order.
    QStringList switchTitles() const;
    // The texts of the shown buttons of a section, in order.
    QStringList buttonTitles(const QString& sectionTitle) const;
    // The benchmark lines shown, newest first.
    QStringList benchmarkLines() const;
    // The details values by label ("Size", "Engine", "ID", "Path").
    QString detailValue(const QString& label) const;
    QComboBox* enginePicker() const { return m_enginePicker; }
    QComboBox* graphicsPicker() const { return m_graphicsPicker; }
    QPushButton* windowsVersionButton() const { return m_windowsButton; }
    QScrollArea* scrollArea() const { return m_scroll; }

    // ---- The sheets and alerts while they are open ----
    TextPromptSheet* winetricksPrompt() const { return m_winetricks; }
    TextPromptSheet* renameSheet() const { return m_rename; }
    QMessageBox* engineAlert() const { return m_engineAlert; }
    QMessageBox* deleteConfirmation() const { return m_deleteAlert; }
    QDialog* runCommandSheet() const { return m_runCommand; }
    QDialog* dllOverridesSheet() const { return m_dlls; }

    // ---- Actions ----
    // "WSS-winetricks" and the text's pieces between spaces (empty pieces dropped).
    static QStringList winetricksArguments(const QString& text);
    void runWinetricks(const QString& text);
    void showWinetricksPrompt();
    void showRename();
    void confirmDelete();
    void showRunCommand();
    void showDllOverrides();
    // Asks whether to switch to the engine; "Switch" switches to that very engine.
    void requestEngine(const Engine& engine);
    // Counts the bottle's size and reads its Mac Driver values in the background.
    void loadBottleSize();
    void loadMacDriverSettings();

    // The Run Command and DLL overrides sheets, made on demand with the panel's window as parent;
    // tests may put others in their place.
    using SheetFactory = std::function<QDialog*(QWidget* parent, BottleStore& store, const Bottle& bottle)>;
    void setRunCommandSheet(SheetFactory factory) { m_runCommandFactory = std::move(factory); }
    void setDllOverridesSheet(SheetFactory factory) { m_dllsFactory = std::move(factory); }

    // For tests: what counts the size and reads the registry (on the views' thread pool).
    using SizeCounter = std::function<qint64(const QString& folder)>;
    void setSizeCounter(SizeCounter counter) { m_sizeCounter = std::move(counter); }
    using MacDriverReader = std::function<QMap<QString, QString>(const Bottle& bottle)>;
    void setMacDriverReader(MacDriverReader reader) { m_macDriverReader = std::move(reader); }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Mode and refresh.
    void scheduleModeCheck();
    void applyMode();
    // The mode's first control that Tab reaches; null for none.
    QWidget* firstFocusable() const;
    void scheduleRefresh();
    void refresh();
    void addRefresher(std::function<void()> refresher);

    // Simple mode.
    QWidget* buildSimpleOptions();
    QWidget* buildBenchmarks();
    void startBenchmarkRead();
    void showBenchmarks(const QList<BenchRun>& runs);
    void optimizeFromPanel();
    void reloadAfterOptimize();
    void openDriveC();
    bool macDriverOn(const QString& key, bool fallback) const;
    void setMacDriverValues(const QStringList& keys, bool on);
    void setRetinaMode(bool on) { setMacDriverValues({QStringLiteral("RetinaMode")}, on); }
    void setMacKeyboardShortcuts(bool on);
    void setHUD(const std::optional<QString>& mode);
    void setPlistFlag(bool on, const QString& key);

    // Advanced mode.
    QWidget* buildAdvanced();
    QWidget* buildInstallSection();
    QWidget* buildBottleActions();
    QWidget* buildAdvancedSettings();
    QWidget* buildExtras();
    QWidget* buildControlPanels();
    QWidget* buildBottleDetails();
    QWidget* plistToggle(const QString& key);
    QWidget* macDriverToggle(const QString& key, bool fallback);
    QWidget* bindingToggle(std::function<bool()> read, std::function<void(bool)> write);
    void openLogs();

    // Background results.
    void setSizeText(const QString& text);
    void applyMacDriverRead(quint64 started, const QMap<QString, QString>& values);

    BottleStore& m_store;
    Bottle m_bottle;
    Services m_services;
    std::function<void()> m_onDeleted;

    QMap<QString, QString> m_macDriver;
    QString m_size;
    std::optional<Engine> m_pendingEngine;

    // Mac Driver values written by the panel whose import had not ended when a read began keep
    // their written value over what that read found.
    struct MacDriverWrite
    {
        QString key;
        QString value;
        quint64 batch;
        quint64 done; // the tick the import ended at; the largest value while it runs
    };
    QList<MacDriverWrite> m_macDriverWrites;
    quint64 m_tick = 0;
    quint64 m_macDriverApplied = 0;
    quint64 m_macDriverBatch = 0;

    bool m_shownAdvanced = false;
    bool m_modeCheckQueued = false;
    bool m_refreshQueued = false;
    bool m_benchReading = false;
    bool m_benchAgain = false;

    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QWidget* m_mode = nullptr;
    QList<std::function<void()>> m_refreshers;
    QPointer<QWidget> m_benchmarks;
    QPointer<QComboBox> m_enginePicker;
    QPointer<QComboBox> m_graphicsPicker;
    QPointer<QPushButton> m_windowsButton;
    QMap<QString, QPointer<QWidget>> m_details;

    QPointer<TextPromptSheet> m_winetricks;
    QPointer<TextPromptSheet> m_rename;
    QPointer<QMessageBox> m_engineAlert;
    QPointer<QMessageBox> m_deleteAlert;
    QPointer<QDialog> m_runCommand;
    QPointer<QDialog> m_dlls;
    SheetFactory m_runCommandFactory;
    SheetFactory m_dllsFactory;
    SizeCounter m_sizeCounter;
    MacDriverReader m_macDriverReader;
};

} // namespace davlo
