/*
 * Lays out and paints the side panel's own widgets: buttons with a symbol and wrapped text,
 * folding sections, setting rows and a switch. The text buttons measure and paint with the same
 * text width and line limit, both through ClampedLabel::lines(), so a change to one side has to be
 * made on the other or text gets cut. Setters call updateGeometry() when the size may change and
 * update() when the look does. Sections and switches keep their current position in a member moved
 * by a QVariantAnimation, so a change halfway starts from where the drawing stands.
 */
#include "bottle-pages/PanelWidgets.h"

#include "bottle-pages/PanelLook.h"
#include "look/ClampedLabel.h"
#include "look/FocusRing.h"
#include "look/Look.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtMath>

namespace davlo {

namespace {

constexpr int kSpacing = 8;

void drawSymbol(QPainter& painter, const QString& name, const QRect& box, const QColor& colour, qreal dpr)
{
    // The symbol is a centred square as wide as the shorter side: a box of 20 by 16 gives a 16
    // pixel symbol, 2 pixels in from the left. The device pixel ratio goes to symbolPixmap(),
    // while the target rectangle stays in logical pixels.
    const int side = qMin(box.width(), box.height());
    const QPixmap pixmap = symbolPixmap(name, side, colour, dpr);
    const QPoint at(box.x() + (box.width() - side) / 2, box.y() + (box.height() - side) / 2);
    painter.drawPixmap(QRect(at, QSize(side, side)), pixmap);
}

int linesHeight(const QFont& font, int lines)
{
    // Uses line spacing, not font height, because painting steps by it too: three lines at a
    // spacing of 17 take 51. No lines take no room.
    return lines <= 0 ? 0 : QFontMetrics(font).lineSpacing() * lines;
}

// What every symbol-and-text button of the panel starts with: its title as text and accessible
// name, its symbol's name, a pointing hand, keyboard focus, and a height that follows its width.
void setUpSymbolButton(QAbstractButton* button, const QString& title, const QString& icon)
{
    button->setText(title);
    setSymbolName(button, icon);
    button->setAccessibleName(title);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    // Without this flag a layout would not ask for heightForWidth() and would keep the height of
    // sizeHint(), which does not fit a title that wraps in a narrower panel.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    button->setSizePolicy(policy);
}

void connectAction(QAbstractButton* button, std::function<void()> action)
{
    // An empty action is not connected, since calling it would throw. The button is also the
    // context object, so the connection and the stored action go away with it.
    if (action)
        QObject::connect(button, &QAbstractButton::clicked, button,
                         [action = std::move(action)] { action(); });
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // The colour comes from a palette role, so it follows a change of appearance.
    line->setForegroundRole(QPalette::Mid);
    line->setFixedHeight(1);
    return line;
}

} // namespace

// ---- BigActionButton ----

BigActionButton::BigActionButton(const QString& title, const QString& detail, const QString& icon,
                                 std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_detail(detail), m_icon(icon)
{
    setUpSymbolButton(this, title, icon);
    setAccessibleDescription(detail);
    connectAction(this, std::move(action));
}

void BigActionButton::setContent(const QString& title, const QString& detail, const QString& icon)
{
    // Unchanged content returns early, so repeated calls cost no new layout or repaint. New text
    // can wrap to a different number of lines, hence updateGeometry() below.
    if (title == text() && detail == m_detail && icon == m_icon)
        return;
    setText(title);
    m_detail = detail;
    m_icon = icon;
    setSymbolName(this, icon);
    setAccessibleName(title);
    setAccessibleDescription(detail);
    updateGeometry();
    update();
}

QFont BigActionButton::titleFont() const
{
    QFont font = scaledFont(TextStyle::body);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont BigActionButton::detailFont() const
{
    return scaledFont(TextStyle::caption);
}

int BigActionButton::textWidth(int width) const
{
    // Takes off the 8 pixel margins, the tile and the 12 pixel gap, in step with textX in
    // paintEvent(). A width of 260 leaves 232 less the tile. The floor of 1 keeps a very narrow
    // button from passing a zero or negative width on.
    return qMax(1, width - 2 * 8 - tileSide - 12);
}

QStringList BigActionButton::detailLines() const
{
    // Splits at the current width with the limit paintEvent() uses, so it returns the lines that
    // are drawn.
    return ClampedLabel::lines(m_detail, detailFont(), textWidth(width()), 2);
}

int BigActionButton::heightForWidth(int width) const
{
    // The taller of tile and text, plus the margins. One title line of 17 and two detail lines of
    // 14 make 17 + 2 + 28 = 47; the gap of 2 is left out when there is no detail. paintEvent()
    // repeats this sum to centre the text.
    const int textW = textWidth(width);
    const int titleLines = ClampedLabel::lines(text(), titleFont(), textW, 2).size();
    const int detailLineCount = ClampedLabel::lines(m_detail, detailFont(), textW, 2).size();
    const int textHeight = linesHeight(titleFont(), titleLines) + (detailLineCount ? 2 : 0) +
                           linesHeight(detailFont(), detailLineCount);
    return 2 * 8 + qMax(tileSide, textHeight);
}

QSize BigActionButton::sizeHint() const
{
    // A preferred width to start from; the layout asks heightForWidth() again for the width it
    // really gives.
    const int width = 260;
    return {width, heightForWidth(width)};
}

QSize BigActionButton::minimumSizeHint() const
{
    // Of the 40 pixels beyond tile and margins, the gap takes 12, so 28 are left for text.
    return {tileSide + 2 * 8 + 40, heightForWidth(tileSide + 2 * 8 + 40)};
}

void BigActionButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // The fonts come from scaledFont(), not font(), so the event serves as the cue to measure
    // again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

void BigActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    QColor card = quaternaryFill(pal);
    // Half the fill's opacity at rest and 2.5 times that when pressed: 0.08 becomes 0.04, then
    // 0.10. The cap matters because an alpha above 1 is out of range for QColor.
    card.setAlphaF(card.alphaF() * 0.5f);
    if (isDown())
        card.setAlphaF(qMin(1.0f, card.alphaF() * 2.5f));
    painter.setPen(Qt::NoPen);
    painter.setBrush(card);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
    if (hasFocus()) {
        painter.setPen(QPen(fennowAccent(pal), 2));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the pen's width so the whole stroke stays inside the widget; the radius
        // shrinks by the same 1 to follow the card's corner.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
    }

    const QRect inner = rect().adjusted(8, 8, -8, -8);
    // QRect::center() rounds down for even sizes, which the + 1 makes up for. In a button 60 high,
    // inner runs from 8 to 51 and its centre is 29; a tile of 36 then starts at 29 - 18 + 1 = 12,
    // with 4 pixels free above and below.
    const QRect tile(inner.left(), inner.center().y() - tileSide / 2 + 1, tileSide, tileSide);
    QColor tileFill = fennowAccent(pal);
    tileFill.setAlphaF(0.16f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tileFill);
    painter.drawRoundedRect(QRectF(tile), 10, 10);
    const int inset = (tileSide - symbolSide) / 2;
    drawSymbol(painter, m_icon, tile.adjusted(inset, inset, -inset, -inset), fennowAccent(pal),
               devicePixelRatioF());

    // right() is the last pixel inside the tile, so + 1 steps past it before the gap.
    const int textX = tile.right() + 1 + 12;
    const int textW = textWidth(width());
    const QFont tf = titleFont();
    const QFont df = detailFont();
    const QStringList titleLines = ClampedLabel::lines(text(), tf, textW, 2);
    const QStringList detail = ClampedLabel::lines(m_detail, df, textW, 2);
    const int textHeight =
        linesHeight(tf, titleLines.size()) + (detail.isEmpty() ? 0 : 2) + linesHeight(df, detail.size());
    int y = inner.center().y() - textHeight / 2 + 1;
    painter.setPen(pal.color(QPalette::WindowText));
    painter.setFont(tf);
    for (const QString& line : titleLines) {
        painter.drawText(QRect(textX, y, textW, QFontMetrics(tf).lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += QFontMetrics(tf).lineSpacing();
    }
    // Added even without a detail, where it has no effect because nothing is drawn after it.
    y += 2;
    painter.setPen(secondaryTextColor(pal));
    painter.setFont(df);
    for (const QString& line : detail) {
        painter.drawText(QRect(textX, y, textW, QFontMetrics(df).lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += QFontMetrics(df).lineSpacing();
    }
}

// ---- SymbolTextButton and PanelButton ----

SymbolTextButton::SymbolTextButton(const QString& title, const QString& icon, std::function<void()> action,
                                   QWidget* parent)
    : QAbstractButton(parent), m_icon(icon)
{
    setUpSymbolButton(this, title, icon);
    m_padV = 2;
    connectAction(this, std::move(action));
}

void SymbolTextButton::setForeground(std::function<QColor(const QPalette&)> colour)
{
    // The colour is kept as a function of the palette and resolved at each paint, so an appearance
    // change needs no new call. An empty function brings back the window text colour.
    m_foreground = std::move(colour);
    update();
}

QColor SymbolTextButton::foreground() const
{
    return m_foreground ? m_foreground(palette()) : palette().color(QPalette::WindowText);
}

void SymbolTextButton::setPadding(int horizontal, int vertical)
{
    // Padding counts in the width left for text as well as in the height, so the layout has to
    // measure again.
    m_padH = horizontal;
    m_padV = vertical;
    updateGeometry();
}

void SymbolTextButton::setBackground(std::function<QColor(const QPalette&)> fill, qreal radius)
{
    m_background = std::move(fill);
    m_radius = radius;
    update();
}

int SymbolTextButton::symbolSide() const
{
    // Slightly taller than the text: a font height of 17 gives 17.85, rounded to 18.
    return qRound(QFontMetrics(font()).height() * 1.05);
}

int SymbolTextButton::textWidth(int width) const
{
    return qMax(1, width - 2 * m_padH - symbolSide() - 6);
}

int SymbolTextButton::heightForWidth(int width) const
{
    // An empty title still counts as one line, so the button keeps its height. Two lines of 17
    // with a vertical padding of 2 make 38, as long as the symbol is no taller than the 34 of
    // text.
    const int lines = qMax(1, ClampedLabel::lines(text(), font(), textWidth(width), 4).size());
    return 2 * m_padV + qMax(symbolSide(), linesHeight(font(), lines));
}

QSize SymbolTextButton::sizeHint() const
{
    // textWidth() of this width is the title's advance plus 2, so at its preferred width the title
    // stays on one line.
    const int width = 2 * m_padH + symbolSide() + 6 + QFontMetrics(font()).horizontalAdvance(text()) + 2;
    return {width, heightForWidth(width)};
}

QSize SymbolTextButton::minimumSizeHint() const
{
    const int width = 2 * m_padH + symbolSide() + 6 + 40;
    return {width, heightForWidth(width)};
}

void SymbolTextButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

void SymbolTextButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    if (m_background) {
        QColor fill = m_background(pal);
        // A pressed button gets a denser background, capped at full opacity; without a background,
        // just the fainter foreground below shows the press.
        if (isDown())
            fill.setAlphaF(qMin(1.0f, fill.alphaF() * 1.8f));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }
    QColor colour = foreground();
    // Disabled comes first, so the two dimmings do not multiply. Symbol and text share the result.
    if (!isEnabled())
        colour.setAlphaF(colour.alphaF() * 0.4f);
    else if (isDown())
        colour.setAlphaF(colour.alphaF() * 0.6f);
    if (hasFocus()) {
        painter.setPen(QPen(fennowAccent(pal), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The radius may be 0 on a button without a background, so the ring gets at least 4. The
        // inset of 0.75 is half the pen's width.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), qMax<qreal>(m_radius, 4),
                                qMax<qreal>(m_radius, 4));
    }
    const QRect inner = rect().adjusted(m_padH, m_padV, -m_padH, -m_padV);
    const int side = symbolSide();
    const QFontMetrics metrics(font());
    const QStringList lines = ClampedLabel::lines(text(), font(), textWidth(width()), 4);
    // The same minimum of one line as in heightForWidth(), so an empty title still places the
    // symbol in the middle.
    const int textHeight = linesHeight(font(), qMax<int>(1, lines.size()));
    // The symbol sits beside the first line.
    const int firstLineTop = inner.top() + (inner.height() - textHeight) / 2;
    // Centred on that line: a line spacing of 20 and a side of 18 put the symbol 1 pixel below the
    // line's top.
    const QRect symbolBox(inner.left(), firstLineTop + (metrics.lineSpacing() - side) / 2, side, side);
    drawSymbol(painter, m_icon, symbolBox, colour, devicePixelRatioF());
    painter.setPen(colour);
    painter.setFont(font());
    int y = firstLineTop;
    const int textX = inner.left() + side + 6;
    for (const QString& line : lines) {
        painter.drawText(QRect(textX, y, textWidth(width()), metrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

PanelButton::PanelButton(const QString& title, const QString& icon, Role role, std::function<void()> action,
                         QWidget* parent)
    : SymbolTextButton(title, icon, std::move(action), parent), m_role(role)
{
    // Given as a function, so the red is chosen for the palette at paint time. Other roles keep
    // the default foreground.
    if (role == Role::destructive)
        setForeground([](const QPalette& pal) { return destructiveRed(pal); });
}

// ---- PanelSection ----

namespace {

// The section's header line: the title in capitals, then the turning chevron at the right end.
class SectionHeader : public QAbstractButton
{
public:
    SectionHeader(const QString& title, PanelSection* section) : QAbstractButton(section), m_section(section)
    {
        setText(title.toUpper());
        // Screen readers get the title as written, not the capitals drawn.
        setAccessibleName(title);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QFont headerFont() const
    {
        QFont font = scaledFont(TextStyle::caption);
        font.setBold(true);
        return font;
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(headerFont());
        // Leaves the chevron a square as wide as the text is high; paintEvent() draws it 2 pixels
        // smaller.
        return {metrics.horizontalAdvance(text()) + kSpacing + metrics.height(), metrics.height() + 4};
    }
    QSize minimumSizeHint() const override
    {
        const QFontMetrics metrics(headerFont());
        return {40, metrics.height() + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The chevron is drawn turned, and without smoothing its edges would look jagged during
        // the animation.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPalette& pal = palette();
        const QFont font = headerFont();
        const QFontMetrics metrics(font);
        const int side = metrics.height() - 2;
        const QRect chevron(width() - side, (height() - side) / 2, side, side);
        painter.setFont(font);
        painter.setPen(pal.color(QPalette::WindowText));
        // The text area ends where the gap before the chevron starts, and eliding uses that same
        // width, so a long title never runs under the chevron.
        painter.drawText(rect().adjusted(0, 0, -(side + kSpacing), 0), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(text(), Qt::ElideRight, width() - side - kSpacing));
        painter.save();
        // The origin moves to the chevron's centre, so the rotation turns it in place, from
        // pointing right at 0 to down at 90. restore() then undoes this; otherwise the focus ring
        // would be turned as well.
        painter.translate(QRectF(chevron).center());
        painter.rotate(m_section->chevronAngle());
        const QPixmap pixmap =
            symbolPixmap(QStringLiteral("chevron.right"), side, secondaryTextColor(pal), devicePixelRatioF());
        painter.drawPixmap(QRectF(-side / 2.0, -side / 2.0, side, side), pixmap, pixmap.rect());
        painter.restore();
        if (hasFocus()) {
            painter.setPen(QPen(fennowAccent(pal), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
        }
    }

private:
    PanelSection* m_section;
};

} // namespace

PanelSection::PanelSection(const QString& title, bool expanded, QWidget* content, QWidget* parent)
    : QWidget(parent), m_title(title), m_expanded(expanded), m_angle(expanded ? 90 : 0), m_content(content)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(8);
    layout->addWidget(divider(this));
    auto* header = new SectionHeader(title, this);
    setSymbolName(header, QStringLiteral("chevron.right"));
    m_header = header;
    layout->addWidget(header);

    // The content sits in a clip whose height the animation changes.
    m_clip = new QWidget(this);
    m_clip->setObjectName(QStringLiteral("sectionClip"));
    auto* clipLayout = new QVBoxLayout(m_clip);
    clipLayout->setContentsMargins(0, 0, 0, 0);
    clipLayout->setSpacing(0);
    // The clip becomes the content's parent and so its owner.
    content->setParent(m_clip);
    clipLayout->addWidget(content);
    layout->addWidget(m_clip);
    // A hidden clip takes no room or spacing in the layout, and its controls cannot be reached
    // with Tab.
    m_clip->setVisible(expanded);

    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(animationMillis);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setProgress(value.toReal()); });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        // Settles on the exact end position. The height limit is then lifted, because a limit left
        // at the measured height would cut content that later grows or wraps differently. Hiding
        // waits until now so the content stays in view while it folds.
        setProgress(m_expanded ? 1.0 : 0.0);
        m_clip->setMaximumHeight(QWIDGETSIZE_MAX);
        m_clip->setVisible(m_expanded);
    });
    connect(header, &QAbstractButton::clicked, this, &PanelSection::toggle);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void PanelSection::toggle()
{
    // The start is read from the chevron, so a click halfway turns back from there: 45 degrees
    // gives 0.5.
    const qreal from = m_angle / 90.0;
    m_expanded = !m_expanded;
    m_animation->stop();
    // The clip has to be visible to grow. setProgress(from) then limits its height before the
    // animation starts, so opening does not flash the full content.
    m_clip->setVisible(true);
    m_animation->setStartValue(from);
    m_animation->setEndValue(m_expanded ? 1.0 : 0.0);
    setProgress(from);
    m_animation->start();
    // Sent as the movement starts, not when it ends.
    emit expandedChanged(m_expanded);
}

void PanelSection::setProgress(qreal progress)
{
    // One value drives both chevron and height: at 0.25 the chevron stands at 22.5 degrees and
    // content 200 high shows 50 pixels.
    m_angle = 90.0 * progress;
    // A clip without a width yet borrows the section's. A layout with no height-for-width item
    // returns -1, and the size hint is used instead.
    const int full = m_clip->layout()->heightForWidth(m_clip->width() > 0 ? m_clip->width() : width());
    const int target = full > 0 ? full : m_clip->sizeHint().height();
    m_clip->setMaximumHeight(qMax(0, qRound(target * progress)));
    m_header->update();
}

// ---- SettingRow ----

SettingRow::SettingRow(const QString& title, QWidget* control, QWidget* parent)
    : QWidget(parent), m_control(control)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    m_title = new QLabel(title, this);
    // Plain text keeps QLabel from reading markup into a title.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setObjectName(QStringLiteral("settingTitle"));
    // The title takes the spare width and wraps, while the control keeps its size at the right.
    layout->addWidget(m_title, 1);
    control->setParent(this);
    layout->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    // A control that already has an accessible name keeps it; otherwise the row's title says what
    // it sets.
    if (control->accessibleName().isEmpty())
        control->setAccessibleName(title);
}

QString SettingRow::title() const
{
    return m_title->text();
}

// ---- ToggleSwitch ----

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(120);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_knob = value.toReal();
        update();
    });
    // nextCheckState() leaves the state alone, so after a click isChecked() still holds the old
    // value and its opposite is what the user asks for. The switch moves once the owner answers
    // with setOn().
    connect(this, &QAbstractButton::clicked, this, [this] { emit switchRequested(!isChecked()); });
}

void ToggleSwitch::setOn(bool on)
{
    // Blocks toggled, so showing a stored value is not taken for a change. The animation is a
    // separate object and still sends its values, so the knob slides.
    const QSignalBlocker blocker(this);
    setChecked(on);
}

void ToggleSwitch::nextCheckState()
{
    // The owner decides: the switch shows what is stored, not what was asked for.
}

void ToggleSwitch::checkStateSet()
{
    // Called by setChecked(), which makes it the place where the knob follows the state. A switch
    // that is not on screen jumps to its end position, so it does not slide when its panel opens.
    const qreal target = isChecked() ? 1.0 : 0.0;
    if (!isVisible()) {
        m_animation->stop();
        m_knob = target;
        update();
        return;
    }
    m_animation->stop();
    // Starts at the knob's present position, so a change during a slide does not make it jump.
    m_animation->setStartValue(m_knob);
    m_animation->setEndValue(target);
    m_animation->start();
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    QColor off = pal.color(QPalette::WindowText);
    off.setAlphaF(isDark(pal) ? 0.25f : 0.15f);
    const QColor on = fennowAccent(pal);
    // Mixes the two colours by the knob's position, opacity included: from 0.15 to an opaque
    // accent, the halfway value is 0.575.
    QColor fill = QColor::fromRgbF(off.redF() + (on.redF() - off.redF()) * m_knob,
                                   off.greenF() + (on.greenF() - off.greenF()) * m_knob,
                                   off.blueF() + (on.blueF() - off.blueF()) * m_knob,
                                   off.alphaF() + (on.alphaF() - off.alphaF()) * m_knob);
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.45f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);
    const qreal knobSide = track.height() - 4;
    // The knob keeps 2 pixels from both ends. A track of 38 by 22 gives a knob of 18 and a travel
    // of 38 - 4 - 18 = 16, so it moves from 2 to 18.
    const qreal x = track.left() + 2 + (track.width() - 4 - knobSide) * m_knob;
    QColor knob(Qt::white);
    if (!isEnabled())
        knob.setAlphaF(0.7f);
    // A faint dark disc half a pixel lower shows below the knob as its shadow.
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(QRectF(x, track.top() + 2.5, knobSide, knobSide));
    painter.setBrush(knob);
    painter.drawEllipse(QRectF(x, track.top() + 2, knobSide, knobSide));
    // On the track's edge, in a colour that reads on its fill: a ring in the accent vanished
    // on a switch that is on.
    if (hasFocus())
        paintFocusRing(painter, track, radius,
                       focusRingColor(pal, seenOver(fill, pal.color(QPalette::Window))));
}

// ---- AccentButton ----

void paintAccentFill(QPainter& painter, const QAbstractButton& button)
{
    // Leaves the painter with changed pen and brush, so a caller has to set its own pen before
    // drawing text, as AccentButton::paintEvent() does.
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(button.rect());
    QColor fill = fennowAccent(button.palette());
    if (button.isDown())
        fill = fill.darker(115);
    if (!button.isEnabled())
        fill.setAlphaF(0.4f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // The half pixel inset keeps the smoothed edge inside the widget.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    if (button.hasFocus())
        paintFocusRing(painter, box, 6, focusRingColor(button.palette(), fill));
}

AccentButton::AccentButton(const QString& title, const QString& icon, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon)
{
    // No action is taken here, unlike in BigActionButton, so an owner has to connect clicked()
    // itself.
    setUpSymbolButton(this, title, icon);
}

void AccentButton::setContent(const QString& title, const QString& icon)
{
    if (title == text() && icon == m_icon)
        return;
    setText(title);
    m_icon = icon;
    setSymbolName(this, icon);
    setAccessibleName(title);
    updateGeometry();
    update();
}

int AccentButton::heightForWidth(int width) const
{
    const QFontMetrics metrics(font());
    const int side = metrics.height();
    // The 20 stands for 10 pixels at both sides and the 6 for the gap after the symbol;
    // paintEvent() uses the same sum and the same limit of three lines. At a line spacing of 17,
    // one line gives a height of 27 and two give 44.
    const int lines = qMax(1, ClampedLabel::lines(text(), font(), qMax(1, width - 20 - side - 6), 3).size());
    return qMax(26, lines * metrics.lineSpacing() + 10);
}

QSize AccentButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Adds 24 where wrapping takes off 20, so the title has 4 pixels to spare and stays on one
    // line.
    const int width = metrics.horizontalAdvance(text()) + metrics.height() + 6 + 24;
    return {width, heightForWidth(width)};
}

QSize AccentButton::minimumSizeHint() const
{
    return {80, heightForWidth(80)};
}

void AccentButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintAccentFill(painter, *this);
    const QFontMetrics metrics(font());
    const int side = metrics.height();
    const int available = qMax(1, width() - 20 - side - 6);
    const QStringList lines = ClampedLabel::lines(text(), font(), available, 3);
    // Symbol and text are centred as one block, so its width follows the longest line: in a button
    // 200 wide, a symbol of 17 and a line of 77 make 100, which starts at 50.
    int widest = 0;
    for (const QString& line : lines)
        widest = qMax(widest, metrics.horizontalAdvance(line));
    const int blockWidth = side + 6 + widest;
    const int left = (width() - blockWidth) / 2;
    const int textHeight = int(lines.size()) * metrics.lineSpacing();
    int y = (height() - textHeight) / 2;
    // The symbol is centred on the first line, so it stays at the top of a wrapped title.
    drawSymbol(painter, m_icon, QRect(left, y + (metrics.lineSpacing() - side) / 2, side, side),
               onFennowAccent(), devicePixelRatioF());
    painter.setPen(onFennowAccent());
    painter.setFont(font());
    for (const QString& line : lines) {
        painter.drawText(QRect(left + side + 6, y, widest + 1, metrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

} // namespace davlo
