#pragma once

#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QMimeData;
class QObject;

namespace davlo {

// Windows installers dropped onto the main window or the install sheet.
namespace WindowsInstallerDrop {

// "exe" and "msi".
const QSet<QString>& installerExtensions();

// The URL's last path component has an extension, lower-cased, of installerExtensions().
bool isInstaller(const QUrl& url);

// The installer a drag carries: its first URL, when that is a local file that isInstaller;
// none for anything else (later URLs are never looked at).
std::optional<QString> installerPath(const QMimeData* data);

// Whether to take the drop: an installer is handed to `completion` later on the main thread,
// unless `context` is gone by then; anything else is refused and nothing happens.
bool loadInstallerURL(const QMimeData* data, QObject* context,
                      std::function<void(const QString&)> completion);

} // namespace WindowsInstallerDrop

} // namespace davlo
