#pragma once

#include <QColor>
#include <QPalette>

namespace davlo::ViewColors {

// The system's named colours as the games page uses them, resolved for the palette drawn with.
QColor green(const QPalette& palette);
QColor blue(const QPalette& palette);
QColor red(const QPalette& palette);

} // namespace davlo::ViewColors
