/*
 * Shows one bottle's actions and settings in a scrolling column and keeps them in step with the
 * store and the shared mode setting. Notices from the store are gathered into one queued refresh,
 * which runs the refreshers of the current mode; a change of the setting queues applyMode(), which
 * throws the old content away and builds the other. Slow reads run on the views' thread pool with
 * copies of what they need, and their results come back to the main thread before they touch the
 * panel. Values the user has just written to the registry are kept apart with tick numbers, so
 * that a read which began too early cannot put the old ones back.
 */
#include "bottle-pages/BottleSidePanel.h"

#include "bottle-pages/BottleActions.h"
#include "bottle-pages/DLLOverridesSheet.h"
#include "bottle-pages/PanelWidgets.h"
#include "bottle-pages/PathLabel.h"
#include "bottle-pages/RunCommandSheet.h"
#include "bottle-pages/TextPromptSheet.h"
#include "bottles/BottleStore.h"
#include "bottles/FolderSize.h"
#include "bottles/L10n.h"
#include "bottles/RegistryFile.h"
#include "look/AppSettings.h"
#include "look/Look.h"
#include "look/ViewWork.h"
#include "platform/ByteCount.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>
#include <limits>

namespace davlo {

namespace {

const QString kAdvancedKey = QStringLiteral("showAdvancedOptions");
// Stands in for the end tick of an import still running. Being the largest value, it compares as
// later than the start of a read, so such a write keeps its value over what the read found.
constexpr quint64 kRunning = std::numeric_limits<quint64>::max();

// Hidden on purpose (a row whose condition is false), not merely inside a closed section.
bool isShownIn(const QWidget* widget, const QWidget* top)
{
    // Starts at the widget itself and stops before top, so top's own state does not count.
    // isHidden() is used and not isVisible(), which would be false for everything while the window
    // is off screen.
    for (const QWidget* w = widget; w && w != top; w = w->parentWidget())
        if (w->isHidden() && w->objectName() != QLatin1String("sectionClip"))
            return false;
    return true;
}

// Undoes the doubling that keeps an ampersand in a button's text from becoming a shortcut mark:
// "Cut && Paste" gives "Cut & Paste".
QString plainText(const QString& text)
{
    QString plain = text;
    return plain.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// Keeps the scrolled content as wide as the viewport beside the scroll bar and as tall as its
// rows need at that width. The layout's minimum height would count every wrapped label at its
// narrowest, and its minimum width would let one long title push the content under the bar.
class ContentFitter : public QObject
{
public:
    // The scroll area is not kept: its viewport goes while the area is half destroyed, and
    // that sends events here.
    explicit ContentFitter(QScrollArea* scroll)
        : QObject(scroll), m_viewport(scroll->viewport()), m_content(scroll->widget())
    {
        // Both ends are watched: the viewport for a new width or height, the content for rows that
        // were added, hidden or reworded and so need another height.
        m_viewport->installEventFilter(this);
        m_content->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((watched == m_viewport && event->type() == QEvent::Resize) ||
            (watched == m_content && event->type() == QEvent::LayoutRequest))
            fit();
        // False lets the event go on to its widget; the filter only listens.
        return false;
    }

private:
    // Measures the height needed at the viewport's width and resizes the content. With a viewport
    // 600 high, rows needing 400 give a content of 600, and rows needing 900 give 900 and a scroll
    // bar. If that bar narrows the viewport, the nested call only sets m_again, and the next round
    // measures at the smaller width.
    void fit()
    {
        if (!m_viewport || !m_content)
            return;
        // Showing or hiding the scroll bar resizes the viewport from inside resize(): go round again.
        if (m_fitting) {
            m_again = true;
            return;
        }
        m_fitting = true;
        // The limit ends a case where the bar comes and goes by turns, each width asking for the
        // other. The pointers are tested each round because resize() sends events that run other
        // code.
        for (int round = 0; round < 4 && m_viewport && m_content; ++round) {
            m_again = false;
            const QSize room = m_viewport->size();
            QLayout* layout = m_content->layout();
            const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(room.width())
                                                           : layout->totalSizeHint().height();
            m_content->resize(room.width(), std::max(room.height(), needed));
            if (!m_again)
                break;
        }
        m_fitting = false;
    }

    QPointer<QWidget> m_viewport;
    QPointer<QWidget> m_content;
    bool m_fitting = false;
    bool m_again = false;
};

} // namespace

// The layout and the scroll area must be there before applyMode() at the end, which inserts the
// first mode into them. The size and the Mac Driver values are not read here but when the panel is
// shown, so until then the size text says that it is being calculated.
BottleSidePanel::BottleSidePanel(BottleStore& store, const Bottle& bottle, const Services& services,
                                 std::function<void()> onDeleted, QWidget* parent)
    : QWidget(parent), m_store(store), m_bottle(bottle), m_services(services),
      m_onDeleted(std::move(onDeleted)), m_size(L10n::tr(QStringLiteral("Calculating…"))),
      m_sizeCounter(&allocatedSize), m_macDriverReader(&RegistryFile::macDriverValues)
{
    m_runCommandFactory = [](QWidget* parent, BottleStore& store, const Bottle& bottle) -> QDialog* {
        return new RunCommandSheet(store, bottle, parent);
    };
    m_dllsFactory = [](QWidget* parent, BottleStore& store, const Bottle& bottle) -> QDialog* {
        return new DLLOverridesSheet(store, bottle, parent);
    };
    setObjectName(QStringLiteral("bottleSidePanel"));
    setFont(scaledFont(TextStyle::body));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget would be sized by the scroll area itself, against the fitter.
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // It only scrolls: a Tab stop there would show nothing.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setBackgroundRole(QPalette::Window);
    m_scroll->viewport()->setBackgroundRole(QPalette::Window);
    auto* content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("panelContent"));
    m_contentLayout = new QVBoxLayout(content);
    // The fitter sizes the content; a minimum size from the layout would undo it.
    m_contentLayout->setSizeConstraint(QLayout::SetNoConstraint);
    m_contentLayout->setContentsMargins(14, 14, 14, 14);
    m_contentLayout->setSpacing(0);
    // Modes are inserted at index 0, above this stretch, so a short one stays at the top and the
    // stretch takes the spare height.
    m_contentLayout->addStretch(1);
    m_scroll->setWidget(content);
    // Comes after setWidget(), because the fitter takes the content from the scroll area. The
    // scroll area is its parent and deletes it.
    new ContentFitter(m_scroll);
    root->addWidget(m_scroll);

    connect(&m_store, &BottleStore::changed, this, &BottleSidePanel::scheduleRefresh);
    connect(&m_store, &BottleStore::enginesChanged, this, &BottleSidePanel::scheduleRefresh);
    connect(&m_store, &BottleStore::bottlesChanged, this, &BottleSidePanel::scheduleRefresh);
    // Without shared settings there is nothing to follow, and isAdvanced() then answers false, so
    // the panel stays in the simple mode.
    if (AppSettings* settings = AppSettings::shared())
        connect(settings, &AppSettings::changed, this, [this](const QString& key) {
            if (key == kAdvancedKey)
                scheduleModeCheck();
        });
    applyMode();
}

BottleSidePanel::~BottleSidePanel() = default;

bool BottleSidePanel::isAdvanced()
{
    const AppSettings* settings = AppSettings::shared();
    return settings && settings->defaults().boolValue(kAdvancedKey, false);
}

// Only stores the value. Panels switch when the settings announce the key, this one included.
void BottleSidePanel::setAdvanced(bool advanced)
{
    if (AppSettings* settings = AppSettings::shared())
        settings->setValue(kAdvancedKey, advanced);
}

// ---- Mode and refresh ----

void BottleSidePanel::scheduleModeCheck()
{
    // Queued: the button that asked for the change is part of the content being replaced.
    if (m_modeCheckQueued)
        return;
    // Further changes before the queued call runs are covered by it, since applyMode() reads the
    // setting only then. Switching to advanced and back within one turn therefore rebuilds
    // nothing.
    m_modeCheckQueued = true;
    QMetaObject::invokeMethod(this, &BottleSidePanel::applyMode, Qt::QueuedConnection);
}

void BottleSidePanel::applyMode()
{
    m_modeCheckQueued = false;
    const bool advanced = isAdvanced();
    // The test of m_mode lets the first call through: m_shownAdvanced starts false, which would
    // otherwise look like a simple mode already shown.
    if (m_mode && advanced == m_shownAdvanced)
        return;
    m_shownAdvanced = advanced;
    // Emptied before the build, so that refresh() no longer calls the refreshers of the content
    // being replaced and detailValue() no longer finds its widgets.
    m_refreshers.clear();
    m_details.clear();
    const bool switching = m_mode != nullptr;
    QWidget* focused = QApplication::focusWidget();
    const bool focusInPanel = focused && isAncestorOf(focused);
    if (m_mode) {
        // Hiding the focused control would hand focus to whatever follows the panel.
        if (focusInPanel)
            focused->clearFocus();
        // Deletion waits for the event loop, so the old content is hidden at once; a hidden widget
        // takes no room in the layout beside the new one.
        m_mode->hide();
        m_mode->deleteLater();
    }
    // Entering a mode builds it anew, so the sections start from their first open state.
    m_mode = advanced ? buildAdvanced() : buildSimpleOptions();
    m_mode->setObjectName(advanced ? QStringLiteral("advancedOptions") : QStringLiteral("simpleOptions"));
    m_contentLayout->insertWidget(0, m_mode);
    // Runs directly and not queued, so the new controls have their values before they are shown.
    refresh();
    // The first build ends here: it is shown together with the panel and takes no focus from
    // elsewhere.
    if (!switching)
        return;
    // The new mode starts at its top, and keyboard focus stays in the panel on its first control.
    m_mode->show();
    m_scroll->verticalScrollBar()->setValue(0);
    if (focusInPanel)
        if (QWidget* first = firstFocusable())
            first->setFocus(Qt::OtherFocusReason);
}

QWidget* BottleSidePanel::firstFocusable() const
{
    // The focus chain is a ring through the whole window, so widgets outside the mode are passed
    // over and coming back to m_mode ends the search. isVisibleTo() asks about visibility within
    // the mode, so it does not depend on the panel being on screen. Needs a mode to be built.
    for (QWidget* w = m_mode->nextInFocusChain(); w && w != m_mode; w = w->nextInFocusChain())
        if (m_mode->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
            w->isVisibleTo(m_mode))
            return w;
    return nullptr;
}

// Refreshers run in the order they were added, and last until the next change of mode.
void BottleSidePanel::addRefresher(std::function<void()> refresher)
{
    m_refreshers.append(std::move(refresher));
}

void BottleSidePanel::scheduleRefresh()
{
    // Several notices in one turn of the event loop give one refresh.
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(this, &BottleSidePanel::refresh, Qt::QueuedConnection);
}

void BottleSidePanel::refresh()
{
    // Cleared before the refreshers run: a notice caused by one of them then queues another
    // refresh and is not lost.
    m_refreshQueued = false;
    // A refresher may call into the store, which may announce again: work on a copy.
    const QList<std::function<void()>> refreshers = m_refreshers;
    for (const auto& refresher : refreshers)
        refresher();
}

// ---- Finding what is shown ----

PanelSection* BottleSidePanel::section(const QString& title) const
{
    if (!m_mode)
        return nullptr;
    for (PanelSection* section : m_mode->findChildren<PanelSection*>())
        if (section->title() == title)
            return section;
    return nullptr;
}

// Rows are matched by the accessible name of their switch, and hidden rows are passed over, so a
// title shared with a hidden row still finds the shown one.
ToggleSwitch* BottleSidePanel::switchNamed(const QString& title) const
{
    if (!m_mode)
        return nullptr;
    for (ToggleSwitch* toggle : m_mode->findChildren<ToggleSwitch*>())
        if (toggle->accessibleName() == title && isShownIn(toggle, m_mode))
            return toggle;
    return nullptr;
}

QAbstractButton* BottleSidePanel::buttonNamed(const QString& text) const
{
    if (!m_mode)
        return nullptr;
    // Switches are left out here because switchNamed() finds them. The given text is compared with
    // single ampersands, as the user sees it.
    for (QAbstractButton* button : m_mode->findChildren<QAbstractButton*>())
        if (!qobject_cast<ToggleSwitch*>(button) && plainText(button->text()) == text &&
            isShownIn(button, m_mode))
            return button;
    return nullptr;
}

QStringList BottleSidePanel::switchTitles() const
{
    QStringList titles;
    if (!m_mode)
        return titles;
    for (ToggleSwitch* toggle : m_mode->findChildren<ToggleSwitch*>())
        if (isShownIn(toggle, m_mode))
            titles << toggle->accessibleName();
    return titles;
}

QStringList BottleSidePanel::buttonTitles(const QString& sectionTitle) const
{
    QStringList titles;
    PanelSection* panelSection = section(sectionTitle);
    if (!panelSection)
        return titles;
    // The walk upwards stops at the section's content, whose own hidden state is thus not counted.
    // An unknown section title has already given an empty list.
    for (QAbstractButton* button : panelSection->content()->findChildren<QAbstractButton*>())
        if (!qobject_cast<ToggleSwitch*>(button) && isShownIn(button, panelSection->content()))
            titles << plainText(button->text());
    return titles;
}

QStringList BottleSidePanel::benchmarkLines() const
{
    QStringList lines;
    if (!m_benchmarks || m_benchmarks->isHidden())
        return lines;
    // The object name picks out the labels of the runs, so other labels in the box are not listed.
    for (QLabel* label : m_benchmarks->findChildren<QLabel*>(QStringLiteral("benchmarkRun")))
        lines << label->text();
    return lines;
}

QString BottleSidePanel::detailValue(const QString& label) const
{
    // An unknown label gives a null pointer, as does a widget already deleted; both casts then
    // fail and the answer is empty.
    const QPointer<QWidget> widget = m_details.value(label);
    if (auto* text = qobject_cast<QLabel*>(widget.data()))
        return text->text();
    if (auto* path = qobject_cast<PathLabel*>(widget.data()))
        return path->path();
    return {};
}

// ---- Sheets and alerts ----

QStringList BottleSidePanel::winetricksArguments(const QString& text)
{
    // Only spaces separate verbs; tabs and anything else stay inside a verb.
    return QStringList{QStringLiteral("WSS-winetricks")} + text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The text "vcrun2019  corefonts", with two spaces, launches with "WSS-winetricks", "vcrun2019"
// and "corefonts"; an empty text launches with the first alone.
void BottleSidePanel::runWinetricks(const QString& text)
{
    m_store.launchBottle(m_bottle, winetricksArguments(text));
}

void BottleSidePanel::showWinetricksPrompt()
{
    // One prompt at a time: the pointer turns null by itself when the prompt is deleted, and until
    // then another call does nothing.
    if (m_winetricks)
        return;
    // The sheet's parent is what alertParent() gives and not the panel, so the callback checks
    // that the panel still exists.
    const QPointer<BottleSidePanel> self(this);
    m_winetricks = new TextPromptSheet(
        QStringLiteral("Winetricks"),
        QStringLiteral("Verbs separated by spaces (e.g. vcrun2019 dotnet48 corefonts)"), QString(),
        QStringLiteral("Run"),
        [self](const QString& text) {
            if (self)
                self->runWinetricks(text);
        },
        alertParent(this));
    m_winetricks->open();
}

void BottleSidePanel::showRename()
{
    if (!m_rename)
        m_rename = openRenameSheet(this, m_store, m_bottle);
}

void BottleSidePanel::confirmDelete()
{
    if (!m_deleteAlert)
        m_deleteAlert = openDeleteConfirmation(this, m_store, m_bottle, m_onDeleted);
}

void BottleSidePanel::showRunCommand()
{
    if (m_runCommand || !m_runCommandFactory)
        return;
    // A factory may return null; then nothing opens, and the next call asks it again.
    m_runCommand = m_runCommandFactory(alertParent(this), m_store, m_bottle);
    if (m_runCommand)
        m_runCommand->open();
}

void BottleSidePanel::showDllOverrides()
{
    if (m_dlls || !m_dllsFactory)
        return;
    m_dlls = m_dllsFactory(alertParent(this), m_store, m_bottle);
    if (m_dlls)
        m_dlls->open();
}

void BottleSidePanel::requestEngine(const Engine& engine)
{
    // A second request is ignored while an alert is open, so m_pendingEngine and the alert's text
    // name the same engine.
    if (m_engineAlert)
        return;
    m_pendingEngine = engine;
    auto* alert = new QMessageBox(alertParent(this));
    // Deletion on close also clears m_engineAlert, which lets the next request through.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Question);
    setPlainAlertTexts(
        *alert, L10n::format(QStringLiteral("Switch to %@?"), {engine.title}),
        L10n::format(QStringLiteral("Everything running in %@ will close. Installed programs stay. "
                                    "The first start on a new engine takes a little longer while "
                                    "Windows updates itself."),
                     {m_bottle.name()}));
    QPushButton* cancel =
        alert->addButton(escapeMnemonic(L10n::tr(QStringLiteral("Cancel"))), QMessageBox::RejectRole);
    QPushButton* confirm =
        alert->addButton(escapeMnemonic(L10n::tr(QStringLiteral("Switch"))), QMessageBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("switchEngine"));
    // Return switches and Escape cancels.
    alert->setDefaultButton(confirm);
    alert->setEscapeButton(cancel);
    // The engine is the one the alert was opened for, whatever is pending when it closes.
    const QPointer<BottleStore> store(&m_store);
    // The engine and the bottle are captured by value, so the switch does not depend on whether
    // m_pendingEngine has been reset by then. The store is held by a guarded pointer because the
    // alert may outlive it.
    connect(confirm, &QPushButton::clicked, alert, [store, engine, bottle = m_bottle] {
        if (store)
            store->requestEngineSwitch(engine, bottle);
    });
    // Runs for either button. After Cancel the refresh lets the controls show the state that still
    // holds.
    connect(alert, &QMessageBox::finished, this, [this] {
        m_pendingEngine.reset();
        refresh();
    });
    alert->setWindowModality(Qt::WindowModal);
    m_engineAlert = alert;
    alert->open();
}

// ---- Loading ----

void BottleSidePanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each time the panel comes on screen, not when the window is merely restored.
    if (!event->spontaneous())
        loadBottleSize();
}

void BottleSidePanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Symbols and reds drawn into icons follow a change of appearance.
    if (event->type() == QEvent::PaletteChange)
        scheduleRefresh();
}

void BottleSidePanel::loadBottleSize()
{
    // Showing the panel thus starts two independent background reads, which may finish in either
    // order.
    loadMacDriverSettings();
    const QPointer<BottleSidePanel> self(this);
    const Bottle bottle = m_bottle;
    // The worker gets copies of the bottle and the counter and leaves the panel alone. It only
    // carries the guarded pointer, which is tested and followed on the main thread.
    viewThreadPool().start([self, bottle, counter = m_sizeCounter] {
        const qint64 bytes = counter ? counter(bottle.contentsURL()) : 0;
        // Posted to the application object and not to the panel, which may be deleted while the
        // count runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, bottle, bytes] {
                // Dropped when the panel is gone or shows another bottle by now.
                if (self && self->m_bottle == bottle)
                    self->setSizeText(formatByteCount(bytes));
            },
            Qt::QueuedConnection);
    });
}

void BottleSidePanel::setSizeText(const QString& text)
{
    m_size = text;
    refresh();
}

void BottleSidePanel::loadMacDriverSettings()
{
    const QPointer<BottleSidePanel> self(this);
    const Bottle bottle = m_bottle;
    // Reads take a tick when they start and imports take one when they end, from the same counter,
    // so any two can be put in order. It is taken before the read is queued: if an import ends
    // while the read waits, the written value is kept, even though the read may find it in the
    // file.
    const quint64 started = ++m_tick;
    viewThreadPool().start([self, bottle, started, reader = m_macDriverReader] {
        const QMap<QString, QString> values = reader ? reader(bottle) : QMap<QString, QString>();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, bottle, started, values] {
                if (self && self->m_bottle == bottle)
                    self->applyMacDriverRead(started, values);
            },
            Qt::QueuedConnection);
    });
}

void BottleSidePanel::applyMacDriverRead(quint64 started, const QMap<QString, QString>& values)
{
    // A read that began before the one already shown is older news.
    if (started < m_macDriverApplied)
        return;
    // Say a read starts at tick 1, an import ends at 2 and a second read starts at 3. The first
    // read shows the written value, as 2 is greater than 1; the second shows what the file holds
    // and drops the record. If the second arrives first, the first is refused, as 1 is less than
    // 3.
    m_macDriverApplied = started;
    // Kept writes are laid over the file's values in the order they were made, so of two writes to
    // one key the later wins.
    QMap<QString, QString> shown = values;
    // Writes whose import had not ended when this read began are not in the file it read.
    for (const MacDriverWrite& write : std::as_const(m_macDriverWrites))
        if (write.done > started)
            shown.insert(write.key, write.value);
    // These records can go, because a read older than this one will not be applied any more. A
    // write still running stays, since its mark is greater than started.
    m_macDriverWrites.removeIf([started](const MacDriverWrite& write) { return write.done <= started; });
    m_macDriver = shown;
    refresh();
}

// Takes the new values into m_macDriver at once and records them as running before the import
// starts, so a read that ends meanwhile cannot bring the old ones back. The registry entry carries
// quotes and the kept value does not: turning RetinaMode on keeps y and writes "y".
void BottleSidePanel::setMacDriverValues(const QStringList& keys, bool on)
{
    const QString value = on ? QStringLiteral("y") : QStringLiteral("n");
    // Ties the writes of one call together, so that the end of one import does not mark the writes
    // of another as done.
    const quint64 batch = ++m_macDriverBatch;
    QMap<QString, QString> entries;
    for (const QString& key : keys) {
        m_macDriver.insert(key, value);
        m_macDriverWrites.append({key, value, batch, kRunning});
        entries.insert(key, QLatin1Char('"') + value + QLatin1Char('"'));
    }
    const QPointer<BottleSidePanel> self(this);
    m_store.importRegistry(m_bottle, {{macDriverKey, entries}}, [self, batch] {
        if (!self)
            return;
        // One tick serves the whole batch, as its keys went out in one import.
        const quint64 done = ++self->m_tick;
        for (MacDriverWrite& write : self->m_macDriverWrites)
            if (write.batch == batch)
                write.done = done;
    });
}

// The fallback counts only when the key is absent. A value that is present is on for "y" or "Y"
// and off for anything else.
bool BottleSidePanel::macDriverOn(const QString& key, bool fallback) const
{
    const auto found = m_macDriver.constFind(key);
    if (found == m_macDriver.cend())
        return fallback;
    return found->toLower() == QLatin1String("y");
}

void BottleSidePanel::setMacKeyboardShortcuts(bool on)
{
    // The four keys go out as one batch, hence in a single import.
    setMacDriverValues({QStringLiteral("LeftCommandIsCtrl"), QStringLiteral("RightCommandIsCtrl"),
                        QStringLiteral("LeftOptionIsAlt"), QStringLiteral("RightOptionIsAlt")},
                       on);
}

void BottleSidePanel::setHUD(const std::optional<QString>& mode)
{
    m_store.setHUD(m_bottle, mode);
}

void BottleSidePanel::setPlistFlag(bool on, const QString& key)
{
    // Written as the integer 1 or 0, not as a boolean.
    m_store.writePlist(m_bottle, {{key, QVariant(qlonglong(on ? 1 : 0))}});
}

void BottleSidePanel::optimizeFromPanel()
{
    const QPointer<BottleSidePanel> self(this);
    m_store.optimize(m_bottle, [self] {
        if (self)
            self->reloadAfterOptimize();
    });
}

void BottleSidePanel::reloadAfterOptimize()
{
    // Only the Mac Driver values are read again; the size stays as last counted.
    loadMacDriverSettings();
}

void BottleSidePanel::openDriveC()
{
    // Without a workspace service the action does nothing; openLogs() keeps the same rule.
    if (m_services.workspace)
        m_services.workspace->openFolder(m_bottle.driveCURL());
}

void BottleSidePanel::openLogs()
{
    if (m_services.workspace)
        m_services.workspace->openFolder(m_bottle.contentsURL() + QStringLiteral("/SharedSupport/Logs"));
}

} // namespace davlo
