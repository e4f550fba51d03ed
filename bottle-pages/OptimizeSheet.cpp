/*
 * Shows what optimising changes and which bottles still need it, then hands the work to the store.
 * The constructor builds the fixed parts once: heading, two alternative status lines, a row for
 * each entry of items(), a note and the buttons. What depends on the store is set in refresh(),
 * which runs once at the end of construction and again through scheduleRefresh() when the store
 * signals a change. Optimize closes the sheet before it starts the store's work.
 */
#include "bottle-pages/OptimizeSheet.h"

#include "bottle-pages/SheetParts.h"
#include "bottle-pages/SymbolView.h"
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "look/Look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace davlo {
namespace {

// A symbol beside a label, both in the accent.
QWidget* accentLabelRow(const QString& symbol, int side, TonedLabel* label, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Top alignment keeps the symbol beside the first line when the label wraps.
    layout->addWidget(new SymbolView(symbol, side, accentTone, row), 0, Qt::AlignTop);
    // The callers make the label as a child of the sheet. Moved into the row, it is hidden, shown
    // and deleted together with it, which refresh() relies on for the all-optimised line.
    label->setParent(row);
    layout->addWidget(label, 1);
    return row;
}

} // namespace

const QList<OptimizeSheet::Item>& OptimizeSheet::items()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<Item> list{
        {QStringLiteral("bolt.fill"), QStringLiteral("MSync on"),
         QStringLiteral("Apple-native thread sync, lowest CPU overhead.")},
        {QStringLiteral("cpu"), QStringLiteral("Real GPU info"),
         QStringLiteral("Games see your actual GPU and VRAM and pick sane presets.")},
        {QStringLiteral("rectangle.on.rectangle"), QStringLiteral("Standard resolution"),
         QStringLiteral("Renders at point resolution instead of Retina: the biggest FPS gain.")},
        {QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral("Exclusive fullscreen"),
         QStringLiteral("Fullscreen games skip the window compositor.")},
        {QStringLiteral("gamecontroller.fill"), QStringLiteral("macOS Game Mode + no App Nap"),
         QStringLiteral("Marks bottles as games so macOS prioritizes them and never throttles them.")},
        {QStringLiteral("text.badge.minus"), QStringLiteral("Logging off"),
         QStringLiteral("No Wine debug output while playing.")},
        {QStringLiteral("xmark.octagon"), QStringLiteral("No crash pop-ups"),
         QStringLiteral("Hides Wine's \"Program Error\" dialogs.")},
        {QStringLiteral("textformat"), QStringLiteral("Smooth fonts"),
         QStringLiteral("ClearType font smoothing so apps look closer to native.")},
        {QStringLiteral("sparkles"), QStringLiteral("DLSS via MetalFX"),
         QStringLiteral("Games with DLSS get Apple's MetalFX upscaling and frame generation.")},
        {QStringLiteral("thermometer.medium"), QStringLiteral("60 FPS cap"),
         QStringLiteral("Games stop at a steady 60 so your Mac stays cooler (DXVK and DXMT games). Turn on "
                        "'Limit display to 60 Hz' in Settings for DirectX 12 games.")},
    };
    return list;
}

OptimizeSheet::OptimizeSheet(BottleStore& store, QWidget* parent)
    : SheetDialog(480, 22, 14, parent), m_store(&store)
{
    setObjectName(QStringLiteral("OptimizeSheet"));
    QVBoxLayout* layout = body();
    const QString title = L10n::tr(QStringLiteral("Optimize for Gaming"));
    setWindowTitle(title);

    auto* heading = new TonedLabel(title, TextStyle::title2, accentTone, this);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    // Measured after the font is made bold, so that the symbol is as tall as the heading really
    // drawn.
    const int headingSide = QFontMetrics(headingFont).height();
    layout->addWidget(accentLabelRow(QStringLiteral("bolt.fill"), headingSide, heading, this));

    // Starts without text; refresh() fills it in when some bottle needs optimising.
    m_status = new TonedLabel(QString(), TextStyle::callout, secondaryTone, this);
    m_status->setObjectName(QStringLiteral("optimizeStatus"));
    layout->addWidget(m_status);
    auto* allLabel =
        new TonedLabel(L10n::tr(QStringLiteral("All bottles are already optimized. No need to do it again.")),
                       TextStyle::callout, accentTone, this);
    m_allOptimized = accentLabelRow(QStringLiteral("checkmark.circle.fill"),
                                    QFontMetrics(allLabel->font()).height(), allLabel, this);
    m_allOptimized->setObjectName(QStringLiteral("allOptimized"));
    layout->addWidget(m_allOptimized);

    QFont titleFont = scaledFont(TextStyle::body);
    titleFont.setWeight(QFont::Medium);
    const int symbolSide = QFontMetrics(titleFont).height();
    for (const Item& item : items()) {
        auto* row = new QWidget(this);
        row->setProperty("itemTitle", item.title);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(10);
        auto* frame = new QWidget(row);
        // A fixed column for the symbols makes the titles start at the same x in each row,
        // whatever the symbol's size.
        frame->setFixedWidth(22);
        auto* frameLayout = new QHBoxLayout(frame);
        frameLayout->setContentsMargins(0, 0, 0, 0);
        frameLayout->addWidget(new SymbolView(item.icon, symbolSide, accentTone, frame), 0,
                               Qt::AlignHCenter | Qt::AlignTop);
        rowLayout->addWidget(frame, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* itemTitle = new QLabel(item.title, row);
        // Plain text keeps QLabel from guessing at markup in the title.
        itemTitle->setTextFormat(Qt::PlainText);
        itemTitle->setFont(titleFont);
        texts->addWidget(itemTitle);
        texts->addWidget(new TonedLabel(item.detail, TextStyle::caption, secondaryTone, row));
        rowLayout->addLayout(texts, 1);
        layout->addWidget(row);
    }

    layout->addWidget(
        new TonedLabel(L10n::tr(QStringLiteral(
                           "Graphics stays on D3DMetal (fastest for DirectX 11/12). Wine and Rosetta still "
                           "cost some performance; this removes the overhead that can be removed.")),
                       TextStyle::caption, tertiaryTone, this));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(escapeMnemonic(L10n::tr(QStringLiteral("Cancel"))), this);
    // Keeps Return on Optimize even when Cancel has the focus.
    m_cancel->setAutoDefault(false);
    m_optimize = new AccentPushButton(escapeMnemonic(L10n::tr(QStringLiteral("Optimize"))), this);
    m_optimize->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_optimize);
    addFooter(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_optimize, &QPushButton::clicked, this, &OptimizeSheet::optimizeAllAndDismiss);
    // Both signals go through m_refreshSoon instead of calling refresh() directly, so the widgets
    // are updated by one route.
    connect(&store, &BottleStore::bottlesChanged, this, &OptimizeSheet::scheduleRefresh);
    connect(&store, &BottleStore::changed, this, &OptimizeSheet::scheduleRefresh);
    // Called directly, so the status is already right when the sheet first opens.
    refresh();
}

QString OptimizeSheet::statusText() const
{
    // isHidden() reads the label's own flag, so the answer is right even before the sheet opens,
    // when isVisible() would be false for its children. The check is needed because refresh()
    // hides the label without clearing its old text.
    return m_status->isHidden() ? QString() : m_status->text();
}

bool OptimizeSheet::showsAllOptimized() const
{
    return !m_allOptimized->isHidden();
}

void OptimizeSheet::scheduleRefresh()
{
    m_refreshSoon.schedule();
}

void OptimizeSheet::refresh()
{
    if (!m_store)
        return;
    // One copy of the list serves both the count and the loop, so the two numbers in the status
    // agree.
    const QList<Bottle> bottles = m_store->bottles();
    // A name is one word the label cannot break: one wider than a line would widen the whole
    // sheet's content past its edge, so such a name is shortened to fit a line.
    const QFontMetrics metrics(m_status->font());
    // The room for one name: the sheet's width less the side margins, a scroll bar's width,
    // whether or not one shows, and the punctuation that can follow a name. A width of 480 with
    // margins of 22 on both sides leaves 436 before the last two come off.
    const int line = width() - body()->contentsMargins().left() - body()->contentsMargins().right() -
                     style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) -
                     metrics.horizontalAdvance(QStringLiteral(",."));
    QStringList needing;
    for (const Bottle& bottle : bottles)
        if (!m_store->isOptimized(bottle))
            needing << metrics.elidedText(bottle.name(), Qt::ElideMiddle, line);
    // With five bottles of which Chess and Racing still need it, the untranslated text begins "2
    // of 5 bottle(s) need optimizing: Chess, Racing." The casts match the %lld placeholders.
    if (!needing.isEmpty()) {
        m_status->setText(L10n::format(
            QStringLiteral(
                "%lld of %lld bottle(s) need optimizing: %@. Takes effect next time each bottle starts."),
            {qlonglong(needing.size()), qlonglong(bottles.size()), needing.join(QStringLiteral(", "))}));
    }
    // The two lines take turns: one is hidden whenever the other shows. With no bottles, nothing
    // needs optimising, so the second line shows and Optimize is off.
    m_status->setVisible(!needing.isEmpty());
    m_allOptimized->setVisible(needing.isEmpty());
    // Depends on there being bottles, not on their state, so optimising can be run again when none
    // needs it.
    m_optimize->setEnabled(!bottles.isEmpty());
}

void OptimizeSheet::optimizeAllAndDismiss()
{
    // Taken before closing, so the rest of the method does not read a member of a sheet that is on
    // its way out. The guarded pointer turns null if the store goes first.
    const QPointer<BottleStore> store = m_store;
    // Closed first, so what the store reports shows over the window.
    accept();
    if (store)
        store->optimizeAll();
}

} // namespace davlo
