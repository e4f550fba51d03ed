#include "steam/views/GameCoverCard.h"

#include "app/look/Look.h"
#include "bottles/L10n.h"
#include "steam/views/BusySpinner.h"
#include "steam/views/DLSSBadge.h"
#include "steam/views/GameIconView.h"
#include "steam/views/GridMetrics.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace davlo {
namespace {

constexpr qreal kCornerRadius = 14;
constexpr int kBadgeInset = 8;
constexpr int kButtonInset = 12;
constexpr qreal kHoverScale = 1.04;
constexpr int kHoverMillis = 400;

const QColor kLoadingGrey = QColor::fromRgbF(0.16f, 0.16f, 0.16f);
const QColor kHeaderBackground = QColor::fromRgbF(0.12f, 0.12f, 0.12f);
const QColor kFallbackBackground = QColor::fromRgbF(0.14f, 0.14f, 0.14f);

QFont buttonFont()
{
    QFont font = scaledFont(TextStyle::title3);
    font.setWeight(QFont::Medium);
    return font;
}

constexpr int kButtonVerticalPadding = 9;
constexpr int kSpinnerGap = 6;
constexpr qreal kButtonRadius = 10;

} // namespace

// ---- CoverPlayButton ----

CoverPlayButton::CoverPlayButton(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("playButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setText(L10n::tr(QStringLiteral("Play")));
    m_spinner = new BusySpinner(14, this);
    m_spinner->setColor(Qt::black);
    m_spinner->hide();
}

void CoverPlayButton::setStarting(bool starting)
{
    if (m_starting == starting)
        return;
    m_starting = starting;
    setText(L10n::tr(starting ? QStringLiteral("Starting…") : QStringLiteral("Play")));
    m_spinner->setVisible(starting);
    update();
}

QSize CoverPlayButton::sizeHint() const
{
    const QFontMetrics metrics(buttonFont());
    return {metrics.horizontalAdvance(text()) + 2 * kButtonVerticalPadding,
            metrics.height() + 2 * kButtonVerticalPadding};
}

QSize CoverPlayButton::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void CoverPlayButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.55);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kButtonRadius, kButtonRadius);
    p.fillPath(shape, isDown() ? QColor::fromRgbF(0.85f, 0.85f, 0.85f) : QColor(Qt::white));
    if (hasFocus()) {
        p.setPen(QPen(fennowAccent(palette()), 2));
        p.drawPath(shape);
    }

    const QFont font = buttonFont();
    const QFontMetrics metrics(font);
    const int textWidth = metrics.horizontalAdvance(text());
    int contentWidth = textWidth;
    if (m_starting)
        contentWidth += m_spinner->width() + kSpinnerGap;
    int x = (width() - contentWidth) / 2;
    if (m_starting) {
        m_spinner->move(x, (height() - m_spinner->height()) / 2);
        x += m_spinner->width() + kSpinnerGap;
    }
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- GameCoverCard ----

GameCoverCard::GameCoverCard(const SteamGame& game, const QString& name, const std::optional<QString>& dlss,
                             bool starting, bool disabled, std::function<void()> play, GameImageLoader& loader,
                             const WebHosts& hosts, QWidget* parent)
    : QWidget(parent), m_game(game), m_loader(loader)
{
    setAttribute(Qt::WA_Hover);
    setContextMenuPolicy(Qt::CustomContextMenu);
    m_artURL = steamImageURL(hosts, game.id, QStringLiteral("library_600x900.jpg"));
    m_headerURL = steamImageURL(hosts, game.id, QStringLiteral("header.jpg"));

    m_play = new CoverPlayButton(this);
    connect(m_play, &QAbstractButton::clicked, this, [play = std::move(play)] {
        if (play)
            play();
    });
    m_badge = new DLSSBadge(dlss, this);

    setName(name);
    setStarting(starting);
    setPlayDisabled(disabled);
    startArt();
    placeChildren();
}

int GameCoverCard::heightForWidth(int width) const
{
    return GridMetrics::cardHeight(width);
}

QSize GameCoverCard::sizeHint() const
{
    return {GridMetrics::maxColumnWidth, GridMetrics::cardHeight(GridMetrics::maxColumnWidth)};
}

void GameCoverCard::setName(const QString& name)
{
    if (name == m_name && !toolTip().isEmpty())
        return;
    m_name = name;
    setToolTip(name);
    if (m_fallbackName)
        m_fallbackName->setText(name);
    updateAccessibleName();
}

void GameCoverCard::setDlss(const std::optional<QString>& dlss)
{
    if (m_badge->level() == dlss)
        return;
    m_badge->setLevel(dlss);
    placeChildren();
}

void GameCoverCard::setStarting(bool starting)
{
    m_starting = starting;
    m_play->setStarting(starting);
    updateAccessibleName();
    placeChildren();
}

void GameCoverCard::setPlayDisabled(bool disabled)
{
    m_play->setEnabled(!disabled);
}

void GameCoverCard::setDimmed(bool dimmed)
{
    if (dimmed == (m_dim != nullptr))
        return;
    if (dimmed) {
        m_dim = new QGraphicsOpacityEffect(this);
        m_dim->setOpacity(0.5);
        setGraphicsEffect(m_dim);
    } else {
        setGraphicsEffect(nullptr); // deletes the effect
        m_dim = nullptr;
    }
}

void GameCoverCard::updateAccessibleName()
{
    // The interpolation's text argument follows the localized literal.
    const QString prefix = L10n::tr(m_starting ? QStringLiteral("Starting %@") : QStringLiteral("Play %@"));
    m_play->setAccessibleName(L10n::formatText(prefix, {m_name}));
}

void GameCoverCard::startArt()
{
    if (!m_artURL) {
        startHeader();
        return;
    }
    if (const std::optional<QImage> cached = m_loader.cachedImage(*m_artURL)) {
        artLoaded(cached);
        return;
    }
    setPhase(CoverPhase::loadingArt);
    m_loader.load(*m_artURL, this, [this](const std::optional<QImage>& image) { artLoaded(image); });
}

void GameCoverCard::artLoaded(const std::optional<QImage>& image)
{
    if (!image) {
        startHeader();
        return;
    }
    m_image = *image;
    m_scaled = QPixmap();
    setPhase(CoverPhase::art);
}

void GameCoverCard::startHeader()
{
    if (!m_headerURL) {
        setPhase(CoverPhase::failed);
        return;
    }
    if (const std::optional<QImage> cached = m_loader.cachedImage(*m_headerURL)) {
        headerLoaded(cached);
        return;
    }
    setPhase(CoverPhase::loadingHeader);
    m_loader.load(*m_headerURL, this, [this](const std::optional<QImage>& image) { headerLoaded(image); });
}

void GameCoverCard::headerLoaded(const std::optional<QImage>& image)
{
    if (!image) {
        setPhase(CoverPhase::failed);
        return;
    }
    m_image = *image;
    m_scaled = QPixmap();
    setPhase(CoverPhase::header);
}

void GameCoverCard::setPhase(CoverPhase phase)
{
    m_phase = phase;
    const bool fallback = phase == CoverPhase::loadingHeader || phase == CoverPhase::failed;
    if (fallback && !m_fallback) {
        m_fallback = new QWidget(this);
        m_fallback->setObjectName(QStringLiteral("coverFallback"));
        m_fallback->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* column = new QVBoxLayout(m_fallback);
        column->setContentsMargins(10, 0, 10, 0);
        column->setSpacing(10);
        column->addStretch();
        m_icon = new GameIconView(m_game, m_fallback);
        column->addWidget(m_icon, 0, Qt::AlignHCenter);
        m_fallbackName = new QLabel(m_name, m_fallback);
        m_fallbackName->setTextFormat(Qt::PlainText);
        m_fallbackName->setAlignment(Qt::AlignHCenter);
        m_fallbackName->setWordWrap(true);
        m_fallbackName->setFont(scaledFont(TextStyle::headline));
        // The card is dark in both appearances.
        QPalette names = m_fallbackName->palette();
        names.setColor(QPalette::WindowText, QColor::fromRgbF(0.93f, 0.93f, 0.93f));
        m_fallbackName->setPalette(names);
        column->addWidget(m_fallbackName);
        column->addStretch();
        m_play->raise();
        m_badge->raise();
    }
    if (m_fallback)
        m_fallback->setVisible(fallback);
    placeChildren();
    update();
}

void GameCoverCard::placeChildren()
{
    const int buttonHeight = m_play->sizeHint().height();
    m_play->setGeometry(kButtonInset, height() - kButtonInset - buttonHeight, qMax(0, width() - 2 * kButtonInset),
                        buttonHeight);
    const QSize badge = m_badge->sizeHint();
    m_badge->setGeometry(width() - kBadgeInset - badge.width(), kBadgeInset, badge.width(), badge.height());
    if (m_fallback)
        m_fallback->setGeometry(rect());
}

void GameCoverCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void GameCoverCard::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    if (!m_zoom) {
        m_zoom = new QVariantAnimation(this);
        m_zoom->setDuration(kHoverMillis);
        m_zoom->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_zoom, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_artScale = value.toReal();
            update();
        });
    }
    m_zoom->stop();
    m_zoom->setStartValue(m_artScale);
    m_zoom->setEndValue(hovering ? kHoverScale : 1.0);
    m_zoom->start();
}

void GameCoverCard::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void GameCoverCard::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

const QPixmap& GameCoverCard::scaledImage()
{
    const qreal ratio = devicePixelRatioF();
    const QSize target = (QSizeF(size()) * ratio).toSize();
    if (m_scaled.isNull() || m_scaledFor != target) {
        m_scaledFor = target;
        // Art fills the card (cut at the sides); a header image fits into it.
        const Qt::AspectRatioMode mode =
            m_phase == CoverPhase::art ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio;
        const QImage scaled = m_image.size() == target
                                  ? m_image
                                  : m_image.scaled(target, mode, Qt::SmoothTransformation);
        m_scaled = QPixmap::fromImage(scaled);
        m_scaled.setDevicePixelRatio(ratio);
    }
    return m_scaled;
}

void GameCoverCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    p.setClipPath(card);

    switch (m_phase) {
    case CoverPhase::loadingArt:
        p.fillRect(rect(), kLoadingGrey);
        break;
    case CoverPhase::loadingHeader:
    case CoverPhase::failed:
        p.fillRect(rect(), kFallbackBackground);
        break;
    case CoverPhase::art:
    case CoverPhase::header: {
        if (m_phase == CoverPhase::header)
            p.fillRect(rect(), kHeaderBackground);
        const QPixmap& image = scaledImage();
        const QSizeF drawn = QSizeF(image.size()) / image.devicePixelRatio();
        p.save();
        if (m_artScale != 1.0) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.translate(width() / 2.0, height() / 2.0);
            p.scale(m_artScale, m_artScale);
            p.translate(-width() / 2.0, -height() / 2.0);
        }
        p.drawPixmap(QPointF((width() - drawn.width()) / 2.0, (height() - drawn.height()) / 2.0), image);
        p.restore();
        break;
    }
    }

    QLinearGradient shade(QPointF(0, height() / 2.0), QPointF(0, height()));
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.55f));
    p.fillRect(rect(), shade);
}

} // namespace davlo
