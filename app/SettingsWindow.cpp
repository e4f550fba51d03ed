/*
 * Shows the stored settings as controls and writes a user's change back at once, without an Apply
 * step. A control's handler calls setValue on the shared AppSettings, and the changed signal of
 * that object runs refresh, which refills the controls with their signals blocked so that filling
 * them is not taken for a user's choice. The help entries stand apart from this: each is a
 * checkable header that shows or hides its own text. The web links are built from the update host
 * in the services.
 */
#include "app/SettingsWindow.h"

#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "look/AppSettings.h"
#include "look/Look.h"
#include "look/SegmentButton.h"
#include "look/TextButton.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStyleOption>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace davlo {
namespace {

// A QLabel by default guesses whether its text is rich text; with the format fixed, markup
// characters in the text show as they are.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A check box whose box keeps a visible edge: the style draws it a shade darker than the
// window, which all but vanishes on the dark one.
class OutlinedCheckBox : public QCheckBox
{
public:
    using QCheckBox::QCheckBox;

protected:
    // The style paints the whole control first and the outline goes over it, so the check mark and
    // label stay the style's own.
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        painter.drawControl(QStyle::CE_CheckBox, option);
        // With keyboard focus the style draws the edge in the highlight, which reads.
        if ((option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange))
            return;
        // Asked with the same option the style has just drawn from, so the outline lands on the
        // box wherever the style puts it, also in a right-to-left layout.
        const QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
        painter.setRenderHint(QPainter::Antialiasing);
        // An antialiased one-pixel line on whole coordinates blurs over two rows of pixels; half a
        // pixel further it fills exactly one.
        painter.translate(0.5, 0.5);
        painter.setPen(controlOutline(palette()));
        painter.setBrush(Qt::NoBrush);
        // An outline reaches one pixel beyond the width it is given: for a box 16 pixels wide, a
        // width of 15 draws pixels 0 to 15 and stays inside.
        painter.drawRect(box.adjusted(0, 0, -1, -1));
    }
};

} // namespace

// ---- HelpItem ----

class HelpItem::Header : public QToolButton
{
public:
    using QToolButton::QToolButton;

protected:
    // Only the local option loses the flags. The button itself stays checked, so its state still
    // follows the open entry, and a press still shows while the button is held down.
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        // Open shows in the arrow. The style's pressed-in panel for it looked more like focus
        // than the focus ring itself.
        if (!isDown())
            option.state &= ~(QStyle::State_On | QStyle::State_Sunken);
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }
};

HelpItem::HelpItem(const QString& title, const QString& text, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new Header(this);
    // An ampersand in button text marks a shortcut letter, so the shown text is escaped. The
    // accessible name below keeps the title unescaped, and title() reads it back from there.
    m_header->setText(escapeMnemonic(title));
    m_header->setCheckable(true);
    m_header->setAutoRaise(true);
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setArrowType(Qt::RightArrow);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_header->setAccessibleName(title);
    layout->addWidget(m_header);
    m_text = plainLabel(text, this);
    m_text->setWordWrap(true);
    m_text->setContentsMargins(20, 4, 0, 4);
    m_text->setForegroundRole(QPalette::PlaceholderText);
    m_text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // Hidden explicitly, to agree with the unchecked header and its right arrow: setExpanded has
    // not run yet, and isExpanded() reads this flag.
    m_text->setVisible(false);
    layout->addWidget(m_text);
    connect(m_header, &QToolButton::toggled, this, &HelpItem::setExpanded);
}

QString HelpItem::title() const
{
    return m_header->accessibleName();
}

QString HelpItem::text() const
{
    return m_text->text();
}

// Asks for the label's own hidden flag, not isVisible(): that one would be false for an open entry
// as long as the window is not on screen.
bool HelpItem::isExpanded() const
{
    return !m_text->isHidden();
}

QWidget* HelpItem::header() const
{
    return m_header;
}

// Serves both a click and a call from code. After a click the header already has the new state, so
// setChecked does nothing. From code, setChecked emits toggled, which enters here once more with
// the same value; that inner call finds the header already set, so it goes no deeper.
void HelpItem::setExpanded(bool expanded)
{
    m_header->setChecked(expanded);
    m_header->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_text->setVisible(expanded);
}

// ---- SettingsWindow ----

QList<QPair<QString, QString>> SettingsWindow::helpItems()
{
    return {
        {QStringLiteral("Home"),
         QStringLiteral("Game stores and your bottles. Press Set Up Steam once, then Open it and sign in with your "
                        "normal account.")},
        {QStringLiteral("Games"),
         QStringLiteral("Every Steam game you installed. Press Play. Right click a game to make a Dock shortcut or "
                        "hide it.")},
        {QStringLiteral("Bottles"),
         QStringLiteral("A bottle is a small Windows setup that lives inside DAVLO. Each one keeps its own programs "
                        "and settings, so a broken game can't mess up the rest.")},
        {QStringLiteral("Install from File"),
         QStringLiteral("Runs any Windows installer (.exe or .msi), games or not. The program shows up in the bottle "
                        "and in ~/Applications like a Mac app.")},
        {QStringLiteral("New Bottle"),
         QStringLiteral("Makes a separate setup. Use it when one game needs different graphics settings than the "
                        "others.")},
        {QStringLiteral("Optimize"),
         QStringLiteral("Applies the best settings to your bottles in one click: graphics layer, frame cap and Mac "
                        "shortcuts.")},
        {QStringLiteral("Boost"),
         QStringLiteral("Run the game at 1600\u00D7900 and MetalFX sharpens it to your screen at a steady 60 FPS. "
                        "DirectX 11 games only.")},
        {QStringLiteral("Graphics layer"),
         QStringLiteral("D3DMetal for DirectX 12, DXMT for DirectX 11, DXVK for launchers. Auto picks for you; change "
                        "it in a bottle's advanced options if a game looks wrong.")},
        {QStringLiteral("Privacy"),
         QStringLiteral("When DAVLO checks for updates it sends a random install ID and the app version. Nothing "
                        "else: no name, no email, no games list. It only lets us count how many people use DAVLO.")},
        {QStringLiteral("Something not working?"),
         QStringLiteral("Open the bottle and press Something Not Working. It closes everything in that bottle and "
                        "restarts it. Games with kernel anti-cheat (Valorant, Fortnite, many shooters) won't run.")},
    };
}

SettingsWindow::SettingsWindow(AppSettings& settings, Services services, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_services(std::move(services))
{
    setWindowTitle(L10n::tr(QStringLiteral("Settings")));
    setFixedSize(480, 640);
    // Read once, after m_services is set, which it needs. It stands in for a missing stored choice
    // for as long as this window lives, even if volumes come or go meanwhile.
    m_defaultStorage = defaultBottleStorage();
    // A window without a close button of its own still closes from the keyboard.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The content takes the width of the viewport, so long rows and help texts wrap to it and
    // opened entries add height to scroll through.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // It only scrolls: a Tab stop there would show nothing.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* group = new QGroupBox(content);
    auto* form = new QFormLayout(group);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    column->addWidget(group);

    // Appearance: three segments showing the raw values as they are.
    auto* segments = new QWidget(group);
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    m_appearance = new QButtonGroup(this);
    m_appearance->setExclusive(true);
    for (AppAppearance appearance : allAppearances()) {
        // The chosen one is filled with the accent.
        auto* button = new SegmentButton(rawValue(appearance), segments);
        // The click handler and refresh() both go by this property, not by the button's text, so
        // the text could change without touching what is stored.
        button->setProperty("rawValue", rawValue(appearance));
        segmentRow->addWidget(button);
        m_appearance->addButton(button);
    }
    // buttonClicked comes from clicks and not from setChecked, so refresh() marking a segment
    // stores nothing.
    connect(m_appearance, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
        m_settings.setValue(QStringLiteral("appearance"), button->property("rawValue").toString());
    });
    form->addRow(L10n::tr(QStringLiteral("Appearance")), segments);

    m_textSize = new Picker(group);
    for (TextSize size : allTextSizes())
        m_textSize->addItem(label(size), rawValue(size));
    // activated reports a choice by the user, not an index set from code. The stored value is the
    // item's data, a number, not its label.
    connect(m_textSize, &QComboBox::activated, this, [this](int index) {
        m_settings.setValue(QStringLiteral("textScale"), m_textSize->itemData(index).toDouble());
    });
    form->addRow(L10n::tr(QStringLiteral("Text Size")), m_textSize);

    // Kept under its own type for a moment because beforePopup is no member of QComboBox, the type
    // of m_storage. Refilling at each opening offers the volumes that are mounted by then.
    auto* storage = new RefreshingComboBox(group);
    m_storage = storage;
    storage->beforePopup = [this] { fillStorageOptions(); };
    connect(m_storage, &QComboBox::activated, this, [this](int index) {
        m_settings.setValue(QStringLiteral("bottleStorage"), m_storage->itemData(index).toString());
    });
    form->addRow(L10n::tr(QStringLiteral("Store new bottles on")), m_storage);

    // Makes one switch bound to one stored key. toggled also fires when code changes the box, so
    // whoever sets it without meaning to store must block its signals, as refresh() does. The key
    // is captured by copy, since the handler outlives this call.
    const auto addSwitch = [&](const QString& key, const QString& text, const QString& tooltip) {
        auto* box = new OutlinedCheckBox(L10n::tr(text), group);
        if (!tooltip.isEmpty())
            box->setToolTip(L10n::tr(tooltip));
        connect(box, &QCheckBox::toggled, this, [this, key](bool on) { m_settings.setValue(key, on); });
        form->addRow(box);
        return box;
    };
    m_gameMode = addSwitch(QStringLiteral("gameMode"),
                           QStringLiteral("Game Mode: lower background apps' priority while playing"),
                           QStringLiteral("Browsers, Discord, Spotify and similar apps get background priority "
                                          "during a game, so the game gets more CPU. Restored when the game ends."));
    m_cap60Hz = addSwitch(QStringLiteral("cap60Hz"), QStringLiteral("Limit display to 60 Hz while playing"),
                          QStringLiteral("Keeps fanless Macs cooler, also for DirectX 12 games. The display goes back "
                                         "to normal when the game ends or DAVLO quits."));
    m_advanced = addSwitch(QStringLiteral("showAdvancedOptions"),
                           QStringLiteral("Show advanced bottle options by default"), QString());

    auto* replay = new QPushButton(L10n::tr(QStringLiteral("Show the DAVLO tour again")), group);
    replay->setObjectName(QStringLiteral("replayTour"));
    // This only resets the stored flag; the window itself starts no tour.
    connect(replay, &QPushButton::clicked, this,
            [this] { m_settings.setValue(QStringLiteral("tutorialDone"), false); });
    form->addRow(replay);

    const auto addLink = [&](const QString& text, const QUrl& url, const QString& name) {
        auto* link = new TextButton(escapeMnemonic(L10n::tr(text)), TextButton::Tone::link, group);
        link->setObjectName(name);
        // The address is copied into the handler, so it stays the one worked out when the window
        // was made.
        connect(link, &QPushButton::clicked, this, [url] { QDesktopServices::openUrl(url); });
        form->addRow(link);
    };
    addLink(QStringLiteral("Support DAVLO (optional donation)"), donateURL(), QStringLiteral("donate"));
    addLink(QStringLiteral("Terms, privacy and licenses"), legalURL(), QStringLiteral("legal"));

    auto* help = new QGroupBox(L10n::tr(QStringLiteral("Help")), content);
    auto* helpColumn = new QVBoxLayout(help);
    helpColumn->setSpacing(2);
    for (const auto& [title, text] : helpItems())
        helpColumn->addWidget(new HelpItem(title, text, help));
    column->addWidget(help);
    column->addStretch(1);

    // Comes last because refresh() uses every control made above, and the first call gives them
    // their stored values.
    connect(&m_settings, &AppSettings::changed, this, &SettingsWindow::refresh);
    refresh();
}

QUrl SettingsWindow::donateURL() const
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    // Hosts given with the services win over the release ones, so both pages follow the host that
    // the services name.
    url.setHost(m_services.webHosts ? m_services.webHosts->updateHost : WebHosts::release().updateHost);
    url.setPath(QStringLiteral("/"));
    url.setFragment(QStringLiteral("donate"));
    return url;
}

// Starts from donateURL() so both pages share scheme and host. A null string removes the fragment
// altogether, where an empty one could leave a bare "#" at the end.
QUrl SettingsWindow::legalURL() const
{
    QUrl url = donateURL();
    url.setFragment(QString());
    url.setPath(QStringLiteral("/legal.html"));
    return url;
}

// Gives the first external volume, or "local" without one. Both are in the form
// fillStorageOptions() uses as item data, so the result can be looked up there.
QString SettingsWindow::defaultBottleStorage() const
{
    const QStringList volumes = BottleStore::externalVolumes(m_services);
    return volumes.isEmpty() ? QStringLiteral("local") : volumes.first();
}

void SettingsWindow::fillStorageOptions()
{
    // Clearing the list and adding the first item both move the current index, which would signal
    // changes that nobody made.
    const QSignalBlocker blocker(m_storage);
    m_storage->clear();
    m_storage->addItem(L10n::tr(QStringLiteral("This Mac")), QStringLiteral("local"));
    for (const QString& volume : BottleStore::externalVolumes(m_services))
        // Combo-box items are no mnemonics: the volume name goes in as it is.
        m_storage->addItem(QFileInfo(volume).fileName(), volume);
    // With nothing stored and one volume mounted since the window was made, the default is that
    // volume: the items are "local" at 0 and the volume at 1, so 1 is selected. Without a match
    // findData gives -1, which also undoes the selection that the first added item brought.
    const QString stored =
        m_settings.defaults().optionalString(QStringLiteral("bottleStorage")).value_or(m_defaultStorage);
    // A stored volume that is not mounted now matches no option: no selection.
    m_storage->setCurrentIndex(m_storage->findData(stored));
}

void SettingsWindow::refresh()
{
    const UserDefaults& defaults = m_settings.defaults();
    const QString appearance = defaults.stringValue(QStringLiteral("appearance"), QStringLiteral("System"));
    {
        const QSignalBlocker blocker(m_appearance);
        // An exclusive group refuses to uncheck its checked button. With that off, each button can
        // be set on its own, and a stored value that fits no segment leaves all of them unchecked.
        m_appearance->setExclusive(false);
        for (QAbstractButton* button : m_appearance->buttons())
            button->setChecked(button->property("rawValue").toString() == appearance);
        m_appearance->setExclusive(true);
    }
    {
        const QSignalBlocker blocker(m_textSize);
        // Looks the number up among the item data; one that matches no offered size gives -1 and
        // leaves the box without a selection.
        m_textSize->setCurrentIndex(m_textSize->findData(defaults.doubleValue(QStringLiteral("textScale"), 1.0)));
    }
    fillStorageOptions();
    // Each switch comes with its key and its fallback: Game Mode falls back to on, the other two
    // to off.
    for (const auto& [box, key, fallback] :
         {std::tuple{m_gameMode, QStringLiteral("gameMode"), true}, std::tuple{m_cap60Hz, QStringLiteral("cap60Hz"), false},
          std::tuple{m_advanced, QStringLiteral("showAdvancedOptions"), false}}) {
        // Without the block, setChecked would emit toggled and the handler from addSwitch would
        // store a mere fallback as if the user had chosen it.
        const QSignalBlocker blocker(box);
        box->setChecked(defaults.boolValue(key, fallback));
    }
}

} // namespace davlo
