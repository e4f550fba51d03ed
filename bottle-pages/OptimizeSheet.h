#pragma once

#include "bottle-pages/SheetParts.h"
#include "look/CoalescedCall.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

class QLabel;
class QPushButton;

namespace davlo {

class BottleStore;
class TonedLabel;

// The confirmation before every bottle is optimised at once: how many bottles still need it and
// which, what the optimisation changes, and the button that hands the work to the store. It
// follows the store while open. Window-modal; open it with open(); it deletes itself when
// closed.
class OptimizeSheet : public SheetDialog
{
    Q_OBJECT
public:
    struct Item
    {
        QString icon;
        QString title;
        QString detail;
    };
    // What the optimisation changes, in the order shown. Never translated.
    static const QList<Item>& items();

    explicit OptimizeSheet(BottleStore& store, QWidget* parent = nullptr);

    // The status line while some bottle needs optimising; empty when none does.
    QString statusText() const;
    // Whether the "all optimised" line shows.
    bool showsAllOptimized() const;
    QPushButton* optimizeButton() const { return m_optimize; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void scheduleRefresh();
    void refresh();
    void optimizeAllAndDismiss();

    QPointer<BottleStore> m_store;
    TonedLabel* m_status = nullptr;
    QWidget* m_allOptimized = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_optimize = nullptr;
    CoalescedCall m_refreshSoon{this, [this] { refresh(); }};
};

} // namespace davlo
