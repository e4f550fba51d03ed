#include "look/SpinningD.h"

#include "look/Look.h"
#include "platform/MotionPreference.h"

#include <QApplication>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QtMath>
#include <vector>

namespace davlo {
namespace {

// The face has no black weight or expanded width: the outlines are widened and drawn with a
// pen of their own colour to look that way.
constexpr qreal kWide = 1.18;
constexpr qreal kHeavy = 1.3;
constexpr int kPixelSize = 24;
constexpr qreal kTracking = -0.6;
// Room for the letter's shadow (radius 8).
constexpr qreal kShadowRadius = 8;
constexpr qreal kPerspective = 0.5;

// Three box blurs in a row are close to a Gaussian; a shadow radius r is taken as a Gaussian
// of deviation r / 2.
void blurAlpha(QImage& alpha, int radius)
{
    if (radius < 1)
        return;
    const int w = alpha.width();
    const int h = alpha.height();
    std::vector<int> line(qMax(w, h));
    auto pass = [&](uchar* data, int count, int stride) {
        for (int i = 0; i < count; ++i)
            line[i] = data[i * stride];
        int sum = 0;
        const int window = 2 * radius + 1;
        for (int i = -radius; i <= radius; ++i)
            sum += line[qBound(0, i, count - 1)];
        for (int i = 0; i < count; ++i) {
            data[i * stride] = uchar(sum / window);
            sum += line[qMin(i + radius + 1, count - 1)] - line[qMax(i - radius, 0)];
        }
    };
    for (int round = 0; round < 3; ++round) {
        for (int y = 0; y < h; ++y)
            pass(alpha.scanLine(y), w, 1);
        for (int x = 0; x < w; ++x)
            pass(alpha.bits() + x, h, int(alpha.bytesPerLine()));
    }
}

// The letter's turn about the vertical axis through its centre, seen in perspective.
QTransform turnTransform(const QRectF& frame, qreal angle)
{
    const QPointF centre = frame.center();
    const qreal radians = qDegreesToRadians(angle);
    const qreal depth = qMax(frame.width(), frame.height()) / kPerspective;
    const QTransform turn(qCos(radians), 0, qSin(radians) / depth, 0, 1, 0, 0, 0, 1);
    return QTransform::fromTranslate(-centre.x(), -centre.y()) * turn *
           QTransform::fromTranslate(centre.x(), centre.y());
}

int blurRadius(qreal dpr)
{
    return qMax(1, qRound(kShadowRadius / 2 * dpr));
}

// The closed outlines of the path that reach into the area, in their order.
QPainterPath outlinesReaching(const QPainterPath& path, const QRectF& area)
{
    QPainterPath reaching;
    reaching.setFillRule(path.fillRule());
    for (int i = 0; i < path.elementCount();) {
        QPainterPath outline;
        outline.setFillRule(path.fillRule());
        outline.moveTo(path.elementAt(i++));
        while (i < path.elementCount() && !path.elementAt(i).isMoveTo()) {
            const QPainterPath::Element& e = path.elementAt(i);
            if (e.isCurveTo()) {
                outline.cubicTo(e, path.elementAt(i + 1), path.elementAt(i + 2));
                i += 3;
            } else {
                outline.lineTo(e);
                ++i;
            }
        }
        // The pen reaches beyond the outline.
        if (outline.boundingRect().adjusted(-kHeavy, -kHeavy, kHeavy, kHeavy).intersects(area))
            reaching.addPath(outline);
    }
    return reaching;
}

QEasingCurve easeInOut()
{
    // The usual ease-in-out timing curve.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

} // namespace

SpinningD::SpinningD(QWidget* parent) : QWidget(parent)
{
    // One element for screen readers; the texts are drawn, not children.
    setAccessibleName(QStringLiteral("DAVLO"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    buildShapes();
}

SpinningD::~SpinningD() = default;

void SpinningD::buildShapes()
{
    QFont font = QApplication::font();
    font.setPixelSize(kPixelSize);
    font.setWeight(QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, kTracking);
    const QFontMetricsF metrics(font);
    const QString letter = QStringLiteral("D");
    const QString rest = QStringLiteral("AVLO");
    const qreal letterAdvance = metrics.horizontalAdvance(letter) * kWide;
    const qreal restAdvance = metrics.horizontalAdvance(rest) * kWide;

    auto outline = [&](const QString& text, qreal x) {
        QPainterPath path;
        path.addText(0, metrics.ascent(), font, text);
        return QTransform::fromTranslate(x, kShadowRadius).scale(kWide, 1).map(path);
    };
    m_letter = outline(letter, kShadowRadius);
    m_rest = outline(rest, kShadowRadius + letterAdvance);
    m_letterFrame = QRectF(kShadowRadius, kShadowRadius, letterAdvance, metrics.height());
    m_size = QSizeF(kShadowRadius + letterAdvance + restAdvance + kHeavy + 1,
                    metrics.height() + 2 * kShadowRadius);
}

QSize SpinningD::sizeHint() const
{
    return m_size.toSize() + QSize(1, 1);
}

void SpinningD::setAngle(qreal angle)
{
    m_angle = angle;
    if (m_areaRatio > 0)
        update(m_turnArea);
    else
        update();
}

void SpinningD::setSweep(qreal sweep)
{
    m_sweep = sweep;
    if (m_areaRatio > 0)
        update(m_turnArea);
    else
        update();
}

QAbstractAnimation* SpinningD::turnAnimation() const
{
    return m_turn.data();
}

QAbstractAnimation* SpinningD::sweepAnimation() const
{
    return m_sweepAnimation.data();
}

void SpinningD::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startSpin();
}

void SpinningD::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Nobody sees it turn: no frames for nothing.
    if (m_turn)
        m_turn->pause();
    if (m_sweepAnimation)
        m_sweepAnimation->pause();
}

void SpinningD::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

void SpinningD::startSpin()
{
    if (m_turn || m_sweepAnimation) {
        // Shown again: what was started runs on; the wish is asked only before the first start.
        if (m_turn)
            m_turn->resume();
        if (m_sweepAnimation)
            m_sweepAnimation->resume();
        return;
    }
    if (m_asking)
        return;
    m_asking = true;
    MotionPreference::shared().askReduceMotion(this, [this](bool reduce) {
        m_asking = false;
        if (reduce)
            return;
        spin();
        // Hidden while the desktop answered: the animations wait for the next show.
        if (!isVisible()) {
            m_turn->pause();
            m_sweepAnimation->pause();
        }
    });
}

void SpinningD::spin()
{
    auto* turn = new QPropertyAnimation(this, "angle", this);
    turn->setStartValue(0.0);
    turn->setEndValue(360.0);
    turn->setDuration(2400);
    turn->setEasingCurve(QEasingCurve::Linear);
    turn->setLoopCount(-1);
    m_turn = turn;

    auto* sweep = new QSequentialAnimationGroup(this);
    for (const auto& [from, to] : {std::pair{-1.0, 1.1}, std::pair{1.1, -1.0}}) {
        auto* way = new QPropertyAnimation(this, "sweep", sweep);
        way->setStartValue(from);
        way->setEndValue(to);
        way->setDuration(2500);
        way->setEasingCurve(easeInOut());
        sweep->addAnimation(way);
    }
    sweep->setLoopCount(-1);
    m_sweepAnimation = sweep;

    turn->start();
    sweep->start();
}

void SpinningD::prepareTurnArea(qreal dpr)
{
    if (dpr == m_areaRatio && size() == m_areaSize)
        return;
    m_areaRatio = dpr;
    m_areaSize = size();
    // The turned letter stays within the turned corners of its box (the turn never reaches the
    // horizon); the pen, widened where the turn brings the letter nearer, within one more pen.
    const QRectF box = m_letter.boundingRect().adjusted(-kHeavy, -kHeavy, kHeavy, kHeavy);
    qreal right = box.right();
    for (int step = 0; step < 720; ++step) {
        const QTransform turn = turnTransform(m_letterFrame, step / 2.0);
        for (const QPointF& corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
            right = qMax(right, turn.map(corner).x());
    }
    // Three blur passes spread the shadow three radii to the right. Beyond that the turn's part
    // keeps clear pixels enough that its blur's edge works as the whole mark's would: what it
    // repeats at its edge is clear. A pixel more for the sampled turn.
    const int deviceWidth = (QSizeF(size()) * dpr).toSize().width();
    m_turnWidth = qMin(deviceWidth, qCeil(right * dpr) + 3 * blurRadius(dpr) + 4);
    m_turnArea = QRect(0, 0, qMin(width(), qCeil(m_turnWidth / dpr) + 1), height());
    m_restInTurnArea = outlinesReaching(m_rest, m_turnArea);
}

QImage SpinningD::letterImage() const
{
    const qreal dpr = m_areaRatio;
    QImage image(m_turnWidth, (QSizeF(size()) * dpr).toSize().height(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(turnTransform(m_letterFrame, m_angle));

    QLinearGradient fill(m_letterFrame.topLeft(), m_letterFrame.bottomRight());
    const quint32 stops[] = {0xC94470, 0xE05A83, 0xFFD3E0, 0xE05A83, 0xC94470};
    for (int i = 0; i < 5; ++i)
        fill.setColorAt(i / 4.0, colorFromHex(stops[i]));
    painter.setPen(QPen(QBrush(fill), kHeavy, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(fill);
    painter.drawPath(m_letter);

    // The light band shows only inside the glyph.
    const qreal width = m_letterFrame.width();
    const QRectF band(m_letterFrame.left() + m_sweep * width, m_letterFrame.top(), 0.6 * width,
                      m_letterFrame.height());
    QColor light = colorFromHex(0xFFE4EC);
    QColor clear = light;
    clear.setAlphaF(0);
    light.setAlphaF(0.95f);
    QLinearGradient shine(band.topLeft(), band.topRight());
    shine.setColorAt(0, clear);
    shine.setColorAt(0.5, light);
    shine.setColorAt(1, clear);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(band, shine);
    return image;
}

void SpinningD::paintEvent(QPaintEvent* event)
{
    const qreal dpr = devicePixelRatioF();
    prepareTurnArea(dpr);
    const QImage letter = letterImage();

    QImage shadow = letter.convertToFormat(QImage::Format_Alpha8);
    blurAlpha(shadow, blurRadius(dpr));
    QImage tinted(shadow.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.setDevicePixelRatio(dpr);
    QColor shade = colorFromHex(0xE05A83);
    shade.setAlphaF(0.5f);
    tinted.fill(shade);
    {
        QPainter mask(&tinted);
        mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        mask.drawImage(QPointF(0, 0), shadow);
    }

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QPointF(0, 0), tinted);
    painter.drawImage(QPointF(0, 0), letter);

    const QColor primary = palette().color(QPalette::WindowText);
    painter.setPen(QPen(primary, kHeavy, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(primary);
    // A frame repaints only the turn's part, where only these outlines show.
    painter.drawPath(m_turnArea.contains(event->rect()) ? m_restInTurnArea : m_rest);
}

} // namespace davlo
