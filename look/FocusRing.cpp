/*
 * Picks focus ring and selection colours by measured contrast, and draws the ring. Each search
 * starts from the opaque palette highlight and shifts it lighter or darker in small steps until
 * contrastRatio() gives 3:1. That ratio holds for opaque colours, so a see-through fill goes
 * through seenOver() first.
 */
#include "look/FocusRing.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace davlo {
namespace {

double luminance(const QColor& colour)
{
    // Undoes the sRGB gamma, because the channel weights below hold for linear light.
    const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Larger over smaller makes the order of arguments irrelevant. White on black gives 1.05 /
    // 0.05 = 21.
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QColor focusRingColor(const QPalette& palette, const QColor& fill)
{
    return focusRingColor(palette, {fill});
}

QColor focusRingColor(const QPalette& palette, std::initializer_list<QColor> grounds)
{
    QColor ring = palette.color(QPalette::Highlight);
    ring.setAlpha(255);
    if (grounds.size() == 0)
        return ring;
    const auto reads = [&](const QColor& colour) {
        return std::all_of(grounds.begin(), grounds.end(),
                           [&](const QColor& ground) { return contrastRatio(colour, ground) >= 3.0; });
    };
    // Black and white read equally well on a fill of this luminance.
    const bool darkFill = luminance(*grounds.begin()) < 0.18;
    for (int step = 0; step < 16 && !reads(ring); ++step)
        ring = darkFill ? ring.lighter(115) : ring.darker(115);
    // Sixteen steps may not be enough: a black highlight stays black however often it is
    // lightened. The far end of the scale then takes over.
    if (!reads(ring))
        ring = darkFill ? QColor(Qt::white) : QColor(Qt::black);
    return ring;
}

QColor seenOver(const QColor& fill, const QColor& ground)
{
    const QColor top = fill.toRgb();
    const QColor under = ground.toRgb();
    const qreal a = top.alphaF();
    // Each channel is weighted by the fill's alpha: black at alpha 0.5 over white gives 0.5.
    return QColor::fromRgbF(top.redF() * a + under.redF() * (1 - a),
                            top.greenF() * a + under.greenF() * (1 - a),
                            top.blueF() * a + under.blueF() * (1 - a));
}

QColor highlightFillOn(const QPalette& palette, const QColor& ground)
{
    QColor fill = palette.color(QPalette::Highlight);
    fill.setAlpha(255);
    const bool darkGround = ground.lightnessF() < 0.5;
    // Steps of 2% stop close to 3:1, so the fill stays near the accent.
    for (int step = 0; step < 40 && contrastRatio(fill, ground) < 3.0; ++step)
        fill = darkGround ? fill.lighter(102) : fill.darker(102);
    return fill;
}

void showFocusAsItsOpenerDoes(QWidget* dialog)
{
    const QWidget* opener = dialog->parentWidget();
    if (opener && opener->window()->testAttribute(Qt::WA_KeyboardFocusChange))
        dialog->setAttribute(Qt::WA_KeyboardFocusChange);
}

void paintFocusRing(QPainter& painter, const QRectF& box, qreal radius, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, 2));
    // The inset is half the pen width, which puts the stroke's outer edge on the box edge.
    painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

} // namespace davlo
