#include "look/KeyboardMenu.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QWidget>

namespace davlo {
namespace {

class KeyboardMenuFilter : public QObject
{
public:
    KeyboardMenuFilter(QWidget* watched, KeyboardMenuOpener open) : QObject(watched), m_open(std::move(open))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
            const bool menuKey = key->key() == Qt::Key_Menu && mods == Qt::NoModifier;
            const bool shiftF10 = key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier;
            if ((menuKey || shiftF10) && !key->isAutoRepeat() && m_open())
                return true;
        } else if (event->type() == QEvent::ContextMenu) {
            // The platform's own event for the Menu key goes to the focused widget, which may
            // not be the one drawing the item (a list showing row widgets).
            auto* menu = static_cast<QContextMenuEvent*>(event);
            if (menu->reason() == QContextMenuEvent::Keyboard && m_open())
                return true;
        }
        return false;
    }

private:
    KeyboardMenuOpener m_open;
};

} // namespace

void openMenuFromKeyboard(QWidget* watched, KeyboardMenuOpener open)
{
    new KeyboardMenuFilter(watched, std::move(open));
}

QPoint keyboardMenuPos(const QWidget* widget, const QRect& rect)
{
    return widget->mapToGlobal(rect.center());
}

} // namespace davlo
