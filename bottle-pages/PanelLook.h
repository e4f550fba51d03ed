#pragma once

#include <QColor>
#include <QPalette>

namespace davlo {

// Colours of the side panel, resolved from the palette being drawn with so an appearance change
// recolours at once.

// Text of lesser weight drawn by hand: descriptions, the chevrons. Labels take the
// PlaceholderText role, which is the same colour.
QColor secondaryText(const QPalette& palette);
// The faint fill behind cards and the Run Command button.
QColor panelFill(const QPalette& palette);
// Destructive actions.
QColor destructiveRed(const QPalette& palette);

} // namespace davlo
