#pragma once

#include <QHash>
#include <QString>
#include <optional>

namespace davlo {

// One bottle: a wrapper bundle folder <name>.app (or the link to it in the bottles folder).
// Everything else is derived from the path or read from the bundle when needed.
class Bottle
{
public:
    Bottle() = default;
    explicit Bottle(const QString& url);

    // The bundle path without a trailing slash.
    const QString& url() const { return m_url; }
    // The identity everywhere: the bundle path.
    const QString& id() const { return m_url; }
    // The folder name without ".app".
    QString name() const;
    // Named exactly "Steam": the managed Steam bottle.
    bool isSteam() const;

    QString contentsURL() const;
    QString infoPlistURL() const;
    QString driveCURL() const;
    QString prefixURL() const;
    QString launcherURL() const;
    QString wineURL() const;
    QString programsFileURL() const;
    QString scriptsURL() const;
    QString steamURL() const;
    // Contents/SharedSupport/wine: the bottle's wine folder or a link to an engine's.
    QString wineFolderURL() const;
    QString frameworksURL() const;
    QString benchFolderURL() const;

    // The Windows path under which the bottle's Wine sees a file.
    QString windowsPath(const QString& file) const;
    // The Linux location of a Windows path as the bottle's Wine understands it; none when the
    // text is no drive path.
    std::optional<QString> macURL(const QString& windowsPath) const;

    friend bool operator==(const Bottle& a, const Bottle& b) { return a.m_url == b.m_url; }

private:
    QString m_url;
};

inline size_t qHash(const Bottle& b, size_t seed = 0)
{
    return qHash(b.url(), seed);
}

// 1 to 40 ASCII letters, digits, spaces, "_", "." or "-", not starting with ".".
bool isValidBottleName(const QString& name);

// The path with every symbolic link resolved; a missing tail is appended to the resolved
// existing part (canonicalFilePath is empty for paths that do not exist).
QString resolvedPath(const QString& path);

} // namespace davlo
