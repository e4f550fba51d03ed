/*
 * Draws a path in a limited number of lines and lets the user select and copy it whole.
 * shownLines() decides the line breaks from the current font and a width; both heightForWidth()
 * and paintEvent() use it, so the reserved height and the drawn text agree. Selection is a single
 * flag for the entire text, set by mouse, keyboard or context menu and cleared when focus leaves.
 * Copying reads m_path, so the shortening on screen never reaches the clipboard.
 */
#include "bottle-pages/PathLabel.h"

#include "bottle-pages/PanelWidgets.h"
#include "bottles/L10n.h"
#include "look/ClampedLabel.h"
#include "look/FocusRing.h"
#include "look/Look.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

namespace davlo {

// The line limit is raised to at least 1, which shownLines() counts on. A label that isn't
// selectable gets no focus policy here and passes its input on to QWidget.
PathLabel::PathLabel(const QString& path, int maxLines, bool selectable, QWidget* parent)
    : QWidget(parent), m_path(path), m_maxLines(qMax(1, maxLines)), m_selectable(selectable)
{
    if (selectable) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::IBeamCursor);
    }
    // Assistive technology gets the uncut text, even where the drawn one is shortened.
    setAccessibleName(path);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PathLabel::setPath(const QString& path)
{
    if (path == m_path)
        return;
    m_path = path;
    setAccessibleName(path);
    updateGeometry();
    update();
}

QStringList PathLabel::shownLines(int width) const
{
    width = qMax(width, 1);
    const QFontMetrics metrics(font());
    // Wrapped anywhere, the path fits: shown whole.
    if (m_maxLines == 1)
        return {metrics.elidedText(m_path, Qt::ElideMiddle, width)};
    // Asking for one line more than allowed is how an overflow shows: a result of m_maxLines + 1
    // lines means the path doesn't fit.
    const QStringList wrapped = ClampedLabel::lines(m_path, font(), width, m_maxLines + 1);
    if (wrapped.size() <= m_maxLines)
        return wrapped;
    // Otherwise the first lines from the start and the last, after "…", up to the end.
    QStringList lines;
    int take = 0;
    for (int line = 0; line + 1 < m_maxLines; ++line) {
        int end = take;
        // Takes characters while they fit. With 10-pixel characters, width 50 and two lines,
        // "C:/abcdefgh" gives "C:/ab" here and "…efgh" below, dropping "cd".
        while (end < m_path.size() && metrics.horizontalAdvance(m_path.mid(take, end + 1 - take)) <= width)
            ++end;
        lines << m_path.mid(take, end - take);
        take = end;
    }
    const QString ellipsis(QChar(0x2026));
    int tail = 0;
    // The bound keeps the tail from repeating characters already placed on the lines above.
    while (tail < m_path.size() - take &&
           metrics.horizontalAdvance(ellipsis + m_path.right(tail + 1)) <= width)
        ++tail;
    lines << ellipsis + m_path.right(tail);
    return lines;
}

int PathLabel::heightForWidth(int width) const
{
    // An empty path still takes the height of one line.
    return QFontMetrics(font()).lineSpacing() * qMax<int>(1, shownLines(width).size());
}

QSize PathLabel::sizeHint() const
{
    return {160, heightForWidth(160)};
}

QSize PathLabel::minimumSizeHint() const
{
    return {40, heightForWidth(40)};
}

void PathLabel::copy() const
{
    QApplication::clipboard()->setText(m_path);
}

void PathLabel::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void PathLabel::mousePressEvent(QMouseEvent* event)
{
    if (!m_selectable) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Focus is needed for the copy keys to arrive. focusInEvent() selects only for Tab and
    // Backtab, so a click sets the selection itself.
    setFocus(Qt::MouseFocusReason);
    setSelected(true);
    QWidget::mousePressEvent(event);
}

void PathLabel::keyPressEvent(QKeyEvent* event)
{
    if (m_selectable && event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (m_selectable && event->matches(QKeySequence::SelectAll)) {
        setSelected(true);
        return;
    }
    QWidget::keyPressEvent(event);
}

void PathLabel::focusInEvent(QFocusEvent* event)
{
    // Reached by Tab, the whole text is selected, ready to copy: the selection shows the focus,
    // which an unmarked stop would not.
    if (m_selectable && (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason))
        setSelected(true);
    QWidget::focusInEvent(event);
}

void PathLabel::focusOutEvent(QFocusEvent* event)
{
    // A context menu takes the focus for a moment; the selection stays for it.
    if (event->reason() != Qt::PopupFocusReason)
        setSelected(false);
    QWidget::focusOutEvent(event);
}

void PathLabel::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_selectable) {
        QWidget::contextMenuEvent(event);
        return;
    }
    setSelected(true);
    // popup() returns at once, so the menu must outlive this function; it deletes itself on
    // closing.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copyAction =
        menu->addAction(escapeMnemonic(L10n::tr(QStringLiteral("Copy"))), this, [this] { copy(); });
    copyAction->setShortcut(QKeySequence::Copy);
    menu->popup(event->globalPos());
}

void PathLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Line breaks and line height both come from the font, so the layout has to ask for the height
    // again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

void PathLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const QStringList lines = shownLines(width());
    const QPalette& pal = palette();
    int y = 0;
    for (const QString& line : lines) {
        // The box is as wide as its text, so the highlight ends with each line instead of filling
        // the widget.
        const QRect box(0, y, metrics.horizontalAdvance(line), metrics.lineSpacing());
        if (m_selected) {
            painter.fillRect(box, hasFocus() ? highlightFillOn(pal, pal.color(QPalette::Window))
                                             : pal.color(QPalette::Inactive, QPalette::Highlight));
            painter.setPen(pal.color(QPalette::HighlightedText));
        } else {
            painter.setPen(pal.color(QPalette::WindowText));
        }
        painter.drawText(QRect(0, y, width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

} // namespace davlo
