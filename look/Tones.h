#pragma once

#include "look/Look.h"

#include <QColor>
#include <QPalette>

namespace davlo {

// The softer colours of the views, on top of the look's own (resolved from the palette being
// drawn with, so light and dark need nothing of their own).
inline QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}
// Fine print, fainter than secondary text.
inline QColor tertiaryTextColor(const QPalette& palette)
{
    return withAlpha(palette.color(QPalette::WindowText), isDark(palette) ? 0.4 : 0.35);
}
// The quaternary fill at an opacity of its own (a card's 0.45, a field's 0.5).
inline QColor quaternaryFill(const QPalette& palette, double opacity)
{
    QColor fill = quaternaryFill(palette);
    fill.setAlphaF(float(fill.alphaF() * opacity));
    return fill;
}

} // namespace davlo
