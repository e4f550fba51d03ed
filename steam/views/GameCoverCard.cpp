/*
 * Draws a game's cover card with a play button, an optional DLSS badge and an image that zooms
 * under the mouse. The image comes in stages: the tall art is tried first, then the header image,
 * then a plain card with icon and name. Each stage ends in setPhase(), which shows or hides the
 * fallback widget, and paintEvent() picks what to draw from m_phase. The button, badge and
 * fallback are child widgets without a layout, so placeChildren() has to run whenever the card's
 * size or one of them changes.
 */
#include "steam/views/GameCoverCard.h"

#include "bottles/L10n.h"
#include "look/BusySpinner.h"
#include "look/FocusRing.h"
#include "look/Look.h"
#include "steam/views/DLSSBadge.h"
#include "steam/views/GameIconView.h"
#include "steam/views/GridMetrics.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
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
// Shared by paintEvent() and plainFill(), so the edge's contrast is measured against the colour
// really painted.
const QColor kFallbackBackground = QColor::fromRgbF(0.14f, 0.14f, 0.14f);

// The card's own colour at its edge: all of it but in the art phase, where the art fills it.
std::optional<QColor> plainFill(GameCoverCard::CoverPhase phase)
{
    using CoverPhase = GameCoverCard::CoverPhase;
    switch (phase) {
    case CoverPhase::loadingArt: return kLoadingGrey;
    case CoverPhase::loadingHeader:
    case CoverPhase::failed: return kFallbackBackground;
    case CoverPhase::header: return kHeaderBackground;
    case CoverPhase::art: return std::nullopt;
    }
    return std::nullopt;
}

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
    // The Tab key reaches the button, but a mouse click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setText(L10n::tr(QStringLiteral("Play")));
}

void CoverPlayButton::setStarting(bool starting)
{
    if (m_starting == starting)
        return;
    m_starting = starting;
    showState();
}

void CoverPlayButton::setWaiting(bool waiting)
{
    if (m_waiting == waiting)
        return;
    m_waiting = waiting;
    showState();
}

void CoverPlayButton::showState()
{
    // Waiting wins when both flags are set; updateAccessibleName() in the card uses the same
    // order.
    setText(L10n::tr(m_waiting    ? QStringLiteral("Waiting…")
                     : m_starting ? QStringLiteral("Starting…")
                                  : QStringLiteral("Play")));
    // The spinner is made on the first busy state and then only shown or hidden. It must exist
    // before placeSpinner() runs, because contentLeft() reads its width while the button is busy.
    if (busy() && !m_spinner) {
        m_spinner = new BusySpinner(14, this);
        m_spinner->setColor(Qt::black);
    }
    if (m_spinner)
        m_spinner->setVisible(busy());
    // The new text has another width, which moves the start of the centred content.
    placeSpinner();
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
    // A zero minimum width lets a narrow card squeeze the button, while its height stays fixed.
    return {0, sizeHint().height()};
}

// The x position where spinner, gap and text, centred as one block, begin. For a button 200 wide
// with a text of 60 and a spinner of 14 the block is 60 + 14 + 6 = 80, so it starts at 60 and the
// text at 80. While not busy the text is the whole block.
int CoverPlayButton::contentLeft() const
{
    const QFontMetrics metrics(buttonFont());
    int contentWidth = metrics.horizontalAdvance(text());
    if (busy())
        contentWidth += m_spinner->width() + kSpinnerGap;
    return (width() - contentWidth) / 2;
}

void CoverPlayButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    placeSpinner();
}

void CoverPlayButton::placeSpinner()
{
    if (m_spinner)
        m_spinner->move(contentLeft(), (height() - m_spinner->height()) / 2);
}

void CoverPlayButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // This fades what this painter draws, not the spinner, which is a widget of its own.
    if (!isEnabled())
        p.setOpacity(0.55);
    p.setPen(Qt::NoPen);
    const QColor fill = isDown() ? QColor::fromRgbF(0.85f, 0.85f, 0.85f) : QColor(Qt::white);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), kButtonRadius, kButtonRadius);
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(focusRingColor(palette(), fill), 2));
        // Moved in by 1 because the pen is 2 wide and centred on its path; otherwise half of the
        // ring would be cut off at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kButtonRadius, kButtonRadius);
    }
    // The same start that placeSpinner() uses, so the text always follows the spinner by the gap.
    int x = contentLeft();
    if (busy())
        x += m_spinner->width() + kSpinnerGap;
    p.setFont(buttonFont());
    p.setPen(Qt::black);
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- GameCoverCard ----

GameCoverCard::GameCoverCard(const SteamGame& game, const QString& name, const std::optional<QString>& dlss,
                             bool starting, bool disabled, std::function<void()> play,
                             GameImageLoader& loader, const WebHosts& hosts, QWidget* parent)
    : QWidget(parent), m_game(game), m_loader(loader)
{
    setAttribute(Qt::WA_Hover);
    // A right click emits customContextMenuRequested() and the card shows no menu itself.
    setContextMenuPolicy(Qt::CustomContextMenu);
    m_artURL = steamImageURL(hosts, game.id, QStringLiteral("library_600x900.jpg"));
    m_headerURL = steamImageURL(hosts, game.id, QStringLiteral("header.jpg"));

    // The button comes first: the setters below use it, and so does placeChildren(), which several
    // of them call.
    m_play = new CoverPlayButton(this);
    connect(m_play, &QAbstractButton::clicked, this, [play = std::move(play)] {
        if (play)
            play();
    });
    setDlss(dlss);

    setName(name);
    setStarting(starting);
    setPlayDisabled(disabled);
    // With a cached image this reaches its final phase before it returns. It runs after setName()
    // because a fallback built on the way takes its label from m_name.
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
    // The tooltip check lets the first call through even for an empty name, which equals the
    // initial m_name, so the button still gets its accessible name.
    if (name == m_name && !toolTip().isEmpty())
        return;
    m_name = name;
    // Tooltips guess rich text; a name is shown as written.
    setToolTip(Qt::mightBeRichText(name) ? QStringLiteral("<qt>%1</qt>").arg(name.toHtmlEscaped()) : name);
    if (m_fallbackName)
        m_fallbackName->setText(name);
    updateAccessibleName();
}

void GameCoverCard::setDlss(const std::optional<QString>& dlss)
{
    // Most games have no level: their cards need no badge widget at all.
    if (!m_badge) {
        if (!DLSSBadge::drawsSomething(dlss))
            return;
        m_badge = new DLSSBadge(dlss, this);
        m_badge->show();
    } else if (m_badge->level() == dlss) {
        return;
    } else {
        // A level that draws nothing hides the badge but keeps the widget for a later level.
        m_badge->setLevel(dlss);
    }
    // A badge made for a level that arrived after the card was built goes to its corner too.
    placeChildren();
}

void GameCoverCard::setStarting(bool starting)
{
    // The card keeps its own copy of the flag for updateAccessibleName().
    m_starting = starting;
    m_play->setStarting(starting);
    updateAccessibleName();
    placeChildren();
}

void GameCoverCard::setWaiting(bool waiting)
{
    m_waiting = waiting;
    m_play->setWaiting(waiting);
    updateAccessibleName();
    placeChildren();
}

void GameCoverCard::setPlayDisabled(bool disabled)
{
    m_play->setEnabled(!disabled);
}

void GameCoverCard::setDimmed(bool dimmed)
{
    // m_dim doubles as the state: it is set exactly while the card is dimmed.
    if (dimmed == (m_dim != nullptr))
        return;
    if (dimmed) {
        m_dim = new QGraphicsOpacityEffect(this);
        m_dim->setOpacity(0.5);
        setGraphicsEffect(m_dim);
    } else {
        setGraphicsEffect(nullptr); // deletes the effect
        // Cleared because the effect is gone by now; a stale pointer would make the next
        // setDimmed(true) return early.
        m_dim = nullptr;
    }
}

void GameCoverCard::updateAccessibleName()
{
    // The interpolation's text argument follows the localized literal.
    const QString prefix = L10n::tr(m_waiting    ? QStringLiteral("Waiting to play %@")
                                    : m_starting ? QStringLiteral("Starting %@")
                                                 : QStringLiteral("Play %@"));
    m_play->setAccessibleName(L10n::formatText(prefix, {m_name}));
}

// First stage. Without an address or an image it hands over to startHeader(); a cached image is
// taken at once, so the card never shows the loading grey for it.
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
    // The image is stored before the phase changes, since paintEvent() divides by its size in the
    // art and header phases.
    m_image = *image;
    setPhase(CoverPhase::art);
}

// Second and last stage: if there is no header image either, the card stays in the failed phase.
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
    // This phase already shows the fallback, so icon and name are visible while the header loads.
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
    setPhase(CoverPhase::header);
}

void GameCoverCard::setPhase(CoverPhase phase)
{
    m_phase = phase;
    const bool fallback = phase == CoverPhase::loadingHeader || phase == CoverPhase::failed;
    // Built at the first need and kept: when a header image arrives, the fallback is hidden, not
    // deleted.
    if (fallback && !m_fallback) {
        m_fallback = new QWidget(this);
        m_fallback->setObjectName(QStringLiteral("coverFallback"));
        // It covers the whole card, so mouse events have to pass through it.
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
        // A new child lies on top of its older siblings, so the button and an existing badge are
        // lifted above the fallback. A badge made later is on top anyway.
        m_play->raise();
        if (m_badge)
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
    // On a card of 200 by 300 a button 38 high goes to x = 12, y = 300 - 12 - 38 = 250 and is 176
    // wide. The qMax keeps the width from going negative on a card narrower than both insets.
    m_play->setGeometry(kButtonInset, height() - kButtonInset - buttonHeight,
                        qMax(0, width() - 2 * kButtonInset), buttonHeight);
    if (m_badge) {
        const QSize badge = m_badge->sizeHint();
        // Set from the right edge: a badge 61 wide on a card 200 wide starts at 200 - 8 - 61 =
        // 131.
        m_badge->setGeometry(width() - kBadgeInset - badge.width(), kBadgeInset, badge.width(),
                             badge.height());
    }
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
            // Only the image is drawn with this scale; the card and its children keep their size.
            m_artScale = value.toReal();
            update();
        });
    }
    // The zoom restarts from the scale now on screen, so a mouse that leaves halfway, at 1.02 say,
    // shrinks the image from there without a jump.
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

void GameCoverCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF bounds(rect());

    switch (m_phase) {
    case CoverPhase::loadingArt:
        p.setBrush(kLoadingGrey);
        break;
    case CoverPhase::loadingHeader:
    case CoverPhase::failed:
        p.setBrush(kFallbackBackground);
        break;
    case CoverPhase::art:
    case CoverPhase::header: {
        // The image fills the rounded card as a texture: one pass, no clip mask and no scaled copy.
        // Art fills the card (cut at the sides); a header image fits into it.
        const QSizeF imageSize = m_image.size();
        // Art of 600 by 900 on a card of 200 by 320 becomes about 213 by 320 and loses some 7 at
        // each side. A header of 460 by 215 becomes about 200 by 93 and leaves bands above and
        // below.
        const QSizeF drawn = imageSize.scaled(
            bounds.size(), m_phase == CoverPhase::art ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
        if (m_phase == CoverPhase::header) {
            p.setBrush(kHeaderBackground);
            p.drawRoundedRect(bounds, kCornerRadius, kCornerRadius);
        }
        // QTransform applies the last call first: image pixels are scaled to the drawn size, the
        // image's centre moves to the origin, the hover zoom acts there, and the result goes to
        // the card's centre. In another order the zoom would not grow from the middle.
        QTransform placement;
        placement.translate(bounds.width() / 2, bounds.height() / 2);
        placement.scale(m_artScale, m_artScale);
        placement.translate(-drawn.width() / 2, -drawn.height() / 2);
        placement.scale(drawn.width() / imageSize.width(), drawn.height() / imageSize.height());
        QBrush art(m_image);
        art.setTransform(placement);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setBrush(art);
        if (m_phase == CoverPhase::header) {
            // Only where the fitted image lies.
            const QRectF image = placement.mapRect(QRectF(QPointF(0, 0), imageSize)).intersected(bounds);
            // A texture brush repeats its image, so filling the whole card would tile copies into
            // the bands. The intersection also keeps the rounded corners when the zoomed image
            // reaches them.
            QPainterPath card;
            card.addRoundedRect(bounds, kCornerRadius, kCornerRadius);
            QPainterPath area;
            area.addRect(image);
            p.drawPath(card.intersected(area));
            // The header is already drawn; an empty brush makes the shared fill after the switch
            // skip it.
            p.setBrush(Qt::NoBrush);
        }
        break;
    }
    }
    if (p.brush().style() != Qt::NoBrush)
        p.drawRoundedRect(bounds, kCornerRadius, kCornerRadius);

    // The shade darkens the lower half towards the button.
    QLinearGradient shade(QPointF(0, bounds.height() / 2), QPointF(0, bounds.height()));
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.55f));
    p.setBrush(shade);
    // The full rounded card is drawn but clipped to its lower half, so the shade follows the
    // bottom corners and has a straight upper edge.
    p.setClipRect(QRectF(0, bounds.height() / 2, bounds.width(), bounds.height() / 2));
    p.drawRoundedRect(bounds, kCornerRadius, kCornerRadius);

    // Without art the card is a dark grey that the dark page all but swallows: its edge is drawn.
    if (const std::optional<QColor> fill = plainFill(m_phase);
        fill && contrastRatio(*fill, palette().color(QPalette::Window)) < 3.0) {
        // The shade's clip would leave the upper half of the outline out.
        p.setClipping(false);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(controlOutline(palette()), 1));
        // Half a pixel inwards, a pen 1 wide lies wholly inside the card and on whole pixels.
        p.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    }
}

} // namespace davlo
