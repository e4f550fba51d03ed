/*
 * Derives the user's folders from one home folder by joining text, without creating or checking
 * them on disk; systemHome() finds the real home to start from.
 */
#include "platform/Paths.h"

#include <QDir>
#include <pwd.h>
#include <unistd.h>

namespace davlo {

// cleanPath() drops a trailing slash, so "/home/u/" yields "/home/u/Applications/Sikarugir"
// without a doubled slash.
Paths::Paths(QString home) : m_home(QDir::cleanPath(home)) {}

QString Paths::bottlesFolder() const
{
    return m_home + QStringLiteral("/Applications/Sikarugir");
}

QString Paths::appSupportFolder() const
{
    return m_home + QStringLiteral("/Library/Application Support/Fennow");
}

QString Paths::enginesFolder() const
{
    return appSupportFolder() + QStringLiteral("/Engines");
}

QString Paths::installersCacheFolder() const
{
    return m_home + QStringLiteral("/Library/Caches/VantrelSetup/installers");
}

QString Paths::macAppsFolder() const
{
    return m_home + QStringLiteral("/Applications/Fennow Apps");
}

QString Paths::systemHome()
{
    const QByteArray env = qgetenv("HOME");
    // An empty HOME counts as unset.
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return QString::fromLocal8Bit(pw->pw_dir);
    return QDir::homePath();
}

} // namespace davlo
