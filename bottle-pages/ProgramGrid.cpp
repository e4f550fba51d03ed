/*
 * Shows a list of programs as a vertically scrolling grid, with tile widgets only for the rows in
 * or near the viewport, plus a focused one scrolled away. setPrograms() gives each entry a key,
 * relayout() computes columns, row tops and the scroll range, and placeTiles() then matches
 * widgets to entries, reusing spare ones. Scrolling runs only placeTiles(), which therefore needs
 * the row tables to be up to date. The current program is remembered by key, not by index or
 * widget, and decides which tile is the grid's single Tab stop.
 */
#include "bottle-pages/ProgramGrid.h"

#include "bottle-pages/ProgramTile.h"
#include "look/FocusOrder.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>
#include <map>

namespace davlo {

ProgramGrid::ProgramGrid(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // relayout() fits the columns to the viewport's width, so sideways scrolling has no use.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);
    // The tiles take focus, not the area around them.
    setFocusPolicy(Qt::NoFocus);
}

QString ProgramGrid::tileKey(int index) const
{
    return m_keys.value(index);
}

void ProgramGrid::setPrograms(const QList<WinProgram>& programs)
{
    m_programs = programs;
    // A path is a program's identity; should it appear twice, the second copy gets its own key.
    m_keys.clear();
    m_keys.reserve(programs.size());
    QHash<QString, int> seen;
    for (const WinProgram& program : programs) {
        // The count starts at 0 for a new path, so two entries "a" get the keys "a" and "a",
        // newline, "1". Looking up a plain path thus finds the first copy.
        const int n = seen[program.path]++;
        m_keys << (n == 0 ? program.path : program.path + QLatin1Char('\n') + QString::number(n));
    }
    relayout();
}

// The path is kept for tiles placed later. It is compared with the program's path, not its key, so
// duplicates are marked together.
void ProgramGrid::setOpeningPath(const std::optional<QString>& path)
{
    m_openingPath = path;
    for (ProgramTile* tile : std::as_const(m_tiles))
        tile->setOpening(path && tile->program().path == *path);
}

int ProgramGrid::itemHeight(const WinProgram& program) const
{
    // Measuring a name shapes its text; the heights are kept for the process, by font, so a
    // page shown again measures nothing.
    static std::map<QString, QHash<QString, int>> heightsByFont; // node-based: entries never move
    // m_heights and m_metrics are set up together on first use and again after a font change. The
    // pointer stays valid while other fonts are added to the map.
    if (!m_heights) {
        const QFont font = ProgramTile::textFont();
        m_metrics.emplace(font);
        m_heights = &heightsByFont[font.key()];
    }
    auto it = m_heights->constFind(program.name);
    if (it != m_heights->constEnd())
        return it.value();
    const int height = ProgramTile::tileHeight(program.name, *m_metrics);
    m_heights->insert(program.name, height);
    return height;
}

void ProgramGrid::relayout()
{
    const int width = viewport()->width();
    // n columns need only n - 1 gaps, hence the extra gap in the sum. If the minimum were 100 and
    // the gap 10, a width of 320 would give 330 / 110 = 3 columns. A very narrow viewport still
    // gets one.
    m_columns = qMax(1, (width + columnSpacing) / (minColumn + columnSpacing));
    m_columnWidth = qMin(maxColumn, qMax(1, (width - (m_columns - 1) * columnSpacing) / m_columns));
    const int used = m_columns * m_columnWidth + (m_columns - 1) * columnSpacing;
    m_left = (width - used) / 2;

    // Rounds up: 7 programs in 3 columns make (7 + 2) / 3 = 3 rows.
    const int rows = (int(m_programs.size()) + m_columns - 1) / m_columns;
    m_rowTops.resize(rows);
    m_rowHeights.resize(rows);
    int y = verticalPadding;
    for (int row = 0; row < rows; ++row) {
        int height = 0;
        const int end = qMin(int(m_programs.size()), (row + 1) * m_columns);
        for (int i = row * m_columns; i < end; ++i)
            height = qMax(height, itemHeight(m_programs.at(i)));
        m_rowTops[row] = y;
        m_rowHeights[row] = height;
        y += height + rowSpacing;
    }
    // The loop adds a gap after the last row too, which is taken back here.
    m_contentHeight = rows > 0 ? y - rowSpacing + verticalPadding : 2 * verticalPadding;

    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // A shrinking range can move the bar's value and so run scrollContentsBy(), which places
    // tiles; the row tables must be complete before this.
    bar->setRange(0, qMax(0, m_contentHeight - viewport()->height()));
    // Tiles are made only for a grid on screen, at its real size.
    if (isVisible())
        placeTiles();
}

// The rectangle is in content coordinates, as if nothing were scrolled; placeTiles() converts it.
// An index out of range gives an empty rectangle.
QRect ProgramGrid::tileRect(int index) const
{
    if (index < 0 || index >= m_programs.size() || m_rowTops.isEmpty())
        return {};
    const int row = index / m_columns;
    const int column = index % m_columns;
    const int centreX = m_left + column * (m_columnWidth + columnSpacing) + m_columnWidth / 2;
    const int height = itemHeight(m_programs.at(index));
    // Items hang from their row's top, so the icons of a row share one line whatever their
    // names' lengths.
    const int top = m_rowTops.at(row);
    return QRect(centreX - ProgramTile::tileWidth / 2, top, ProgramTile::tileWidth, height);
}

ProgramTile* ProgramGrid::takeTile()
{
    if (!m_spare.isEmpty())
        return m_spare.takeLast();
    auto* tile = new ProgramTile(viewport());
    // Tab reaches the grid where it stands, before the side panel made earlier.
    placeInFocusChainAfter(this, tile);
    tile->installEventFilter(this);
    // Connected once, when the tile is made. The program is read when the signal fires, so a
    // reused tile reports the one it shows now.
    connect(tile, &ProgramTile::openRequested, this, [this, tile] { emit openRequested(tile->program()); });
    connect(tile, &ProgramTile::menuRequested, this,
            [this, tile](const QPoint& pos) { emit menuRequested(tile->program(), pos); });
    return tile;
}

void ProgramGrid::placeTiles()
{
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    const QWidget* focused = QApplication::focusWidget();
    const bool focusInGrid = focused && focused->parentWidget() == viewport();
    // The last row starting above the viewport may still reach into it; rows before it end
    // more than a row gap above it.
    const auto after = std::upper_bound(m_rowTops.cbegin(), m_rowTops.cend(), top);
    // With row tops 10, 110 and 210 and a scroll value of 150, the search lands on 210 and the
    // step back gives row 1. At value 0 the result is held at row 0.
    const int firstRow = qMax(0, int(after - m_rowTops.cbegin()) - 1);
    QHash<QString, ProgramTile*> kept;
    QList<int> wanted;
    for (int row = firstRow; row < m_rowTops.size(); ++row) {
        if (m_rowTops.at(row) - ProgramTile::glowInset > bottom)
            break;
        if (m_rowTops.at(row) + m_rowHeights.at(row) < top)
            continue;
        const int end = qMin(int(m_programs.size()), (row + 1) * m_columns);
        for (int i = row * m_columns; i < end; ++i)
            wanted << i;
    }
    // The focused tile stays while scrolled away, so Return opens the program the user picked.
    if (focusInGrid) {
        const auto focusedTile = m_tiles.constFind(m_currentKey);
        if (focusedTile != m_tiles.constEnd() && focusedTile.value() == focused) {
            const int index = int(m_keys.indexOf(m_currentKey));
            if (index >= 0 && !wanted.contains(index))
                wanted << index;
        }
    }
    // Tiles still wanted are set aside first, so that only the leftovers become spare and a tile
    // on screen keeps its program.
    for (int i : std::as_const(wanted))
        if (ProgramTile* tile = m_tiles.take(tileKey(i)))
            kept.insert(tileKey(i), tile);
    for (ProgramTile* tile : std::as_const(m_tiles)) {
        // Hiding a focused widget would hand focus to whatever comes next in the window.
        if (tile->hasFocus())
            tile->clearFocus();
        tile->hide();
        m_spare << tile;
    }
    m_tiles.clear();
    // A spare tile has no index from here on, so eventFilter() leaves its events alone.
    m_tileIndex.clear();
    const int current = currentIndex();
    const int tabStop = wanted.contains(current) ? current : (wanted.isEmpty() ? -1 : wanted.constFirst());
    for (int i : std::as_const(wanted)) {
        const WinProgram& program = m_programs.at(i);
        const bool opening = m_openingPath && *m_openingPath == program.path;
        ProgramTile* tile = kept.take(tileKey(i));
        if (!tile) {
            tile = takeTile();
            tile->setProgram(program, opening);
        } else if (!(tile->program() == program)) {
            // The key is the same but the program's data changed, so the tile must be filled
            // again.
            tile->setProgram(program, opening);
        } else {
            tile->setOpening(opening);
        }
        const QRect rect = tileRect(i);
        // Turns content coordinates into viewport ones, with the widget starting glowInset above
        // its item.
        tile->move(rect.left(), rect.top() - ProgramTile::glowInset - top);
        if (tile->isHidden())
            tile->show();
        // Tab stops at one tile only; the others take focus by click or through focusTile().
        tile->setFocusPolicy(i == tabStop ? Qt::StrongFocus : Qt::ClickFocus);
        m_tiles.insert(tileKey(i), tile);
        m_tileIndex.insert(tile, i);
    }
    // A focused tile that left the screen hands focus on to the Tab stop.
    if (focusInGrid && tabStop >= 0 && !QApplication::focusWidget())
        m_tiles.value(tileKey(tabStop))->setFocus(Qt::OtherFocusReason);
}

// Null when the program has no tile at the moment, such as one far outside the viewport.
ProgramTile* ProgramGrid::tileFor(const QString& path) const
{
    return m_tiles.value(path, nullptr);
}

QList<ProgramTile*> ProgramGrid::visibleTiles() const
{
    QList<ProgramTile*> tiles;
    // Going through the keys returns the tiles in program order.
    for (int i = 0; i < m_keys.size(); ++i) {
        ProgramTile* tile = m_tiles.value(m_keys.at(i), nullptr);
        // Not the focused tile kept while scrolled away.
        if (tile && tile->geometry().intersects(viewport()->rect()))
            tiles << tile;
    }
    return tiles;
}

void ProgramGrid::ensureVisible(const QString& path)
{
    const qsizetype index = m_keys.indexOf(path);
    if (index >= 0)
        ensureIndexVisible(int(index));
}

// Falls back to the first program when none was chosen or the chosen one has left the list; -1
// only for an empty list.
int ProgramGrid::currentIndex() const
{
    if (m_programs.isEmpty())
        return -1;
    const qsizetype index = m_currentKey.isEmpty() ? -1 : m_keys.indexOf(m_currentKey);
    return index < 0 ? 0 : int(index);
}

void ProgramGrid::focusTile(int index)
{
    if (index < 0 || index >= m_programs.size())
        return;
    // The key comes first so that placing tiles already treats the target as the Tab stop.
    m_currentKey = tileKey(index);
    ensureIndexVisible(index);
    // Needed even when nothing scrolled: eventFilter() skips the focus policies when the key
    // already matches, so they are updated here.
    placeTiles();
    if (ProgramTile* tile = m_tiles.value(m_currentKey))
        tile->setFocus(Qt::OtherFocusReason);
}

bool ProgramGrid::eventFilter(QObject* watched, QEvent* event)
{
    auto* tile = qobject_cast<ProgramTile*>(watched);
    const int index = tile ? m_tileIndex.value(tile, -1) : -1;
    if (index < 0)
        return QAbstractScrollArea::eventFilter(watched, event);
    // Focus that came by click or Tab makes this tile the current one and moves the Tab stop to
    // it.
    if (event->type() == QEvent::FocusIn) {
        if (tileKey(index) != m_currentKey) {
            m_currentKey = tileKey(index);
            for (auto it = m_tileIndex.cbegin(); it != m_tileIndex.cend(); ++it)
                it.key()->setFocusPolicy(it.value() == index ? Qt::StrongFocus : Qt::ClickFocus);
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Arrow keys on the keypad carry KeypadModifier, so that one is ignored; with any other
        // modifier the key goes on to the tile.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return QAbstractScrollArea::eventFilter(watched, event);
        const int target = gridKeyTarget(key->key(), index, int(m_programs.size()), m_columns);
        if (target < 0)
            return QAbstractScrollArea::eventFilter(watched, event);
        focusTile(target);
        return true;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void ProgramGrid::ensureIndexVisible(int index)
{
    const QRect rect = tileRect(index);
    QScrollBar* bar = verticalScrollBar();
    if (rect.top() - ProgramTile::glowInset < bar->value())
        bar->setValue(rect.top() - ProgramTile::glowInset);
    else if (rect.bottom() > bar->value() + viewport()->height())
        bar->setValue(rect.bottom() - viewport()->height() + 1);
}

void ProgramGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// relayout() makes no tiles while the grid is hidden, so they are placed now.
void ProgramGrid::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    relayout();
}

// Positions are worked out afresh from the bar's value, so the distances scrolled aren't needed.
void ProgramGrid::scrollContentsBy(int, int)
{
    placeTiles();
}

bool ProgramGrid::viewportEvent(QEvent* event)
{
    // Text size or font changes give tiles new heights.
    if (event->type() == QEvent::FontChange) {
        // Both are dropped together because itemHeight() renews the metrics only when m_heights is
        // null. Heights measured for the earlier font stay in the shared map.
        m_heights = nullptr;
        m_metrics.reset();
        relayout();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace davlo
