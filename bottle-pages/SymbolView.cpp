/*
 * Paints a named symbol in a colour worked out at each paint, where a fixed colour wins over the
 * tone's pick from the palette; the setters just store a value and ask for a repaint.
 */
#include "bottle-pages/SymbolView.h"

#include "look/Look.h"

#include <QPainter>

namespace davlo {
namespace {

QColor windowText(const QPalette& palette)
{
    return palette.color(QPalette::WindowText);
}

} // namespace

SymbolView::SymbolView(const QString& name, int side, QWidget* parent)
    : SymbolView(name, side, windowText, parent)
{
}

SymbolView::SymbolView(const QString& name, int side, Tone tone, QWidget* parent)
    : QWidget(parent), m_name(name), m_side(side), m_tone(std::move(tone))
{
    setFixedSize(side, side);
    setSymbolName(this, name);
}

void SymbolView::setOpacity(qreal opacity)
{
    m_opacity = opacity;
    update();
}

void SymbolView::setColorRole(QPalette::ColorRole role)
{
    m_tone = [role](const QPalette& palette) { return palette.color(role); };
    update();
}

void SymbolView::setColor(const std::optional<QColor>& color)
{
    m_color = color;
    update();
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The tone is called even when a fixed colour is set, because value_or evaluates its argument
    // first, so an empty tone would throw here.
    QColor colour = m_color.value_or(m_tone(palette()));
    colour.setAlphaF(float(colour.alphaF() * m_opacity));
    painter.drawPixmap(0, 0, symbolPixmap(m_name, m_side, colour, devicePixelRatioF()));
}

} // namespace davlo
