/*
 * Paints a faint ring with a solid arc on it, whose start a timer moves; the show and hide events
 * start and stop that timer.
 */
#include "look/BusySpinner.h"

#include <QPainter>
#include <QPen>

namespace davlo {

BusySpinner::BusySpinner(int diameter, QWidget* parent) : QWidget(parent), m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees at 50 ms make one turn in 0.6 s.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void BusySpinner::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QSize BusySpinner::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void BusySpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
    const qreal width = qMax(1.5, m_diameter / 8.0);
    // The stroke reaches half a pen width beyond the ellipse, and this inset keeps it inside the
    // widget: diameter 16 gives a pen of 2 and a ring 12 wide.
    const QRectF r = QRectF(rect()).adjusted(width, width, -width, -width);
    QColor track = color;
    track.setAlphaF(0.2f);
    p.setPen(QPen(track, width));
    p.drawEllipse(r);
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    // Qt counts these angles in sixteenths of a degree, anticlockwise; the minus makes the arc
    // turn clockwise.
    p.drawArc(r, -m_angle * 16, 100 * 16);
}

void BusySpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void BusySpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

} // namespace davlo
