// The side panel's advanced mode: the way back, Run Command and the six sections.

#include "bottle-pages/BottleActions.h"
#include "bottle-pages/BottleSidePanel.h"
#include "bottle-pages/PanelLook.h"
#include "bottle-pages/PanelWidgets.h"
#include "bottle-pages/PathLabel.h"
#include "bottles/BottleStore.h"
#include "bottles/Graphics.h"
#include "bottles/L10n.h"
#include "bottles/RegistryFile.h"
#include "look/Look.h"
#include "look/Picker.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <tuple>

namespace davlo {

namespace {

// The DLSS switch reads and writes this variable through the one constant, so both sides stay on
// the same name.
const QString kMetalFXVariable = QStringLiteral("D3DM_ENABLE_METALFX");

// The content of a section: a column with 6 between its rows.
QWidget* sectionColumn(QVBoxLayout** layout)
{
    // The column starts without a parent and owns the layout handed back through the pointer, so
    // the caller adds rows to the layout but passes on only the column.
    auto* column = new QWidget;
    *layout = new QVBoxLayout(column);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(6);
    return column;
}

QLabel* note(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(scaledFont(TextStyle::caption2));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// Builds the page once, top to bottom. Values that can change later are not set here: the section
// builders register refreshers for them, and the buttons read the panel's store and bottle when
// they are clicked.
QWidget* BottleSidePanel::buildAdvanced()
{
    auto* advanced = new QWidget;
    auto* layout = new QVBoxLayout(advanced);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* back = new SymbolTextButton(
        L10n::tr(QStringLiteral("Back to Simple Options")), QStringLiteral("chevron.left"),
        [] { setAdvanced(false); }, advanced);
    back->setObjectName(QStringLiteral("backToSimple"));
    back->setForeground([](const QPalette& pal) { return fennowAccent(pal); });
    layout->addWidget(back);
    layout->addSpacing(10);

    auto* run = new SymbolTextButton(
        L10n::tr(QStringLiteral("Run Command")), QStringLiteral("square.and.pencil"),
        [this] { showRunCommand(); }, advanced);
    run->setObjectName(QStringLiteral("runCommand"));
    run->setPadding(10, 10);
    run->setBackground(
        [](const QPalette& pal) {
            // Computed from the palette passed in, so it can follow an appearance change. The
            // alpha is scaled, not replaced: a fill at 0.10 becomes 0.06.
            QColor fill = quaternaryFill(pal);
            fill.setAlphaF(fill.alphaF() * 0.6f);
            return fill;
        },
        6);
    layout->addWidget(run);
    layout->addSpacing(8);

    layout->addWidget(new PanelSection(QStringLiteral("Install"), true, buildInstallSection(), advanced));
    layout->addWidget(
        new PanelSection(QStringLiteral("Bottle Actions"), false, buildBottleActions(), advanced));
    layout->addWidget(
        new PanelSection(QStringLiteral("Advanced Settings"), true, buildAdvancedSettings(), advanced));
    layout->addWidget(new PanelSection(QStringLiteral("Extras"), true, buildExtras(), advanced));
    layout->addWidget(
        new PanelSection(QStringLiteral("Control Panels"), true, buildControlPanels(), advanced));
    layout->addWidget(
        new PanelSection(QStringLiteral("Bottle Details"), false, buildBottleDetails(), advanced));
    return advanced;
}

QWidget* BottleSidePanel::buildInstallSection()
{
    QVBoxLayout* layout = nullptr;
    QWidget* column = sectionColumn(&layout);
    layout->addWidget(new PanelButton(QStringLiteral("Install Software into Bottle…"),
                                      QStringLiteral("arrow.down.app"),
                                      [this] { pickAndInstallProgram(m_store, m_bottle); }));
    layout->addWidget(new PanelButton(QStringLiteral("Add Existing Application…"), QStringLiteral("plus.app"),
                                      [this] { addExistingApplication(m_store, m_bottle); }));
    layout->addWidget(new PanelButton(QStringLiteral("Winetricks…"), QStringLiteral("wand.and.stars"),
                                      [this] { showWinetricksPrompt(); }));
    layout->addWidget(new PanelButton(QStringLiteral("Add All Apps to Launchpad"),
                                      QStringLiteral("square.grid.3x3"),
                                      [this] { m_store.addAllToLaunchpad(m_bottle); }));
    return column;
}

QWidget* BottleSidePanel::buildBottleActions()
{
    QVBoxLayout* layout = nullptr;
    QWidget* column = sectionColumn(&layout);
    // Makes the click handler for one launcher command. The command is captured by value because
    // the parameter is a reference that may no longer hold once this call has returned.
    const auto launcher = [this](const QString& command) {
        return [this, command] { m_store.launchBottle(m_bottle, {command}); };
    };
    // Captures the local layout by reference, which holds only because it is called within this
    // method and never stored; the actions it passes on capture the panel instead.
    const auto add = [&](const QString& title, const QString& icon, std::function<void()> action,
                         PanelButton::Role role = PanelButton::Role::none) {
        layout->addWidget(new PanelButton(title, icon, role, std::move(action)));
    };
    add(QStringLiteral("Open C: Drive"), QStringLiteral("internaldrive"), [this] { openDriveC(); });
    add(QStringLiteral("Command Prompt"), QStringLiteral("terminal"), launcher(QStringLiteral("WSS-cmd")));
    add(QStringLiteral("Wine Explorer"), QStringLiteral("folder"), launcher(QStringLiteral("WSS-explorer")));
    add(QStringLiteral("Registry Editor"), QStringLiteral("list.bullet.indent"),
        launcher(QStringLiteral("WSS-regedit")));
    add(QStringLiteral("Task Manager"), QStringLiteral("chart.bar.doc.horizontal"),
        launcher(QStringLiteral("WSS-taskmgr")));
    add(QStringLiteral("Uninstall Programs"), QStringLiteral("trash.square"),
        launcher(QStringLiteral("WSS-uninstaller")));
    add(QStringLiteral("Simulate Reboot"), QStringLiteral("arrow.clockwise"),
        launcher(QStringLiteral("WSS-wineboot")));
    add(QStringLiteral("Force Quit Bottle"), QStringLiteral("xmark.octagon"),
        launcher(QStringLiteral("WSS-wineserverkill")));
    add(QStringLiteral("Refresh Applications"), QStringLiteral("arrow.triangle.2.circlepath"),
        [this] { m_store.refreshPrograms(m_bottle); });
    // Asked once, while the section is built. A Steam bottle gets the login repair and no Rename
    // or Delete; any other bottle gets the reverse.
    if (m_bottle.isSteam())
        add(QStringLiteral("Repair Steam Login Screen"), QStringLiteral("wrench.and.screwdriver"),
            [this] { m_store.repairSteamLogin(m_bottle); });
    add(QStringLiteral("Duplicate Bottle"), QStringLiteral("plus.square.on.square"),
        [this] { m_store.duplicateBottle(m_bottle); });
    if (!m_bottle.isSteam()) {
        add(QStringLiteral("Rename Bottle…"), QStringLiteral("pencil"), [this] { showRename(); });
        add(
            QStringLiteral("Delete Bottle…"), QStringLiteral("trash"), [this] { confirmDelete(); },
            PanelButton::Role::destructive);
    }
    return column;
}

QWidget* BottleSidePanel::buildControlPanels()
{
    QVBoxLayout* layout = nullptr;
    QWidget* column = sectionColumn(&layout);
    // The section starts its tools in two ways: launcher() hands launchBottle() a single WSS-
    // command, while applet() below has Wine run its control program with a .cpl file, as in
    // control joy.cpl.
    const auto launcher = [this](const QString& command) {
        return [this, command] { m_store.launchBottle(m_bottle, {command}); };
    };
    const auto applet = [this](const QString& file) {
        return [this, file] { m_store.runWine(m_bottle, {QStringLiteral("control"), file}); };
    };
    layout->addWidget(new PanelButton(QStringLiteral("Wine Configuration"),
                                      QStringLiteral("slider.horizontal.3"),
                                      launcher(QStringLiteral("WSS-winecfg"))));
    layout->addWidget(new PanelButton(QStringLiteral("Game Controllers"), QStringLiteral("gamecontroller"),
                                      applet(QStringLiteral("joy.cpl"))));
    layout->addWidget(new PanelButton(QStringLiteral("Internet Settings"), QStringLiteral("globe"),
                                      applet(QStringLiteral("inetcpl.cpl"))));
    layout->addWidget(new PanelButton(QStringLiteral("Add/Remove Programs"), QStringLiteral("shippingbox"),
                                      applet(QStringLiteral("appwiz.cpl"))));
    layout->addWidget(new PanelButton(QStringLiteral("Control Panel"), QStringLiteral("switch.2"),
                                      launcher(QStringLiteral("WSS-control"))));
    return column;
}

QWidget* BottleSidePanel::buildBottleDetails()
{
    QVBoxLayout* layout = nullptr;
    QWidget* column = sectionColumn(&layout);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(1, 1);
    const QFont caption = scaledFont(TextStyle::caption);
    const auto addRow = [&](const QString& label, QWidget* value) {
        // Read once before anything is added: the first addWidget() makes the grid grow, and a
        // second reading would put the value one row below its name.
        const int row = grid->rowCount();
        auto* name = new QLabel(L10n::tr(label), column);
        name->setTextFormat(Qt::PlainText);
        name->setFont(caption);
        name->setForegroundRole(QPalette::PlaceholderText);
        value->setFont(caption);
        grid->addWidget(name, row, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(value, row, 1, Qt::AlignTop);
        // Keyed by the untranslated label, so looking a value up does not depend on the language.
        m_details.insert(label, value);
    };
    const auto valueLabel = [column] {
        auto* value = new QLabel(column);
        value->setTextFormat(Qt::PlainText);
        value->setWordWrap(true);
        return value;
    };
    QLabel* size = valueLabel();
    size->setObjectName(QStringLiteral("detailSize"));
    addRow(QStringLiteral("Size"), size);
    QLabel* engine = valueLabel();
    engine->setObjectName(QStringLiteral("detailEngine"));
    addRow(QStringLiteral("Engine"), engine);
    auto* identifier = new PathLabel(QString(), 1, false, column);
    identifier->setObjectName(QStringLiteral("detailID"));
    addRow(QStringLiteral("ID"), identifier);
    // Set here once, while size, engine and ID are left empty for the refresher below to fill.
    auto* path = new PathLabel(m_bottle.url(), 2, true, column);
    path->setObjectName(QStringLiteral("detailPath"));
    addRow(QStringLiteral("Path"), path);
    layout->addLayout(grid);
    // The label pointers are captured by value, since the local variables are gone when this runs
    // later. The size comes from the cached m_size; nothing is measured here.
    addRefresher([this, size, engine, identifier] {
        size->setText(m_size);
        engine->setText(m_store.engineInUse(m_bottle).title);
        const QVariant id = m_store.bottlePlist(m_bottle).value(QStringLiteral("CFBundleIdentifier"));
        // A missing key gives an invalid variant, and a value of another type is not taken for an
        // identifier; both show as a dash.
        identifier->setPath(id.typeId() == QMetaType::QString ? id.toString() : QStringLiteral("-"));
    });

    layout->addWidget(
        new PanelButton(QStringLiteral("Show in Finder"), QStringLiteral("magnifyingglass"), [this] {
            if (m_services.workspace)
                showInFinder(*m_services.workspace, m_bottle);
        }));
    layout->addWidget(
        new PanelButton(QStringLiteral("Open Logs"), QStringLiteral("doc.text"), [this] { openLogs(); }));
    return column;
}

// Ties a switch to a stored value: read() supplies its state on a refresh, write() stores a
// requested one. Refreshing after the write makes the switch show what was really stored, and
// updates other controls that depend on it. The functions must hold what they use by value, as
// they outlive this call.
QWidget* BottleSidePanel::bindingToggle(std::function<bool()> read, std::function<void(bool)> write)
{
    auto* toggle = new ToggleSwitch;
    addRefresher([toggle, read] { toggle->setOn(read()); });
    connect(toggle, &ToggleSwitch::switchRequested, this, [this, write](bool on) {
        // write() may end with the panel destroyed, so the member call after it goes through a
        // guarded pointer.
        const QPointer<BottleSidePanel> self(this);
        write(on);
        if (self)
            self->refresh();
    });
    return toggle;
}

QWidget* BottleSidePanel::plistToggle(const QString& key)
{
    return bindingToggle([this, key] { return m_store.plistFlag(m_bottle, key); },
                         [this, key](bool on) { setPlistFlag(on, key); });
}

// The fallback takes part in reading only; a write passes just the key and the requested state.
QWidget* BottleSidePanel::macDriverToggle(const QString& key, bool fallback)
{
    return bindingToggle([this, key, fallback] { return macDriverOn(key, fallback); },
                         [this, key](bool on) { setMacDriverValues({key}, on); });
}

QWidget* BottleSidePanel::buildAdvancedSettings()
{
    QVBoxLayout* layout = nullptr;
    QWidget* column = sectionColumn(&layout);
    const auto row = [&](const QString& title, QWidget* control) {
        auto* settingRow = new SettingRow(title, control, column);
        layout->addWidget(settingRow);
        return settingRow;
    };

    // Created without a title or icon; the refresher below picks both from the bottle's state. The
    // button stays usable when the bottle is already optimized, so the settings can be applied
    // again.
    auto* optimize = new AccentButton(QString(), QString(), column);
    optimize->setObjectName(QStringLiteral("optimizeButton"));
    connect(optimize, &QAbstractButton::clicked, this, [this] { optimizeFromPanel(); });
    layout->addWidget(optimize);
    addRefresher([this, optimize] {
        if (m_store.isOptimized(m_bottle))
            optimize->setContent(L10n::tr(QStringLiteral("Optimized ✓ (Apply Again)")),
                                 QStringLiteral("checkmark.circle.fill"));
        else
            optimize->setContent(L10n::tr(QStringLiteral("Optimize for Gaming")),
                                 QStringLiteral("bolt.fill"));
    });

    // The engine: picking one only asks; the picker shows the bottle's engine until it changed.
    auto* engines = new Picker;
    engines->setObjectName(QStringLiteral("enginePicker"));
    engines->setFixedWidth(170);
    m_enginePicker = engines;
    row(QStringLiteral("Engine"), engines);
    // The entries are made anew only when the engines or the built-in one's state changed, so
    // an open list is not pulled away by an unrelated change.
    using Shown = std::tuple<QList<Engine>, bool, std::optional<Engine>>;
    // Kept on the heap so it survives between runs of the refresher. It starts empty, which
    // differs from any real state, so the first run always fills the list.
    auto shownEngines = std::make_shared<std::optional<Shown>>();
    addRefresher([this, engines, shownEngines] {
        // Clearing, filling and selecting would otherwise be signalled as changes of the current
        // entry.
        const QSignalBlocker blocker(engines);
        const QList<Engine> list = m_store.engines();
        const bool intact = engineLinkIntact(m_bottle);
        const Engine inUse = m_store.engineInUse(m_bottle);
        // An engine that is gone is shown as the bottle's, first, and cannot be picked.
        const std::optional<Engine> unlisted = list.contains(inUse) ? std::nullopt : std::optional(inUse);
        // Compared as one value: the list, the link state and the missing engine together decide
        // the entries and which are enabled. The selection is not part of it and is set on each
        // run.
        if (*shownEngines != Shown{list, intact, unlisted}) {
            *shownEngines = Shown{list, intact, unlisted};
            engines->clear();
            if (unlisted)
                engines->addItem(unlisted->title, unlisted->id);
            for (const Engine& engine : list)
                engines->addItem(engine.title, engine.id);
            // If the model is of another class the cast gives null and the loop is skipped, which
            // leaves the entries enabled.
            auto* model = qobject_cast<QStandardItemModel*>(engines->model());
            for (int i = 0; model && i < engines->count(); ++i) {
                const bool gone = unlisted && i == 0;
                // The bottle's own wine is gone: the built-in engine cannot be brought back.
                const bool lost = !intact && engines->itemData(i).toString() == bundledEngine().id;
                model->item(i)->setEnabled(!gone && !lost);
            }
        }
        // A missing engine takes row 0. Otherwise rows and list match: with engines A, B, C and B
        // in use the index is 1.
        engines->setCurrentIndex(unlisted ? 0 : int(list.indexOf(inUse)));
    });
    // activated comes from a user's choice, not from the refresher's setCurrentIndex(). The list
    // and the chosen id are taken before refresh(), which puts the picker back on the engine in
    // use and may rebuild the rows. The id is used rather than the index because a missing engine
    // shifts the rows by one.
    connect(engines, &QComboBox::activated, this, [this, engines](int index) {
        const QList<Engine> list = m_store.engines();
        const QString id = engines->itemData(index).toString();
        refresh();
        // The missing engine's id is not in the list and the engine in use is skipped, so neither
        // leads to a request.
        for (const Engine& engine : list)
            if (engine.id == id && engine != m_store.engineInUse(m_bottle))
                requestEngine(engine);
    });

    auto* graphics = new Picker;
    graphics->setObjectName(QStringLiteral("graphicsPicker"));
    graphics->setFixedWidth(120);
    // Filled in the order of allGraphicsBackends, so a row number is also an index into that
    // array; the refresher and the handler below both rely on it.
    for (GraphicsBackend backend : allGraphicsBackends)
        graphics->addItem(rawValue(backend));
    m_graphicsPicker = graphics;
    row(QStringLiteral("Graphics"), graphics);
    graphics->setEnabled(!m_bottle.isSteam());
    addRefresher([this, graphics] {
        const QSignalBlocker blocker(graphics);
        const GraphicsBackend current = m_store.graphicsBackend(m_bottle);
        for (int i = 0; i < int(allGraphicsBackends.size()); ++i)
            if (allGraphicsBackends[size_t(i)] == current)
                graphics->setCurrentIndex(i);
    });
    connect(graphics, &QComboBox::activated, this, [this](int index) {
        // Guards the array access below; a picker with no selection has index -1, which as size_t
        // would be far out of range.
        if (index < 0 || index >= int(allGraphicsBackends.size()))
            return;
        const GraphicsBackend choice = allGraphicsBackends[size_t(index)];
        const QPointer<BottleSidePanel> self(this);
        // Choosing the backend already in use writes nothing, but the panel is refreshed either
        // way.
        if (choice != m_store.graphicsBackend(m_bottle))
            m_store.writePlist(m_bottle, backendPlistFlags(choice));
        if (self)
            self->refresh();
    });
    if (m_bottle.isSteam())
        layout->addWidget(
            note(L10n::tr(QStringLiteral("Steam bottle stays on D3DMetal (managed by setup).")), column));

    // Only the exact text "1" counts as on, so a value such as "0" or "true" shows as off.
    // Switching off passes no value at all instead of "0".
    QWidget* dlss = bindingToggle(
        [this] {
            return m_store.customEnvironment(m_bottle).value(kMetalFXVariable, QString()) ==
                   QLatin1String("1");
        },
        [this](bool on) {
            m_store.setCustomEnvironment(m_bottle, kMetalFXVariable,
                                         on ? std::optional<QString>(QStringLiteral("1")) : std::nullopt);
        });
    row(QStringLiteral("DLSS (via MetalFX)"), dlss);
    // Only the switch is disabled for these two backends; the stored variable is left alone, so
    // its state returns with another backend.
    addRefresher([this, dlss] {
        const GraphicsBackend backend = m_store.graphicsBackend(m_bottle);
        dlss->setEnabled(backend != GraphicsBackend::dxvk && backend != GraphicsBackend::wined3d);
    });

    auto* reset = new QPushButton(escapeMnemonic(L10n::tr(QStringLiteral("Reset"))));
    reset->setObjectName(QStringLiteral("resetProfiles"));
    reset->setAutoDefault(false);
    connect(reset, &QPushButton::clicked, this, [this] {
        const QPointer<BottleSidePanel> self(this);
        m_store.resetGameProfiles(m_bottle);
        if (self)
            self->refresh();
    });
    row(QStringLiteral("Game recommendations"), reset);

    row(QStringLiteral("MSync"), plistToggle(QStringLiteral("WINEMSYNC")));
    row(QStringLiteral("ESync"), plistToggle(QStringLiteral("WINEESYNC")));
    row(QStringLiteral("DirectX 9 via DXVK (D9VK)"), plistToggle(QStringLiteral("D9VK")));
    row(QStringLiteral("DirectDraw fix (cnc-ddraw)"), plistToggle(QStringLiteral("CNC_DDRAW")));
    // This switch and the next share one stored mode, so at most one is on. With fps stored,
    // switching the advanced stats on replaces it with advanced, and the refresh that follows
    // turns this switch off. Switching either off passes no mode.
    row(QStringLiteral("Show FPS (in game)"),
        bindingToggle(
            [this] { return m_store.hudMode(m_bottle) == QStringLiteral("fps"); },
            [this](bool on) { setHUD(on ? std::optional<QString>(QStringLiteral("fps")) : std::nullopt); }));
    row(QStringLiteral("Show advanced stats (in game)"),
        bindingToggle([this] { return m_store.hudMode(m_bottle) == QStringLiteral("advanced"); },
                      [this](bool on) {
                          setHUD(on ? std::optional<QString>(QStringLiteral("advanced")) : std::nullopt);
                      }));
    row(QStringLiteral("Fast Math"), plistToggle(QStringLiteral("FASTMATH")));
    row(QStringLiteral("High Resolution Mode"), macDriverToggle(QStringLiteral("RetinaMode"), false));
    row(QStringLiteral("Exclusive Fullscreen"),
        macDriverToggle(QStringLiteral("CaptureDisplaysForFullscreen"), false));
    // The fallback is true here, while the other driver settings in this section use false.
    row(QStringLiteral("VSync"), macDriverToggle(QStringLiteral("AllowVerticalSync"), true));
    // Not a macDriverToggle(): the state is read from the left Command key alone, but switching
    // goes through setMacKeyboardShortcuts().
    row(QStringLiteral("Mac Keyboard (⌘ as Ctrl)"),
        bindingToggle([this] { return macDriverOn(QStringLiteral("LeftCommandIsCtrl"), false); },
                      [this](bool on) { setMacKeyboardShortcuts(on); }));

    // An action and not a setting: the button does not show the current version, and picking one
    // runs winecfg -v with its code in the bottle.
    auto* versions = new QPushButton(escapeMnemonic(L10n::tr(QStringLiteral("Set…"))));
    versions->setObjectName(QStringLiteral("windowsVersion"));
    versions->setFixedWidth(90);
    versions->setAutoDefault(false);
    // setMenu() does not take ownership, so the button is made the menu's parent.
    auto* menu = new QMenu(versions);
    // The code is copied into each action, since the loop's reference is gone when the action is
    // triggered.
    for (const WindowsVersionChoice& version : windowsVersions())
        menu->addAction(escapeMnemonic(version.title), this, [this, code = version.code] {
            m_store.runWine(m_bottle, {QStringLiteral("winecfg"), QStringLiteral("-v"), code});
        });
    versions->setMenu(menu);
    m_windowsButton = versions;
    row(QStringLiteral("Windows Version"), versions);

    layout->addWidget(
        note(L10n::tr(QStringLiteral("Changes apply the next time the bottle starts.")), column));
    return column;
}

QWidget* BottleSidePanel::buildExtras()
{
    QVBoxLayout* layout = nullptr;
    QWidget* column = sectionColumn(&layout);
    layout->addWidget(new PanelButton(QStringLiteral("DLL Overrides (Libraries)…"),
                                      QStringLiteral("puzzlepiece.extension"),
                                      [this] { showDllOverrides(); }));
    layout->addWidget(
        new PanelButton(QStringLiteral("Add xinput1_4 Override"), QStringLiteral("gamecontroller"), [this] {
            // The order native,builtin makes Wine try a native DLL first and fall back to its own.
            // Pressing again writes the same value.
            m_store.setRegistryString(m_bottle, QStringLiteral("HKCU\\Software\\Wine\\DllOverrides"),
                                      QStringLiteral("xinput1_4"), QStringLiteral("native,builtin"));
        }));
    layout->addWidget(new PanelButton(
        QStringLiteral("Disable WPF Hardware Acceleration"), QStringLiteral("rectangle.on.rectangle.slash"),
        [this] {
            // Written for the bottle's current user, as a number and not as text; nothing in this
            // section sets it back to 0.
            m_store.setRegistryDWORD(m_bottle, QStringLiteral("HKCU\\Software\\Microsoft\\Avalon.Graphics"),
                                     QStringLiteral("DisableHWAcceleration"), 1);
        }));
    auto* block =
        new SettingRow(QStringLiteral("Block Steam Auto-Update"),
                       bindingToggle([this] { return m_store.isSteamAutoUpdateBlocked(m_bottle); },
                                     [this](bool on) { m_store.setSteamAutoUpdateBlocked(m_bottle, on); }),
                       column);
    layout->addWidget(block);
    // Checked on each refresh, so the row can appear once Steam is installed. A missing path and a
    // plain file both count as no folder and hide it.
    addRefresher([this, block] { block->setVisible(QFileInfo(m_bottle.steamURL()).isDir()); });
    return column;
}

} // namespace davlo
