#include "look/SpinningD.h"

#include "look/Look.h"
#include "look/WindowCover.h"
#include "platform/MotionPreference.h"

#include <QApplication>
#include <QBackingStore>
#include <QEasingCurve>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QWindow>
#include <QtMath>
#include <algorithm>
#include <memory>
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
// The turn draws no frame that moves no point of the mark by this many device pixels.
constexpr qreal kLeastShift = 1.0;
// A frame's time, and the longest wait for a frame that moves, in frames.
constexpr int kTick = 16;
constexpr int kLongestRest = 30;
constexpr qint64 kTurnMsecs = 2400;
constexpr qint64 kSweepMsecs = 2500;

// Three box blurs in a row are close to a Gaussian; a shadow radius r is taken as a Gaussian
// of deviation r / 2. The image's edges are repeated outwards. Columns are summed a row at a
// time, which keeps to the memory's order.
void blurAlpha(QImage& alpha, int radius)
{
    if (radius < 1 || alpha.isNull())
        return;
    const int w = alpha.width();
    const int h = alpha.height();
    const int window = 2 * radius + 1;
    // sum / window as a multiplication and a shift, exact for every sum of a window of bytes
    // while the window is below 128 (the error stays below 1 / window), and without a division
    // in the loops.
    Q_ASSERT(window < 128);
    constexpr int kShift = 22;
    const quint32 reciprocal = ((quint32(1) << kShift) + window - 1) / window;
    const auto average = [reciprocal](quint32 sum) { return uchar((sum * reciprocal) >> kShift); };
    // A row with its edge pixels repeated radius times before and radius + 1 times after: the
    // sliding window then needs no bounds.
    std::vector<quint32> padded(w + 2 * radius + 1);
    auto pass = [&](uchar* data) {
        for (int k = 0; k < int(padded.size()); ++k)
            padded[k] = data[qBound(0, k - radius, w - 1)];
        quint32 sum = 0;
        for (int k = 0; k < window; ++k)
            sum += padded[k];
        for (int i = 0; i < w; ++i) {
            data[i] = average(sum);
            sum += padded[i + window] - padded[i];
        }
    };
    std::vector<uchar> columns(size_t(w) * h);
    std::vector<quint32> sums(w);
    uchar* const origin = alpha.bits();
    const qsizetype stride = alpha.bytesPerLine();
    auto row = [&](int y) { return origin + y * stride; };
    for (int round = 0; round < 3; ++round) {
        for (int y = 0; y < h; ++y)
            pass(row(y));
        for (int y = 0; y < h; ++y)
            std::copy_n(row(y), w, columns.begin() + ptrdiff_t(y) * w);
        auto at = [&](int y) { return columns.data() + ptrdiff_t(qBound(0, y, h - 1)) * w; };
        std::fill(sums.begin(), sums.end(), 0);
        for (int i = -radius; i <= radius; ++i) {
            const uchar* source = at(i);
            for (int x = 0; x < w; ++x)
                sums[x] += source[x];
        }
        for (int y = 0; y < h; ++y) {
            uchar* target = row(y);
            const uchar* in = at(y + radius + 1);
            const uchar* out = at(y - radius);
            for (int x = 0; x < w; ++x) {
                target[x] = average(sums[x]);
                sums[x] += in[x] - out[x];
            }
        }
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

// The usual ease-in-out timing curve.
const QEasingCurve& easeInOut()
{
    static const QEasingCurve curve = [] {
        QEasingCurve made(QEasingCurve::BezierSpline);
        made.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return made;
    }();
    return curve;
}

} // namespace

SpinningD::SpinningD(QWidget* parent) : QWidget(parent)
{
    // One element for screen readers; the texts are drawn, not children.
    setAccessibleName(QStringLiteral("DAVLO"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    buildShapes();
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, &SpinningD::nextFrame);
    connect(&WindowCover::shared(), &WindowCover::coveredChanged, this,
            [this](QWindow* shownIn, bool covered) {
                if (shownIn != m_watchedWindow)
                    return;
                if (covered)
                    m_frameTimer.stop();
                else if (!m_frameTimer.isActive())
                    nextFrame();
            });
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
    drawFrame(Frame{m_angle, m_sweep});
}

void SpinningD::setSweep(qreal sweep)
{
    m_sweep = sweep;
    drawFrame(Frame{m_angle, m_sweep});
}

qreal SpinningD::turnAt(qint64 msecs)
{
    return 360.0 * qreal(msecs % kTurnMsecs) / kTurnMsecs;
}

qreal SpinningD::sweepAt(qint64 msecs)
{
    const qint64 within = msecs % (2 * kSweepMsecs);
    const bool back = within >= kSweepMsecs;
    const qreal eased = easeInOut().valueForProgress(qreal(within % kSweepMsecs) / kSweepMsecs);
    constexpr qreal from = -1.0;
    constexpr qreal to = 1.1;
    return back ? to + (from - to) * eased : from + (to - from) * eased;
}

int SpinningD::msecsToNextFrame() const
{
    return m_frameTimer.isActive() ? m_frameTimer.interval() : -1;
}

void SpinningD::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void SpinningD::showFrame(qreal angle, qreal sweep)
{
    const Frame frame{angle, sweep};
    if (m_drawn && !moves(*m_drawn, frame))
        return;
    m_angle = angle;
    m_sweep = sweep;
    drawFrame(frame);
}

void SpinningD::drawFrame(const Frame& frame)
{
    m_drawn = frame;
    if (m_areaRatio > 0)
        update(m_turnArea);
    else
        update();
}

bool SpinningD::seen() const
{
    const QWindow* shownIn = window()->windowHandle();
    return isVisible() && shownIn && !(shownIn->windowStates() & Qt::WindowMinimized) &&
           !WindowCover::shared().isCovered(shownIn);
}

void SpinningD::nextFrame()
{
    m_frameTimer.stop();
    if (!m_turning || !seen())
        return;
    const qint64 now = m_clock();
    const Frame due = frameAt(now);
    showFrame(due.angle, due.sweep);
    // The frames ahead until one moves the mark: most of them while the letter faces the
    // viewer and the band is off it.
    int ticks = 1;
    while (ticks < kLongestRest && !moves(*m_drawn, frameAt(now + ticks * kTick)))
        ++ticks;
    m_frameTimer.start(ticks * kTick);
}

void SpinningD::windowStateChanged(Qt::WindowState state)
{
    // Minimised, the window stays "visible" to its widgets: no frames for nobody.
    if (state & Qt::WindowMinimized)
        m_frameTimer.stop();
    else if (!m_frameTimer.isActive())
        nextFrame();
}

bool SpinningD::moves(const Frame& from, const Frame& to) const
{
    // Known once the mark was painted, before any frame is compared.
    const qreal dpr = m_areaRatio > 0 ? m_areaRatio : devicePixelRatioF();
    const QTransform shownTurn = turnTransform(m_letterFrame, from.angle);
    const QTransform turn = turnTransform(m_letterFrame, to.angle);
    const auto shift = [&](QPointF shownPoint, QPointF point) {
        return QLineF(shownTurn.map(shownPoint), turn.map(point)).length() * dpr;
    };
    // The corners of the letter with its pen move most; the shadow goes with them.
    const QRectF box = letterBox();
    for (const QPointF& corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
        if (shift(corner, corner) >= kLeastShift)
            return true;
    // The band counts where it crosses the letter; its middle line stands for it.
    const bool shownBand = bandCrossesLetter(from.sweep);
    const bool band = bandCrossesLetter(to.sweep);
    if (shownBand != band)
        return true;
    if (!band)
        return false;
    const auto middle = [this](qreal sweep) { return bandRect(sweep).center().x(); };
    for (const qreal y : {box.top(), box.bottom()})
        if (shift(QPointF(middle(from.sweep), y), QPointF(middle(to.sweep), y)) >= kLeastShift)
            return true;
    return false;
}

QRectF SpinningD::letterBox() const
{
    return m_letter.boundingRect().adjusted(-kHeavy, -kHeavy, kHeavy, kHeavy);
}

QRectF SpinningD::bandRect(qreal sweep) const
{
    const qreal letterWidth = m_letterFrame.width();
    return QRectF(m_letterFrame.left() + sweep * letterWidth, m_letterFrame.top(), 0.6 * letterWidth,
                  m_letterFrame.height());
}

bool SpinningD::bandCrossesLetter(qreal sweep) const
{
    return bandRect(sweep).intersects(letterBox());
}

void SpinningD::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (QWindow* shownIn = window()->windowHandle(); shownIn && shownIn != m_watchedWindow) {
        if (m_watchedWindow)
            disconnect(m_watchedWindow, nullptr, this, nullptr);
        m_watchedWindow = shownIn;
        connect(shownIn, &QWindow::windowStateChanged, this, &SpinningD::windowStateChanged);
        WindowCover::shared().watch(shownIn);
    }
    startSpin();
}

void SpinningD::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Nobody sees it turn: no frames for nothing.
    m_frameTimer.stop();
}

void SpinningD::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

void SpinningD::startSpin()
{
    if (m_turning) {
        // Shown again: the turn goes on where its clock is; the wish is asked only before the
        // first start.
        nextFrame();
        return;
    }
    if (m_asking)
        return;
    m_asking = true;
    MotionPreference::shared().askReduceMotion(this, [this](bool reduce) {
        m_asking = false;
        if (reduce)
            return;
        m_turning = true;
        if (!m_clock) {
            auto started = std::make_shared<QElapsedTimer>();
            started->start();
            m_clock = [started] { return started->elapsed(); };
        }
        // Hidden while the desktop answered: the turn waits for the next show.
        nextFrame();
    });
}

void SpinningD::prepareTurnArea(qreal dpr)
{
    if (dpr == m_areaRatio && size() == m_areaSize)
        return;
    m_areaRatio = dpr;
    m_areaSize = size();

    // The letter before its turn, with room for its pen and for the three blur passes, which
    // spread the shadow three radii on each side.
    const QRectF box = letterBox();
    const int radius = blurRadius(dpr);
    const int pad = 3 * radius + 2;
    m_uprightArea = QRect(QPoint(qFloor(box.left() * dpr) - pad, qFloor(box.top() * dpr) - pad),
                          QPoint(qCeil(box.right() * dpr) + pad, qCeil(box.bottom() * dpr) + pad));
    const QRectF upright(m_uprightArea.left() / dpr, m_uprightArea.top() / dpr, m_uprightArea.width() / dpr,
                         m_uprightArea.height() / dpr);

    // The turned letter and shadow stay within the turned corners of their box (the turn never
    // reaches the horizon). A pixel more for the sampled turn.
    qreal right = upright.right();
    for (int step = 0; step < 720; ++step) {
        const QTransform turn = turnTransform(m_letterFrame, step / 2.0);
        for (const QPointF& corner :
             {upright.topLeft(), upright.topRight(), upright.bottomLeft(), upright.bottomRight()})
            right = qMax(right, turn.map(corner).x());
    }
    m_turnArea = QRect(0, 0, qMin(width(), qCeil(right) + 1), height());

    // What stays the same from frame to frame: the gradient letter and its shadow.
    const auto image = [this] {
        QImage made(m_uprightArea.size(), QImage::Format_ARGB32_Premultiplied);
        made.fill(Qt::transparent);
        return made;
    };
    m_letterImage = image();
    {
        static const QLinearGradient fill = [] {
            QLinearGradient gradient;
            const quint32 stops[] = {0xC94470, 0xE05A83, 0xFFD3E0, 0xE05A83, 0xC94470};
            for (int i = 0; i < 5; ++i)
                gradient.setColorAt(i / 4.0, colorFromHex(stops[i]));
            return gradient;
        }();
        QLinearGradient letterFill = fill;
        letterFill.setStart(m_letterFrame.topLeft());
        letterFill.setFinalStop(m_letterFrame.bottomRight());
        QPainter painter(&m_letterImage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.translate(-m_uprightArea.topLeft());
        painter.scale(dpr, dpr);
        painter.setBrush(letterFill);
        painter.drawPath(m_letter);
        // The pen's outline, filled, draws as the pen would.
        QPainterPathStroker stroker(QPen(Qt::black, kHeavy, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(stroker.createStroke(m_letter));
        m_restPen = stroker.createStroke(m_rest);
    }

    // The shadow: the letter's coverage blurred, tinted as a translucent pink would be by it.
    QImage alpha = m_letterImage.convertToFormat(QImage::Format_Alpha8);
    blurAlpha(alpha, radius);
    QColor shade = colorFromHex(0xE05A83);
    shade.setAlphaF(0.5f);
    const QRgb tint = qPremultiply(shade.rgba());
    m_shadowImage = image();
    for (int y = 0; y < alpha.height(); ++y) {
        const uchar* coverage = alpha.constScanLine(y);
        auto* pixels = reinterpret_cast<QRgb*>(m_shadowImage.scanLine(y));
        for (int x = 0; x < alpha.width(); ++x) {
            // As a destination-in composition scales each channel.
            QRgb pixel = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const uint product = ((tint >> shift) & 0xff) * coverage[x];
                pixel |= ((product + (product >> 8) + 0x80) >> 8) << shift;
            }
            pixels[x] = pixel;
        }
    }
    m_restingLetter = m_shadowImage.copy();
    {
        QPainter painter(&m_restingLetter);
        painter.drawImage(0, 0, m_letterImage);
    }
    m_bandedLetter = image();
    m_frameImage = image();
    for (QImage* made : {&m_letterImage, &m_shadowImage, &m_restingLetter, &m_bandedLetter, &m_frameImage})
        made->setDevicePixelRatio(dpr);
    m_restImage = QImage();
}

const QImage& SpinningD::letterFrame()
{
    // The light band shows only inside the glyph.
    if (!bandCrossesLetter(m_sweep))
        return m_restingLetter;
    const QRectF band = bandRect(m_sweep);

    // The images are the same size and never shared: copied in place, nothing is allocated.
    const auto copyInto = [](QImage& target, const QImage& source) {
        std::copy_n(source.constBits(), source.sizeInBytes(), target.bits());
    };
    copyInto(m_bandedLetter, m_letterImage);
    {
        QPainter painter(&m_bandedLetter);
        painter.translate(-m_uprightArea.topLeft() / m_areaRatio);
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
    }
    copyInto(m_frameImage, m_shadowImage);
    {
        QPainter painter(&m_frameImage);
        painter.drawImage(QPointF(0, 0), m_bandedLetter);
    }
    return m_frameImage;
}

void SpinningD::paintEvent(QPaintEvent* event)
{
    const qreal dpr = devicePixelRatioF();
    prepareTurnArea(dpr);

    // The rest of the name stands still: drawn once per size and colour.
    const QColor primary = palette().color(QPalette::WindowText);
    if (m_restImage.isNull() || m_restColor != primary) {
        m_restColor = primary;
        m_restImage = QImage((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        m_restImage.setDevicePixelRatio(dpr);
        m_restImage.fill(Qt::transparent);
        QPainter rest(&m_restImage);
        rest.setRenderHint(QPainter::Antialiasing);
        rest.setPen(Qt::NoPen);
        rest.setBrush(primary);
        rest.drawPath(m_rest);
        rest.drawPath(m_restPen);
    }

    // The letter is drawn with its band and shadow as it stands, then turned as one.
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF origin = QPointF(m_uprightArea.topLeft()) / dpr;
    painter.setTransform(QTransform::fromTranslate(origin.x(), origin.y()) *
                         turnTransform(m_letterFrame, m_angle));
    painter.drawImage(QPointF(0, 0), letterFrame());
    painter.resetTransform();
    painter.drawImage(QPointF(0, 0), m_restImage);

    // What the screen shows of the turn; a grab into an image shows nothing there.
    if (!backingStore() || painter.paintEngine()->paintDevice() != backingStore()->paintDevice())
        return;
    if ((QRegion(m_turnArea) - event->region()).isEmpty())
        m_drawn = Frame{m_angle, m_sweep};
    else if (event->region().intersects(m_turnArea))
        m_drawn.reset();
}

} // namespace davlo
