/*
 * Looks a symbol up in a table that lasts as long as the process and draws it only on a miss.
 */
#include "steam/views/SymbolCache.h"

#include "app/look/Look.h"

#include <QHash>

namespace davlo {

QPixmap cachedSymbol(const QString& name, int logicalSize, const QColor& color, qreal devicePixelRatio)
{
    static QHash<QString, QPixmap> drawn;
    // The separators keep neighbouring numbers apart: size 1 with colour 23 and size 12 with
    // colour 3 would otherwise share a key.
    const QString key =
        QStringLiteral("%1|%2|%3|%4").arg(name).arg(logicalSize).arg(color.rgba()).arg(devicePixelRatio);
    if (const auto it = drawn.constFind(key); it != drawn.constEnd())
        return it.value();
    const QPixmap pixmap = symbolPixmap(name, logicalSize, color, devicePixelRatio);
    drawn.insert(key, pixmap);
    return pixmap;
}

} // namespace davlo
