#include "look/SegmentButton.h"

#include <QButtonGroup>
#include <QKeyEvent>

namespace davlo {

SegmentButton::SegmentButton(const QString& text, QWidget* parent) : RingedButton(text, parent)
{
    setCheckable(true);
}

void SegmentButton::keyPressEvent(QKeyEvent* event)
{
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        RingedButton::keyPressEvent(event);
        return;
    }
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        step = -1;
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        step = 1;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Outside a dialog a push button leaves Return alone.
        if (!isChecked())
            click();
        return;
    default:
        RingedButton::keyPressEvent(event);
        return;
    }
    const QList<QAbstractButton*> segments = group() ? group()->buttons() : QList<QAbstractButton*>{this};
    // The next one that can take focus, staying at the ends.
    for (qsizetype at = segments.indexOf(this) + step; at >= 0 && at < segments.size(); at += step) {
        QAbstractButton* next = segments.at(at);
        if (next->isEnabled() && next->isVisible()) {
            next->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            break;
        }
    }
}

} // namespace davlo
