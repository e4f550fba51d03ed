#pragma once

#include <QProxyStyle>

namespace davlo {

// Fusion, whose keyboard focus shows on every control it draws: a 2-pixel ring that reads (3:1)
// on the control's own fill, in Light and Dark. Fusion marks a focused push button or combo box
// with a 1-pixel edge in the darkened accent and any other control (a check box's label, a
// tool button, a list item) with a faint tinted box, neither of which reads on the dark palette.
// On a push button or combo box the ring lies inside the 1-pixel edge, so that focus adds two
// pixels of a colour that reads rather than widening an edge of nearly its colour, and such a
// button sized to its text keeps room between the ring and its first and last letters. An
// alert opened by a keyboard user shows the ring on its default button at once.
class ApplicationStyle : public QProxyStyle
{
    Q_OBJECT
public:
    ApplicationStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                           const QWidget* widget = nullptr) const override;
    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace davlo
