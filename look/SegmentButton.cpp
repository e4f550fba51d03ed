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
    // Whatever else is held: the button's own arrow handling would click the neighbour.
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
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
        if (command)
            break;
        // Outside a dialog a push button leaves Return alone.
        if (!isChecked())
            click();
        return;
    default:
        break;
    }
    if (step == 0) {
        RingedButton::keyPressEvent(event);
        return;
    }
    if (command) {
        event->ignore();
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
