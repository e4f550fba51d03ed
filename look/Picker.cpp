#include "look/Picker.h"

#include "look/PickerWheelGuard.h"

#include <QAbstractItemView>
#include <QKeyEvent>

namespace davlo {

Picker::Picker(QWidget* parent) : QComboBox(parent)
{
    guardPickerWheel(this);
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

void Picker::inputMethodEvent(QInputMethodEvent* event)
{
    // Composed text (Korean input) searches a closed list the way typed letters do.
    if (!isEditable()) {
        event->ignore();
        return;
    }
    QComboBox::inputMethodEvent(event);
}

} // namespace davlo
