/*
 * Maps a bottle folder to the paths inside it and translates between Mac and Windows paths. A
 * Bottle holds just one cleaned path, and its locations are fixed suffixes on it, built without
 * checking that they exist. windowsPath goes through resolvedPath, which does read the disk, while
 * macURL works on the text alone.
 */
#include "bottles/Bottle.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace davlo {

Bottle::Bottle(const QString& url)
{
    // Cleaning drops a trailing slash, which name() and the appended suffixes rely on:
    // "/x/Steam.app/" becomes "/x/Steam.app", named "Steam".
    m_url = QDir::cleanPath(url);
}

QString Bottle::name() const
{
    // The folder's own name, as QFileInfo would give it without building one: lists of
    // bottles ask for names very often.
    const QString file = m_url.mid(m_url.lastIndexOf(QLatin1Char('/')) + 1);
    // Without ".app" only the last suffix goes: "Old.v2" gives "Old".
    return file.endsWith(QLatin1String(".app")) ? file.chopped(4) : QFileInfo(m_url).completeBaseName();
}

bool Bottle::isSteam() const
{
    return name() == QLatin1String("Steam");
}

QString Bottle::contentsURL() const
{
    return m_url + QStringLiteral("/Contents");
}
QString Bottle::infoPlistURL() const
{
    return m_url + QStringLiteral("/Contents/Info.plist");
}
QString Bottle::driveCURL() const
{
    return m_url + QStringLiteral("/Contents/drive_c");
}
QString Bottle::prefixURL() const
{
    return m_url + QStringLiteral("/Contents/SharedSupport/prefix");
}
QString Bottle::launcherURL() const
{
    return m_url + QStringLiteral("/Contents/MacOS/Sikarugir");
}
QString Bottle::wineURL() const
{
    return m_url + QStringLiteral("/Contents/SharedSupport/wine/bin/wine");
}
QString Bottle::programsFileURL() const
{
    return m_url + QStringLiteral("/Contents/.vantrel-programs.json");
}
QString Bottle::scriptsURL() const
{
    return m_url + QStringLiteral("/Contents/drive_c/vantrel-scripts");
}
QString Bottle::steamURL() const
{
    return m_url + QStringLiteral("/Contents/drive_c/Program Files (x86)/Steam");
}
QString Bottle::wineFolderURL() const
{
    return m_url + QStringLiteral("/Contents/SharedSupport/wine");
}
QString Bottle::frameworksURL() const
{
    return m_url + QStringLiteral("/Contents/Frameworks");
}
QString Bottle::benchFolderURL() const
{
    return m_url + QStringLiteral("/Contents/davlo-bench");
}

// Resolves links even when the end of the path does not exist yet, where canonicalFilePath alone
// returns an empty string. With /a/link pointing to /b, "/a/link/new/f.txt" splits into the
// existing "/a/link" and the tail "new", "f.txt", giving "/b/new/f.txt".
QString resolvedPath(const QString& path)
{
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList tail;
    // exists() follows links, so a dangling link counts as missing and keeps its own name.
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) {
            existing = QStringLiteral("/");
            break;
        }
        tail.prepend(existing.mid(slash + 1));
        existing.truncate(slash);
    }
    QString resolved = QFileInfo(existing).canonicalFilePath();
    if (resolved.isEmpty())
        resolved = existing;
    for (const QString& part : tail)
        resolved += (resolved.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + part;
    return resolved;
}

QString Bottle::windowsPath(const QString& file) const
{
    const QString p = resolvedPath(file);
    // The resolved path is compared with drive_c as written and as resolved, since the bottle may
    // itself lie behind a link. The added slash keeps a sibling such as "drive_c2" from matching.
    const QString d1 = driveCURL();
    const QString d2 = resolvedPath(d1);
    QString rest;
    if (p.startsWith(d1 + QLatin1Char('/')))
        rest = p.mid(d1.size() + 1);
    else if (p.startsWith(d2 + QLatin1Char('/')))
        rest = p.mid(d2.size() + 1);
    else
        return QStringLiteral("Z:") + QString(p).replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QStringLiteral("C:\\") + rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

std::optional<QString> Bottle::macURL(const QString& windowsPath) const
{
    QString text = windowsPath;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // "C:" alone is refused; "C:\" passes and gives drive_c itself.
    if (text.size() < 3 || text.at(1) != QLatin1Char(':'))
        return std::nullopt;
    const QChar letter = text.at(0).toLower();
    QString rest = text.mid(2);
    while (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    auto join = [](const QString& base, const QString& relative) {
        return relative.isEmpty() ? base : base + QLatin1Char('/') + relative;
    };
    if (letter == QLatin1Char('c'))
        return join(driveCURL(), rest);
    // The counterpart of the "Z:" fallback in windowsPath: Z is the Mac's root folder.
    if (letter == QLatin1Char('z'))
        return QStringLiteral("/") + rest;
    // Other drives go through the prefix's dosdevices entry, in lower case: "D:\a" ends in
    // "/dosdevices/d:/a".
    return join(prefixURL() + QStringLiteral("/dosdevices/") + letter + QLatin1Char(':'), rest);
}

bool isValidBottleName(const QString& name)
{
    // Anchored as a whole: "$" alone would accept a trailing line break.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9 _.-]{1,40}")));
    // Refusing a leading dot rules out ".", ".." and hidden folders; the pattern already excludes
    // slashes and the empty name.
    return pattern.match(name).hasMatch() && !name.startsWith(QLatin1Char('.'));
}

} // namespace davlo
