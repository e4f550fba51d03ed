/*
 * Supplies the release's server addresses and decides by scheme and host whether a URL may be
 * fetched. allows() does not consult the address list: any HTTPS host passes, so a rule about one
 * particular host has to be checked separately.
 */
#include "platform/WebHosts.h"

#include <QHostAddress>

namespace davlo {

WebHosts WebHosts::release()
{
    WebHosts hosts;
    hosts.steamStore = QUrl(QStringLiteral("https://store.steampowered.com"));
    hosts.downloadServer = QUrl(QStringLiteral("https://downloads.davlo.app"));
    // A bare host name, not a URL; it and the update server below name the same host and must
    // change together.
    hosts.updateHost = QStringLiteral("davlo.app");
    hosts.updateServer = QUrl(QStringLiteral("https://davlo.app"));
    // Filled in by the release together with the archive it publishes. While it is empty the
    // download is refused, so an unchecked archive is never installed.
    hosts.d3dmetalArchiveDigest = QString();
    // The map sorts by store name, so the order written here has no effect. Lookups need the exact
    // spelling, capitals included.
    hosts.launcherInstallers = {
        {QStringLiteral("Epic Games"),
         QUrl(QStringLiteral("https://launcher-public-service-prod06.ol.epicgames.com"
                             "/launcher/api/installer/download/EpicGamesLauncherInstaller.msi"))},
        {QStringLiteral("GOG Galaxy"),
         QUrl(QStringLiteral("https://webinstallers.gog-statics.com/download/GOG_Galaxy_2.0.exe"))},
        {QStringLiteral("Battle.net"),
         QUrl(QStringLiteral("https://www.battle.net/download/getInstallerForGame"
                             "?os=win&gameProgram=BATTLENET_APP&version=Live"))},
        {QStringLiteral("EA app"),
         QUrl(QStringLiteral("https://origin-a.akamaihd.net"
                             "/EA-Desktop-Client-Download/installer-releases/EAappInstaller.exe"))},
        {QStringLiteral("Ubisoft Connect"),
         QUrl(QStringLiteral(
             "https://ubistatic3-a.akamaihd.net/orbit/launcher_installer/UbisoftConnectInstaller.exe"))},
    };
    return hosts;
}

bool WebHosts::allows(const QUrl& url) const
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && plainHttpToLoopbackForTests &&
           QHostAddress(url.host()) == QHostAddress(QHostAddress::LocalHost);
}

} // namespace davlo
