#include "look/Picker.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QWheelEvent>

namespace davlo {

Picker::Picker(QWidget* parent) : QComboBox(parent)
{
    // Qt's wheel focus would let a passing wheel hand the arrow keys to the picker.
    setFocusPolicy(Qt::StrongFocus);
    view()->installEventFilter(this);
}

bool Picker::eventFilter(QObject* watched, QEvent* event)
{
    // Escape in the open list closes the list: unclaimed, it would first be tried as the
    // window's shortcut and close the window under the list.
    if (watched == view() && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        event->accept();
    return QComboBox::eventFilter(watched, event);
}

void Picker::keyPressEvent(QKeyEvent* event)
{
    if (isEditable()) {
        QComboBox::keyPressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Space:
        if (modifiers == Qt::NoModifier || modifiers == Qt::AltModifier) {
            showPopup();
            return;
        }
        event->ignore();
        return;
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // What holds the picker scrolls on it once the key has gone there: the focus stays
        // in sight.
        if (hasFocus())
            QMetaObject::invokeMethod(this, &Picker::scrollIntoView, Qt::QueuedConnection);
        event->ignore();
        return;
    default:
        // Type-ahead on a closed list would choose: it belongs to the open one.
        if (!event->text().isEmpty() && event->text().front().isPrint()) {
            event->ignore();
            return;
        }
        break;
    }
    QComboBox::keyPressEvent(event);
}

void Picker::showPopup()
{
    scrollIntoView();
    QComboBox::showPopup();
}

void Picker::scrollIntoView()
{
    // Margins that keep a ring drawn round it in sight too.
    constexpr int kMargin = 8;
    for (QWidget* holder = parentWidget(); holder; holder = holder->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(holder);
            area && area->widget() && area->widget()->isAncestorOf(this))
            area->ensureWidgetVisible(this, kMargin, kMargin);
}

void Picker::inputMethodEvent(QInputMethodEvent* event)
{
    // Composed text (Korean input) searches a closed list the way typed letters do.
    if (!isEditable()) {
        event->ignore();
        return;
    }
    QComboBox::inputMethodEvent(event);
}

void Picker::wheelEvent(QWheelEvent* event)
{
    // Focused or not: after a choice the focus stays here, and the panel must still scroll
    // under a pointer that rests on the picker.
    passWheelToParents(*event);
}

void Picker::passWheelToParents(QWheelEvent& event)
{
    QPointF at = event.position();
    for (QWidget* from = this; !from->isWindow() && from->parentWidget();) {
        if (from->testAttribute(Qt::WA_NoMousePropagation))
            break;
        at += from->pos();
        from = from->parentWidget();
        QWheelEvent passed(at, event.globalPosition(), event.pixelDelta(), event.angleDelta(),
                           event.buttons(), event.modifiers(), event.phase(), event.inverted(),
                           event.source(), event.pointingDevice());
        passed.setTimestamp(event.timestamp());
        passed.ignore();
        QCoreApplication::sendEvent(from, &passed);
        if (passed.isAccepted())
            break;
    }
    // Taken here either way: Qt must not hand it on a second time.
    event.accept();
}

} // namespace davlo
