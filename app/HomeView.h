#pragma once

#include "bottles/Bottle.h"
#include "bottles/Launchers.h"
#include "look/CoalescedCall.h"

#include <QColor>
#include <QHash>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace davlo {

class AdaptiveGridLayout;
class BottleStore;
class InstallerModel;
class StatusCard;

// What one catalog card shows, and what its button does.
struct CatalogCardFields
{
    QString title;
    QString detail;
    QString icon;
    QColor tint;
    std::optional<QString> logo;
    QString actionTitle;
    bool busy = false;
    std::function<void()> action;

    // Equal in everything drawn (the action is not compared).
    bool looksLike(const CatalogCardFields& other) const
    {
        return title == other.title && detail == other.detail && icon == other.icon && tint == other.tint &&
               logo == other.logo && actionTitle == other.actionTitle && busy == other.busy;
    }
};

// How many catalog columns (290 to 380 points, 14 apart) fit into a width.
int gridColumns(int width);

// The page where a user starts: the Steam setup while Steam is not usable, the game stores
// and the user's bottles, filtered by a search. Owns no model; redraws from both.
class HomeView : public QWidget
{
    Q_OBJECT
public:
    HomeView(InstallerModel& model, BottleStore& store, std::function<void(const Bottle&)> openBottle,
             QWidget* parent = nullptr);

    // The three kinds of card, as the models stand now.
    static CatalogCardFields steamCard(InstallerModel& model);
    static CatalogCardFields launcherCard(const Launcher& offer, BottleStore& store,
                                          const std::function<void(const Bottle&)>& openBottle);
    static CatalogCardFields bottleCard(const Bottle& bottle, BottleStore& store,
                                        const std::function<void(const Bottle&)>& openBottle);
    // Whether a card's candidate text matches the search: empty matches all, otherwise a
    // case-insensitive containment of the search as typed (not trimmed).
    static bool matches(const QString& search, const QString& candidate);

    // For tests and the screenshot tool: the cards shown now, in order, with their widgets.
    struct ShownCard
    {
        CatalogCardFields fields;
        QWidget* widget = nullptr;
    };
    QList<ShownCard> shownStoreCards() const;
    QList<ShownCard> shownBottleCards() const;
    // Every card has its widget (many bottles get theirs in batches after the first paint).
    bool isPopulated() const { return !m_populatePending; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct Card
    {
        // Makes the fields from the models as they stand; run only for cards with a widget,
        // since reading a bottle's graphics layer reads its Info.plist.
        std::function<CatalogCardFields()> make;
        QString candidate;
        QWidget* widget = nullptr;
        CatalogCardFields fields;
    };

    void buildPage();
    void scheduleRefresh();
    void refresh();
    void refreshSetupCard();
    // Updates, reorders and removes the cards of one grid to match `wanted` (by key); new cards
    // get their widgets from realizeCards.
    void syncCards(QHash<QString, Card>& cards, QList<QString>& order, AdaptiveGridLayout* grid,
                   const QList<QPair<QString, Card>>& wanted);
    // Makes the widgets of at most `budget` cards that have none (all for a negative budget), in
    // order, and puts the grid in order; true when some are still without.
    bool realizeCards(QHash<QString, Card>& cards, const QList<QString>& order, AdaptiveGridLayout* grid,
                      int budget);
    void populateMore();
    void applySearch();
    void scanMissingPrograms();
    QList<ShownCard> shown(const QHash<QString, Card>& cards, const QList<QString>& order) const;
    // Where focus goes when the focused widget hides or turns disabled.
    QWidget* focusSuccessor(QWidget* leaving) const;

    InstallerModel& m_model;
    BottleStore& m_store;
    std::function<void(const Bottle&)> m_openBottle;

    QLineEdit* m_search = nullptr;
    QWidget* m_pageContent = nullptr;
    QWidget* m_setupCard = nullptr;
    StatusCard* m_statusCard = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_transfer = nullptr;
    QPushButton* m_primary = nullptr;
    QWidget* m_bottlesSection = nullptr;
    AdaptiveGridLayout* m_storeGrid = nullptr;
    AdaptiveGridLayout* m_bottleGrid = nullptr;
    QWidget* m_storeGridHost = nullptr;
    QWidget* m_bottleGridHost = nullptr;

    QHash<QString, Card> m_storeCards;
    QList<QString> m_storeOrder;
    QHash<QString, Card> m_bottleCards;
    QList<QString> m_bottleOrder;
    CoalescedCall m_refreshSoon{this, [this] { refresh(); }};
    bool m_populatePending = false;
    bool m_populateScheduled = false;
    bool m_scanPending = false;
};

} // namespace davlo
