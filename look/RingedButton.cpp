#include "look/RingedButton.h"

#include "look/FocusRing.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace davlo {

RingedButton::RingedButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

QColor RingedButton::checkedFill(const QPalette& palette)
{
    return highlightFillOn(palette, palette.color(QPalette::Window));
}

QColor RingedButton::fill() const
{
    return isChecked() ? checkedFill(palette()) : palette().color(QPalette::Button);
}

void RingedButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const bool ringed =
        (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange);
    option.state &= ~QStyle::State_HasFocus;
    const QColor filled = fill();
    if (isChecked()) {
        // A flat fill of our own: the style lightens and pales a button's colour in its gradient,
        // and the accent would no longer stand out from the window.
        QColor shown = filled;
        if (!isEnabled())
            shown.setAlphaF(0.45f);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shown);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        QStyleOptionButton label = option;
        label.rect = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        label.palette.setColor(QPalette::ButtonText, palette().color(QPalette::HighlightedText));
        label.state &= ~(QStyle::State_On | QStyle::State_Sunken);
        // The style takes the "off" symbol for a button it is not told is pressed.
        if (!label.icon.isNull())
            label.icon = QIcon(icon().pixmap(iconSize(), devicePixelRatioF(),
                                             isEnabled() ? QIcon::Normal : QIcon::Disabled, QIcon::On));
        painter.drawControl(QStyle::CE_PushButtonLabel, label);
    } else {
        painter.drawControl(QStyle::CE_PushButton, option);
    }
    if (ringed)
        paintFocusRing(painter, QRectF(rect()), 3, focusRingColor(palette(), filled));
}

} // namespace davlo
