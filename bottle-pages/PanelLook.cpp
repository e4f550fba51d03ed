/*
 * Picks a lighter red on dark palettes, a deeper one otherwise.
 */
#include "bottle-pages/PanelLook.h"

#include "look/Look.h"

namespace davlo {

QColor destructiveRed(const QPalette& palette)
{
    return isDark(palette) ? QColor(255, 69, 58) : QColor(215, 0, 21);
}

} // namespace davlo
