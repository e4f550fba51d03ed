#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>
#include <functional>

namespace davlo {

// A widget filled with a rounded rectangle in a colour taken from the palette it is drawn with,
// so an appearance change recolours it at once. What sits on it are its children.
class RoundedPanel : public QWidget
{
    Q_OBJECT
public:
    using Fill = std::function<QColor(const QPalette&)>;
    RoundedPanel(qreal radius, Fill fill, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    Fill m_fill;
};

} // namespace davlo
