#pragma once

#include "bottles/WinProgram.h"

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QHash>
#include <QList>
#include <optional>

namespace davlo {

class ProgramTile;

// The bottle page's grid of program tiles: adaptive columns 120 to 150 wide, 16 apart, rows 22
// apart, 18 above and below. Only the tiles on screen exist, so a bottle with a thousand
// programs costs what one screenful costs; a tile keeps its program (and focus) while it stays
// on screen across refreshes, and the focused tile stays (off screen) while scrolled away.
//
// From the keyboard the grid is one Tab stop: Tab lands on the current tile (the last one
// focused, else the first on screen) and the arrow keys move between tiles in the grid's order.
class ProgramGrid : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit ProgramGrid(QWidget* parent = nullptr);

    // Keeps the scroll position (as far as the new list allows) and the tiles of programs still there.
    void setPrograms(const QList<WinProgram>& programs);
    const QList<WinProgram>& programs() const { return m_programs; }
    // The program path whose tile shows the opening look; none for no tile.
    void setOpeningPath(const std::optional<QString>& path);

    // The tile of the program while it is on screen (or focused).
    ProgramTile* tileFor(const QString& path) const;
    QList<ProgramTile*> visibleTiles() const;
    // Scrolls until the program's tile is on screen.
    void ensureVisible(const QString& path);
    // The index of the tile Tab lands on; -1 when there are no programs.
    int currentIndex() const;

    int columnCount() const { return m_columns; }
    int columnWidth() const { return m_columnWidth; }
    // Where the program at the index sits in the grid's content (the tile, without its glow room).
    QRect tileRect(int index) const;

    static constexpr int minColumn = 120;
    static constexpr int maxColumn = 150;
    static constexpr int columnSpacing = 16;
    static constexpr int rowSpacing = 22;
    static constexpr int verticalPadding = 18;

signals:
    void openRequested(const WinProgram& program);
    void menuRequested(const WinProgram& program, const QPoint& globalPos);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    void placeTiles();
    ProgramTile* takeTile();
    int itemHeight(const WinProgram& program) const;
    QString tileKey(int index) const;
    void ensureIndexVisible(int index);
    // Moves keyboard focus to the tile at the index, scrolling it on screen.
    void focusTile(int index);

    QList<WinProgram> m_programs;
    QList<QString> m_keys;
    std::optional<QString> m_openingPath;
    int m_columns = 1;
    int m_columnWidth = maxColumn;
    int m_left = 0;
    QList<int> m_rowTops;
    QList<int> m_rowHeights;
    int m_contentHeight = 0;
    QHash<QString, ProgramTile*> m_tiles;
    QHash<ProgramTile*, int> m_tileIndex;
    // The key of the tile that had focus last; empty for none.
    QString m_currentKey;
    QList<ProgramTile*> m_spare;
    // Tile heights by name, for the current font.
    mutable QHash<QString, int>* m_heights = nullptr;
    mutable std::optional<QFontMetrics> m_metrics;
};

} // namespace davlo
