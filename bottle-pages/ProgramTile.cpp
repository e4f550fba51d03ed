/*
 * Draws one program tile and turns clicks, keys and accessibility actions into openRequested and
 * menuRequested. setProgram resets the tile to a program's resting state, lays out its text and
 * asks for its icon, which can arrive at once or later through setImage; setOpening instead eases
 * from the current state to the new one. Animations write m_look, m_pulsePhase and m_spin and ask
 * for a repaint, and paintEvent builds the picture from those three values, the cached thumbnail
 * and m_lines. Scaled icons and blurred glows sit in caches shared by the tiles, so repainting
 * costs little more than drawing pixmaps and text.
 */
#include "bottle-pages/ProgramTile.h"

#include "bottles/L10n.h"
#include "look/ImageCache.h"
#include "look/KeyboardMenu.h"
#include "look/Look.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCache>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>
#include <QVariantAnimation>
#include <QtMath>

namespace davlo {
namespace {

const QString kOpening = QStringLiteral("Opening…");
// Serves both as the action's fixed identifier and as the key looked up for its translated name,
// so actionNames() and doAction() must keep using this same untranslated string.
const QString kOpenAction = QStringLiteral("Open");
constexpr int kGlowRadius = 12;
constexpr int kSpinnerSide = 16;
constexpr int kSpokes = 12;

// Icons scaled to the tile, so a grid that scrolls does not scale them again.
QCache<QString, QPixmap>& thumbnails()
{
    // Cost in kilobytes: room for a few thousand tiles.
    static QCache<QString, QPixmap> cache(48 * 1024);
    return cache;
}

// The cache key joins the caller's key and the pixel ratio, so a tile moved to a screen with
// another ratio gets its own sharp copy. A hit is returned without looking at the image.
QPixmap thumbnail(const QString& key, const QImage& image, qreal dpr)
{
    const QString cacheKey = key + QLatin1Char('@') + QString::number(dpr);
    if (const QPixmap* found = thumbnails().object(cacheKey))
        return *found;
    // The side is in device pixels: 60 at a ratio of 1.5 gives 90.
    const int side = qMax(1, qRound(ProgramTile::iconSide * dpr));
    QPixmap pixmap =
        QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // With the ratio set, a 90 pixel pixmap at 1.5 reports a logical side of 60, which is what
    // paintEvent fits into the icon square.
    pixmap.setDevicePixelRatio(dpr);
    // The cache owns the new copy and may evict it at any later insert, which is why the pixmap
    // itself is returned and no pointer is kept. A square icon at ratio 1 costs 60 * 60 * 4 / 1024
    // = 14; the minimum of 1 keeps very thin images from counting as free.
    thumbnails().insert(cacheKey, new QPixmap(pixmap),
                        qMax<qsizetype>(1, pixmap.width() * pixmap.height() * 4 / 1024));
    return pixmap;
}

// Three box passes over a premultiplied image approximate a Gaussian blur.
void boxBlur(QImage& image, int radius)
{
    // A radius below 1 leaves the image untouched.
    if (radius < 1)
        return;
    const int w = image.width();
    const int h = image.height();
    // Four channel sums per entry and one entry more than the longer side has pixels, so rows and
    // columns can share the buffer.
    QList<int> sums(4 * (qMax(w, h) + 1));
    // Blurs each row or each column in place. Pixels are read and written as 32-bit QRgb values,
    // so the image must be in a format laid out that way.
    auto pass = [&](bool horizontal) {
        const int lines = horizontal ? h : w;
        const int length = horizontal ? w : h;
        for (int line = 0; line < lines; ++line) {
            auto pixel = [&](int i) -> QRgb& {
                return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(line))[i]
                                  : reinterpret_cast<QRgb*>(image.scanLine(i))[line];
            };
            // Prefix sums per channel, then each pixel is the mean of its window.
            sums[0] = sums[1] = sums[2] = sums[3] = 0;
            // The whole line is summed before any of its pixels is overwritten, so the blur can
            // work in place without reading its own output.
            for (int i = 0; i < length; ++i) {
                const QRgb p = pixel(i);
                sums[4 * (i + 1) + 0] = sums[4 * i + 0] + qAlpha(p);
                sums[4 * (i + 1) + 1] = sums[4 * i + 1] + qRed(p);
                sums[4 * (i + 1) + 2] = sums[4 * i + 2] + qGreen(p);
                sums[4 * (i + 1) + 3] = sums[4 * i + 3] + qBlue(p);
            }
            // The divisor stays the full window even at the edges, so whatever lies outside the
            // image counts as transparent. With radius 1 and a line starting with alphas 255, 255,
            // the first pixel becomes 510 / 3 = 170. Using one divisor for all four channels also
            // keeps colour no greater than alpha, as a premultiplied image requires.
            const int span = 2 * radius + 1;
            for (int i = 0; i < length; ++i) {
                const int a = qMax(0, i - radius);
                // The end of the window is exclusive, matching the prefix sums: entry b holds the
                // total of the pixels before b.
                const int b = qMin(length, i + radius + 1);
                auto mean = [&](int c) { return (sums[4 * b + c] - sums[4 * a + c]) / span; };
                pixel(i) = qRgba(mean(1), mean(2), mean(3), mean(0));
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(true);
        pass(false);
    }
}

// The accent glow around the icon square, made once per colour and pixel ratio.
QImage glowImage(const QColor& colour, qreal dpr)
{
    static QCache<QString, QImage> glows(8);
    const QString key = colour.name(QColor::HexArgb) + QLatin1Char('@') + QString::number(dpr);
    if (const QImage* found = glows.object(key))
        return *found;
    // Room on each side for the blur to fade out. At ratio 1 the margin is 24 and the box radius
    // 6, so three passes spread at most 18 pixels and the glow is not cut off at the image's edge.
    const int margin = 2 * kGlowRadius;
    const int side = qRound((ProgramTile::iconSide + 2 * margin) * dpr);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the image before boxBlur
        // writes to the pixels directly.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(dpr, dpr);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(margin, margin, ProgramTile::iconSide, ProgramTile::iconSide), 12, 12);
    }
    boxBlur(image, qMax(1, qRound(kGlowRadius * dpr / 2.0)));
    image.setDevicePixelRatio(dpr);
    glows.insert(key, new QImage(image));
    return image;
}

// At most two lines of text in the width; the second one ends in "…" when text is left over.
QStringList layoutLines(const QString& text, const QFont& font, int width)
{
    // Empty text still yields one line, so the result always has one or two entries.
    if (text.isEmpty())
        return {QString()};
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    int secondStart = -1;
    bool more = false;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // A third line is created only to learn that text is left over; it is not added to the
        // result.
        if (lines.size() == 2) {
            more = true;
            break;
        }
        if (lines.size() == 1)
            secondStart = line.textStart();
        // Spaces at the break belong to the line that ends there; they are dropped so that the
        // stored line ends in visible text.
        QString piece = text.mid(line.textStart(), line.textLength());
        while (!piece.isEmpty() && piece.back().isSpace())
            piece.chop(1);
        lines << piece;
    }
    layout.endLayout();
    // Elides everything from the start of the second line, not just what fitted on it, so the cut
    // can fall inside a word the wrapping had moved to the third line. simplified() turns line
    // breaks and runs of spaces into single spaces first.
    if (more && secondStart >= 0)
        lines[1] = QFontMetrics(font).elidedText(text.mid(secondStart).simplified(), Qt::ElideRight, width);
    return lines;
}

// Presents the tile to assistive tools as a childless button whose name follows the opening state
// and whose one action goes through triggerOpen(), the same route as the keyboard.
class ProgramTileAccessible : public QAccessibleWidget
{
public:
    explicit ProgramTileAccessible(ProgramTile* tile) : QAccessibleWidget(tile, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return tile()->accessibleLabel();
        if (t == QAccessible::Help)
            return tile()->program().path;
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override { return {kOpenAction}; }
    QString localizedActionName(const QString& name) const override
    {
        return name == kOpenAction ? L10n::tr(kOpenAction) : QAccessibleWidget::localizedActionName(name);
    }
    QString localizedActionDescription(const QString& name) const override
    {
        return localizedActionName(name);
    }
    void doAction(const QString& name) override
    {
        if (name == kOpenAction)
            tile()->triggerOpen();
    }

private:
    // The cast relies on tileAccessibleFactory creating this interface for ProgramTile objects
    // only.
    ProgramTile* tile() const { return static_cast<ProgramTile*>(widget()); }
};

// Qt passes the meta-object's class name, namespace included, so the string must change along with
// the class or namespace name. Returning null lets Qt go on to its other factories.
QAccessibleInterface* tileAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("davlo::ProgramTile") && object && object->isWidgetType())
        return new ProgramTileAccessible(static_cast<ProgramTile*>(object));
    return nullptr;
}

} // namespace

ProgramTile::ProgramTile(QWidget* parent) : QWidget(parent)
{
    // The static initialiser runs once per process, so the factory is installed a single time
    // however many tiles are made.
    static const bool installed = [] {
        QAccessible::installFactory(tileAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // The grid makes one tile at a time a Tab stop.
    setFocusPolicy(Qt::ClickFocus);
    m_font = textFont();
    openMenuFromKeyboard(this, [this] {
        emit menuRequested(keyboardMenuPos(this, contentRect()));
        return true;
    });
}

// Creates the three animations together on first need, so tiles that never open carry none. A
// non-null m_lookAnimation therefore means that the other two exist as well, which stopAnimations
// relies on. The tile owns them as their parent.
void ProgramTile::makeAnimations()
{
    if (m_lookAnimation)
        return;
    m_lookAnimation = new QVariantAnimation(this);
    connect(m_lookAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_look = v.toReal();
        update();
    });
    // The spinner keeps turning while the look fades out and stops once the fade has ended. The
    // check on m_opening leaves it running when the fade that ended was the one into the opening
    // look.
    connect(m_lookAnimation, &QVariantAnimation::finished, this, [this] {
        if (!m_opening)
            m_spinAnimation->stop();
    });
    // One period swings the icon from 0.94 up to 1.08 and back, easing in and out both ways.
    m_pulseAnimation = new QVariantAnimation(this);
    m_pulseAnimation->setStartValue(0.0);
    m_pulseAnimation->setEndValue(1.0);
    m_pulseAnimation->setDuration(2 * 550);
    m_pulseAnimation->setLoopCount(-1);
    connect(m_pulseAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_pulsePhase = v.toReal();
        update();
    });
    m_spinAnimation = new QVariantAnimation(this);
    m_spinAnimation->setStartValue(0.0);
    m_spinAnimation->setEndValue(1.0);
    m_spinAnimation->setDuration(1000);
    m_spinAnimation->setLoopCount(-1);
    connect(m_spinAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // Rounds the turn down to whole spokes, so the tile repaints about twelve times a second
        // instead of on every animation tick. A value of 0.30 gives floor(3.6) / 12 = 0.25, a
        // quarter turn.
        const qreal spin = std::floor(v.toReal() * kSpokes) / kSpokes;
        if (spin != m_spin) {
            m_spin = spin;
            update();
        }
    });
}

ProgramTile::ProgramTile(const WinProgram& program, bool opening, QWidget* parent) : ProgramTile(parent)
{
    setProgram(program, opening);
}

ProgramTile::~ProgramTile() = default;

QFont ProgramTile::textFont()
{
    return scaledFont(TextStyle::callout);
}

QString ProgramTile::fallbackSymbol(const QString& path)
{
    return path.toLower().endsWith(QLatin1String(".bat")) ? QStringLiteral("terminal.fill")
                                                          : QStringLiteral("app.dashed");
}

int ProgramTile::tileHeight(const QString& name, const QFont& font)
{
    return tileHeight(name, QFontMetrics(font));
}

int ProgramTile::tileHeight(const QString& name, const QFontMetrics& metrics)
{
    // A name wider than the tile wraps, and never takes more than two lines: its width alone
    // tells the height, without laying the text out.
    const bool twoLines = metrics.horizontalAdvance(name) > tileWidth;
    // The sum mirrors paintEvent, which draws each line metrics.height() tall and moves down by
    // lineSpacing() between lines. With both at 16, a short name gives 60 + 8 + 16 = 84 and a
    // wrapped one 100.
    return iconSide + iconTextSpacing + metrics.height() + (twoLines ? metrics.lineSpacing() : 0);
}

QRect ProgramTile::contentRect() const
{
    return QRect(0, glowInset, tileWidth, height() - glowInset);
}

QSize ProgramTile::sizeHint() const
{
    // "Opening…" is one line, never taller than the name.
    return QSize(tileWidth, glowInset + tileHeight(m_program.name, m_font));
}

void ProgramTile::updateHeight()
{
    resize(sizeHint());
}

void ProgramTile::setProgram(const WinProgram& program, bool opening)
{
    // Comes first so that no animation left from the previous program overwrites the values set
    // below.
    stopAnimations();
    // Must be compared before m_program is replaced, or the names would always match and the
    // height would not follow a new name.
    const bool sameText = program.name == m_program.name;
    m_program = program;
    m_opening = opening;
    m_pulsing = false;
    m_look = opening ? 1.0 : 0.0;
    m_pulsePhase = 0;
    if (opening) {
        makeAnimations();
        m_spinAnimation->start();
    }
    setToolTip(program.path);
    // Needs m_program and m_opening already set, since displayedText() picks between them.
    m_lines = layoutLines(displayedText(), m_font, tileWidth);
    loadIcon();
    setSymbolName(this, symbolName());
    if (!sameText)
        updateHeight();
    update();
}

// Clears the previous program's icon first, so the symbol shows until an image is ready. The image
// is either returned directly or delivered to the callback.
void ProgramTile::loadIcon()
{
    m_thumbnail = QPixmap();
    const QString key = m_program.path;
    const std::optional<QImage> image =
        ImageCache::imageFromDataLater(key, m_program.iconData, this, [this, key](const QImage& decoded) {
            // The tile may have been handed another program while the image was being decoded; a
            // late result for the old path is dropped.
            if (m_program.path == key)
                setImage(decoded);
        });
    if (image)
        setImage(*image);
}

void ProgramTile::setImage(const QImage& image)
{
    m_thumbnail = thumbnail(m_program.path, image, devicePixelRatioF());
    setSymbolName(this, symbolName());
    update();
}

void ProgramTile::stopAnimations()
{
    if (!m_lookAnimation)
        return;
    m_lookAnimation->stop();
    m_pulseAnimation->stop();
    m_spinAnimation->stop();
}

void ProgramTile::setOpening(bool opening)
{
    // Repeating the current state changes nothing, so a caller can set it freely without
    // restarting the animations.
    if (opening == m_opening)
        return;
    m_opening = opening;
    m_lines = layoutLines(displayedText(), m_font, tileWidth);
    startLook(opening);
    // accessibleLabel() has just gained or lost its ", opening" ending, so assistive tools are
    // told to read the name again.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void ProgramTile::startLook(bool opening)
{
    makeAnimations();
    m_lookAnimation->stop();
    // Starts from wherever the look is now, so a change of mind halfway does not jump: cancelling
    // at 0.4 eases from 0.4 down to 0.
    m_lookAnimation->setStartValue(m_look);
    m_lookAnimation->setEndValue(opening ? 1.0 : 0.0);
    if (opening) {
        // A quick spring with a little overshoot.
        m_lookAnimation->setDuration(350);
        // This curve carries m_look past 1 before it settles, which is why paintEvent bounds the
        // values it derives from it.
        m_lookAnimation->setEasingCurve(QEasingCurve(QEasingCurve::OutBack));
        m_spinAnimation->start();
        if (isVisible()) {
            m_pulsing = true;
            m_pulseAnimation->start();
        }
    } else {
        m_lookAnimation->setDuration(300);
        m_lookAnimation->setEasingCurve(QEasingCurve(QEasingCurve::OutCubic));
        m_pulsing = false;
        m_pulseAnimation->stop();
        m_pulsePhase = 0;
    }
    m_lookAnimation->start();
    update();
}

QString ProgramTile::symbolName() const
{
    return m_thumbnail.isNull() ? fallbackSymbol(m_program.path) : QString();
}

QString ProgramTile::displayedText() const
{
    return m_opening ? kOpening : m_program.name;
}

QStringList ProgramTile::displayedLines() const
{
    return m_lines;
}

QString ProgramTile::accessibleLabel() const
{
    return m_opening ? m_program.name + QStringLiteral(", opening") : m_program.name;
}

// Blends between the plain size and the opening size by m_look. At phase 0.5 the cosine is -1, so
// swing is 1 and the target 1.08; with m_look at 0.5 the result is 1.04. Phases 0 and 1 give the
// same scale, so the endless loop has no visible seam.
qreal ProgramTile::iconScale() const
{
    // Not pulsing, the opening look rests at 0.94; pulsing swings between 0.94 and 1.08.
    const qreal swing = (1 - std::cos(2 * M_PI * m_pulsePhase)) / 2;
    const qreal target = m_pulsing ? 0.94 + (1.08 - 0.94) * swing : 0.94;
    return 1.0 + (target - 1.0) * m_look;
}

void ProgramTile::triggerOpen()
{
    emit openRequested();
}

bool ProgramTile::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        // The path is outside text: never let the tooltip read it as markup.
        auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(),
                           QStringLiteral("<p style='white-space:pre'>") + m_program.path.toHtmlEscaped() +
                               QStringLiteral("</p>"),
                           this);
        return true;
    }
    // A hidden tile need not tick. The pointer is null until the tile has first needed its
    // animations.
    if (event->type() == QEvent::Hide && m_pulseAnimation)
        m_pulseAnimation->stop();
    return QWidget::event(event);
}

void ProgramTile::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The test against contentRect() leaves out the strip of glow room above the icon, which
    // belongs to the widget but not to the tile.
    if (event->button() == Qt::LeftButton && contentRect().contains(event->position().toPoint())) {
        emit openRequested();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void ProgramTile::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Holding the key down opens the program once; the repeats are still consumed here. Other
        // keys go to the base class, which ignores them so that they can reach the parent.
        if (!event->isAutoRepeat())
            triggerOpen();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ProgramTile::contextMenuEvent(QContextMenuEvent* event)
{
    emit menuRequested(event->globalPos());
}

void ProgramTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPalette& pal = palette();
    const QColor accent = fennowAccent(pal);
    const QColor text = pal.color(QPalette::WindowText);
    const qreal dpr = devicePixelRatioF();

    const QRectF icon((tileWidth - iconSide) / 2.0, glowInset, iconSide, iconSide);
    const qreal scale = iconScale();
    const QPointF centre = icon.center();

    painter.save();
    // Moving the centre to the origin and back makes the scale act about the icon's centre. The
    // glow, icon and focus ring are drawn under it and pulse together.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);

    if (m_look > 0.001) {
        const QImage glow = glowImage(accent, dpr);
        const QSizeF glowSize(glow.width() / dpr, glow.height() / dpr);
        // Full strength is 0.6; the bound holds it there while the spring overshoots, where a look
        // of 1.1 would give 0.66.
        painter.setOpacity(qBound(0.0, 0.6 * m_look, 0.6));
        painter.drawImage(QRectF(centre.x() - glowSize.width() / 2, centre.y() - glowSize.height() / 2,
                                 glowSize.width(), glowSize.height()),
                          glow);
        painter.setOpacity(1.0);
    }

    if (!m_thumbnail.isNull()) {
        QSizeF size = m_thumbnail.deviceIndependentSize();
        // Fits the image into the square without distortion, leaving a wide or tall icon centred
        // with empty space beside it.
        size.scale(icon.size(), Qt::KeepAspectRatio);
        painter.drawPixmap(QRectF(icon.center().x() - size.width() / 2, icon.center().y() - size.height() / 2,
                                  size.width(), size.height()),
                           m_thumbnail, QRectF(m_thumbnail.rect()));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(quaternaryFill(pal));
        painter.drawRoundedRect(icon, 12, 12);
        const QColor symbolColour = secondaryTextColor(pal);
        const int symbolSide = 34;
        painter.drawPixmap(
            QPointF(icon.center().x() - symbolSide / 2.0, icon.center().y() - symbolSide / 2.0),
            symbolPixmap(fallbackSymbol(m_program.path), symbolSide, symbolColour, dpr));
    }
    if (hasFocus()) {
        QColor ring = pal.color(QPalette::Highlight);
        ring.setAlphaF(0.8f);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(icon.adjusted(-3, -3, 3, 3), 14, 14);
    }
    painter.restore();

    // The spinner sits on the icon's bottom-right corner, 6 further right and down, and grows
    // in and out with the look.
    if (m_look > 0.001) {
        const qreal grow = qBound(0.0, m_look, 1.2);
        // The icon's right edge is at 95, so the centre lies at 95 + 6 - 8 = 93 and the 16 wide
        // spinner ends at 101. It is drawn after the restore, so it does not pulse with the icon.
        const QPointF spinnerCentre(icon.right() + 6 - kSpinnerSide / 2.0,
                                    icon.bottom() + 6 - kSpinnerSide / 2.0);
        painter.save();
        painter.translate(spinnerCentre);
        painter.scale(grow, grow);
        painter.rotate(360.0 * m_spin);
        for (int i = 0; i < kSpokes; ++i) {
            QColor spoke = text;
            // Opacity climbs from about 0.31 on the first spoke to 1 on the last, giving a tail
            // behind the leading spoke as the pattern turns clockwise.
            spoke.setAlphaF(float(0.25 + 0.75 * (i + 1) / kSpokes));
            painter.setPen(QPen(spoke, 1.6, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -3.5), QPointF(0, -7));
            painter.rotate(360.0 / kSpokes);
        }
        painter.restore();
    }

    painter.setFont(m_font);
    painter.setPen(m_opening ? accent : text);
    const QFontMetrics metrics(m_font);
    qreal y = glowInset + iconSide + iconTextSpacing;
    for (const QString& line : std::as_const(m_lines)) {
        painter.drawText(QRectF(0, y, tileWidth, metrics.height()), Qt::AlignHCenter | Qt::AlignTop, line);
        y += metrics.lineSpacing();
    }
}

} // namespace davlo
