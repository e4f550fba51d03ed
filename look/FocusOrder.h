#pragma once

class QWidget;

namespace davlo {

// Puts `widget` (and the focusable widgets inside it) in the focus chain right after `anchor`,
// which may itself take no focus. Widgets made once a window is built join the end of its
// chain, so Tab would reach them after everything drawn beside or below them.
void placeInFocusChainAfter(QWidget* anchor, QWidget* widget);

// The focused widget inside `container` while it is being hidden or disabled: Qt is then about
// to hand focus on to the next Tab stop, which may be another action. Null at any other time.
// Holds while another window (a question) is active too: the focus it reads is the window's.
// For a focusNextPrevChild override that gives focus to what replaces the widget instead.
QWidget* focusGoingAway(const QWidget* container);

// The index an arrow, Home or End key moves to from `index` in a grid of `count` items laid out
// in rows of `columns`; -1 for any other key. From a full row down into a shorter last one, the
// last item is the one below.
int gridKeyTarget(int key, int index, int count, int columns);

} // namespace davlo
