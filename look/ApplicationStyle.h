#pragma once

#include <QProxyStyle>

namespace davlo {

// Fusion, whose keyboard focus shows on every control it draws: a 2-pixel ring that reads (3:1)
// on the control's own fill, in Light and Dark. Fusion marks a focused push button or combo box
// with a 1-pixel edge in the darkened accent and any other control (a check box's label, a
// tool button, a list item) with a faint tinted box, neither of which reads on the dark palette.
class ApplicationStyle : public QProxyStyle
{
    Q_OBJECT
public:
    ApplicationStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

} // namespace davlo
