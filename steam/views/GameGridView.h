#pragma once

#include "platform/WebHosts.h"
#include "steam/SteamGame.h"
#include "steam/views/GameImageLoader.h"

#include <QList>
#include <QMap>
#include <QScrollArea>
#include <QSet>
#include <memory>
#include <optional>

namespace davlo {

class GameCoverCard;

// One card of the grid as the page wants it drawn.
struct GameGridEntry
{
    SteamGame game;
    QString name;
    std::optional<QString> dlss;
    bool dimmed = false;

    friend bool operator==(const GameGridEntry&, const GameGridEntry&) = default;
};

// The cover grid: adaptive columns 170 to 220 wide, 18 apart, centred, in a vertical scroll
// view. Cards are built only for the rows in view (and one row either side), so a library of
// thousands of games costs no more than a screenful.
//
// From the keyboard the grid is one Tab stop: Tab lands on the current card's Play (the last one
// focused, else the first in view), the arrow keys move between cards in the grid's order, and
// the focused card stays built while scrolled away.
class GameGridView : public QScrollArea
{
    Q_OBJECT
public:
    GameGridView(std::shared_ptr<GameImageLoader> loader, std::shared_ptr<WebHosts> hosts,
                 QWidget* parent = nullptr);

    void setEntries(const QList<GameGridEntry>& entries);
    const QList<GameGridEntry>& entries() const { return m_entries; }
    // The games whose cards show "Starting…".
    void setStartingIDs(const QSet<QString>& ids);
    // The game whose card shows "Waiting…": its play waits for the running task.
    void setWaitingID(const std::optional<QString>& id);
    void setPlayDisabled(bool disabled);

    int columnCount() const { return m_columns; }
    int columnWidth() const { return m_columnWidth; }
    // Where the card of the entry lies in the scrolled content.
    QRect cardRect(int index) const;
    // The card of the entry when it is built (in or near the view), else null.
    GameCoverCard* card(int index) const;
    // Built cards by entry index.
    const QMap<int, GameCoverCard*>& builtCards() const { return m_cards; }
    // Scrolls until the entry's card is in view and built.
    void ensureCardVisible(int index);
    // The index of the card Tab lands on; -1 while no card is built.
    int tabStopIndex() const;

signals:
    void playRequested(const SteamGame& game);
    void contextMenuRequested(int index, const QPoint& globalPosition);

protected:
    bool viewportEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void relayout();
    void updateCards();
    GameCoverCard* makeCard(int index);
    void dropCard(int index);
    int currentIndex() const;
    // Makes the tab stop's Play the only one Tab reaches.
    void updateTabStop();
    // Moves keyboard focus to the entry's card, scrolling it into view.
    void focusCard(int index);

    std::shared_ptr<GameImageLoader> m_loader;
    std::shared_ptr<WebHosts> m_hosts;
    QWidget* m_content;
    QList<GameGridEntry> m_entries;
    QSet<QString> m_startingIDs;
    std::optional<QString> m_waitingID;
    bool m_disabled = false;
    QMap<int, GameCoverCard*> m_cards;
    // The game of the card focused last.
    std::optional<QString> m_currentID;

    int m_columns = 1;
    int m_columnWidth = 0;
    int m_left = 0;
};

} // namespace davlo
