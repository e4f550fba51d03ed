#include "bottle-pages/SheetParts.h"

#include "look/FocusRing.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QVBoxLayout>

namespace davlo {
namespace {

constexpr int kScreenMargin = 60;

} // namespace

SheetDialog::SheetDialog(int width, int padding, int spacing, QWidget* parent)
    : QDialog(parent), m_width(width)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(width);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The content scrolls once it is taller than the screen allows; the buttons below it stay.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("sheetScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A frame that only scrolls: as a Tab stop it would take focus and show none.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(m_scroll);
    content->setAutoFillBackground(false);
    m_body = new QVBoxLayout(content);
    m_body->setContentsMargins(padding, padding, padding, 0);
    m_body->setSpacing(spacing);
    m_scroll->setWidget(content);
    m_content = content;
    content->installEventFilter(this);
    outer->addWidget(m_scroll, 1);

    m_footer = new QVBoxLayout;
    m_footer->setContentsMargins(padding, spacing, padding, padding);
    m_footer->setSpacing(spacing);
    outer->addLayout(m_footer);
}

void SheetDialog::addFooter(QLayout* buttons)
{
    m_footer->addLayout(buttons);
}

int SheetDialog::contentHeight() const
{
    // Wrapped texts need the height for this width, not the one for their preferred width.
    const int body =
        m_body->hasHeightForWidth() ? m_body->totalHeightForWidth(m_width) : m_body->totalSizeHint().height();
    const int footer = m_footer->hasHeightForWidth() ? m_footer->totalHeightForWidth(m_width)
                                                     : m_footer->totalSizeHint().height();
    return body + footer;
}

int SheetDialog::heightLimit() const
{
    // The screen of the window the sheet belongs to, less room for the title bar.
    const QWidget* anchor = parentWidget() ? parentWidget()->window() : this;
    const QScreen* shownOn = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    if (!shownOn)
        return QWIDGETSIZE_MAX;
    return std::max(200, shownOn->availableGeometry().height() - kScreenMargin);
}

int SheetDialog::fittedHeight() const
{
    return std::min(contentHeight(), heightLimit());
}

QSize SheetDialog::sizeHint() const
{
    return QSize(m_width, fittedHeight());
}

QSize SheetDialog::minimumSizeHint() const
{
    return QSize(m_width, fittedHeight());
}

void SheetDialog::fitHeight()
{
    const int height = fittedHeight();
    setMinimumHeight(height);
    setMaximumHeight(height);
    if (this->height() != height)
        resize(m_width, height);
}

void SheetDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    showFocusAsItsOpenerDoes(this);
    // Opens with focus on its first control, unless the sheet chose one. (QDialog would pick
    // the default button, past the controls above it.)
    if (focusWidget())
        return;
    for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled() && isAncestorOf(w)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

bool SheetDialog::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    // Content shown, hidden or rewrapped: the sheet takes the height it now needs.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
        fitHeight();
    return handled;
}

bool SheetDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The content sits in the scroll area: its layout changes reach the sheet only from here.
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, &SheetDialog::fitHeight, Qt::QueuedConnection);
    return QDialog::eventFilter(watched, event);
}

void SheetDialog::keyPressEvent(QKeyEvent* event)
{
    // The content scrolls with no Tab stop of its own (a frame that only scrolls would show no
    // focus): the page keys the focused control leaves reach it here.
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && bar->maximum() > bar->minimum()) {
        switch (event->key()) {
        case Qt::Key_PageUp:
            bar->triggerAction(QAbstractSlider::SliderPageStepSub);
            return;
        case Qt::Key_PageDown:
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            return;
        case Qt::Key_Home:
            bar->triggerAction(QAbstractSlider::SliderToMinimum);
            return;
        case Qt::Key_End:
            bar->triggerAction(QAbstractSlider::SliderToMaximum);
            return;
        default:
            break;
        }
    }
    QDialog::keyPressEvent(event);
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
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.drawRoundedRect(box, 5, 5);
    // On the fill, in a colour that reads on it: a focused default button must look different
    // from an unfocused one, so Return's target shows.
    if (hasFocus())
        paintFocusRing(painter, box, 5, focusRingColor(palette(), fill));
    painter.setPen(text);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, this->text());
}

} // namespace davlo
