/*
 * Blocks or allows Steam's own updates in a bottle by writing or removing steam.cfg; the file's
 * presence is the state read back. A restart is two chained launches.
 */
#include "bottles/BottleFiles.h"
#include "bottles/BottleStore.h"
#include "bottles/FileMoves.h"

#include <QPointer>

namespace davlo {

namespace {

QString steamConfigPath(const Bottle& bottle)
{
    return bottle.steamURL() + QStringLiteral("/steam.cfg");
}

bool writeSteamConfig(const Bottle& bottle, QString* error)
{
    return writeBottleFile(bottle, steamConfigPath(bottle),
                           QByteArrayLiteral("BootStrapperInhibitAll=Enable\n"), error);
}

} // namespace

void BottleStore::restartBottle(const Bottle& bottle)
{
    // The second launch starts from the first one's callback, whatever result that reports; the
    // QPointer drops it if the store is gone by then.
    launchBottle(bottle, {QStringLiteral("WSS-wineserverkill")},
                 [self = QPointer<BottleStore>(this), bottle](int, const QString&) {
                     if (self)
                         self->launchBottle(bottle, {QStringLiteral("WSS-wineboot")});
                 });
}

bool BottleStore::isSteamAutoUpdateBlocked(const Bottle& bottle) const
{
    // Contents are not read, so any steam.cfg counts as blocked.
    return itemExists(steamConfigPath(bottle));
}

void BottleStore::setSteamAutoUpdateBlocked(const Bottle& bottle, bool on)
{
    QString error;
    const bool done =
        on ? writeSteamConfig(bottle, &error) : removeFromBottle(bottle, steamConfigPath(bottle), &error);
    if (!done)
        setAlertMessage(error);
    // Reached after a failure too, once the alert is set.
    announceChange();
}

} // namespace davlo
