#include "bottle-pages/PanelLook.h"

#include "app/look/Look.h"

namespace davlo {

QColor secondaryText(const QPalette& palette)
{
    // The same role the page's secondary labels take.
    return palette.color(QPalette::PlaceholderText);
}

QColor panelFill(const QPalette& palette)
{
    return isDark(palette) ? QColor(118, 118, 128, 46) : QColor(116, 116, 128, 20);
}

QColor destructiveRed(const QPalette& palette)
{
    return isDark(palette) ? QColor(255, 69, 58) : QColor(215, 0, 21);
}

} // namespace davlo
