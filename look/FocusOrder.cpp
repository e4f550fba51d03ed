#include "look/FocusOrder.h"

#include <QList>
#include <QWidget>

namespace davlo {
namespace {

// QWidget::setTabOrder ignores widgets that take no focus; their place in the chain still
// decides where their children are reached.
void putAfter(QWidget* first, QWidget* second)
{
    const Qt::FocusPolicy firstPolicy = first->focusPolicy();
    const Qt::FocusPolicy secondPolicy = second->focusPolicy();
    if (firstPolicy == Qt::NoFocus)
        first->setFocusPolicy(Qt::TabFocus);
    if (secondPolicy == Qt::NoFocus)
        second->setFocusPolicy(Qt::TabFocus);
    QWidget::setTabOrder(first, second);
    first->setFocusPolicy(firstPolicy);
    second->setFocusPolicy(secondPolicy);
}

} // namespace

void placeInFocusChainAfter(QWidget* anchor, QWidget* widget)
{
    if (!anchor || !widget || anchor == widget || anchor->nextInFocusChain() == widget)
        return;
    // The widget's own part of the chain, in its order, moves with it.
    QList<QWidget*> inside;
    for (QWidget* w = widget->nextInFocusChain(); w != widget && widget->isAncestorOf(w);
         w = w->nextInFocusChain())
        inside << w;
    QWidget* previous = anchor;
    putAfter(previous, widget);
    previous = widget;
    for (QWidget* w : std::as_const(inside)) {
        putAfter(previous, w);
        previous = w;
    }
}

QWidget* focusGoingAway(const QWidget* container)
{
    // The window's own focus widget: the application's is empty, or another window's, while a
    // question or a sheet is active, and Qt still moves this window's focus on.
    QWidget* focused = container->window()->focusWidget();
    if (!focused || !container->isAncestorOf(focused))
        return nullptr;
    return !focused->isVisible() || !focused->isEnabled() ? focused : nullptr;
}

int gridKeyTarget(int key, int index, int count, int columns)
{
    const int last = count - 1;
    switch (key) {
    case Qt::Key_Left:
        return qMax(0, index - 1);
    case Qt::Key_Right:
        return qMin(last, index + 1);
    case Qt::Key_Up:
        return index - columns >= 0 ? index - columns : index;
    case Qt::Key_Down:
        if (index + columns <= last)
            return index + columns;
        return index / columns < last / columns ? last : index;
    case Qt::Key_Home:
        return 0;
    case Qt::Key_End:
        return last;
    default:
        return -1;
    }
}

} // namespace davlo
