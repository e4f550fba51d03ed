/*
 * Builds paths inside one cleaned resource folder. The three fixed getters join text without
 * looking at the disk, so they give a path even when nothing stands there; path() looks and gives
 * an empty string instead.
 */
#include "platform/Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace davlo {

Resources::Resources(QString folder) : m_folder(QDir::cleanPath(folder)) {}

QString Resources::setupScript() const
{
    return m_folder + QStringLiteral("/setup.sh");
}

QString Resources::upscalerLibrary() const
{
    return m_folder + QStringLiteral("/davlo_upscale.dylib");
}

QString Resources::launcherStandIn() const
{
    return m_folder + QStringLiteral("/stand-ins/sikarugir-launcher");
}

QString Resources::path(const QString& relative) const
{
    const QString p = m_folder + QLatin1Char('/') + relative;
    return QFileInfo::exists(p) ? p : QString();
}

QString Resources::defaultFolder()
{
    // Taken as it is, without a check that the folder exists; an empty variable counts as unset.
    const QByteArray env = qgetenv("DAVLO_RESOURCE_DIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    const QString appDir = QCoreApplication::applicationDirPath();
    for (const QString& candidate :
         {appDir + QStringLiteral("/resources"), appDir + QStringLiteral("/../resources"),
          appDir + QStringLiteral("/../share/davlo")}) {
        if (QFileInfo(candidate).isDir())
            return QDir::cleanPath(candidate);
    }
    // With no candidate on disk the first one is still returned, so the result is not empty.
    return appDir + QStringLiteral("/resources");
}

} // namespace davlo
