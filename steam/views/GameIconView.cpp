/*
 * Reads a game's icon once, in the constructor, and from then on paints either that image or a
 * fallback symbol, both centred on a rounded, tinted tile.
 */
#include "steam/views/GameIconView.h"

#include "bottles/L10n.h"
#include "look/ImageCache.h"
#include "look/Look.h"
#include "look/ViewColors.h"

#include <QPainter>
#include <QPainterPath>

namespace davlo {
namespace {
constexpr int kSide = 40;
constexpr qreal kRadius = 9;
const QString kSymbol = QStringLiteral("gamecontroller.fill");
} // namespace

GameIconView::GameIconView(const SteamGame& game, QWidget* parent) : QWidget(parent)
{
    setFixedSize(kSide, kSide);
    if (game.iconPath)
        m_icon = ImageCache::imageFromFile(*game.iconPath);
    if (m_icon) {
        setSymbolName(this, QString());
    } else {
        setSymbolName(this, kSymbol);
        setAccessibleName(L10n::tr(QStringLiteral("Game icon")));
    }
}

QSize GameIconView::sizeHint() const
{
    return {kSide, kSide};
}

void GameIconView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    QColor fill = quaternaryFill(palette());
    // Scales the palette colour's own alpha instead of replacing it: 0.2 becomes 0.09.
    fill.setAlphaF(fill.alphaF() * 0.45f);
    p.fillPath(tile, fill);
    // Set after the fill, so the tile's shape cuts the corners of a square icon.
    p.setClipPath(tile);
    if (m_icon) {
        // The longer side fills the tile and the other is centred: a 64 × 32 image becomes 40 ×
        // 20, drawn at (0, 10).
        const QSize fitted = m_icon->size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        p.drawImage(target, *m_icon);
        return;
    }
    const int symbol = scaledFont(TextStyle::title2).pixelSize();
    const QRect target((width() - symbol) / 2, (height() - symbol) / 2, symbol, symbol);
    p.drawPixmap(target, symbolPixmap(kSymbol, symbol, ViewColors::blue(palette()), devicePixelRatioF()));
}

} // namespace davlo
