/*
 * Resolves every path in a bottle to its real location before changing anything on disk.
 * followLinks walks a path part by part, realPathInBottle compares the result with the bottle's
 * own resolved folder, and the writing and removing functions pass only the checked path on to the
 * file helpers. A path that fails the check ends in refuse, before any helper has run.
 */
#include "bottles/BottleFiles.h"

#include "bottles/FileMoves.h"
#include "bottles/L10n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace davlo {
namespace {

// As many as Linux follows in one path lookup.
constexpr int kMaxLinks = 40;

QByteArray linkTarget(const QByteArray& link)
{
    QByteArray target(256, Qt::Uninitialized);
    while (target.size() <= 64 * 1024) {
        const ssize_t length = ::readlink(link.constData(), target.data(), size_t(target.size()));
        if (length < 0)
            return {};
        // readlink cuts a long target without an error, so a completely filled buffer may hold
        // only part of it; only a shorter result is known to be whole.
        if (length < target.size()) {
            target.truncate(length);
            return target;
        }
        target.resize(target.size() * 2);
    }
    return {};
}

// The absolute path with every link on it followed, as the kernel would for a write: unlike
// canonicalFilePath this goes through dangling links, and keeps missing parts as written.
std::optional<QByteArray> followLinks(const QString& path)
{
    // Not cleaned first: "link/.." is the parent of the link's target, not the link's folder.
    const QString absolute =
        QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    // Reversed so that takeLast yields the next part of the path, and a link's target can be
    // pushed on top of what remains.
    QList<QByteArray> pending = QFile::encodeName(absolute).split('/');
    std::reverse(pending.begin(), pending.end());
    QByteArray resolved; // empty for "/"
    int links = 0;
    while (!pending.isEmpty()) {
        const QByteArray part = pending.takeLast();
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            // "/a/b" becomes "/a" and "/a" becomes empty; at the root lastIndexOf gives -1, so the
            // path stays at the root.
            resolved.truncate(std::max<qsizetype>(resolved.lastIndexOf('/'), 0));
            continue;
        }
        const QByteArray next = resolved + '/' + part;
        struct stat st;
        // A part that lstat cannot read counts as an ordinary name, which keeps missing tails in
        // the result.
        if (::lstat(next.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            resolved = next;
            continue;
        }
        const QByteArray target = linkTarget(next);
        if (target.isEmpty() || ++links > kMaxLinks)
            return std::nullopt;
        // A relative target continues from the link's folder, which resolved still holds because
        // the link's name was not added.
        if (target.startsWith('/'))
            resolved.clear();
        // With "/x/l" linking to "../y", the path "/x/l/f" leaves "..", "y", "f" to walk from "/x"
        // and ends as "/y/f".
        const QList<QByteArray> parts = target.split('/');
        for (auto it = parts.crbegin(); it != parts.crend(); ++it)
            pending.append(*it);
    }
    return resolved.isEmpty() ? QByteArray("/") : resolved;
}

bool refuse(const Bottle& bottle, const QString& path, QString* error)
{
    if (error)
        *error = L10n::format(QStringLiteral("alert.bottle.linkOutside"),
                              {QFileInfo(path).fileName(), bottle.name()});
    return false;
}

} // namespace

std::optional<QString> realPathInBottle(const Bottle& bottle, const QString& path)
{
    const std::optional<QByteArray> root = followLinks(bottle.url());
    const std::optional<QByteArray> real = followLinks(path);
    // The added slash keeps "/b/X.app2" from passing as inside "/b/X.app".
    if (!root || !real || *root == "/" || (*real != *root && !real->startsWith(*root + '/')))
        return std::nullopt;
    return QFile::decodeName(*real);
}

bool writeBottleFile(const Bottle& bottle, const QString& path, const QByteArray& data, QString* error)
{
    const std::optional<QString> real = realPathInBottle(bottle, path);
    if (!real)
        return refuse(bottle, path, error);
    return saveFile(*real, data, error);
}

bool makeBottleFolder(const Bottle& bottle, const QString& path, QString* error)
{
    const std::optional<QString> real = realPathInBottle(bottle, path);
    if (!real)
        return refuse(bottle, path, error);
    return makeFolder(*real, error);
}

bool writeBottleFileMakingFolders(const Bottle& bottle, const QString& path, const QByteArray& data,
                                  QString* error)
{
    const QString folder = QFileInfo(path).path();
    // The folders this write is to make, innermost first.
    QStringList made;
    // Noted before anything is made, since afterwards new folders look like old ones. If only "a"
    // exists, "a/b/c" gives "a/b/c", then "a/b", the order rmdir needs.
    if (const std::optional<QString> real = realPathInBottle(bottle, folder))
        for (QString missing = *real; !itemExists(missing); missing = QFileInfo(missing).path())
            made << missing;
    if (makeBottleFolder(bottle, folder, error) && writeBottleFile(bottle, path, data, error))
        return true;
    // rmdir takes only empty folders: whatever another write put there meanwhile stays.
    for (const QString& missing : std::as_const(made))
        ::rmdir(QFile::encodeName(missing).constData());
    return false;
}

bool removeFromBottle(const Bottle& bottle, const QString& path, QString* error)
{
    const QFileInfo item(path);
    // Only the parent folder is resolved; following the last name too would remove a link's target
    // instead of the link.
    const std::optional<QString> folder = realPathInBottle(bottle, item.absolutePath());
    if (!folder)
        return refuse(bottle, path, error);
    return removeItem(*folder + QLatin1Char('/') + item.fileName(), error);
}

} // namespace davlo
