#include "bottles/LifeCycle.h"

#include "bottles/BottleSettings.h"
#include "bottles/FileMoves.h"
#include "bottles/L10n.h"
#include "bottles/Programs.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace davlo {

namespace {

// The destination of the link at path exactly as written; none when path is no link.
std::optional<QString> linkText(const QString& path)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    if (length <= 0 || size_t(length) >= sizeof buffer)
        return std::nullopt;
    return QFile::decodeName(QByteArray(buffer, int(length)));
}

} // namespace

std::optional<QString> symlinkTarget(const QString& url)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(QFile::encodeName(url).constData(), buffer, sizeof buffer);
    if (length <= 0 || size_t(length) >= sizeof buffer)
        return std::nullopt;
    const QString destination = QFile::decodeName(QByteArray(buffer, int(length)));
    if (destination.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(destination);
    return QDir::cleanPath(QFileInfo(url).absolutePath() + QLatin1Char('/') + destination);
}

bool isUsableVolume(const VolumeInfo& volume, const QStringList& externalPrefixes)
{
    const bool underPrefix =
        std::any_of(externalPrefixes.cbegin(), externalPrefixes.cend(),
                    [&](const QString& prefix) { return volume.path.startsWith(prefix); });
    // A property the system cannot tell counts against the volume.
    return underPrefix && volume.isInternal == false && volume.isRootFileSystem == false &&
           volume.isReadOnly == false;
}

DestinationCheck volumeCheck(std::shared_ptr<const Volumes> volumes, const QString& root)
{
    const QString volume = QDir::cleanPath(root);
    const auto listed = [volumes, volume] {
        const QList<VolumeInfo> mounted = volumes ? volumes->mountedVolumes() : QList<VolumeInfo>();
        return std::any_of(mounted.cbegin(), mounted.cend(),
                           [&](const VolumeInfo& v) { return QDir::cleanPath(v.path) == volume; });
    };
    const auto device = [](const QString& path) -> std::optional<dev_t> {
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return std::nullopt;
        return st.st_dev;
    };
    // An unplugged disk leaves its mount point behind as a folder of the disk underneath: only
    // the file system mounted there now counts.
    const std::optional<dev_t> mounted = listed() ? device(volume) : std::nullopt;
    return [listed, device, volume, mounted](const QString& path) {
        return mounted && listed() && device(volume) == mounted && device(path) == mounted;
    };
}

QStringList scanExternalVolumes(const Volumes& volumes)
{
    QStringList usable;
    for (const VolumeInfo& volume : volumes.mountedVolumes())
        if (isUsableVolume(volume, volumes.externalPrefixes()))
            usable << volume.path;
    return usable;
}

QString duplicateName(const QString& bottlesFolder, const QString& base, const QSet<QString>& taken)
{
    // The copy's name must fit the file system's 255-byte limit too: a long base gives way.
    const auto named = [&](const QString& suffix) {
        QString kept = base;
        while (kept.size() > 1 && QFile::encodeName(kept + suffix + QStringLiteral(".app")).size() > 255)
            kept.chop(kept.size() > 2 && kept.back().isLowSurrogate() ? 2 : 1);
        return kept + suffix;
    };
    QString candidate = named(QStringLiteral(" copy"));
    const auto isTaken = [&](const QString& name) {
        const QString path = bottlesFolder + QLatin1Char('/') + name + QStringLiteral(".app");
        // Any entry takes the name, a dangling link too: the copy could never be put there.
        return itemExists(path) || taken.contains(path);
    };
    for (int i = 2; isTaken(candidate); ++i)
        candidate = named(QStringLiteral(" copy ") + QString::number(i));
    return candidate;
}

std::optional<QString> renameBottleFiles(const Bottle& bottle, const QString& newName, const QString& newURL)
{
    QString error;
    const std::optional<QString> target = symlinkTarget(bottle.url());
    if (!target) {
        if (!moveItemNoReplace(bottle.url(), newURL, &error))
            return error;
        return std::nullopt;
    }
    // The bundle keeps its place on the volume; only its name and the link change.
    const QString newReal = QFileInfo(*target).path() + QLatin1Char('/') + newName + QStringLiteral(".app");
    if (!moveItemNoReplace(*target, newReal, &error))
        return error;
    if (!makeSymbolicLink(newReal, newURL, &error)) {
        moveItemNoReplace(newReal, *target);
        return error;
    }
    removeItem(bottle.url());
    return std::nullopt;
}

std::optional<QString>
duplicateBottleFiles(const Bottle& bottle, const QString& newURL, const QString& newName,
                     const std::function<bool(const QString& copy, const QString& finalPath)>& prepare)
{
    QString error;
    const std::optional<QString> target = symlinkTarget(bottle.url());
    const QString from = target.value_or(bottle.url());
    const QString to =
        target ? QFileInfo(*target).path() + QLatin1Char('/') + newName + QStringLiteral(".app") : newURL;
    const auto finish = [&](const QString& copy) { return !prepare || prepare(copy, to); };
    if (!copyItemNoReplace(from, to, &error, finish))
        return error;
    if (target && !makeSymbolicLink(to, newURL, &error))
        return error;
    return std::nullopt;
}

std::optional<QString> moveBottleFiles(const std::optional<QString>& destination, const QString& destBundle,
                                       const Bottle& bottle, const QString& source, QString* leftover,
                                       const DestinationCheck& stillThere, QString* note)
{
    QString error;
    const auto refuse = [&](const QString& reason) {
        error = L10n::format(
            QStringLiteral("file.moveFailed"),
            {QFileInfo(source).fileName(), QFileInfo(QFileInfo(destBundle).path()).fileName(), reason});
        return false;
    };
    const bool linked = symlinkTarget(bottle.url()).has_value();
    QString written;
    const auto steps = [&] {
        // A volume that is not mounted: its bottle's link is all that remains of it here.
        if (!QFileInfo::exists(source))
            return refuse(QString::fromLocal8Bit(std::strerror(ENOENT)));
        if (destination) {
            // The volume's own folder is never made: under a mount point that has gone it
            // would hide the bottle on the disk underneath.
            if (stillThere && !stillThere(QFileInfo(*destination).path()))
                return refuse(L10n::tr(QStringLiteral("file.volumeGone")));
            if (::mkdir(QFile::encodeName(*destination).constData(), 0777) != 0 && errno != EEXIST) {
                error = L10n::format(
                    QStringLiteral("file.createFolderFailed"),
                    {QFileInfo(*destination).fileName(), QString::fromLocal8Bit(std::strerror(errno))});
                return false;
            }
        }
        // Coming back from a volume the destination is the bottle's own link: no clash.
        if (destBundle != bottle.url() && QFileInfo::exists(destBundle))
            return refuse(L10n::tr(QStringLiteral("file.exists")));
        written = writeMoveNote({bottle.url(), source, destBundle});
        // The old link goes only once the bundle is complete at its new place, and the old
        // bundle only once the entry leads to the new one, so a crash at any step leaves the
        // bottle listed.
        if (linked && destBundle == bottle.url())
            return moveItemOntoLink(source, destBundle, &error, leftover);
        if (!destination)
            return moveItemNoReplace(source, destBundle, &error);
        return moveItemAndLink(source, destBundle, bottle.url(), &error, leftover, stillThere);
    };
    if (steps()) {
        if (note)
            *note = written;
        else
            dropMoveNote(written);
        return std::nullopt;
    }
    // The old link may be gone while the bundle never left: point the entry back at it.
    if (!QFileInfo::exists(bottle.url()) && QFileInfo::exists(source))
        makeSymbolicLink(source, bottle.url());
    // An entry that still leads nowhere is left to the next start with the note.
    if (QFileInfo::exists(bottle.url()))
        dropMoveNote(written);
    return error;
}

void addMovedCommands(QVariantMap& values, const QVariantMap& current,
                      const QList<CustomCommands::PathMove>& moves)
{
    const QVariant commands = current.value(CustomCommands::key);
    if (commands.typeId() != QMetaType::QString)
        return;
    const QString moved = CustomCommands::movePaths(commands.toString(), moves);
    if (moved != commands.toString())
        values.insert(CustomCommands::key, moved);
}

std::optional<QString> settleMove(const Bottle& bottle, const QList<CustomCommands::PathMove>& moves)
{
    QVariantMap values;
    addMovedCommands(values, plist::readDictionary(bottle.infoPlistURL()).value_or(QVariantMap()), moves);
    if (!values.isEmpty())
        if (const std::optional<QString> failure = updateInfoPlist(bottle, values))
            return failure;
    QString listError;
    if (!moveCustomProgramPaths(bottle, moves, &listError))
        return listError;
    return std::nullopt;
}

void resolveAbandonedBottleMoves(const QString& bottlesFolder, const EntryClaims& claims)
{
    resolveAbandonedMoves(
        bottlesFolder,
        [](const MovedBundle& move) {
            // Paths through the entry stay good; only a bundle that lay elsewhere leaves any behind.
            if (move.from != move.entry)
                settleMove(Bottle(move.entry), {{move.from, move.to}});
        },
        claims);
}

std::optional<QString> swapEngineLinkFiles(const Bottle& bottle, const Engine& engine)
{
    const QString link = bottle.wineFolderURL();
    const QString keep = link + QStringLiteral(".sikarugir");
    QString error;
    const std::optional<QString> oldLink = linkText(link);
    if (oldLink && engine.url) {
        // One step from engine to engine: the bottle is never without wine.
        if (!replaceSymbolicLink(*engine.url, link, &error))
            return error;
        return std::nullopt;
    }
    if (oldLink) {
        // Only the link goes; the engine it pointed to is not touched.
        if (!removeItem(link, &error))
            return error;
    } else if (itemExists(link)) {
        if (itemExists(keep) && !removeItem(keep, &error))
            return error;
        if (!moveItemNoReplace(link, keep, &error))
            return error;
    }
    const bool placed =
        engine.url ? makeSymbolicLink(*engine.url, link, &error) : moveItemNoReplace(keep, link, &error);
    if (!placed && !itemExists(link)) {
        // A bottle without wine is a bottle nobody can list or run: what it ran before comes
        // back, or else its own wine.
        if (!oldLink || !makeSymbolicLink(*oldLink, link))
            moveItemNoReplace(keep, link);
    }
    return placed ? std::nullopt : std::optional<QString>(error);
}

} // namespace davlo
