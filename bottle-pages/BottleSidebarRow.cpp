/*
 * Lays out a symbol and an elided name, and turns the choices in the context menu into calls on
 * the store. A right click reaches contextMenuEvent(), which has a fresh menu built and popped up;
 * its entries call back into the row. Moving and duplicating go straight to the store, while
 * renaming and deleting first open a dialog, held in a guarded pointer so that a second request
 * does not stack another. The name is set once, in the constructor, and nothing here updates it
 * later.
 */
#include "bottle-pages/BottleSidebarRow.h"

#include "bottle-pages/BottleActions.h"
#include "bottle-pages/ElidedLabel.h"
#include "bottle-pages/SymbolView.h"
#include "bottle-pages/TextPromptSheet.h"
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "bottles/LifeCycle.h"
#include "look/Look.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>

namespace davlo {

BottleSidebarRow::BottleSidebarRow(BottleStore& store, const Bottle& bottle, const Services& services,
                                   std::function<void()> onDeleted, QWidget* parent)
    : QWidget(parent), m_store(store), m_bottle(bottle), m_services(services),
      m_onDeleted(std::move(onDeleted))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setSpacing(6);
    m_symbol = new SymbolView(QStringLiteral("shippingbox.fill"), 16, this);
    m_symbol->setColorRole(QPalette::PlaceholderText);
    layout->addWidget(m_symbol);
    m_name = new ElidedLabel(bottle.name(), this);
    m_name->setObjectName(QStringLiteral("bottleName"));
    m_name->setFont(scaledFont(TextStyle::body));
    layout->addWidget(m_name, 1);
    setAccessibleName(bottle.name());
}

void BottleSidebarRow::setSelected(bool selected)
{
    m_selected = selected;
    const std::optional<QColor> colour = selected ? std::optional<QColor>(onFennowAccent()) : std::nullopt;
    m_name->setColor(colour);
    m_symbol->setColor(colour);
}

QStringList BottleSidebarRow::otherVolumes() const
{
    // Without a link target no volume is left out, so a bottle that is no symlink is offered each
    // external volume.
    const std::optional<QString> target = symlinkTarget(m_bottle.url());
    QStringList volumes;
    // The added slash makes the match end at a whole folder name: a target under /Volumes/Disk2
    // does not count as lying on /Volumes/Disk.
    for (const QString& volume : m_store.externalVolumes())
        if (!target || !target->startsWith(volume + QLatin1Char('/')))
            volumes << volume;
    return volumes;
}

void BottleSidebarRow::moveToVolume(const QString& volume)
{
    m_store.moveBottle(m_bottle, volume + QLatin1Char('/') + QLatin1String(volumeBottlesFolder));
}

void BottleSidebarRow::moveToThisMac()
{
    m_store.moveBottle(m_bottle, std::nullopt);
}

QMenu* BottleSidebarRow::makeContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // The row is the context of the connections, so the entries do nothing once it is destroyed,
    // even if the menu has another parent.
    menu->addAction(escapeMnemonic(L10n::tr(QStringLiteral("Show in Finder"))), this, [this] {
        if (m_services.workspace)
            showInFinder(*m_services.workspace, m_bottle);
    });
    menu->addAction(escapeMnemonic(L10n::tr(QStringLiteral("Duplicate"))), this,
                    [this] { m_store.duplicateBottle(m_bottle); });
    for (const QString& volume : otherVolumes()) {
        const QString name = QFileInfo(volume).fileName();
        // The path is captured by value, since the loop variable refers into a list that is gone
        // when the entry is clicked.
        menu->addAction(escapeMnemonic(L10n::format(QStringLiteral("Move to %@"), {name})), this,
                        [this, volume] { moveToVolume(volume); });
    }
    if (symlinkTarget(m_bottle.url()))
        menu->addAction(escapeMnemonic(L10n::tr(QStringLiteral("Move to This Mac"))), this,
                        [this] { moveToThisMac(); });
    if (!m_bottle.isSteam()) {
        menu->addAction(escapeMnemonic(L10n::tr(QStringLiteral("Rename…"))), this, [this] { showRename(); });
        menu->addSeparator();
        QAction* remove = menu->addAction(escapeMnemonic(L10n::tr(QStringLiteral("Delete Bottle…"))), this,
                                          [this] { confirmDelete(); });
        remove->setObjectName(QStringLiteral("deleteBottle"));
    }
    return menu;
}

void BottleSidebarRow::showRename()
{
    // The pointer turns null by itself when the sheet is deleted, which lets the next request open
    // a new one.
    if (m_renameSheet)
        return;
    m_renameSheet = openRenameSheet(this, m_store, m_bottle);
}

void BottleSidebarRow::confirmDelete()
{
    if (m_deleteConfirmation)
        return;
    m_deleteConfirmation = openDeleteConfirmation(this, m_store, m_bottle, m_onDeleted);
}

void BottleSidebarRow::popUpContextMenu(const QPoint& globalPos)
{
    QMenu* menu = makeContextMenu(this);
    // popup() returns at once, so the menu has to delete itself; otherwise one more would stay
    // behind as a child of the row after each right click.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

void BottleSidebarRow::contextMenuEvent(QContextMenuEvent* event)
{
    popUpContextMenu(event->globalPos());
}

} // namespace davlo
