#pragma once

#include <QString>

namespace davlo {

// Every folder of the user that the system touches, derived from one home folder so that
// tests can point the whole system at a temporary one.
class Paths
{
public:
    explicit Paths(QString home);
    virtual ~Paths() = default;

    // The user's home, without a trailing slash.
    const QString& home() const { return m_home; }
    // ~/Applications/Sikarugir
    QString bottlesFolder() const;
    // ~/Library/Application Support/Fennow
    QString appSupportFolder() const;
    // ~/Library/Application Support/Fennow/Engines
    QString enginesFolder() const;
    // ~/Library/Caches/VantrelSetup/installers
    QString installersCacheFolder() const;
    // ~/Applications/Fennow Apps
    QString macAppsFolder() const;

    // The real home of the running user ($HOME, else the password database).
    static QString systemHome();

private:
    QString m_home;
};

} // namespace davlo
