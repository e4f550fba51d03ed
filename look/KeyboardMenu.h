#pragma once

#include <QPoint>
#include <QRect>
#include <functional>

class QWidget;

namespace davlo {

// Opens a context menu from the keyboard as the right mouse button opens it: the Menu key and
// Shift+F10 on `watched` (and the keyboard context-menu event some platforms send for the Menu
// key) call `open`. `open` shows the menu at the focused item and returns whether there was one;
// the key is used up only then. The helper lives as long as `watched`.
using KeyboardMenuOpener = std::function<bool()>;
void openMenuFromKeyboard(QWidget* watched, KeyboardMenuOpener open);

// Where a menu opened from the keyboard appears for an item drawn in `rect` of `widget`: its
// centre, in global coordinates.
QPoint keyboardMenuPos(const QWidget* widget, const QRect& rect);

} // namespace davlo
