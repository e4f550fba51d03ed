#pragma once

#include <QLayout>
#include <QList>

namespace davlo {

// How many columns of at least `minimum` points, `spacing` apart, fit into `width`; at least one.
int adaptiveColumns(int width, int minimum, int spacing);

// A grid of as many columns as fit, each between a minimum and a maximum width, filled row by
// row in the order of the items; hidden widgets take no cell. Each item gets the column's
// width and its own height for that width, at the leading edge of its cell.
class AdaptiveGridLayout : public QLayout
{
public:
    AdaptiveGridLayout(int minimum, int maximum, int spacing, QWidget* parent = nullptr);
    ~AdaptiveGridLayout() override;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

    // Puts the widgets (all of them items of this layout) into this order.
    void reorder(const QList<QWidget*>& widgets);
    int columnsFor(int width) const;

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_minimum;
    int m_maximum;
    int m_spacing;
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
};

} // namespace davlo
