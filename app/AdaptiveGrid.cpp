/*
 * Places child items in rows of equally wide columns, as many as the available width allows.
 * Height queries and real placement share one pass, arrange(), which either just measures or also
 * sets geometries, so both follow the same arithmetic. The height for the last width asked about
 * is cached, and adding, taking or reordering items goes through invalidate() so that an outdated
 * height is not handed out. The layout owns its items until takeAt() gives one away.
 */
#include "app/AdaptiveGrid.h"

#include <QHash>
#include <QWidget>

namespace davlo {

int adaptiveColumns(int width, int minimum, int spacing)
{
    // A sum of zero would divide by zero below, and a negative one would give a meaningless count.
    if (minimum + spacing <= 0)
        return 1;
    // The last column has no gap after it, hence the extra spacing on the width: 620 wide with
    // minimum 200 and spacing 10 gives 630 / 210 = 3.
    return qMax(1, (width + spacing) / (minimum + spacing));
}

AdaptiveGridLayout::AdaptiveGridLayout(int minimum, int maximum, int spacing, QWidget* parent)
    : QLayout(parent), m_minimum(minimum), m_maximum(maximum), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveGridLayout::~AdaptiveGridLayout()
{
    // takeAt() returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void AdaptiveGridLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem* AdaptiveGridLayout::itemAt(int index) const
{
    // value() gives null for an index out of range, the sign by which users of a QLayout find the
    // end.
    return m_items.value(index);
}

QLayoutItem* AdaptiveGridLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

int AdaptiveGridLayout::count() const
{
    return int(m_items.size());
}

Qt::Orientations AdaptiveGridLayout::expandingDirections() const
{
    return Qt::Horizontal;
}

bool AdaptiveGridLayout::hasHeightForWidth() const
{
    return true;
}

int AdaptiveGridLayout::heightForWidth(int width) const
{
    if (width != m_cachedWidth) {
        m_cachedWidth = width;
        // The height of 0 does not matter: arrange() reads just the position and width.
        m_cachedHeight = arrange(QRect(0, 0, width, 0), false);
    }
    return m_cachedHeight;
}

QSize AdaptiveGridLayout::minimumSize() const
{
    const QMargins m = contentsMargins();
    return QSize(m_minimum + m.left() + m.right(), 0);
}

QSize AdaptiveGridLayout::sizeHint() const
{
    const QMargins m = contentsMargins();
    const int width = 2 * m_maximum + m_spacing + m.left() + m.right();
    return QSize(width, heightForWidth(width));
}

void AdaptiveGridLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

void AdaptiveGridLayout::invalidate()
{
    // No real width is -1, so the next heightForWidth() measures again.
    m_cachedWidth = -1;
    QLayout::invalidate();
}

void AdaptiveGridLayout::reorder(const QList<QWidget*>& widgets)
{
    QHash<QWidget*, QLayoutItem*> byWidget;
    byWidget.reserve(m_items.size());
    for (QLayoutItem* item : std::as_const(m_items))
        byWidget.insert(item->widget(), item);
    QList<QLayoutItem*> ordered;
    ordered.reserve(m_items.size());
    // take() removes each match, so a widget named twice is placed once and the map ends up
    // holding the unnamed items.
    for (QWidget* widget : widgets)
        if (QLayoutItem* item = byWidget.take(widget))
            ordered.append(item);
    // Items not named keep their place after the named ones.
    for (QLayoutItem* item : std::as_const(m_items))
        if (byWidget.contains(item->widget()))
            ordered.append(item);
    if (ordered == m_items)
        return;
    m_items = ordered;
    invalidate();
}

int AdaptiveGridLayout::columnsFor(int width) const
{
    return adaptiveColumns(width, m_minimum, m_spacing);
}

int AdaptiveGridLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    // For an area 500 wide, minimum 200, maximum 300 and spacing 10, this gives 2 columns of (500
    // - 10) / 2 = 245.
    const int columns = columnsFor(area.width());
    // At least the minimum, except for one column narrower than that.
    const int columnWidth = qMax(0, qMin(m_maximum, (area.width() - (columns - 1) * m_spacing) / columns));
    int y = area.y();
    int column = 0;
    int rowHeight = 0;
    bool any = false;
    QList<QPair<QLayoutItem*, int>> row;
    // Reads y by reference, so it must run before y moves on to the next row.
    const auto placeRow = [&] {
        if (apply)
            for (const auto& [item, x] : std::as_const(row))
                item->setGeometry(QRect(x, y, columnWidth,
                                        item->hasHeightForWidth() ? item->heightForWidth(columnWidth)
                                                                  : item->sizeHint().height()));
        row.clear();
    };
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        // Wrapping waits for a further item, so a full last row leaves no spacing below it.
        if (column == columns) {
            placeRow();
            y += rowHeight + m_spacing;
            column = 0;
            rowHeight = 0;
        }
        const int height =
            item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
        rowHeight = qMax(rowHeight, height);
        row.append({item, area.x() + column * (columnWidth + m_spacing)});
        ++column;
        any = true;
    }
    placeRow();
    const QMargins m = contentsMargins();
    return any ? y + rowHeight - area.y() + m.top() + m.bottom() : m.top() + m.bottom();
}

} // namespace davlo
