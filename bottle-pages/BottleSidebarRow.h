#pragma once

#include "bottle-pages/TextPromptSheet.h"
#include "bottles/Bottle.h"
#include "platform/Services.h"

#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QMenu;

namespace davlo {

class BottleStore;
class ElidedLabel;
class SymbolView;

// One bottle in the sidebar: its name with a box symbol, and a context menu that reveals,
// duplicates, moves, renames or deletes the bottle through the store. The Steam bottle can be
// neither renamed nor deleted here.
class BottleSidebarRow : public QWidget
{
    Q_OBJECT
public:
    BottleSidebarRow(BottleStore& store, const Bottle& bottle, const Services& services,
                     std::function<void()> onDeleted, QWidget* parent = nullptr);

    const Bottle& bottle() const { return m_bottle; }

    // The sidebar marks the selected row on the accent: name and symbol turn to the colour
    // drawn on the accent.
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    // The context menu as it stands now, built anew each time; the caller owns it.
    QMenu* makeContextMenu(QWidget* parent = nullptr);
    // Pops the context menu up at the point, as a right click or the keyboard asks.
    void popUpContextMenu(const QPoint& globalPos);
    // The usable external volumes, without the one the bottle lies on.
    QStringList otherVolumes() const;
    void moveToVolume(const QString& volume);
    void moveToThisMac();
    // "Rename…" and "Delete Bottle…": open the prompt or the confirmation.
    void showRename();
    void confirmDelete();
    // The open prompt and confirmation, while they are open.
    TextPromptSheet* renameSheet() const { return m_renameSheet; }
    QMessageBox* deleteConfirmation() const { return m_deleteConfirmation; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    BottleStore& m_store;
    Bottle m_bottle;
    Services m_services;
    std::function<void()> m_onDeleted;
    bool m_selected = false;
    ElidedLabel* m_name = nullptr;
    SymbolView* m_symbol = nullptr;
    QPointer<TextPromptSheet> m_renameSheet;
    QPointer<QMessageBox> m_deleteConfirmation;
};

} // namespace davlo
