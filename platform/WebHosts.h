#pragma once

#include <QMap>
#include <QString>
#include <QUrl>

namespace davlo {

// The web servers the application talks to, and the release data tied to what they serve.
// One place, so that a release sets them together and tests point them at 127.0.0.1.
struct WebHosts
{
    // Steam's store service (the app-details answers with the Korean store names).
    QUrl steamStore;
    // The product's download server (the D3DMetal 4 archive).
    QUrl downloadServer;
    // The product's web site and update service, and the one host an offered update may be
    // downloaded from.
    QString updateHost;
    // Where the update check is sent: https://<updateHost> in a release; tests point it at
    // 127.0.0.1 while updateHost stays the host a download must come from.
    QUrl updateServer;
    // SHA-256 of the D3DMetal 4 archive that server delivers, as 64 lowercase hexadecimal
    // digits. Anything else makes every download of it fail.
    QString d3dmetalArchiveDigest;
    // Tests only: plain HTTP to 127.0.0.1 is accepted. Every other host must be HTTPS.
    bool plainHttpToLoopbackForTests = false;
    // The store vendors' Windows installers, by store name ("Epic Games", "GOG Galaxy"...).
    QMap<QString, QUrl> launcherInstallers;

    // Whether anything may be fetched from the address, the first one or one redirected to:
    // HTTPS, or plain HTTP to 127.0.0.1 where tests allow it.
    bool allows(const QUrl& url) const;

    // The values this build was released with.
    static WebHosts release();
};

} // namespace davlo
