#include "look/RoundedPanel.h"

#include "look/FocusRing.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace davlo {

RoundedPanel::RoundedPanel(qreal radius, Fill fill, QWidget* parent)
    : QWidget(parent), m_radius(radius), m_fill(std::move(fill))
{
}

RoundedPanel::~RoundedPanel()
{
    // The child outlives this part of the panel: its last events must not reach the filter.
    if (m_focusChild)
        m_focusChild->removeEventFilter(this);
}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    const QColor fill = m_fill(palette());
    painter.fillPath(shape, fill);
    if (m_focusChild && m_focusChild->hasFocus()) {
        // The fill may be see-through: the ring is judged on it laid over the window.
        const QColor seen = seenOver(fill, palette().color(QPalette::Window));
        paintFocusRing(painter, QRectF(rect()), m_radius, focusRingColor(palette(), seen));
    }
}

void RoundedPanel::showFocusOf(QWidget* child)
{
    if (m_focusChild)
        m_focusChild->removeEventFilter(this);
    m_focusChild = child;
    if (child)
        child->installEventFilter(this);
    update();
}

bool RoundedPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_focusChild && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

} // namespace davlo
