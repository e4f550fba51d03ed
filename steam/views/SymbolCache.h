#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace davlo {

// symbolPixmap, drawn once per name, size, colour and pixel ratio for the whole process: the
// games page is built again each time the games section is opened, and drawing a symbol means
// reading and rendering its SVG. Main thread.
QPixmap cachedSymbol(const QString& name, int logicalSize, const QColor& color, qreal devicePixelRatio);

} // namespace davlo
