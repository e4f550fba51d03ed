#include "bottle-pages/SheetParts.h"

#include <QDialog>
#include <QEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QVBoxLayout>

namespace davlo {

SheetDialog::SheetDialog(int width, int padding, int spacing, QWidget* parent)
    : QDialog(parent), m_width(width)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(width);
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(padding, padding, padding, padding);
    m_body->setSpacing(spacing);
}

int SheetDialog::contentHeight() const
{
    // Wrapped texts need the height for this width, not the one for their preferred width.
    return m_body->hasHeightForWidth() ? m_body->totalHeightForWidth(m_width)
                                       : m_body->totalSizeHint().height();
}

QSize SheetDialog::sizeHint() const
{
    return QSize(m_width, contentHeight());
}

QSize SheetDialog::minimumSizeHint() const
{
    return QSize(m_width, contentHeight());
}

bool SheetDialog::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    // Content shown, hidden or rewrapped: the sheet takes the height it now needs.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) {
        const int height = contentHeight();
        setMinimumHeight(height);
        if (this->height() != height)
            resize(m_width, height);
    }
    return handled;
}

QLabel* sheetHeading(const QString& text, QWidget* parent)
{
    auto* heading = new QLabel(text, parent);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    QFont font = scaledFont(TextStyle::title2);
    font.setBold(true);
    heading->setFont(font);
    return heading;
}

QColor secondaryTone(const QPalette& palette)
{
    return palette.color(QPalette::PlaceholderText);
}

QColor tertiaryTone(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.45f);
    return color;
}

QColor accentTone(const QPalette& palette)
{
    return fennowAccent(palette);
}

QColor redTone(const QPalette& palette)
{
    return isDark(palette) ? colorFromHex(0xFF453A) : colorFromHex(0xFF3B30);
}

TonedLabel::TonedLabel(const QString& text, TextStyle style, Tone tone, QWidget* parent)
    : QLabel(text, parent), m_tone(std::move(tone))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(scaledFont(style));
    applyTone();
}

void TonedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyTone();
}

void TonedLabel::applyTone()
{
    // From the surroundings: this label's own colour is the one being replaced.
    const QPalette source = parentWidget() ? parentWidget()->palette() : palette();
    const QColor color = m_tone(source);
    if (palette().color(QPalette::WindowText) == color)
        return;
    QPalette own = palette();
    own.setColor(QPalette::WindowText, color);
    setPalette(own);
}

QSize AccentPushButton::sizeHint() const
{
    const QSize base = QPushButton::sizeHint();
    return QSize(base.width() + 8, base.height());
}

void AccentPushButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = fennowAccent(palette());
    if (isDown())
        fill = fill.darker(115);
    QColor text = onFennowAccent();
    if (!isEnabled()) {
        fill.setAlphaF(0.4f);
        text.setAlphaF(0.5f);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
    painter.setPen(text);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, this->text());
}

} // namespace davlo
