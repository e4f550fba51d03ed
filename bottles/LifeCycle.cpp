#include "bottles/LifeCycle.h"

#include "bottles/BottleSettings.h"
#include "bottles/FileMoves.h"
#include "bottles/L10n.h"
#include "bottles/Programs.h"
#include "platform/PropertyList.h"
#include "platform/RenameNoReplace.h"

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

// The operation reached the step: its record says so before the seam is passed.
void passStep(JournalRecord& record, MoveSteps* steps, const QString& step)
{
    record.reach(step);
    if (steps)
        steps->passed(step);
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

std::optional<QString> renameBottleFiles(const Bottle& bottle, const QString& newName, const QString& newURL,
                                         MoveSteps* steps)
{
    QString error;
    const std::optional<QString> target = symlinkTarget(bottle.url());
    if (!target) {
        if (!moveItemNoReplace(bottle.url(), newURL, &error))
            return error;
        return std::nullopt;
    }
    const auto failed = [&](const QString& reason) {
        return L10n::format(
            QStringLiteral("file.moveFailed"),
            {QFileInfo(*target).fileName(), QFileInfo(QFileInfo(*target).path()).fileName(), reason});
    };
    // An unplugged disk leaves the link leading nowhere.
    if (!itemExists(*target))
        return failed(L10n::tr(QStringLiteral("file.volumeGone")));
    // The bundle keeps its place on the volume; only its name and the link change, in three
    // steps a crash may cut: the record says which to finish or undo.
    const QString newReal = QFileInfo(*target).path() + QLatin1Char('/') + newName + QStringLiteral(".app");
    QString why;
    const std::unique_ptr<JournalRecord> record = JournalRecord::begin(bottle.url(), QStringLiteral("rename"),
                                                                       {{QStringLiteral("newURL"), newURL},
                                                                        {QStringLiteral("oldReal"), *target},
                                                                        {QStringLiteral("newReal"), newReal}},
                                                                       &why);
    if (!record || !record->nameItem(QStringLiteral("bundle"), *target, &why)) {
        if (record)
            record->drop();
        return failed(why);
    }
    if (!moveItemNoReplace(*target, newReal, &error)) {
        record->drop();
        return error;
    }
    passStep(*record, steps, QStringLiteral("renamed"));
    if (!makeSymbolicLink(newReal, newURL, &error)) {
        if (moveItemNoReplace(newReal, *target))
            record->drop();
        return error;
    }
    passStep(*record, steps, QStringLiteral("linked"));
    removeItem(bottle.url());
    record->drop();
    return std::nullopt;
}

QString duplicateName(const QString& bottlesFolder, const QString& base, const QSet<QString>& taken,
                      const QString& volumeFolder)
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
        // Any entry takes the name, a dangling link too: the copy could never be put there. So
        // does an item beside a volume bottle's bundle, where its copy is made.
        return itemExists(path) || taken.contains(path) ||
               (!volumeFolder.isEmpty() &&
                itemExists(volumeFolder + QLatin1Char('/') + name + QStringLiteral(".app")));
    };
    for (int i = 2; isTaken(candidate); ++i)
        candidate = named(QStringLiteral(" copy ") + QString::number(i));
    return candidate;
}

std::optional<QString>
duplicateBottleFiles(const Bottle& bottle, const QString& newURL, const QString& newName,
                     const std::function<bool(const QString& copy, const QString& finalPath)>& prepare,
                     MoveSteps* steps)
{
    QString error;
    const std::optional<QString> target = symlinkTarget(bottle.url());
    const QString from = target.value_or(bottle.url());
    const QString to =
        target ? QFileInfo(*target).path() + QLatin1Char('/') + newName + QStringLiteral(".app") : newURL;
    std::unique_ptr<JournalRecord> record;
    if (target) {
        if (!itemExists(*target))
            return L10n::format(QStringLiteral("file.copyFailed"),
                                {QFileInfo(from).fileName(), QFileInfo(QFileInfo(to).path()).fileName(),
                                 L10n::tr(QStringLiteral("file.volumeGone"))});
        // The copy on the volume and its link here are two steps: a copy left without its link
        // would stand in the way of every later duplicate.
        QString why;
        record =
            JournalRecord::begin(newURL, QStringLiteral("duplicate"), {{QStringLiteral("copy"), to}}, &why);
        if (!record)
            return L10n::format(
                QStringLiteral("file.copyFailed"),
                {QFileInfo(from).fileName(), QFileInfo(QFileInfo(to).path()).fileName(), why});
    }
    bool unrecorded = false;
    const auto finish = [&](const QString& copy) {
        if (record && !record->nameItem(QStringLiteral("copy"), copy, &error)) {
            unrecorded = true;
            return false;
        }
        return !prepare || prepare(copy, to);
    };
    QString copyError;
    if (!copyItemNoReplace(from, to, &copyError, finish)) {
        if (record)
            record->drop();
        return unrecorded ? error : copyError;
    }
    if (record)
        passStep(*record, steps, QStringLiteral("copied"));
    if (target && !makeSymbolicLink(to, newURL, &error)) {
        removeItem(to);
        record->drop();
        return error;
    }
    if (record)
        record->drop();
    return std::nullopt;
}

void BottleMoveOutcome::finish()
{
    if (!setAside.isEmpty())
        removeSetAside(setAside);
    setAside.clear();
}

BottleMoveOutcome moveBottleFiles(const std::optional<QString>& destination, const QString& destBundle,
                                  const Bottle& bottle, const QString& source,
                                  const DestinationCheck& stillThere,
                                  const QList<CustomCommands::PathMove>& moves, MoveSteps* steps)
{
    BottleMoveOutcome out;
    const auto refuse = [&](const QString& reason) {
        out.error = L10n::format(
            QStringLiteral("file.moveFailed"),
            {QFileInfo(source).fileName(), QFileInfo(QFileInfo(destBundle).path()).fileName(), reason});
        return false;
    };
    const bool linked = symlinkTarget(bottle.url()).has_value();
    // A full disk is named: the volume's, or this Mac's where the record and a copy back lie.
    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    const auto full = [&](bool onVolume) {
        const QString disk = onVolume && destination ? QFileInfo(QFileInfo(*destination).path()).fileName()
                                                     : QStringLiteral("This Mac");
        return L10n::format(QStringLiteral("file.diskFull"), {disk, noSpace});
    };
    std::unique_ptr<JournalRecord> record;
    const auto steps_ = [&] {
        // A volume that is not mounted: its bottle's link is all that remains of it here.
        if (!QFileInfo::exists(source))
            return refuse(linked ? L10n::tr(QStringLiteral("file.volumeGone"))
                                 : QString::fromLocal8Bit(std::strerror(ENOENT)));
        if (destination) {
            // The volume's own folder is never made: under a mount point that has gone it
            // would hide the bottle on the disk underneath.
            if (stillThere && !stillThere(QFileInfo(*destination).path()))
                return refuse(L10n::tr(QStringLiteral("file.volumeGone")));
            if (::mkdir(QFile::encodeName(*destination).constData(), 0777) != 0 && errno != EEXIST) {
                out.error = L10n::format(
                    QStringLiteral("file.createFolderFailed"),
                    {QFileInfo(*destination).fileName(), QString::fromLocal8Bit(std::strerror(errno))});
                return false;
            }
        }
        // Coming back from a volume the destination is the bottle's own link: no clash.
        if (destBundle != bottle.url() && QFileInfo::exists(destBundle))
            return refuse(L10n::tr(QStringLiteral("file.exists")));
        // Written before the first step: without it a crash could leave a copy nothing resolves.
        QString why;
        record = JournalRecord::begin(bottle.url(), QStringLiteral("move"),
                                      {{QStringLiteral("from"), QDir::cleanPath(source)},
                                       {QStringLiteral("to"), QDir::cleanPath(destBundle)}},
                                      &why);
        if (!record)
            return refuse(why == noSpace ? full(false) : why);
        BundleMove move{source,       destBundle, bottle.url(), BundleMove::Entry::linkToCopy, stillThere,
                        record.get(), {}};
        if (linked && destBundle == bottle.url())
            move.change = BundleMove::Entry::copyOntoLink;
        else if (!destination)
            move.change = BundleMove::Entry::none;
        if (!moves.isEmpty())
            move.settle = [&] { return settleMove(bottle, moves); };
        const MoveOutcome moved = runMove(move, steps);
        if (!moved.moved) {
            out.error = moved.code == ENOSPC ? std::optional<QString>() : moved.error;
            return moved.code == ENOSPC ? refuse(full(destination.has_value())) : false;
        }
        out.notice = moved.notice;
        out.setAside = moved.setAside;
        // Settled: what is left is the set-aside source, whose work name the sweep knows. A
        // source that could not be set aside keeps the record.
        record->drop();
        return true;
    };
    if (steps_())
        return out;
    // The old link may be gone while the bundle never left: point the entry back at it.
    if (!QFileInfo::exists(bottle.url()) && QFileInfo::exists(source))
        makeSymbolicLink(source, bottle.url());
    // An entry that still leads nowhere, or a copy on a disk that went, is left to the sweep
    // with the record.
    if (record && QFileInfo::exists(bottle.url()))
        record->drop();
    return out;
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

namespace {

// Where the entry leads: the destination of its link (one level), the entry itself when it is
// no link, empty when nothing stands there.
QString leadOf(const QString& entry)
{
    if (const std::optional<QString> target = symlinkTarget(entry))
        return *target;
    return itemExists(entry) ? entry : QString();
}

// Finishes or undoes a cut move. True when nothing of it is left to do.
bool replayMove(const JournalEntry& record)
{
    const QString entry = record.text(QStringLiteral("entry"));
    const QString from = record.text(QStringLiteral("from"));
    const QString to = record.text(QStringLiteral("to"));
    const QString target = record.text(QStringLiteral("target"));
    const QString aside = record.text(QStringLiteral("aside"));
    const QString source = QStringLiteral("source"), copy = QStringLiteral("copy");
    const QStringList copyPlaces{target, to, entry};
    const QStringList sourcePlaces{from, aside, entry};
    const auto find = [&](const QString& role, const QStringList& places) {
        for (const QString& place : places)
            if (record.confirms(role, place))
                return place;
        return QString();
    };
    // Whether the folder that held the item is here (its disk mounted, not another one there).
    const auto folderHere = [&](const QString& role, const QStringList& places) {
        const std::optional<ItemIdentity> item = record.item(role);
        return item && std::any_of(places.cbegin(), places.cend(), [&](const QString& place) {
                   return !place.isEmpty() && sameFolder(place, *item);
               });
    };
    if (!QFileInfo(QFileInfo(entry).path()).isDir())
        return false;

    QString lead = leadOf(entry);
    const auto known = [&](const QString& path) {
        return record.confirms(copy, path) || record.confirms(source, path);
    };
    if (!lead.isEmpty() && itemExists(lead) && !known(lead)) {
        // Where the move's own items lay, but not confirmed: another disk stands there now.
        const bool ours = copyPlaces.contains(lead) || sourcePlaces.contains(lead);
        return !ours;
    }
    if (lead.isEmpty() || !itemExists(lead)) {
        // Cut between two steps of the swap: the entry comes to lead to the whole copy the move
        // had come furthest with.
        const QString step = record.step();
        const bool flushed = step == QLatin1String("flushed") || step == QLatin1String("swapped") ||
                             step == QLatin1String("set aside") || step == QLatin1String("settled");
        const QString copied = flushed ? find(copy, {target, to}) : QString();
        const QString original = find(source, {from, aside});
        if (!copied.isEmpty()) {
            if (to == entry) {
                if (QFileInfo(entry).isSymLink())
                    ::unlink(QFile::encodeName(entry).constData());
                if (renameNoReplace(copied, entry) != 0)
                    return false;
            } else if (!replaceSymbolicLink(copied, entry)) {
                return false;
            }
        } else if (!original.isEmpty()) {
            if (from == entry) {
                if (QFileInfo(entry).isSymLink())
                    ::unlink(QFile::encodeName(entry).constData());
                if (renameNoReplace(original, entry) != 0)
                    return false;
            } else if (original != from
                           ? renameNoReplace(original, from) != 0 || !replaceSymbolicLink(from, entry)
                           : !replaceSymbolicLink(from, entry)) {
                return false;
            }
        } else {
            return false;
        }
        lead = leadOf(entry);
    }
    // The entry leads to one whole copy: the other one is a spare.
    const bool ledToCopy = record.confirms(copy, lead);
    const QString spare = ledToCopy ? source : copy;
    const QStringList sparePlaces = ledToCopy ? sourcePlaces : copyPlaces;
    if (lead == to && from != entry && record.step() != QLatin1String("settled"))
        settleMove(Bottle(entry), {{from, to}});
    if (!record.item(spare))
        return true;
    bool found = false;
    for (const QString& place : sparePlaces) {
        if (place.isEmpty() || place == lead || place == entry || !record.confirms(spare, place))
            continue;
        found = true;
        if (!removeItem(place))
            return false;
    }
    return found || folderHere(spare, sparePlaces);
}

// Finishes a volume bottle's rename whose new link was made, else undoes it.
bool replayRename(const JournalEntry& record)
{
    const QString entry = record.text(QStringLiteral("entry"));
    const QString newURL = record.text(QStringLiteral("newURL"));
    const QString oldReal = record.text(QStringLiteral("oldReal"));
    const QString newReal = record.text(QStringLiteral("newReal"));
    const std::optional<ItemIdentity> bundle = record.item(QStringLiteral("bundle"));
    if (!bundle)
        return true;
    // The volume is not mounted, or another disk stands where it was.
    if (!sameFolder(oldReal, *bundle))
        return false;
    if (record.confirms(QStringLiteral("bundle"), newReal)) {
        if (symlinkTarget(newURL) == newReal) {
            if (symlinkTarget(entry) == oldReal)
                removeItem(entry);
            const Bottle renamed(newURL);
            QVariantMap values;
            addMovedCommands(values, plist::readDictionary(renamed.infoPlistURL()).value_or(QVariantMap()),
                             {{entry, newURL}, {oldReal, newReal}});
            QString name = QFileInfo(newReal).fileName();
            name.chop(4);
            values.insert(QStringLiteral("CFBundleName"), name);
            if (plist::readDictionary(renamed.infoPlistURL()))
                updateInfoPlist(renamed, values);
            moveCustomProgramPaths(renamed, {{entry, newURL}, {oldReal, newReal}});
            return true;
        }
        if (renameNoReplace(newReal, oldReal) != 0)
            return false;
    }
    if (!itemExists(entry))
        makeSymbolicLink(oldReal, entry);
    return true;
}

// A volume bottle's copy without its link goes; one with its link is done.
bool replayDuplicate(const JournalEntry& record)
{
    const QString entry = record.text(QStringLiteral("entry"));
    const QString copy = record.text(QStringLiteral("copy"));
    const std::optional<ItemIdentity> made = record.item(QStringLiteral("copy"));
    if (!made || symlinkTarget(entry) == copy)
        return true;
    if (record.confirms(QStringLiteral("copy"), copy))
        return removeItem(copy);
    return sameFolder(copy, *made);
}

// Finishes a volume bottle's delete whose bundle reached the trash (or whose link did), so the
// bottle is not left as a link leading nowhere; undone when neither went.
bool replayDelete(const JournalEntry& record, Workspace* workspace)
{
    const QString entry = record.text(QStringLiteral("entry"));
    const QString bundle = record.text(QStringLiteral("bundle"));
    const QString placed = record.text(QStringLiteral("placed"));
    const std::optional<ItemIdentity> named = record.item(QStringLiteral("bundle"));
    if (!named)
        return true;
    if (!workspace)
        return false;
    if (record.confirmsMoved(QStringLiteral("bundle"), placed)) {
        if (symlinkTarget(entry) == bundle && workspace->trashItem(entry))
            return removeItem(entry);
        return true;
    }
    if (record.confirms(QStringLiteral("bundle"), bundle)) {
        // Only the link's step reached the disk: the bundle follows it.
        if (!itemExists(entry))
            return !workspace->trashItem(bundle);
        return true;
    }
    return sameFolder(bundle, *named);
}

} // namespace

void replayBottleJournal(const QString& bottlesFolder, const EntryClaims& claims, Workspace* workspace)
{
    replayJournal(bottlesFolder, [&](const JournalEntry& record) {
        const QString entry = record.text(QStringLiteral("entry"));
        // The bottle's own operation under way decides its files now; the record waits.
        if (claims.claim && !claims.claim(entry))
            return false;
        bool done = true;
        if (record.kind() == QLatin1String("move"))
            done = replayMove(record);
        else if (record.kind() == QLatin1String("rename"))
            done = replayRename(record);
        else if (record.kind() == QLatin1String("duplicate"))
            done = replayDuplicate(record);
        else if (record.kind() == QLatin1String("delete"))
            done = replayDelete(record, workspace);
        if (claims.release)
            claims.release(entry);
        return done;
    });
}

std::optional<QString> trashBottleFiles(Workspace& workspace, const Bottle& bottle, MoveSteps* steps)
{
    const std::optional<QString> target = symlinkTarget(bottle.url());
    if (!target)
        return workspace.moveToTrash({bottle.url()});
    const auto failed = [&](const QString& reason) {
        return QStringLiteral("“%1” couldn’t be moved to the Trash: %2")
            .arg(QFileInfo(*target).fileName(), reason);
    };
    // An unplugged disk leaves the link leading nowhere.
    if (!itemExists(*target))
        return failed(L10n::tr(QStringLiteral("file.volumeGone")));
    QString why;
    const std::unique_ptr<JournalRecord> record = JournalRecord::begin(
        bottle.url(), QStringLiteral("delete"), {{QStringLiteral("bundle"), *target}}, &why);
    if (!record || !record->nameItem(QStringLiteral("bundle"), *target, &why)) {
        if (record)
            record->drop();
        return failed(why);
    }
    QString placed;
    if (std::optional<QString> error = workspace.trashItem(*target, &placed)) {
        record->drop();
        return error;
    }
    record->update({{QStringLiteral("placed"), placed}});
    passStep(*record, steps, QStringLiteral("bundle trashed"));
    std::optional<QString> error = workspace.trashItem(bottle.url());
    if (error && !workspace.putBack(placed, *target) && removeItem(bottle.url()))
        error.reset();
    record->drop();
    return error;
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
