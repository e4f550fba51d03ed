#include "bottle-pages/SymbolView.h"

#include "app/look/Look.h"

#include <QPainter>

namespace davlo {

SymbolView::SymbolView(const QString& name, int side, QWidget* parent)
    : QWidget(parent), m_name(name), m_side(side)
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
    m_role = role;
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
    QColor colour = m_color.value_or(palette().color(m_role));
    colour.setAlphaF(float(colour.alphaF() * m_opacity));
    painter.drawPixmap(0, 0, symbolPixmap(m_name, m_side, colour, devicePixelRatioF()));
}

} // namespace davlo
