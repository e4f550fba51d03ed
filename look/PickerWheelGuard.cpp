#include "look/PickerWheelGuard.h"

#include <QCoreApplication>
#include <QEvent>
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
        // A closed picker never steps under the wheel, focused or not: after a choice the focus
        // stays on it, and the panel must still scroll under a pointer that rests there. An
        // open list is a window of its own and takes its wheel itself.
        if (watched != m_picker || event->type() != QEvent::Wheel)
            return false;
        passToParents(*static_cast<QWheelEvent*>(event));
        return true;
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
};

} // namespace

void guardPickerWheel(QWidget* picker)
{
    // Qt's wheel focus would let a passing wheel hand the arrow keys to the picker.
    picker->setFocusPolicy(Qt::StrongFocus);
    picker->installEventFilter(new PickerWheelGuard(picker));
}

} // namespace davlo
