#include "look/TextButton.h"

#include "look/FocusRing.h"
#include "look/Look.h"
#include "look/ViewColors.h"

#include <QPainter>

namespace davlo {
namespace {

constexpr int kPadX = 4;
constexpr int kPadY = 2;

} // namespace

TextButton::TextButton(const QString& text, Tone tone, QWidget* parent)
    : QPushButton(text, parent), m_tone(tone)
{
    setFlat(true);
    setAttribute(Qt::WA_Hover);
    // As wide as its text: a layout that widens its fields would make the whole row clickable,
    // and ring it.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    if (tone == Tone::link)
        setCursor(Qt::PointingHandCursor);
}

QColor TextButton::textColor() const
{
    const QPalette& p = palette();
    if (!isEnabled())
        return p.color(QPalette::Disabled, QPalette::WindowText);
    QColor color = m_tone == Tone::link ? ViewColors::link(p) : secondaryTextColor(p);
    if (isDown())
        color.setAlphaF(color.alphaF() * 0.6f);
    return color;
}

QSize TextButton::sizeHint() const
{
    QFont font = this->font();
    font.setUnderline(m_tone == Tone::link);
    const QSize text = QFontMetrics(font).size(Qt::TextShowMnemonic, QPushButton::text());
    return {text.width() + 2 * kPadX, text.height() + 2 * kPadY};
}

void TextButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = this->font();
    font.setUnderline(m_tone == Tone::link);
    painter.setFont(font);
    painter.setPen(textColor());
    painter.drawText(rect().adjusted(kPadX, 0, -kPadX, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, text());
    // The button has no fill of its own: the ring stands on the window behind it.
    if (hasFocus())
        paintFocusRing(painter, QRectF(rect()), 4, focusRingColor(palette(), palette().color(QPalette::Window)));
}

} // namespace davlo
