#include "platform/WebHosts.h"

namespace davlo {

WebHosts WebHosts::release()
{
    WebHosts hosts;
    hosts.steamStore = QUrl(QStringLiteral("https://store.steampowered.com"));
    hosts.downloadServer = QUrl(QStringLiteral("https://downloads.davlo.app"));
    // Filled in by the release together with the archive it publishes. While it is empty the
    // download is refused, so an unchecked archive is never installed.
    hosts.d3dmetalArchiveDigest = QString();
    return hosts;
}

} // namespace davlo
