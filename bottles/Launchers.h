#pragma once

#include "platform/WebHosts.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace davlo {

// One store-launcher offer. The name is also the name of the bottle it is installed into and
// the offer's identity.
struct Launcher
{
    QString name;
    QString detail;
    // A symbol image's name.
    QString icon;
    // Where the Windows installer is downloaded from.
    QUrl url;
    // The name the downloaded installer is stored under.
    QString fileName;
    // The logo among the application's resources.
    QString logo;
    // The brand colour as 0xRRGGBB; the shell turns it into a colour.
    quint32 brand = 0;

    friend bool operator==(const Launcher&, const Launcher&) = default;
};

// The five offers in their order, with the installer addresses of the hosts.
QList<Launcher> launcherOffers(const WebHosts& hosts);

// What a download hands back on the main thread: none, or the failure text.
using DownloadCompletion = std::function<void(const std::optional<QString>& failure)>;

// Fetches the address into destination with the process's shared loader. The body goes into a
// temporary file beside destination (its folder is created) that replaces destination only when
// a 200 answer arrived whole. Addresses and redirects the hosts do not allow are refused.
// Failures: "Download failed (HTTP <status>)." for any other status, else the transport's
// description. Main thread; the completion runs later, also there.
void downloadInstaller(const QUrl& url, const QString& destination, const WebHosts& hosts,
                       DownloadCompletion completion);

} // namespace davlo
