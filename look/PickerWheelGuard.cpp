#include "look/PickerWheelGuard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QWheelEvent>
#include <QWidget>

namespace davlo {

namespace {

class PickerWheelGuard : public QObject
{
public:
    explicit PickerWheelGuard(QWidget* picker) : QObject(picker), m_picker(picker) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_picker)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            m_chosen = true;
            break;
        case QEvent::FocusIn: {
            // An open list, or another window, takes the focus for a while and gives it back:
            // that is still the user's choice. Tab or a program handing the focus is not.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                m_chosen = reason == Qt::MouseFocusReason;
            break;
        }
        case QEvent::Wheel:
            if (!m_chosen || !m_picker->hasFocus()) {
                passToParents(*static_cast<QWheelEvent*>(event));
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Hands the wheel on the way Qt hands on a wheel nobody took, for made-up events too
    // (Qt passes only the system's own on): the panel holding the picker scrolls.
    void passToParents(QWheelEvent& event) const
    {
        QPointF at = event.position();
        for (QWidget* from = m_picker; !from->isWindow() && from->parentWidget();) {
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

    QWidget* m_picker;
    bool m_chosen = false;
};

} // namespace

void guardPickerWheel(QWidget* picker)
{
    // Qt's wheel focus would let a passing wheel hand the arrow keys to the picker.
    picker->setFocusPolicy(Qt::StrongFocus);
    picker->installEventFilter(new PickerWheelGuard(picker));
}

} // namespace davlo
