#pragma once

#include <QColor>
#include <QPalette>
#include <QRectF>
#include <initializer_list>

class QPainter;
class QWidget;

namespace davlo {

// From 1 (the same) to 21 (black on white), for two opaque colours.
double contrastRatio(const QColor& a, const QColor& b);

// The colour of the keyboard focus ring of a control filled with `fill`: the highlight where it
// reads on the fill (3:1), else the highlight deepened on a light fill or lightened on a dark
// one until it does. On the accent itself (a chosen segment, an accent button) the plain
// highlight would hardly show.
QColor focusRingColor(const QPalette& palette, const QColor& fill);
// The same for a ring that borders several grounds (the ends of a gradient fill, the window
// around): it reads on each. The grounds lie on one side of middle grey, as the first one does.
QColor focusRingColor(const QPalette& palette, std::initializer_list<QColor> grounds);

// What a see-through `fill` looks like laid over an opaque `ground`: the colour a ring on it is
// judged against.
QColor seenOver(const QColor& fill, const QColor& ground);

// The highlight as a fill that stands out (3:1) from `ground`: deepened on a light ground,
// lightened on a dark one. A selection or a chosen state in the plain accent hardly shows on
// the light window.
QColor highlightFillOn(const QPalette& palette, const QColor& ground);

// A dialog or alert opened by a keyboard user shows its focus at once, as the window it opens
// over does, not only after its own first Tab. Call as it is shown.
void showFocusAsItsOpenerDoes(QWidget* dialog);

// A 2-pixel ring just inside `box`, rounded like the control it marks.
void paintFocusRing(QPainter& painter, const QRectF& box, qreal radius, const QColor& colour);

} // namespace davlo
