/*
 * Shows one catalog entry as a rounded card with an icon tile, two texts and a button. New content
 * enters through setFields(), which restyles the card when its look has changed; restyle() also
 * runs on palette and font changes. It ends in elideTitle(), which runs again at each resize, so
 * the full title is kept in m_fields while the label holds the shortened one.
 */
#include "app/CatalogCardStandIn.h"

#include "app/look/Look.h"
#include "steam/views/Tones.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace davlo {

namespace {

// The 46-point tile: the symbol in white on the brand colour, or in the accent on a faint accent.
class IconTile : public QWidget
{
public:
    explicit IconTile(QWidget* parent) : QWidget(parent) { setFixedSize(46, 46); }
    void setLook(const QString& icon, const QColor& tint, bool branded)
    {
        m_icon = icon;
        m_tint = tint;
        m_branded = branded;
        setSymbolName(this, icon);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 11, 11);
        const QColor accent = fennowAccent(palette());
        if (m_branded) {
            QLinearGradient gradient(0, 0, 0, height());
            gradient.setColorAt(0, m_tint.lighter(125));
            gradient.setColorAt(1, m_tint);
            painter.fillPath(tile, gradient);
        } else {
            painter.fillPath(tile, withAlpha(accent, 0.16));
        }
        // The symbol grows with the text size, while the tile itself stays at 46 points.
        const int side = qRound(scaledFont(TextStyle::title2).pixelSize() * 1.2);
        const QPixmap symbol = symbolPixmap(m_icon, side, m_branded ? QColor(Qt::white) : accent, devicePixelRatioF());
        painter.drawPixmap(QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side), symbol,
                           symbol.rect());
    }

private:
    QString m_icon;
    QColor m_tint;
    bool m_branded = false;
};

} // namespace

CatalogCardStandIn::CatalogCardStandIn(const CatalogCardFields& fields, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    m_tile = new IconTile(this);
    row->addWidget(m_tile, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    // Without this the label would insist on the full width of its text, and the card could not
    // become narrow enough for the title to be shortened.
    m_title->setMinimumWidth(1);
    m_detail = new QLabel(this);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    row->addSpacing(4);
    m_button = new QPushButton(this);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    // The action is looked up at the click, so the button runs the one from the latest
    // setFields().
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_fields.action)
            m_fields.action();
    });
    setFields(fields);
}

void CatalogCardStandIn::setFields(const CatalogCardFields& fields)
{
    // Must precede the assignment, which overwrites the fields compared against. The button's text
    // is still empty on the first call, so a card with an action title is filled in even if its
    // fields look like the defaults.
    const bool same = m_fields.looksLike(fields) && m_button->text() == escapeMnemonic(fields.actionTitle);
    // Stored even when nothing visible differs, because the action may be a new one.
    m_fields = fields;
    if (same)
        return;
    // The constructor creates m_tile as an IconTile, which makes this cast valid; the type is
    // local to this source, so the member is a plain QWidget pointer.
    static_cast<IconTile*>(m_tile)->setLook(fields.icon, fields.tint, fields.logo.has_value());
    m_detail->setText(fields.detail);
    m_button->setText(escapeMnemonic(fields.actionTitle));
    m_button->setEnabled(!fields.busy);
    restyle();
}

int CatalogCardStandIn::heightForWidth(int width) const
{
    return layout()->totalHeightForWidth(width);
}

void CatalogCardStandIn::restyle()
{
    QFont title = font();
    title.setWeight(QFont::DemiBold);
    m_title->setFont(title);
    m_detail->setFont(scaledFont(TextStyle::caption));
    // At most two lines of description.
    m_detail->setMaximumHeight(2 * m_detail->fontMetrics().lineSpacing() + 1);
    // Changes one role in the label's own palette. The colour is derived from the card's palette,
    // so repeated calls do not fade it further.
    QPalette secondary = m_detail->palette();
    secondary.setColor(QPalette::WindowText, secondaryText(palette()));
    m_detail->setPalette(secondary);
    elideTitle();
}

void CatalogCardStandIn::elideTitle()
{
    // Shortened from the stored title rather than the label's text, so a widened card gets its
    // words back.
    m_title->setText(m_title->fontMetrics().elidedText(m_fields.title, Qt::ElideRight, qMax(1, m_title->width())));
    m_title->setToolTip(m_fields.title.toHtmlEscaped());
}

void CatalogCardStandIn::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 14, 14);
    painter.fillPath(card, quaternaryFill(palette(), 0.45));
}

void CatalogCardStandIn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    elideTitle();
}

void CatalogCardStandIn::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        restyle();
}

} // namespace davlo
