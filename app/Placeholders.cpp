/*
 * Builds the games page, a bottle page and three dialogs, and hands them back as plain QWidget or
 * QDialog pointers, so a caller works without the concrete view classes. The functions keep no
 * state and show nothing themselves: arguments go on to a constructor, callbacks are moved along,
 * and the given parent becomes the Qt owner.
 */
#include "app/Placeholders.h"

#include "bottle-pages/BottlePage.h"
#include "bottle-pages/InstallSheet.h"
#include "bottle-pages/NewBottleSheet.h"
#include "bottle-pages/OptimizeSheet.h"
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "look/Look.h"
#include "steam/views/GameLibraryView.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace davlo {

QWidget* makeGamesPage(InstallerModel& model, BottleStore& store, const Services& services,
                       std::function<void()> openManagement, const PlayFlow::Options& play, QWidget* parent)
{
    // Only the play settings come from the caller; the other options keep the defaults of
    // GameLibraryView.
    GameLibraryView::Options options;
    options.play = play;
    auto* page = new GameLibraryView(model, store, services, std::move(openManagement), options, parent);
    page->setObjectName(QStringLiteral("gamesPage"));
    return page;
}

QWidget* makeBottlePage(BottleStore& store, const Bottle& bottle, const Services& services,
                        std::function<void()> onDeleted, QWidget* parent)
{
    auto* page = new BottlePage(store, bottle, services, parent);
    // The page is also the context object, so the connection ends with it. An empty callback is
    // allowed: calling an empty std::function would throw.
    QObject::connect(page, &BottlePage::bottleDeleted, page, [onDeleted = std::move(onDeleted)] {
        if (onDeleted)
            onDeleted();
    });
    page->setObjectName(QStringLiteral("bottlePage"));
    page->setProperty("bottleID", bottle.id());
    return page;
}

QDialog* makeNewBottleSheet(BottleStore& store, std::function<void(const Bottle&)> onCreated, QWidget* parent)
{
    return new NewBottleSheet(store, std::move(onCreated), parent);
}

QDialog* makeOptimizeSheet(BottleStore& store, QWidget* parent)
{
    return new OptimizeSheet(store, parent);
}

QDialog* makeInstallSheet(BottleStore& store, const std::optional<QString>& bottleID,
                          const std::optional<QString>& file, QWidget* parent)
{
    return new InstallSheet(store, bottleID, file, parent);
}

} // namespace davlo
