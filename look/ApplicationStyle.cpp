#include "look/ApplicationStyle.h"

#include "look/FocusRing.h"

#include <QEvent>
#include <QMessageBox>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace davlo {
namespace {

// Room between a push button's focus ring and its text, on each side, beyond Fusion's own.
constexpr int kRingClearance = 4;

// What a ring on a push button or combo box stands on, as Fusion fills it: the button colour
// lightened as Fusion does (a default button's mixed with the accent), at both ends of its
// gradient, raised, hovered and pressed, and the window around the button.
struct PanelGrounds
{
    QColor top;
    QColor bottom;
    QColor hoveredTop;
    QColor pressed;
    QColor window;
};

PanelGrounds panelGrounds(const QStyleOption& option)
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
    const QColor raised = fill.darker(104);
    return {raised.lighter(124), raised.lighter(102), fill.lighter(124), fill.darker(110),
            palette.color(QPalette::Window)};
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
        if (keyboardFocus) {
            const PanelGrounds grounds = panelGrounds(*option);
            paintFocusRing(*painter, QRectF(option->rect).adjusted(1, 1, -1, -1), 2,
                           focusRingColor(option->palette, {grounds.top, grounds.bottom, grounds.hoveredTop,
                                                            grounds.pressed, grounds.window}));
        }
        return;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

QSize ApplicationStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                         const QSize& contentsSize, const QWidget* widget) const
{
    QSize size = QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    // Fusion leaves about two pixels beside the text of a button sized to it: the ring would
    // touch the first and last letters.
    if (type == CT_PushButton)
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            button && !button->text.isEmpty())
            size.rwidth() += 2 * kRingClearance;
    return size;
}

void ApplicationStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    if (qobject_cast<QMessageBox*>(widget))
        widget->installEventFilter(this);
}

void ApplicationStyle::unpolish(QWidget* widget)
{
    if (qobject_cast<QMessageBox*>(widget))
        widget->removeEventFilter(this);
    QProxyStyle::unpolish(widget);
}

bool ApplicationStyle::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show)
        if (auto* alert = qobject_cast<QMessageBox*>(watched))
            showFocusAsItsOpenerDoes(alert);
    return QProxyStyle::eventFilter(watched, event);
}

} // namespace davlo
