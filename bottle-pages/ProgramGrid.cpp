#include "bottle-pages/ProgramGrid.h"

#include "bottle-pages/ProgramTile.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>
#include <map>

namespace davlo {

ProgramGrid::ProgramGrid(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);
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
        const int n = seen[program.path]++;
        m_keys << (n == 0 ? program.path : program.path + QLatin1Char('\n') + QString::number(n));
    }
    relayout();
}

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
    m_columns = qMax(1, (width + columnSpacing) / (minColumn + columnSpacing));
    m_columnWidth = qMin(maxColumn, qMax(1, (width - (m_columns - 1) * columnSpacing) / m_columns));
    const int used = m_columns * m_columnWidth + (m_columns - 1) * columnSpacing;
    m_left = (width - used) / 2;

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
    m_contentHeight = rows > 0 ? y - rowSpacing + verticalPadding : 2 * verticalPadding;

    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, qMax(0, m_contentHeight - viewport()->height()));
    // Tiles are made only for a grid on screen, at its real size.
    if (isVisible())
        placeTiles();
}

QRect ProgramGrid::tileRect(int index) const
{
    if (index < 0 || index >= m_programs.size() || m_rowTops.isEmpty())
        return {};
    const int row = index / m_columns;
    const int column = index % m_columns;
    const int centreX = m_left + column * (m_columnWidth + columnSpacing) + m_columnWidth / 2;
    const int height = itemHeight(m_programs.at(index));
    // Items are centred in their row.
    const int top = m_rowTops.at(row) + (m_rowHeights.at(row) - height) / 2;
    return QRect(centreX - ProgramTile::tileWidth / 2, top, ProgramTile::tileWidth, height);
}

ProgramTile* ProgramGrid::takeTile()
{
    if (!m_spare.isEmpty())
        return m_spare.takeLast();
    auto* tile = new ProgramTile(viewport());
    connect(tile, &ProgramTile::openRequested, this, [this, tile] { emit openRequested(tile->program()); });
    connect(tile, &ProgramTile::menuRequested, this,
            [this, tile](const QPoint& pos) { emit menuRequested(tile->program(), pos); });
    return tile;
}

void ProgramGrid::placeTiles()
{
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    // The last row starting above the viewport may still reach into it; rows before it end
    // more than a row gap above it.
    const auto after = std::upper_bound(m_rowTops.cbegin(), m_rowTops.cend(), top);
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
    for (int i : std::as_const(wanted))
        if (ProgramTile* tile = m_tiles.take(tileKey(i)))
            kept.insert(tileKey(i), tile);
    for (ProgramTile* tile : std::as_const(m_tiles)) {
        tile->hide();
        m_spare << tile;
    }
    m_tiles.clear();
    for (int i : std::as_const(wanted)) {
        const WinProgram& program = m_programs.at(i);
        const bool opening = m_openingPath && *m_openingPath == program.path;
        ProgramTile* tile = kept.take(tileKey(i));
        if (!tile) {
            tile = takeTile();
            tile->setProgram(program, opening);
        } else if (!(tile->program() == program)) {
            tile->setProgram(program, opening);
        } else {
            tile->setOpening(opening);
        }
        const QRect rect = tileRect(i);
        tile->move(rect.left(), rect.top() - ProgramTile::glowInset - top);
        if (tile->isHidden())
            tile->show();
        m_tiles.insert(tileKey(i), tile);
    }
}

ProgramTile* ProgramGrid::tileFor(const QString& path) const
{
    return m_tiles.value(path, nullptr);
}

QList<ProgramTile*> ProgramGrid::visibleTiles() const
{
    QList<ProgramTile*> tiles;
    for (int i = 0; i < m_keys.size(); ++i)
        if (ProgramTile* tile = m_tiles.value(m_keys.at(i), nullptr))
            tiles << tile;
    return tiles;
}

void ProgramGrid::ensureVisible(const QString& path)
{
    const qsizetype index = m_keys.indexOf(path);
    if (index < 0)
        return;
    const QRect rect = tileRect(int(index));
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

void ProgramGrid::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    relayout();
}

void ProgramGrid::scrollContentsBy(int, int)
{
    placeTiles();
}

bool ProgramGrid::viewportEvent(QEvent* event)
{
    // Text size or font changes give tiles new heights.
    if (event->type() == QEvent::FontChange) {
        m_heights = nullptr;
        m_metrics.reset();
        relayout();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace davlo
