/*
 * Builds an image address from the configured server, returning none before any address is put
 * together when the id or the server is refused.
 */
#include "steam/views/GameImageLoader.h"

namespace davlo {

std::optional<QUrl> steamImageURL(const WebHosts& hosts, const QString& appID, const QString& file)
{
    if (appID.isEmpty())
        return std::nullopt;
    for (const QChar c : appID)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    if (!hosts.allows(hosts.steamImages))
        return std::nullopt;
    QUrl url = hosts.steamImages;
    QString base = url.path();
    // Avoids a double slash: a base path of "/a/" gives "/a/steam/apps/123/file".
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + QStringLiteral("/steam/apps/") + appID + QLatin1Char('/') + file);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

} // namespace davlo
