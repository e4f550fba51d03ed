#pragma once

#include "platform/WebHosts.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace davlo {

// The address of one of a game's images on Steam's image server: /steam/apps/<id>/<file>.
// None unless the app id is ASCII digits (it comes from the setup script's output) and the
// server may be fetched from (HTTPS).
std::optional<QUrl> steamImageURL(const WebHosts& hosts, const QString& appID, const QString& file);

// Loads the images of the game cards. The application's loader fetches over the network and
// decodes in the background; tests use a fake.
class GameImageLoader
{
public:
    using Done = std::function<void(const std::optional<QImage>&)>;

    virtual ~GameImageLoader() = default;
    // The image for the address when it is already in memory; never waits.
    virtual std::optional<QImage> cachedImage(const QUrl& url) const = 0;
    // Loads the image; `done` runs once on the main thread, later, with the image or none when
    // it cannot be had, unless `context` is gone by then.
    virtual void load(const QUrl& url, QObject* context, Done done) = 0;
};

} // namespace davlo
