// The side panel's simple mode: the four cards, the switches with their explanations, the
// recent benchmark runs, the way to the advanced mode and the delete button.

#include "bottle-pages/BottleActions.h"
#include "bottle-pages/BottleSidePanel.h"
#include "bottle-pages/PanelLook.h"
#include "bottle-pages/PanelWidgets.h"
#include "bottles/BottleStore.h"
#include "bottles/D3DMetalSwap.h"
#include "bottles/L10n.h"
#include "look/Look.h"
#include "look/ViewWork.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

namespace davlo {

namespace {

// A push button that may grow narrower than its title: at large text sizes the title ends in
// "…" instead of pushing the panel wider than the space beside its scroll bar.
class FittingPushButton : public QPushButton
{
public:
    // The vertical policy is passed back unchanged, so the style's fixed button height stays and
    // just the width becomes flexible.
    FittingPushButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
    {
        // A push button's layout minimum is its full title unless it may shrink.
        setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
    }

    QSize minimumSizeHint() const override
    {
        // The minimum width is the icon plus three font heights, or the full title's width if that
        // is smaller. With a 16 wide icon and a font height of 17 that is 67: a button of 200 may
        // shrink to 67, while one of 50 keeps its 50. The height is not reduced.
        const QSize full = QPushButton::minimumSizeHint();
        return {std::min(full.width(), iconSize().width() + fontMetrics().height() * 3), full.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        // The style knows how much of the button is left for icon and text, so the room is asked
        // from it instead of computed from width(). The icon and a gap of 4 are then taken off
        // before the text is cut: contents of 120 with a 16 wide icon leave 100.
        const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        const int iconSpace = option.icon.isNull() ? 0 : option.iconSize.width() + 4;
        // The cut goes into the style option alone. The button's own text() stays whole, so the
        // size hint, and a later paint at a greater width, start from the full title again.
        option.text =
            option.fontMetrics.elidedText(option.text, Qt::ElideRight, contents.width() - iconSpace);
        painter.drawControl(QStyle::CE_PushButton, option);
    }
};

// These keys are only read here, through plistFlag. Changes go through the store's setters, which
// take the bottle and the new state but no key.
const QString kBoostKey = QStringLiteral("DavloUpscaleDX12");
const QString kBenchmarkKey = QStringLiteral("DavloBenchmark");
const QString kDXMTBoostKey = QStringLiteral("FennowBoost");

// A divider with 4 of space above and below.
QWidget* spacedDivider(QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 4, 0, 4);
    auto* line = new QFrame(box);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    // With the margins of 4 the whole box comes to 4 + 1 + 4 = 9 high, and the spacing of the
    // layout it is put in comes on top of that.
    line->setFixedHeight(1);
    layout->addWidget(line);
    return box;
}

// Outside or explanatory text of lesser weight, wrapped.
QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // By default QLabel guesses whether a text is markup. Plain text makes a "<" in an explanation
    // or a run's summary appear as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// One switch row of the simple mode: the title over a one-line explanation, the switch right.
class ToggleRow : public QWidget
{
public:
    // The text column gets stretch 1 and the switch 0, so spare width goes to the texts and the
    // switch stays at the right edge. Title and detail wrap, which lets a row grow taller instead
    // of wider. The switch has no text of its own, so title and detail are also given to it as
    // accessible name and description.
    ToggleRow(const QString& title, const QString& detail, QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* titleLabel = new QLabel(title, this);
        titleLabel->setTextFormat(Qt::PlainText);
        titleLabel->setWordWrap(true);
        QFont titleFont = font();
        titleFont.setWeight(QFont::Medium);
        titleLabel->setFont(titleFont);
        titleLabel->setObjectName(QStringLiteral("toggleTitle"));
        m_detail = secondaryLabel(detail, this);
        m_detail->setFont(scaledFont(TextStyle::caption));
        m_detail->setObjectName(QStringLiteral("toggleDetail"));
        texts->addWidget(titleLabel);
        texts->addWidget(m_detail);
        layout->addLayout(texts, 1);
        m_switch = new ToggleSwitch(this);
        m_switch->setAccessibleName(title);
        m_switch->setAccessibleDescription(detail);
        layout->addWidget(m_switch, 0, Qt::AlignVCenter);
    }
    // Hands out the switch so that addToggle can connect it and set its state. The row remains its
    // parent and deletes it.
    ToggleSwitch* toggle() const { return m_switch; }
    void setDetail(const QString& detail)
    {
        // The visible text and the accessible description must change together, or a screen reader
        // would go on reading the old explanation.
        m_detail->setText(detail);
        m_switch->setAccessibleDescription(detail);
    }

private:
    QLabel* m_detail = nullptr;
    ToggleSwitch* m_switch = nullptr;
};

// The button's symbol in the colour, drawn again only when the colour changed.
void setSymbolIcon(QPushButton* button, const QColor& colour)
{
    // Before the first call the property is unset and reads as an invalid colour, which differs
    // from a valid one, so the icon gets drawn. Later calls with the same colour end here, which
    // keeps refreshes cheap. It also means that a changed symbol name alone does not redraw the
    // icon.
    if (button->property("iconColour").value<QColor>() == colour)
        return;
    button->setProperty("iconColour", colour);
    // The name comes from the button's "symbolName" property, so the button must have been given
    // its symbol before the first call.
    button->setIcon(symbolIcon(button->property("symbolName").toString(), colour));
}

// The locale is fixed for each language, so the system's regional settings do not mix into the
// text. Only the exact code "ko" picks Korean; any other language gets the English form, for
// example "Mar 5, 2024 at 2:07 PM" for 14:07 on that day.
QString benchDate(const QDateTime& date)
{
    // The abbreviated date and the shortened time of the interface language.
    if (L10n::uiLanguage() == QLatin1String("ko")) {
        const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
        return korean.toString(date, QStringLiteral("yyyy년 M월 d일 a h:mm"));
    }
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // The quotes around "at" are needed, because a bare "a" and "t" are format letters for the
    // AM/PM mark and the time zone.
    return english.toString(date, QStringLiteral("MMM d, yyyy 'at' h:mm AP"));
}

} // namespace

// Builds the widgets once and leaves their changing state to refreshers, which read the store
// again at each refresh. The refreshers hold bare pointers into this widget tree, so they must be
// dropped before the tree is deleted. The returned widget has no parent yet; the caller has to
// place it.
QWidget* BottleSidePanel::buildSimpleOptions()
{
    auto* options = new QWidget;
    auto* layout = new QVBoxLayout(options);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    // The four cards.
    layout->addWidget(new BigActionButton(
        QStringLiteral("Install a Program"), QStringLiteral("Pick a Windows installer (.exe or .msi)"),
        QStringLiteral("arrow.down.app.fill"), [this] { pickAndInstallProgram(m_store, m_bottle); },
        options));
    // The card starts with empty texts, and the refresher below fills them in. The click runs
    // optimizeFromPanel in both states, so an optimized bottle can have its settings applied
    // again.
    auto* optimize = new BigActionButton(
        QString(), QString(), QString(), [this] { optimizeFromPanel(); }, options);
    optimize->setObjectName(QStringLiteral("optimizeCard"));
    layout->addWidget(optimize);
    addRefresher([this, optimize] {
        if (m_store.isOptimized(m_bottle))
            optimize->setContent(QStringLiteral("Optimized ✓"),
                                 QStringLiteral("Best settings already on. Click to apply again."),
                                 QStringLiteral("checkmark.circle.fill"));
        else
            optimize->setContent(QStringLiteral("Make Games Run Faster"),
                                 QStringLiteral("One click: the best speed settings"),
                                 QStringLiteral("bolt.fill"));
    });
    layout->addWidget(new BigActionButton(
        QStringLiteral("Something Not Working?"),
        QStringLiteral("Closes everything in this bottle and restarts it"),
        QStringLiteral("wrench.and.screwdriver.fill"), [this] { m_store.restartBottle(m_bottle); }, options));
    layout->addWidget(new BigActionButton(
        QStringLiteral("Open Files"), QStringLiteral("See this bottle's C: drive in Finder"),
        QStringLiteral("folder.fill"), [this] { openDriveC(); }, options));

    layout->addWidget(spacedDivider(options));

    // The switch rows. Each shows what the bottle holds at every refresh; after a flip the
    // panel reads it back at once, so a refused change shows the old state again.
    const auto addToggle = [&](const QString& title, const QString& detail, std::function<bool()> isOn,
                               std::function<void(bool)> setter,
                               std::function<bool()> shown = {}) -> ToggleRow* {
        // The closures made here outlive this function, so they copy isOn, shown, setter and the
        // pointers. The helper itself captures by reference and must not be kept beyond
        // buildSimpleOptions.
        auto* row = new ToggleRow(title, detail, options);
        layout->addWidget(row);
        ToggleSwitch* toggle = row->toggle();
        // The visibility test runs first, and isOn is not asked for a hidden row. A row without a
        // test is shown at each refresh.
        addRefresher([row, toggle, isOn, shown] {
            const bool visible = !shown || shown();
            row->setVisible(visible);
            if (visible)
                toggle->setOn(isOn());
        });
        connect(toggle, &ToggleSwitch::switchRequested, this, [this, setter](bool on) {
            // The setter may end with the panel deleted. The guarded pointer turns null in that
            // case, and the refresh is skipped instead of running on a dead object.
            const QPointer<BottleSidePanel> self(this);
            setter(on);
            if (self)
                self->refresh();
        });
        return row;
    };

    addToggle(
        QStringLiteral("Sharper Graphics"), QStringLiteral("Looks crisper, but games run slower"),
        [this] { return macDriverOn(QStringLiteral("RetinaMode"), false); },
        [this](bool on) { setRetinaMode(on); });
    addToggle(
        QStringLiteral("Boost (MetalFX upscaling)"),
        QStringLiteral(
            "Pick a lower resolution in the game (like 1280×720 or 1600×900); MetalFX upscales it to "
            "your screen's shape, up to 1080p."),
        [this] { return m_store.plistFlag(m_bottle, kBoostKey); },
        [this](bool on) { m_store.setUpscale(m_bottle, on, true); });
    addToggle(
        QStringLiteral("Record performance (benchmark)"),
        QStringLiteral(
            "Saves frame times while you play and shows average FPS, 1% low and frame time when the "
            "game ends"),
        [this] { return m_store.plistFlag(m_bottle, kBenchmarkKey); },
        [this](bool on) { m_store.setBenchmarkRecording(m_bottle, on); });

    // The list sits right below the switch that records the runs. It takes up no room while there
    // are none, because its box stays hidden.
    layout->addWidget(buildBenchmarks());

    addToggle(
        QStringLiteral("DirectX 11 compatibility mode (DXMT)"),
        QStringLiteral("Only for DirectX 11 games that look wrong or run worse on the default"),
        [this] { return m_store.plistFlag(m_bottle, kDXMTBoostKey); },
        [this](bool on) { m_store.setDXMTMetalFX(m_bottle, on, true); });

    // Shown only while D3DMetal 4 is at hand and the bottle's renderer names its version.
    const QString d3dmetalIntro = QStringLiteral(
        "D3DMetal 4 (beta) is the default. Turn this on if a game crashes or looks wrong. Using D3DMetal ");
    // Holds the version between two closures that outlive this function: the row's visibility test
    // writes it and the refresher after the row reads it. The shared pointer keeps it alive as
    // long as either of them exists.
    auto version = std::make_shared<std::optional<QString>>();
    // The switch is the reverse of the store's argument: turning it on passes false to
    // switchD3DMetal, turning it off passes true. The state shown is the pin on version 3 that the
    // store reports.
    ToggleRow* d3dmetalRow = addToggle(
        QStringLiteral("Use D3DMetal 3.0 (compatibility)"), d3dmetalIntro,
        [this] { return m_store.isPinnedToD3DMetal3(m_bottle); },
        [this](bool on) { m_store.switchD3DMetal(m_bottle, !on, false); },
        [this, version] {
            *version = std::nullopt;
            // The old version is cleared first, so without paths, or without D3DMetal 4 in the
            // store folder, the value stays empty and the row is hidden. The null test must come
            // before the paths are dereferenced.
            if (m_services.paths &&
                D3DMetalSwap::isD3DMetal4Installed(D3DMetalSwap::storeFolder(*m_services.paths)))
                *version =
                    D3DMetalSwap::d3dmetalVersion(m_bottle.frameworksURL() + QStringLiteral("/renderer"));
            return version->has_value();
        });
    // This has to run after the row's own refresher, which looks the version up; the other way
    // round the text would show the version of the previous refresh. The test is needed because
    // the value is empty while the row is hidden. The intro ends in a space, so a version "3.0"
    // completes it to "Using D3DMetal 3.0".
    addRefresher([d3dmetalRow, version, d3dmetalIntro] {
        if (*version)
            d3dmetalRow->setDetail(d3dmetalIntro + **version);
    });

    // This switch and the next one read the same HUD mode, which holds one value, so at most one
    // of them shows as on. Turning one on replaces the other's mode, and the refresh after the
    // flip moves the other switch to off. Turning either off clears the mode altogether.
    addToggle(
        QStringLiteral("Show FPS"), QStringLiteral("See the frame rate while you play"),
        [this] { return m_store.hudMode(m_bottle) == QStringLiteral("fps"); },
        [this](bool on) { setHUD(on ? std::optional<QString>(QStringLiteral("fps")) : std::nullopt); });
    addToggle(
        QStringLiteral("Show advanced stats in game"),
        QStringLiteral("Resolution, GPU time, frame interval and MetalFX status"),
        [this] { return m_store.hudMode(m_bottle) == QStringLiteral("advanced"); },
        [this](bool on) { setHUD(on ? std::optional<QString>(QStringLiteral("advanced")) : std::nullopt); });
    addToggle(
        QStringLiteral("Mac Keyboard Shortcuts"), QStringLiteral("⌘C, ⌘V and ⌘Z work like on your Mac"),
        [this] { return macDriverOn(QStringLiteral("LeftCommandIsCtrl"), false); },
        [this](bool on) { setMacKeyboardShortcuts(on); });
    // The row needs a Steam folder inside the bottle. The folder is looked up at every refresh, so
    // the row appears once Steam has been installed.
    addToggle(
        QStringLiteral("Stop Steam Auto-Updates"), QStringLiteral("Keeps Steam stable so nothing breaks"),
        [this] { return m_store.isSteamAutoUpdateBlocked(m_bottle); },
        [this](bool on) { m_store.setSteamAutoUpdateBlocked(m_bottle, on); },
        [this] { return QFileInfo(m_bottle.steamURL()).isDir(); });

    layout->addWidget(spacedDivider(options));

    // The translated title is escaped so that an "&" in it is shown and does not become a keyboard
    // shortcut.
    auto* advanced =
        new FittingPushButton(escapeMnemonic(L10n::tr(QStringLiteral("Show All Advanced Options"))), options);
    setSymbolName(advanced, QStringLiteral("slider.horizontal.3"));
    advanced->setObjectName(QStringLiteral("showAdvanced"));
    advanced->setMinimumHeight(30);
    advanced->setAutoDefault(false);
    // The closure captures nothing, so setAdvanced does not depend on this panel object. The panel
    // is given as context merely to end the connection with it.
    connect(advanced, &QPushButton::clicked, this, [] { setAdvanced(true); });
    layout->addWidget(advanced);
    addRefresher([advanced] { setSymbolIcon(advanced, advanced->palette().color(QPalette::ButtonText)); });

    // Decided once, while building: a Steam bottle gets no delete button. Showing a bottle of the
    // other kind therefore takes a rebuild, not just a refresh.
    if (!m_bottle.isSteam()) {
        auto* remove =
            new FittingPushButton(escapeMnemonic(L10n::tr(QStringLiteral("Delete Bottle…"))), options);
        setSymbolName(remove, QStringLiteral("trash"));
        remove->setObjectName(QStringLiteral("deleteBottle"));
        remove->setMinimumHeight(30);
        // An auto-default button in a dialog can be pressed by the Return key, which must not
        // happen to a delete button.
        remove->setAutoDefault(false);
        connect(remove, &QPushButton::clicked, this, [this] { confirmDelete(); });
        layout->addWidget(remove);
        addRefresher([this, remove] {
            // The red follows the appearance: taken from the panel's palette at every refresh.
            const QColor red = destructiveRed(palette());
            QPalette pal = remove->palette();
            // Setting a palette sends a change event and repaints, so it is done only when the red
            // really differs.
            if (pal.color(QPalette::ButtonText) != red) {
                pal.setColor(QPalette::ButtonText, red);
                remove->setPalette(pal);
            }
            setSymbolIcon(remove, red);
        });
    }
    return options;
}

// Makes the box with just its heading; the lines for the runs come later from showBenchmarks. The
// explicit hide keeps the box out of sight even when its parent is shown, until a read has found
// runs. Each refresh starts a new read.
QWidget* BottleSidePanel::buildBenchmarks()
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("benchmarks"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* heading = new QLabel(L10n::tr(QStringLiteral("Benchmarks")), box);
    heading->setTextFormat(Qt::PlainText);
    QFont headingFont = scaledFont(TextStyle::caption);
    headingFont.setWeight(QFont::Medium);
    heading->setFont(headingFont);
    layout->addWidget(heading);
    box->hide();
    m_benchmarks = box;
    addRefresher([this] { startBenchmarkRead(); });
    return box;
}

void BottleSidePanel::startBenchmarkRead()
{
    // The bench folder can hold thousands of files: read off the main thread, one read at a time.
    if (m_benchReading) {
        // Requests during a read are merged: however many arrive, one further read follows, and it
        // picks up files written since the first began.
        m_benchAgain = true;
        return;
    }
    m_benchReading = true;
    m_benchAgain = false;
    const QPointer<BottleSidePanel> self(this);
    // The bottle and the folder are copied here on the main thread, so the worker does not touch
    // the panel's members or the store.
    const Bottle bottle = m_bottle;
    const QString folder = m_store.benchDirectory(m_bottle);
    viewThreadPool().start([self, bottle, folder] {
        const QList<BenchRun> runs = BenchRun::loadRecentRuns(folder);
        // The result goes back through the application object, not the panel, because the panel
        // may be deleted on the main thread while the worker is still reading. The guarded pointer
        // is then tested on the main thread, where widgets live.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, bottle, runs] {
                if (!self || self->m_bottle != bottle)
                    return;
                // Cleared before the repeat below, since startBenchmarkRead would otherwise see a
                // read in progress and just note the request again.
                self->m_benchReading = false;
                self->showBenchmarks(runs);
                if (self->m_benchAgain && self->m_benchmarks)
                    self->startBenchmarkRead();
            },
            Qt::QueuedConnection);
    });
}

void BottleSidePanel::showBenchmarks(const QList<BenchRun>& runs)
{
    if (!m_benchmarks)
        return;
    // The old lines are found by object name, which spares the heading. They are deleted at once
    // and not later, so that old and new lines do not stand in the layout together.
    for (QLabel* old : m_benchmarks->findChildren<QLabel*>(QStringLiteral("benchmarkRun")))
        delete old;
    // The cast is unchecked and relies on buildBenchmarks giving the box a QVBoxLayout; change
    // both together.
    auto* layout = static_cast<QVBoxLayout*>(m_benchmarks->layout());
    for (const BenchRun& run : runs) {
        QLabel* line = secondaryLabel(
            L10n::format(QStringLiteral("%@: %@"), {benchDate(run.date), run.summary()}), m_benchmarks);
        line->setObjectName(QStringLiteral("benchmarkRun"));
        line->setFont(scaledFont(TextStyle::caption2));
        layout->addWidget(line);
    }
    // With no runs the whole box disappears, heading included.
    m_benchmarks->setVisible(!runs.isEmpty());
}

} // namespace davlo
