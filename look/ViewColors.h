#pragma once

#include <QColor>
#include <QPalette>

namespace davlo::ViewColors {

// The system's named colours as the games page uses them, resolved for the palette drawn with.
QColor green(const QPalette& palette);
QColor blue(const QPalette& palette);
QColor red(const QPalette& palette);
// The blue of text links: the system blue too faint for text on light grouped backgrounds, so
// the deeper and the lighter blue of its high-contrast variant (4.5:1 on the window and grouped
// backgrounds in both appearances).
QColor link(const QPalette& palette);

} // namespace davlo::ViewColors
