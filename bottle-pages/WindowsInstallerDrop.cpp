#include "bottle-pages/WindowsInstallerDrop.h"

#include <QMetaObject>
#include <QMimeData>
#include <QPointer>

namespace davlo::WindowsInstallerDrop {

const QSet<QString>& installerExtensions()
{
    static const QSet<QString> extensions{QStringLiteral("exe"), QStringLiteral("msi")};
    return extensions;
}

bool isInstaller(const QUrl& url)
{
    const QString path = url.path();
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // A leading dot names a hidden file, not an extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return false;
    return installerExtensions().contains(name.mid(dot + 1).toLower());
}

std::optional<QString> installerPath(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty())
        return std::nullopt;
    const QUrl& first = urls.constFirst();
    // A web address ending in .exe is no file on this machine.
    if (!first.isLocalFile() || !isInstaller(first))
        return std::nullopt;
    return first.toLocalFile();
}

bool loadInstallerURL(const QMimeData* data, QObject* context, std::function<void(const QString&)> completion)
{
    const std::optional<QString> path = installerPath(data);
    if (!path)
        return false;
    // After the drop has ended, so that no sheet opens while the drag still runs.
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        context,
        [guard, file = *path, completion = std::move(completion)] {
            if (guard && completion)
                completion(file);
        },
        Qt::QueuedConnection);
    return true;
}

} // namespace davlo::WindowsInstallerDrop
