#include "look/FocusRing.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace davlo {
namespace {

double luminance(const QColor& colour)
{
    const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QColor focusRingColor(const QPalette& palette, const QColor& fill)
{
    QColor ring = palette.color(QPalette::Highlight);
    ring.setAlpha(255);
    // Black and white read equally well on a fill of this luminance.
    const bool darkFill = luminance(fill) < 0.18;
    for (int step = 0; step < 16 && contrastRatio(ring, fill) < 3.0; ++step)
        ring = darkFill ? ring.lighter(115) : ring.darker(115);
    if (contrastRatio(ring, fill) < 3.0)
        ring = darkFill ? QColor(Qt::white) : QColor(Qt::black);
    return ring;
}

QColor seenOver(const QColor& fill, const QColor& ground)
{
    const QColor top = fill.toRgb();
    const QColor under = ground.toRgb();
    const qreal a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + under.redF() * (1 - a),
                            top.greenF() * a + under.greenF() * (1 - a),
                            top.blueF() * a + under.blueF() * (1 - a));
}

QColor highlightFillOn(const QPalette& palette, const QColor& ground)
{
    QColor fill = palette.color(QPalette::Highlight);
    fill.setAlpha(255);
    const bool darkGround = ground.lightnessF() < 0.5;
    for (int step = 0; step < 40 && contrastRatio(fill, ground) < 3.0; ++step)
        fill = darkGround ? fill.lighter(102) : fill.darker(102);
    return fill;
}

void paintFocusRing(QPainter& painter, const QRectF& box, qreal radius, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, 2));
    painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

} // namespace davlo
