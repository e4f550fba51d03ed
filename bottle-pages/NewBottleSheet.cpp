/*
 * Builds the sheet that asks for a new bottle's name and engine, then hands both to the store. The
 * constructor lays out and wires the widgets, then runs fillEngines() and refresh() once to set
 * the first state. Later, typing and bottle changes lead to refresh(), a changed engine list leads
 * to fillEngines(), and a pick in the engine list is kept in m_chosen. createBottle() copies what
 * it needs, closes the sheet, then chains creation, engine switch and callback without touching
 * the sheet again.
 */
#include "bottle-pages/NewBottleSheet.h"

#include "bottle-pages/SheetParts.h"
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "look/Look.h"
#include "look/Picker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace davlo {

// The choice starts as the bundled engine, so there is an engine to switch to even if the picker
// stays hidden.
NewBottleSheet::NewBottleSheet(BottleStore& store, std::function<void(const Bottle&)> onCreated,
                               QWidget* parent)
    : SheetDialog(440, 20, 12, parent), m_store(&store), m_onCreated(std::move(onCreated)),
      m_chosen(bundledEngine())
{
    setObjectName(QStringLiteral("NewBottleSheet"));
    QVBoxLayout* layout = body();
    const QString title = L10n::tr(QStringLiteral("New Bottle"));
    setWindowTitle(title);
    layout->addWidget(sheetHeading(title, this));
    layout->addWidget(new TonedLabel(
        L10n::tr(QStringLiteral(
            "Makes a separate Windows space for a game that needs its own settings. Set up Steam first.")),
        TextStyle::callout, secondaryTone, this));

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("bottleName"));
    m_name->setPlaceholderText(L10n::tr(QStringLiteral("Bottle name")));
    m_name->setFont(scaledFont(TextStyle::body));
    layout->addWidget(m_name);

    m_engineRow = new QWidget(this);
    auto* engineLayout = new QHBoxLayout(m_engineRow);
    engineLayout->setContentsMargins(0, 0, 0, 0);
    auto* engineLabel = new QLabel(L10n::tr(QStringLiteral("Engine")), m_engineRow);
    engineLabel->setTextFormat(Qt::PlainText);
    engineLabel->setFont(scaledFont(TextStyle::body));
    engineLayout->addWidget(engineLabel);
    m_engine = new Picker(m_engineRow);
    m_engine->setObjectName(QStringLiteral("enginePicker"));
    m_engine->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    engineLabel->setBuddy(m_engine);
    engineLayout->addWidget(m_engine);
    engineLayout->addStretch(1);
    layout->addWidget(m_engineRow);

    m_hint = new TonedLabel(L10n::tr(QStringLiteral("Use letters, numbers, spaces, - _ . (max 40).")),
                            TextStyle::caption, redTone, this);
    m_hint->setObjectName(QStringLiteral("nameHint"));
    layout->addWidget(m_hint);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(escapeMnemonic(L10n::tr(QStringLiteral("Cancel"))), this);
    // With auto-default left on, Cancel would take Return over from Create while it has the focus.
    m_cancel->setAutoDefault(false);
    m_create = new QPushButton(escapeMnemonic(L10n::tr(QStringLiteral("Create"))), this);
    m_create->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_create);
    addFooter(buttons);

    connect(m_name, &QLineEdit::textChanged, this, &NewBottleSheet::refresh);
    // activated fires for the user's picks, not for changes made by fillEngines(). The item holds
    // just the engine's id, so the engine is looked up again; an id the store no longer knows
    // leaves m_chosen as it was.
    connect(m_engine, &QComboBox::activated, this, [this](int index) {
        const QString id = m_engine->itemData(index).toString();
        if (!m_store)
            return;
        for (const Engine& engine : m_store->engines())
            if (engine.id == id)
                m_chosen = engine;
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_create, &QPushButton::clicked, this, &NewBottleSheet::createBottle);
    connect(&store, &BottleStore::bottlesChanged, this, &NewBottleSheet::refresh);
    connect(&store, &BottleStore::enginesChanged, this, &NewBottleSheet::fillEngines);
    fillEngines();
    refresh();
    m_name->setFocus();
}

QLabel* NewBottleSheet::hint() const
{
    return m_hint;
}

void NewBottleSheet::fillEngines()
{
    if (!m_store)
        return;
    const QList<Engine>& engines = m_store->engines();
    // Adding to an empty combo box selects the first item by itself; listeners should not see that
    // passing state.
    const QSignalBlocker blocker(m_engine);
    m_engine->clear();
    int chosen = -1;
    for (const Engine& engine : engines) {
        // The count before adding is the index the new item gets: with two items in, the third
        // lands at 2.
        if (engine.id == m_chosen.id)
            chosen = m_engine->count();
        m_engine->addItem(engine.title, engine.id);
    }
    // An engine that has gone stays chosen, shown as no item.
    m_engine->setCurrentIndex(chosen);
    m_engineRow->setVisible(engines.size() >= 2);
}

void NewBottleSheet::refresh()
{
    // Sets the hint and the Create button from the typed name, taken as it is, without trimming.
    // An empty or taken name turns Create off without showing the hint, which explains the
    // permitted characters.
    if (!m_store)
        return;
    const QString name = m_name->text();
    const bool valid = isValidBottleName(name);
    // Case is ignored, so an existing "Chess" also blocks "chess".
    bool taken = false;
    for (const Bottle& bottle : m_store->bottles())
        if (bottle.name().compare(name, Qt::CaseInsensitive) == 0)
            taken = true;
    m_hint->setVisible(!name.isEmpty() && !valid);
    m_create->setEnabled(valid && !taken);
}

void NewBottleSheet::createBottle()
{
    // The button's state stands for the checks made in refresh(): name valid and not taken.
    if (!m_store || !m_create->isEnabled())
        return;
    // The sheet deletes itself once closed and the callbacks run later, so they capture copies and
    // a guarded store pointer, not the sheet.
    const QString name = m_name->text();
    const Engine engine = m_chosen;
    const QPointer<BottleStore> store = m_store;
    auto onCreated = m_onCreated;
    // Closed first: the creation runs in the background and reports through the store.
    accept();
    store->runCreateBottle(name, [store, engine, onCreated](const std::optional<Bottle>& created) {
        // No bottle: the store has already said why.
        if (!created || !store)
            return;
        const Bottle bottle = *created;
        // The caller's callback waits for the engine switch. It may be empty, and calling an empty
        // std::function throws.
        store->requestEngineSwitch(engine, bottle, [onCreated, bottle] {
            if (onCreated)
                onCreated(bottle);
        });
    });
}

} // namespace davlo
