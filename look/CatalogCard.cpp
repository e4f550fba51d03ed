/*
 * Lays out a catalog card as a row of icon tile, title over detail, and one button, and paints a
 * rounded translucent fill behind them. The tile takes its colours from whether a logo name is
 * set, but its artwork from whether that logo can be loaded. The card's setters hand new values to
 * the child widgets, so a card can change without being rebuilt. Busy only disables the button;
 * the stored action stays in place, and the card itself can hold the keyboard focus meanwhile.
 */
#include "look/CatalogCard.h"

#include "look/BrandLogo.h"
#include "look/ClampedLabel.h"
#include "look/FocusRing.h"
#include "look/Look.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace davlo {

CatalogIconTile::CatalogIconTile(QString icon, QColor tint, std::optional<QString> logo, QWidget* parent)
    : QWidget(parent), m_icon(std::move(icon)), m_tint(std::move(tint)), m_logo(std::move(logo))
{
    setFixedSize(46, 46);
    setSymbolName(this, m_icon);
}

void CatalogIconTile::setIcon(const QString& icon)
{
    m_icon = icon;
    setSymbolName(this, icon);
    update();
}

void CatalogIconTile::setTint(const QColor& tint)
{
    m_tint = tint;
    update();
}

void CatalogIconTile::setLogo(const std::optional<QString>& logo)
{
    m_logo = logo;
    update();
}

bool CatalogIconTile::showsLogo() const
{
    return m_logo && BrandLogo::logoImage(*m_logo);
}

QColor CatalogIconTile::foregroundColor() const
{
    return m_logo ? QColor(Qt::white) : fennowAccent(palette());
}

QColor CatalogIconTile::backgroundColor() const
{
    // With a logo, paintEvent() draws a gradient instead of this flat colour; the gradient's lower
    // end is exactly this tint.
    if (m_logo)
        return m_tint;
    QColor faint = fennowAccent(palette());
    faint.setAlphaF(0.16f);
    return faint;
}

void CatalogIconTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(tile, 11, 11);
    if (m_logo) {
        // The brand colour as a soft top-to-bottom gradient.
        QLinearGradient gradient(tile.topLeft(), tile.bottomLeft());
        gradient.setColorAt(0, m_tint.lighter(118));
        gradient.setColorAt(1, m_tint);
        painter.fillPath(shape, gradient);
    } else {
        painter.fillPath(shape, backgroundColor());
    }

    const qreal dpr = devicePixelRatioF();
    // Looked up at each paint. A miss is not cached, so a logo file that appears later is shown at
    // the next repaint.
    QSvgRenderer* logo = m_logo ? BrandLogo::logoImage(*m_logo) : nullptr;
    if (logo) {
        // Inset 10 on every side: the artwork fits a 26-point square.
        const QRect art = rect().adjusted(10, 10, -10, -10);
        painter.drawPixmap(art.topLeft(), templatePixmap(*logo, art.size(), foregroundColor(), dpr));
        return;
    }
    // The symbol at the size of the second title style.
    const int side = qRound(scaledFont(TextStyle::title2).pixelSize() * 1.35);
    const QPixmap symbol = symbolPixmap(m_icon, side, foregroundColor(), dpr);
    // Centred by halving the space left over: a symbol side of 27 in the 46-point tile starts at
    // 9.5, hence the fractional point.
    painter.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0), symbol);
}

CatalogCard::CatalogCard(const QString& title, const QString& detail, const QString& icon, const QColor& tint,
                         const std::optional<QString>& logo, const QString& actionTitle, bool busy,
                         std::function<void()> action, QWidget* parent)
    : QWidget(parent), m_action(std::move(action))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);

    m_tile = new CatalogIconTile(icon, tint, logo, this);
    row->addWidget(m_tile, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    m_title = new ClampedLabel(title, 1, this);
    // A default-constructed font is the application's font, so the title differs from it only in
    // weight.
    QFont semibold;
    semibold.setWeight(QFont::DemiBold);
    m_title->setFont(semibold);
    m_detail = new ClampedLabel(detail, 2, this);
    m_detail->setFont(scaledFont(TextStyle::caption));
    m_detail->setSecondary(true);
    // The equal stretches above and below keep the two texts together in the middle when the card
    // is taller than they are.
    texts->addStretch(1);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    row->addSpacing(4);

    // QPushButton takes an ampersand as a shortcut mark; the title is escaped here and in
    // setActionTitle() to appear as given.
    m_button = new QPushButton(escapeMnemonic(actionTitle), this);
    m_button->setEnabled(!busy);
    m_button->setAutoDefault(false);
    // The lambda reads m_action at the click, so setAction() needs no new connection. An empty
    // function is skipped, since calling one throws.
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    row->addWidget(m_button, 0, Qt::AlignVCenter);
}

void CatalogCard::setTitle(const QString& title)
{
    m_title->setText(title);
}

void CatalogCard::setDetail(const QString& detail)
{
    m_detail->setText(detail);
}

void CatalogCard::setActionTitle(const QString& actionTitle)
{
    m_button->setText(escapeMnemonic(actionTitle));
}

// The focus test asks the window for its focus widget rather than calling hasFocus(), which is
// false while the window is inactive; the button then still gets the focus back.
void CatalogCard::setBusy(bool busy)
{
    // This must come before the focus is handed over below, because a disabled button cannot take
    // it.
    m_button->setEnabled(!busy);
    // The card held the focus while its action could not be used (an install ran, an alert
    // was shown): the action takes it back, to be tried again.
    if (!busy && window()->focusWidget() == this && m_button->isVisible())
        m_button->setFocus(Qt::OtherFocusReason);
}

void CatalogCard::setAction(std::function<void()> action)
{
    m_action = std::move(action);
}

void CatalogCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = quaternaryFill(palette());
    // Scales the colour's own alpha instead of replacing it, so an alpha of 0.2 becomes 0.09.
    fill.setAlphaF(fill.alphaF() * 0.45f);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 14, 14);
    painter.fillPath(shape, fill);
    // It holds the focus for its action while that is disabled: the ring shows where it is.
    if (hasFocus())
        paintFocusRing(painter, QRectF(rect()), 14,
                       focusRingColor(palette(), seenOver(fill, palette().color(QPalette::Window))));
}

} // namespace davlo
