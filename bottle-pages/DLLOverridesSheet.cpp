#include "bottle-pages/DLLOverridesSheet.h"

#include "bottle-pages/SheetParts.h"
#include "bottle-pages/TextPromptSheet.h"
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "bottles/RegistryFile.h"
#include "look/FocusOrder.h"
#include "look/Look.h"
#include "look/Picker.h"

#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <deque>

namespace davlo {

// The reg commands of one sheet, run one at a time in the order given: an addition and a quick
// removal of the same name must reach the registry in that order. It lives as long as a
// command waits or runs, so closing the sheet does not drop the changes.
struct DLLOverridesSheet::RegistryQueue : std::enable_shared_from_this<RegistryQueue>
{
    struct Change
    {
        QString name;
        std::optional<QString> mode; // none removes the override
    };
    QPointer<BottleStore> store;
    Bottle bottle;
    std::deque<Change> waiting;
    bool running = false;

    void add(Change change)
    {
        waiting.push_back(std::move(change));
        runNext();
    }

    void runNext()
    {
        if (running || waiting.empty())
            return;
        if (!store) {
            waiting.clear();
            return;
        }
        const Change change = waiting.front();
        waiting.pop_front();
        running = true;
        // A failing command is reported by the store itself.
        store->setRegistryString(bottle, overridesKey(), change.name, change.mode,
                                 [self = shared_from_this()](bool, const QString&) {
                                     self->running = false;
                                     self->runNext();
                                 });
    }
};

namespace {
QFont monospacedBodyFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    return font;
}
} // namespace

const QString& DLLOverridesSheet::overridesKey()
{
    static const QString key = QStringLiteral("HKCU\\Software\\Wine\\DllOverrides");
    return key;
}

QString DLLOverridesSheet::normalizedName(const QString& typed)
{
    return TextPromptSheet::trimmedText(typed).toLower().remove(QStringLiteral(".dll"));
}

DLLOverridesSheet::DLLOverridesSheet(BottleStore& store, const Bottle& bottle, QWidget* parent)
    : SheetDialog(520, 20, 12, parent), m_store(&store), m_bottle(bottle),
      m_queue(std::make_shared<RegistryQueue>())
{
    m_queue->store = &store;
    m_queue->bottle = bottle;

    setObjectName(QStringLiteral("DLLOverridesSheet"));
    QVBoxLayout* layout = body();
    const QString title = L10n::tr(QStringLiteral("DLL Overrides"));
    setWindowTitle(title);
    layout->addWidget(sheetHeading(title, this));
    layout->addWidget(new TonedLabel(
        L10n::tr(QStringLiteral(
            "Same as Wine Configuration \u2192 Libraries. Takes effect next time programs start.")),
        TextStyle::callout, secondaryTone, this));

    auto* addRow = new QHBoxLayout;
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("dllName"));
    m_name->setPlaceholderText(L10n::tr(QStringLiteral("DLL name (e.g. xinput1_4)")));
    m_name->setFont(scaledFont(TextStyle::body));
    addRow->addWidget(m_name, 1);
    m_mode = new Picker(this);
    m_mode->setObjectName(QStringLiteral("dllMode"));
    m_mode->setFixedWidth(150);
    for (const QString& mode : dllOverrideModes())
        m_mode->addItem(overrideModeTitle(mode), mode);
    m_mode->setCurrentIndex(0);
    addRow->addWidget(m_mode);
    m_add = new QPushButton(escapeMnemonic(L10n::tr(QStringLiteral("Add"))), this);
    m_add->setAutoDefault(false);
    addRow->addWidget(m_add);
    layout->addLayout(addRow);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("overrideList"));
    scroll->setFixedHeight(220);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A frame that only scrolls: its rows' buttons are the stops, and it keeps them in view.
    scroll->setFocusPolicy(Qt::NoFocus);
    m_rows = new QWidget(scroll);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(8, 4, 8, 4);
    m_rowsLayout->setSpacing(2);
    m_rowsLayout->addStretch(1);
    scroll->setWidget(m_rows);
    layout->addWidget(scroll);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_done = new QPushButton(escapeMnemonic(L10n::tr(QStringLiteral("Done"))), this);
    m_done->setDefault(true);
    buttons->addWidget(m_done);
    addFooter(buttons);

    connect(m_name, &QLineEdit::textChanged, this, &DLLOverridesSheet::updateAdd);
    connect(m_add, &QPushButton::clicked, this, &DLLOverridesSheet::addOverride);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);

    loadOverrides();
    updateAdd();
    m_name->setFocus();
}

void DLLOverridesSheet::loadOverrides()
{
    m_overrides = RegistryFile::readRegistrySection(m_bottle.prefixURL() + QStringLiteral("/user.reg"),
                                                    QStringLiteral("Software\\Wine\\DllOverrides"));
    rebuildList();
}

void DLLOverridesSheet::addOverride()
{
    const QString name = normalizedName(m_name->text());
    if (name.isEmpty())
        return;
    const QString mode = m_mode->currentData().toString();
    m_overrides.insert(name, mode);
    rebuildList();
    sendToRegistry(name, mode);
    // Add turns disabled with the cleared field: the focus goes back to the field, for the next
    // name, rather than on to the list.
    if (m_add->hasFocus())
        m_name->setFocus(Qt::OtherFocusReason);
    m_name->clear();
}

void DLLOverridesSheet::removeOverride(const QString& name)
{
    const auto found = m_overrides.constFind(name);
    if (found == m_overrides.cend())
        return;
    const int row = int(std::distance(m_overrides.cbegin(), found));
    const bool fromList = focusWidget() && m_rows->isAncestorOf(focusWidget());
    m_overrides.remove(name);
    rebuildList();
    sendToRegistry(name, std::nullopt);
    // The rows were made anew: the focus goes to the row that took the removed one's place
    // (the one above at the end), or to the name field once the list is empty.
    if (fromList) {
        QWidget* next = m_name;
        if (!m_overrides.isEmpty())
            next =
                removeButton(std::next(m_overrides.cbegin(), qMin(row, int(m_overrides.size()) - 1)).key());
        next->setFocus(Qt::OtherFocusReason);
    }
}

void DLLOverridesSheet::sendToRegistry(const QString& name, const std::optional<QString>& mode)
{
    m_queue->add({name, mode});
}

QToolButton* DLLOverridesSheet::removeButton(const QString& name) const
{
    // Rows made before the last rebuild wait hidden for their deletion.
    for (QToolButton* button : m_rows->findChildren<QToolButton*>())
        if (button->property("dllName").toString() == name && !button->parentWidget()->isHidden())
            return button;
    return nullptr;
}

void DLLOverridesSheet::rebuildList()
{
    // Everything but the closing stretch.
    while (m_rowsLayout->count() > 1) {
        QLayoutItem* item = m_rowsLayout->takeAt(0);
        if (QWidget* row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    const QColor red = redTone(palette());
    int index = 0;
    QWidget* previous = m_rows;
    // QMap keeps its keys in plain character-code order.
    for (auto it = m_overrides.cbegin(); it != m_overrides.cend(); ++it) {
        const QString name = it.key();
        auto* row = new QWidget(m_rows);
        row->setProperty("dllName", name);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 2, 0, 2);
        auto* nameLabel = new QLabel(name, row);
        nameLabel->setTextFormat(Qt::PlainText);
        nameLabel->setFont(monospacedBodyFont());
        nameLabel->setObjectName(QStringLiteral("dllRowName"));
        rowLayout->addWidget(nameLabel, 1);
        auto* modeLabel = new QLabel(overrideModeTitle(it.value()), row);
        modeLabel->setTextFormat(Qt::PlainText);
        modeLabel->setFont(scaledFont(TextStyle::body));
        modeLabel->setForegroundRole(QPalette::PlaceholderText);
        modeLabel->setObjectName(QStringLiteral("dllRowMode"));
        rowLayout->addWidget(modeLabel);
        auto* remove = new QToolButton(row);
        remove->setAutoRaise(true);
        remove->setIcon(symbolIcon(QStringLiteral("minus.circle"), red));
        remove->setIconSize(QSize(16, 16));
        setSymbolName(remove, QStringLiteral("minus.circle"));
        remove->setProperty("dllName", name);
        remove->setToolTip(L10n::tr(QStringLiteral("Remove override")));
        remove->setAccessibleName(L10n::format(QStringLiteral("Remove override for %@"), {name}));
        connect(remove, &QToolButton::clicked, this, [this, name] { removeOverride(name); });
        rowLayout->addWidget(remove);
        m_rowsLayout->insertWidget(index++, row);
        // Made after Done: in the chain the rows follow one another above it, as on screen.
        placeInFocusChainAfter(previous, row);
        previous = remove;
        row->show();
    }
}

void DLLOverridesSheet::changeEvent(QEvent* event)
{
    SheetDialog::changeEvent(event);
    // The remove symbols take the red of the new appearance.
    if (event->type() == QEvent::PaletteChange && m_rowsLayout)
        rebuildList();
}

void DLLOverridesSheet::updateAdd()
{
    m_add->setEnabled(!TextPromptSheet::trimmedText(m_name->text()).isEmpty());
}

} // namespace davlo
