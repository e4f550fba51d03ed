#pragma once

#include <QColor>
#include <QPalette>
#include <QRectF>

class QPainter;

namespace davlo {

// From 1 (the same) to 21 (black on white), for two opaque colours.
double contrastRatio(const QColor& a, const QColor& b);

// The colour of the keyboard focus ring of a control filled with `fill`: the highlight where it
// reads on the fill (3:1), else the highlight deepened on a light fill or lightened on a dark
// one until it does. On the accent itself (a chosen segment, an accent button) the plain
// highlight would hardly show.
QColor focusRingColor(const QPalette& palette, const QColor& fill);

// A 2-pixel ring just inside `box`, rounded like the control it marks.
void paintFocusRing(QPainter& painter, const QRectF& box, qreal radius, const QColor& colour);

} // namespace davlo
