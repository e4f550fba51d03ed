#include "platform/WebHosts.h"

namespace davlo {

WebHosts WebHosts::release()
{
    WebHosts hosts;
    hosts.steamStore = QUrl(QStringLiteral("https://store.steampowered.com"));
    return hosts;
}

} // namespace davlo
