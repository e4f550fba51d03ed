/*
 * Picks between two fixed colours by isDark on the palette passed in; nothing is stored, so a
 * colour fetched earlier must be asked for again after a palette change.
 */
#include "look/ViewColors.h"

#include "look/Look.h"

namespace davlo::ViewColors {

QColor green(const QPalette& palette)
{
    return isDark(palette) ? colorFromHex(0x30D158) : colorFromHex(0x28A745);
}

QColor blue(const QPalette& palette)
{
    return isDark(palette) ? colorFromHex(0x0A84FF) : colorFromHex(0x007AFF);
}

QColor link(const QPalette& palette)
{
    return isDark(palette) ? colorFromHex(0x409CFF) : colorFromHex(0x0040DD);
}

QColor red(const QPalette& palette)
{
    return isDark(palette) ? colorFromHex(0xFF453A) : colorFromHex(0xFF3B30);
}

} // namespace davlo::ViewColors
