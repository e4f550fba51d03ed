/*
 * Turns a level word into a small capsule with a symbol and a title. setLevel() looks the word up
 * once and keeps the result in m_look; the size hint, the colours, the tooltip and the painting
 * all follow from that. An empty m_look means no badge: the widget is hidden, its size hint is
 * zero and painting returns at once.
 */
#include "steam/views/DLSSBadge.h"

#include "look/Look.h"
#include "look/ViewColors.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace davlo {
namespace {

constexpr int kHorizontalPadding = 7;
constexpr int kVerticalPadding = 2;
constexpr int kSymbolGap = 3;

QFont badgeFont()
{
    QFont font = scaledFont(TextStyle::caption2);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

DLSSBadge::DLSSBadge(const std::optional<QString>& level, QWidget* parent) : QWidget(parent)
{
    setLevel(level);
}

// An empty optional compares unequal to each word, so a missing level and an unknown one both fall
// through to nullopt.
std::optional<DLSSBadge::Look> DLSSBadge::lookFor(const std::optional<QString>& level)
{
    if (level == QLatin1String("framegen"))
        return Look{
            QStringLiteral("DLSS + Frame Gen"), QStringLiteral("sparkles"), true,
            QStringLiteral("Supports DLSS and Frame Generation. Turn both on in the game's graphics settings "
                           "for the most FPS (Optimize enables DLSS in DAVLO).")};
    if (level == QLatin1String("dlss"))
        return Look{
            QStringLiteral("DLSS"), QStringLiteral("sparkles"), true,
            QStringLiteral("Supports DLSS upscaling. Turn it on in the game's graphics settings for more FPS "
                           "(Optimize enables DLSS in DAVLO).")};
    // "none" is a level with its own grey badge, unlike a missing level, which draws nothing.
    if (level == QLatin1String("none"))
        return Look{
            QStringLiteral("No DLSS"), QStringLiteral("minus.circle"), false,
            QString::fromUtf8("This game has no DLSS. For more FPS lower its resolution in the game's "
                              "settings (1080p or 1600\u00D7900 on your 1440p screen).")};
    return std::nullopt;
}

void DLSSBadge::setLevel(const std::optional<QString>& level)
{
    m_level = level;
    m_look = lookFor(level);
    setToolTip(m_look ? m_look->help : QString());
    setSymbolName(this, m_look ? m_look->symbol : QString());
    setVisible(m_look.has_value());
    // The title's width differs from level to level, so a layout has to ask for the size hint
    // again.
    updateGeometry();
    update();
}

QString DLSSBadge::title() const
{
    return m_look ? m_look->title : QString();
}

QString DLSSBadge::symbol() const
{
    return m_look ? m_look->symbol : QString();
}

QColor DLSSBadge::textColor() const
{
    // The badge always sits on the card's dark art or dark grey, whatever the appearance: its
    // colours are the ones that read on a dark surface, and the grey is a touch stronger than
    // secondary text so small type stays legible.
    if (!m_look)
        return {};
    // The green is looked up in the dark palette, not in the widget's own, to match the dark
    // surface under it.
    if (m_look->green)
        return ViewColors::green(darkPalette());
    return QColor::fromRgbF(1, 1, 1, 0.72f);
}

QSize DLSSBadge::sizeHint() const
{
    if (!m_look)
        return {0, 0};
    const QFontMetrics metrics(badgeFont());
    const int symbol = metrics.height();
    // The symbol is a square as high as the text. With a text height of 14 and a title 30 wide
    // this gives 7 * 2 + 14 + 3 + 30 = 61 by 2 * 2 + 14 = 18.
    return {kHorizontalPadding * 2 + symbol + kSymbolGap + metrics.horizontalAdvance(m_look->title),
            kVerticalPadding * 2 + metrics.height()};
}

void DLSSBadge::paintEvent(QPaintEvent*)
{
    if (!m_look)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = textColor();
    QColor fill = color;
    fill.setAlphaF(0.14f);
    QPainterPath capsule;
    // Corner radii of half the height make both ends full half circles.
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.fillPath(capsule, fill);

    const QFont font = badgeFont();
    const QFontMetrics metrics(font);
    const int symbol = metrics.height();
    const QRect symbolRect(kHorizontalPadding, (height() - symbol) / 2, symbol, symbol);
    p.drawPixmap(symbolRect, symbolPixmap(m_look->symbol, symbol, color, devicePixelRatioF()));
    p.setFont(font);
    p.setPen(color);
    // QRect::right() is the last column inside the rectangle, hence the + 1: a symbol 14 wide at x
    // = 7 ends at 20, and the title starts at 24. These steps must match the sums in sizeHint().
    p.drawText(QRect(symbolRect.right() + 1 + kSymbolGap, 0, width(), height()),
               Qt::AlignVCenter | Qt::AlignLeft, m_look->title);
}

void DLSSBadge::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

} // namespace davlo
