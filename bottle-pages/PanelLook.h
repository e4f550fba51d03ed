#pragma once

#include <QColor>
#include <QPalette>

namespace davlo {

// Destructive actions of the side panel, resolved from the palette being drawn with so an
// appearance change recolours them at once.
QColor destructiveRed(const QPalette& palette);

} // namespace davlo
