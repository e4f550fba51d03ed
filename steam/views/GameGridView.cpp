#include "steam/views/GameGridView.h"

#include "steam/views/GameCoverCard.h"
#include "steam/views/GridMetrics.h"

#include <QEvent>
#include <QScrollBar>

namespace davlo {

using namespace GridMetrics;

GameGridView::GameGridView(std::shared_ptr<GameImageLoader> loader, std::shared_ptr<WebHosts> hosts,
                           QWidget* parent)
    : QScrollArea(parent), m_loader(std::move(loader)), m_hosts(std::move(hosts))
{
    setObjectName(QStringLiteral("gameGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(false);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("gameGridContent"));
    m_content->setAutoFillBackground(false);
    setWidget(m_content);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);
}

void GameGridView::setEntries(const QList<GameGridEntry>& entries)
{
    if (entries == m_entries)
        return;
    m_entries = entries;
    // Cards whose entry changed game are built again; the others take the new details.
    for (const int index : m_cards.keys()) {
        GameCoverCard* card = m_cards.value(index);
        if (index >= m_entries.size() || m_entries[index].game != card->game()) {
            dropCard(index);
            continue;
        }
        const GameGridEntry& entry = m_entries[index];
        card->setName(entry.name);
        card->setDlss(entry.dlss);
        card->setDimmed(entry.dimmed);
    }
    relayout();
}

void GameGridView::setStartingIDs(const QSet<QString>& ids)
{
    if (m_startingIDs == ids)
        return;
    m_startingIDs = ids;
    for (GameCoverCard* card : std::as_const(m_cards))
        card->setStarting(m_startingIDs.contains(card->game().id));
}

void GameGridView::setPlayDisabled(bool disabled)
{
    if (m_disabled == disabled)
        return;
    m_disabled = disabled;
    for (GameCoverCard* card : std::as_const(m_cards))
        card->setPlayDisabled(disabled);
}

QRect GameGridView::cardRect(int index) const
{
    const int row = index / m_columns;
    const int column = index % m_columns;
    const int height = cardHeight(m_columnWidth);
    return {m_left + column * (m_columnWidth + columnSpacing), verticalPadding + row * (height + rowSpacing),
            m_columnWidth, height};
}

GameCoverCard* GameGridView::card(int index) const
{
    return m_cards.value(index, nullptr);
}

void GameGridView::ensureCardVisible(int index)
{
    const QRect r = cardRect(index);
    ensureVisible(r.center().x(), r.center().y(), 0, r.height() / 2);
    updateCards();
}

bool GameGridView::viewportEvent(QEvent* event)
{
    const bool handled = QScrollArea::viewportEvent(event);
    // The viewport narrows when the scroll bar appears.
    if (event->type() == QEvent::Resize)
        relayout();
    return handled;
}

void GameGridView::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
    updateCards();
}

void GameGridView::relayout()
{
    const int width = qMax(0, viewport()->width());
    m_columns = qMax(1, (width + columnSpacing) / (minColumnWidth + columnSpacing));
    m_columnWidth = qMin(maxColumnWidth, (width - (m_columns - 1) * columnSpacing) / m_columns);
    m_columnWidth = qMax(1, m_columnWidth);
    const int gridWidth = m_columns * m_columnWidth + (m_columns - 1) * columnSpacing;
    m_left = qMax(0, (width - gridWidth) / 2);
    const int rows = (int(m_entries.size()) + m_columns - 1) / m_columns;
    const int height =
        rows == 0 ? 0 : 2 * verticalPadding + rows * cardHeight(m_columnWidth) + (rows - 1) * rowSpacing;
    m_content->resize(width, height);
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it)
        it.value()->setGeometry(cardRect(it.key()));
    updateCards();
}

void GameGridView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // A page being shown is usually not laid out yet: its first resize builds the cards. This
    // builds them when no resize follows.
    QMetaObject::invokeMethod(this, &GameGridView::updateCards, Qt::QueuedConnection);
}

void GameGridView::updateCards()
{
    // Cards are built for what is seen: none while the grid is hidden.
    if (m_entries.isEmpty() || !isVisible()) {
        if (m_entries.isEmpty())
            for (const int index : m_cards.keys())
                dropCard(index);
        return;
    }
    const int rowHeight = cardHeight(m_columnWidth) + rowSpacing;
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    // One row more on either side, so a scroll step usually finds its cards built.
    const int firstRow = qMax(0, (top - verticalPadding) / rowHeight - 1);
    const int lastRow = qMax(0, (bottom - verticalPadding) / rowHeight + 1);
    const int first = firstRow * m_columns;
    const int last = qMin(int(m_entries.size()) - 1, (lastRow + 1) * m_columns - 1);
    for (const int index : m_cards.keys())
        if (index < first || index > last)
            dropCard(index);
    for (int index = first; index <= last; ++index)
        if (!m_cards.contains(index))
            makeCard(index);
}

GameCoverCard* GameGridView::makeCard(int index)
{
    const GameGridEntry& entry = m_entries[index];
    const SteamGame game = entry.game;
    auto* card = new GameCoverCard(
        game, entry.name, entry.dlss, m_startingIDs.contains(game.id), m_disabled,
        [this, game] { emit playRequested(game); }, *m_loader, *m_hosts, m_content);
    card->setDimmed(entry.dimmed);
    card->setGeometry(cardRect(index));
    connect(card, &QWidget::customContextMenuRequested, this, [this, card](const QPoint& position) {
        const int at = m_cards.key(card, -1);
        if (at >= 0)
            emit contextMenuRequested(at, card->mapToGlobal(position));
    });
    card->show();
    m_cards.insert(index, card);
    return card;
}

void GameGridView::dropCard(int index)
{
    GameCoverCard* card = m_cards.take(index);
    if (!card)
        return;
    // Its own click or menu may still be on the stack.
    card->hide();
    card->deleteLater();
}

} // namespace davlo
