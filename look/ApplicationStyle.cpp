#include "look/ApplicationStyle.h"

#include "look/FocusRing.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace davlo {
namespace {

// The fill Fusion gives a push button or combo box, as far as a ring on it must stand off: the
// button colour lightened as Fusion does, a default button's mixed with the accent, taken at
// the end of its gradient nearest the ring.
QColor panelFill(const QStyleOption& option)
{
    const QPalette& palette = option.palette;
    QColor fill = palette.color(QPalette::Button);
    fill = fill.lighter(100 + qMax(1, (180 - qGray(fill.rgb())) / 6));
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(&option);
    if (button && (button->features & QStyleOptionButton::DefaultButton)) {
        QColor accent = palette.color(QPalette::Highlight).darker(125);
        if (accent.value() > 160)
            accent.setHsl(accent.hue(), accent.saturation(), 160);
        accent = accent.lighter(130);
        fill = QColor((fill.red() * 9 + accent.red()) / 10, (fill.green() * 9 + accent.green()) / 10,
                      (fill.blue() * 9 + accent.blue()) / 10);
    }
    return fill.lightnessF() < 0.5 ? fill.lighter(108) : fill.darker(104);
}

} // namespace

ApplicationStyle::ApplicationStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void ApplicationStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const
{
    const bool keyboardFocus =
        (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange);
    switch (element) {
    case PE_FrameFocusRect:
        if (option->state & State_KeyboardFocusChange) {
            // Drawn where the control has no fill of its own (a label, a flat button, a list row):
            // the ring stands on what is behind it.
            QColor ground = option->palette.color(QPalette::Window);
            if (const auto* focus = qstyleoption_cast<const QStyleOptionFocusRect*>(option))
                if (focus->backgroundColor.isValid() && focus->backgroundColor.alpha() == 255)
                    ground = focus->backgroundColor;
            paintFocusRing(*painter, QRectF(option->rect), 3, focusRingColor(option->palette, ground));
        }
        return;
    case PE_PanelButtonCommand:
        // Push buttons, and combo boxes, which Fusion draws as one.
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            QStyleOptionButton unfocused(*button);
            unfocused.state &= ~State_HasFocus;
            QProxyStyle::drawPrimitive(element, &unfocused, painter, widget);
        } else {
            QStyleOption unfocused(*option);
            unfocused.state &= ~State_HasFocus;
            QProxyStyle::drawPrimitive(element, &unfocused, painter, widget);
        }
        if (keyboardFocus)
            paintFocusRing(*painter, QRectF(option->rect), 3,
                           focusRingColor(option->palette, panelFill(*option)));
        return;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

} // namespace davlo
