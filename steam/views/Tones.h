#pragma once

#include <QColor>
#include <QPalette>

namespace davlo {

// The softer text and fill colours of the window, derived from the palette being drawn with so
// light and dark appearances need nothing of their own.
inline QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}
// Second-level text: descriptions, hints.
inline QColor secondaryText(const QPalette& palette)
{
    return withAlpha(palette.color(QPalette::WindowText), 0.62);
}
// Third-level text: fine print.
inline QColor tertiaryText(const QPalette& palette)
{
    return withAlpha(palette.color(QPalette::WindowText), 0.45);
}
// The faint fill behind cards and fields, at the given strength (1 is the plain fill).
inline QColor quaternaryFill(const QPalette& palette, double opacity = 1.0)
{
    return withAlpha(palette.color(QPalette::WindowText), 0.12 * opacity);
}

} // namespace davlo
