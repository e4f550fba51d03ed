/*
 * Shows text wrapped to the widget's width in a limited number of lines, the last one elided.
 * lines() does the breaking and visibleLines() caches its result per width; heightForWidth() and
 * paintEvent() both read that cache, so the height asked for matches the lines drawn. A change of
 * text, font or line limit has to call forgetMeasures() before updateGeometry(), or the layout
 * would be answered from old measures.
 */
#include "look/ClampedLabel.h"

#include "look/Look.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

namespace davlo {

ClampedLabel::ClampedLabel(const QString& text, int maxLines, QWidget* parent)
    : QWidget(parent), m_text(text), m_maxLines(qMax(1, maxLines))
{
    QSizePolicy policy(QSizePolicy::Preferred, m_maxLines == 1 ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    // A single line is equally high at every width, so only a label of more lines makes the layout
    // ask heightForWidth().
    policy.setHeightForWidth(m_maxLines != 1);
    setSizePolicy(policy);
    setAccessibleName(m_text);
}

void ClampedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    forgetMeasures();
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ClampedLabel::setMaxLines(int lines)
{
    m_maxLines = qMax(1, lines);
    forgetMeasures();
    QSizePolicy policy = sizePolicy();
    policy.setVerticalPolicy(m_maxLines == 1 ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    policy.setHeightForWidth(m_maxLines != 1);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

void ClampedLabel::setSecondary(bool secondary)
{
    m_secondary = secondary;
    update();
}

void ClampedLabel::forgetMeasures()
{
    m_lines.clear();
    // -1 means not measured; sizeHint() then works the width out again.
    m_textWidth = -1;
}

QStringList ClampedLabel::visibleLines(int width) const
{
    if (const auto known = m_lines.constFind(width); known != m_lines.constEnd())
        return *known;
    // A window resized by hand asks at every width it passes.
    if (m_lines.size() >= 32)
        m_lines.clear();
    return *m_lines.insert(width, lines(m_text, font(), width, m_maxLines));
}

QStringList ClampedLabel::lines(const QString& shown, const QFont& font, int width, int maxLines)
{
    maxLines = qMax(1, maxLines);
    QString text = shown;
    // QTextLayout breaks at a line separator but not at a newline character.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QFontMetricsF metrics(font);
    if (width <= 0 || text.isEmpty())
        return text.isEmpty() ? QStringList()
                              : QStringList{metrics.elidedText(text, Qt::ElideRight, qMax(0, width))};
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks between words where it can and inside a word only when the word alone is too wide.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList result;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With maxLines 2, the second line finds one result, takes all the remaining text and ends
        // the loop; with maxLines 1 this happens at once. Text that fits is not elided.
        if (result.size() == maxLines - 1) {
            // The last line takes the rest of the text, cut to the width.
            QString rest = text.mid(line.textStart());
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            result.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // A line's range includes the separator or spaces it was broken at; they are dropped so
        // that they do not count in right-to-left alignment.
        result.append(text.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator).trimmed());
    }
    layout.endLayout();
    return result;
}

QSize ClampedLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    if (m_textWidth < 0) {
        qreal widest = 0;
        for (const QString& part : m_text.split(QLatin1Char('\n')))
            widest = qMax(widest, metrics.horizontalAdvance(part));
        // Rounded up with a pixel to spare, so that text laid out at its own hinted width does not
        // wrap or elide: 100.2 gives 102.
        m_textWidth = qCeil(widest) + 1;
    }
    const int width = m_textWidth;
    return {width, heightForWidth(width) > 0 ? heightForWidth(width) : qCeil(metrics.height())};
}

QSize ClampedLabel::minimumSizeHint() const
{
    const QFontMetricsF metrics(font());
    const int width = qCeil(metrics.horizontalAdvance(QStringLiteral("M…")));
    return {width, m_maxLines == 1 ? qCeil(metrics.height()) : heightForWidth(width)};
}

int ClampedLabel::heightForWidth(int width) const
{
    const QFontMetricsF metrics(font());
    const int lines = qMax(1, int(visibleLines(width).size()));
    // The last line needs no spacing after it: three lines with spacing 15 and height 14 take 44.
    // Empty text still counts as one line.
    return qCeil(metrics.lineSpacing() * (lines - 1) + metrics.height());
}

void ClampedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_secondary ? secondaryTextColor(palette()) : palette().color(foregroundRole()));
    const QFontMetricsF metrics(font());
    // drawText() places the baseline at y, so the first line starts one ascent below the top.
    qreal y = metrics.ascent();
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    for (const QString& line : visibleLines(width())) {
        const qreal x = rightToLeft ? width() - metrics.horizontalAdvance(line) : 0;
        painter.drawText(QPointF(x, y), line);
        y += metrics.lineSpacing();
    }
}

void ClampedLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The cached lines and width were measured with the old font.
        forgetMeasures();
        updateGeometry();
    }
}

} // namespace davlo
