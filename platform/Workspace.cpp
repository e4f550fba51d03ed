#include "platform/Workspace.h"

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/RenameNoReplace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStorageInfo>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace davlo {

namespace {

QString defaultHomeTrash()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !data.startsWith(QLatin1Char('/')))
        data = Paths::systemHome() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/Trash");
}

// In place of an errno: a trash folder that another user could reach into.
constexpr int kUnsafeTrash = -1;

QString describe(const QString& path, int error)
{
    const QString reason = error == kUnsafeTrash
                               ? QStringLiteral("the trash folder of its disk belongs to another user or is "
                                                "open to others")
                               : QString::fromLocal8Bit(std::strerror(error));
    return QStringLiteral("“%1” couldn’t be moved to the Trash: %2").arg(QFileInfo(path).fileName(), reason);
}

// A trash folder with files/ and info/, made private to the user when it is created. 0 or the
// errno. A user's trash at the top of another file system must also be ours, no link, and
// writable by nobody else, or another local user could replace what we trash. One that others
// may read (other trash clients make it 0755) is ours all the same: it is made private.
int prepareTrash(const QString& trash, bool onSharedDisk)
{
    for (const QString& sub : {QString(), QStringLiteral("/files"), QStringLiteral("/info")}) {
        const QByteArray path = QFile::encodeName(trash + sub);
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            return errno;
        // Opened without following a link: a link here could send the user's files anywhere.
        const int folder = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0)
            return errno == ENOTDIR || errno == ELOOP ? (onSharedDisk ? kUnsafeTrash : ENOTDIR) : errno;
        struct stat st;
        int error = ::fstat(folder, &st) == 0 ? 0 : errno;
        if (!error && onSharedDisk) {
            if (st.st_uid != ::getuid() || (sub.isEmpty() && (st.st_mode & 022) != 0))
                error = kUnsafeTrash;
            else if (sub.isEmpty() && (st.st_mode & 077) != 0 && ::fchmod(folder, 0700) != 0)
                error = errno;
        }
        ::close(folder);
        if (error)
            return error;
    }
    return 0;
}

bool sameDevice(const QString& path, dev_t device)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && st.st_dev == device;
}

// The per-user trash at the top of another file system: $top/.Trash/$uid when the admin
// made a shared sticky .Trash (no link), else $top/.Trash-$uid. Empty with *error set when
// neither can be used.
QString topTrash(const QString& top, dev_t device, int* error)
{
    const QString uid = QString::number(::getuid());
    const QString shared = top + QStringLiteral("/.Trash");
    struct stat st;
    if (::lstat(QFile::encodeName(shared).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        (st.st_mode & S_ISVTX)) {
        const QString mine = shared + QLatin1Char('/') + uid;
        if (prepareTrash(mine, true) == 0 && sameDevice(mine, device))
            return mine;
    }
    const QString own = top + QStringLiteral("/.Trash-") + uid;
    *error = prepareTrash(own, true);
    if (*error == 0 && sameDevice(own, device))
        return own;
    if (*error == 0)
        *error = EXDEV;
    return {};
}

} // namespace

bool Workspace::onHomeDevice(dev_t device) const
{
    // The home trash may not exist yet: its nearest existing folder tells the file system.
    QString folder = m_homeTrash;
    struct stat st;
    while (::stat(QFile::encodeName(folder).constData(), &st) != 0) {
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            return false;
        folder = parent;
    }
    return st.st_dev == device;
}

Workspace::Workspace(QString homeTrash, QObject* parent)
    : QObject(parent), m_homeTrash(homeTrash.isEmpty() ? defaultHomeTrash() : QDir::cleanPath(homeTrash))
{
}

QString Workspace::mountRoot(const QString& folder) const
{
    return QStorageInfo(folder).rootPath();
}

std::optional<QString> Workspace::moveToTrash(const QStringList& paths)
{
    std::optional<QString> first;
    for (const QString& path : paths) {
        std::optional<QString> error = trashOne(path, nullptr);
        if (error && !first)
            first = error;
    }
    return first;
}

std::optional<QString> Workspace::trashItem(const QString& path, QString* placed)
{
    return trashOne(path, placed);
}

bool Workspace::putBack(const QString& placed, const QString& path)
{
    if (renameNoReplace(placed, path) != 0)
        return false;
    const QFileInfo item(placed);
    QFile::remove(QFileInfo(item.path()).path() + QStringLiteral("/info/") + item.fileName() +
                  QStringLiteral(".trashinfo"));
    return true;
}

int Workspace::renameIntoTrash(const QString& from, const QString& to) const
{
    return renameNoReplace(from, to);
}

std::optional<QString> Workspace::trashOne(const QString& path, QString* placed)
{
    // Everything is decided on the item itself (lstat): a link lives where the link is.
    const QByteArray encoded = QFile::encodeName(path);
    struct stat item;
    if (::lstat(encoded.constData(), &item) != 0)
        return describe(path, errno);
    const QFileInfo info(path);
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (parent.isEmpty())
        return describe(path, ENOENT);
    const QString absolute = parent + QLatin1Char('/') + info.fileName();

    if (onHomeDevice(item.st_dev)) {
        // Never a top-level trash on the home's own file system.
        QDir().mkpath(QFileInfo(m_homeTrash).path());
        if (const int error = prepareTrash(m_homeTrash, false))
            return describe(path, error);
        if (!sameDevice(m_homeTrash, item.st_dev))
            return describe(path, EXDEV);
        const int error = placeInTrash(path, m_homeTrash, absolute, placed);
        // A bind mount of a folder of the home's file system is a mount of its own, which
        // rename(2) does not cross: such an item goes to the trash at the top of its mount.
        if (error != EXDEV)
            return error ? std::optional<QString>(describe(path, error)) : std::nullopt;
    }
    QString top = mountRoot(parent);
    if (top.endsWith(QLatin1Char('/')) && top.size() > 1)
        top.chop(1);
    int error = EXDEV;
    QString trash;
    if (!top.isEmpty())
        trash = topTrash(top, item.st_dev, &error);
    if (trash.isEmpty())
        return describe(path, error);
    // Paths in a top trash are relative, so the volume may be mounted elsewhere later.
    QString recorded = absolute;
    if (top != QLatin1String("/") && absolute.startsWith(top + QLatin1Char('/')))
        recorded = absolute.mid(top.size() + 1);
    if (const int error = placeInTrash(path, trash, recorded, placed))
        return describe(path, error);
    return std::nullopt;
}

int Workspace::placeInTrash(const QString& path, const QString& trash, const QString& recorded,
                            QString* placed) const
{
    // The trash's names add ".trashinfo" and a number to the item's: a name near the file
    // system's 255-byte limit is cut (at a character) there; the record keeps the whole path.
    QString base = QFileInfo(path).fileName();
    constexpr qsizetype kTrashNameRoom =
        255 - qsizetype(sizeof ".trashinfo" - 1) - qsizetype(sizeof ".9999" - 1);
    while (QFile::encodeName(base).size() > kTrashNameRoom)
        base.chop(base.size() > 1 && base.back().isLowSurrogate() ? 2 : 1);
    const QByteArray record =
        "[Trash Info]\nPath=" + QUrl::toPercentEncoding(recorded, "/") + "\nDeletionDate=" +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toUtf8() + "\n";
    // The info file is claimed first (O_EXCL) so two deletions never pick the same name.
    for (int n = 1; n < 10000; ++n) {
        const QString name = n == 1 ? base : base + QLatin1Char('.') + QString::number(n);
        const QByteArray infoFile =
            QFile::encodeName(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
        const QByteArray target = QFile::encodeName(trash + QStringLiteral("/files/") + name);
        struct stat st;
        if (::lstat(target.constData(), &st) == 0)
            continue;
        const int fd = ::open(infoFile.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        // The system's reason is kept: a full disk must not read as an input/output error.
        int error = writeAll(fd, record.constData(), record.size());
        if (::close(fd) != 0 && !error)
            error = errno;
        if (!error)
            error = renameIntoTrash(path, trash + QStringLiteral("/files/") + name);
        if (error == EEXIST) {
            ::unlink(infoFile.constData());
            continue;
        }
        if (!error) {
            if (placed)
                *placed = trash + QStringLiteral("/files/") + name;
            return 0;
        }
        ::unlink(infoFile.constData());
        return error;
    }
    return EEXIST;
}

void Workspace::revealItems(const QStringList& paths)
{
    // Without a portable way to select items, open each folder that holds them, once.
    QSet<QString> opened;
    for (const QString& path : paths) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!opened.contains(folder)) {
            opened.insert(folder);
            QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
        }
    }
}

bool Workspace::openFolder(const QString& path)
{
    // A file would be opened with whatever program claims it; only folders are shown.
    if (!QFileInfo(path).isDir())
        return false;
    return QProcess::startDetached(QStringLiteral("xdg-open"), {path});
}

bool Workspace::setCustomIcon(const QString& folder, const QByteArray& imageData)
{
    QString extension;
    if (imageData.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        extension = QStringLiteral("png");
    else if (imageData.size() > 6 && imageData.startsWith(QByteArray("\0\0\1\0", 4)) &&
             (imageData.at(4) != 0 || imageData.at(5) != 0))
        extension = QStringLiteral("ico");
    else
        return false;
    const QString icon = folder + QStringLiteral("/.icon.") + extension;
    const QByteArray entry = "[Desktop Entry]\nIcon=" + icon.toUtf8() + '\n';
    return writeFileAtomically(icon, imageData) &&
           writeFileAtomically(folder + QStringLiteral("/.directory"), entry);
}

} // namespace davlo
