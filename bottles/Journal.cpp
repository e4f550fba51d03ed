/*
 * Keeps small JSON records of file operations on disk, so that one cut short can be dealt with
 * later. JournalRecord::begin writes the record, nameItem and reach rewrite it as the work goes
 * on, and drop removes it. replayJournal hands records that no running operation holds to a
 * callback, which can use confirms and confirmsMoved to check that a path is still the item
 * recorded. A set of live paths, guarded by a mutex, is shared between the records and the replay.
 */
#include "bottles/Journal.h"

#include "bottles/FileMoves.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutex>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace davlo {

namespace {

// Both begin and replayJournal use this text to mark and recognise records; after a change,
// records already on disk would no longer be found.
constexpr const char* kJournal = ".davlo-journal-";
// An atomic write goes through a temporary sibling whose name adds a few characters.
constexpr qsizetype kWriterSuffix = 16;

// Records of this process whose operation still runs: the sweep leaves them to it.
struct LiveRecords
{
    QMutex mutex;
    QSet<QString> paths;
};

LiveRecords& liveRecords()
{
    // One set for the whole process, created on first use; C++ makes that initialisation
    // thread-safe.
    static LiveRecords live;
    return live;
}

struct Stat
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 born = 0;
};

std::optional<Stat> statOf(const QString& path)
{
    struct statx st;
    // Links are not followed, so a link is identified as itself. The birth time tells a new file
    // from an earlier one whose inode number it reuses.
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME,
                &st) != 0)
        return std::nullopt;
    Stat s;
    // Major and minor share one number: major 8, minor 1 becomes 0x800000001.
    s.device = (quint64(st.stx_dev_major) << 32) | st.stx_dev_minor;
    s.inode = st.stx_ino;
    // A file system that keeps no birth time leaves only the numbers to tell.
    if (st.stx_mask & STATX_BTIME)
        s.born = qint64(st.stx_btime.tv_sec) * 1000000000 + st.stx_btime.tv_nsec;
    return s;
}

QString number(quint64 value)
{
    // Stored as text because a JSON number held as a double is exact only up to 2^53, and these
    // ids use 64 bits.
    return QString::number(value);
}

// The flag is only ever lowered, so the caller can read several fields and test it once. A missing
// key gives an empty string, which fails to convert.
quint64 unsignedOf(const QJsonObject& object, const char* key, bool* ok)
{
    bool good = false;
    const quint64 value = object.value(QLatin1String(key)).toString().toULongLong(&good);
    *ok = *ok && good;
    return value;
}

bool writeRecord(const QString& path, const QJsonObject& fields, QString* error)
{
    if (!writeFileAtomically(path, QJsonDocument(fields).toJson(QJsonDocument::Compact), error))
        return false;
    // The record's name must be on disk before the step it guards.
    const int folder =
        ::open(QFile::encodeName(QFileInfo(path).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

} // namespace

QJsonObject ItemIdentity::toJson() const
{
    return {{QStringLiteral("device"), number(device)},
            {QStringLiteral("inode"), number(inode)},
            {QStringLiteral("born"), QString::number(born)},
            {QStringLiteral("fileSystem"), number(fileSystem)},
            {QStringLiteral("folderDevice"), number(folderDevice)},
            {QStringLiteral("folderInode"), number(folderInode)},
            {QStringLiteral("folderBorn"), QString::number(folderBorn)}};
}

std::optional<ItemIdentity> ItemIdentity::fromJson(const QJsonObject& object)
{
    bool ok = true;
    ItemIdentity identity;
    identity.device = unsignedOf(object, "device", &ok);
    identity.inode = unsignedOf(object, "inode", &ok);
    identity.born = qint64(unsignedOf(object, "born", &ok));
    identity.fileSystem = unsignedOf(object, "fileSystem", &ok);
    identity.folderDevice = unsignedOf(object, "folderDevice", &ok);
    identity.folderInode = unsignedOf(object, "folderInode", &ok);
    identity.folderBorn = qint64(unsignedOf(object, "folderBorn", &ok));
    // A single bad field rejects the whole identity, as a partial one could match the wrong item.
    if (!ok || identity.inode == 0)
        return std::nullopt;
    return identity;
}

namespace {

// The folder part of an identity: the folder holding path and its file system.
bool folderIdentity(const QString& path, ItemIdentity* identity)
{
    const QString folder = QFileInfo(path).path();
    const std::optional<Stat> st = statOf(folder);
    struct statfs fs;
    if (!st || ::statfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return false;
    identity->folderDevice = st->device;
    identity->folderInode = st->inode;
    identity->folderBorn = st->born;
    quint64 id = 0;
    static_assert(sizeof fs.f_fsid == sizeof id);
    // The file system id is an opaque structure, so its bytes are copied as they are; the
    // assertion above stops the build if the sizes differ.
    std::memcpy(&id, &fs.f_fsid, sizeof id);
    identity->fileSystem = id;
    return true;
}

} // namespace

std::optional<ItemIdentity> identityOf(const QString& path)
{
    const std::optional<Stat> st = statOf(path);
    ItemIdentity identity;
    if (!st || !folderIdentity(path, &identity))
        return std::nullopt;
    identity.device = st->device;
    identity.inode = st->inode;
    identity.born = st->born;
    return identity;
}

// Looks only at the folder that holds path, so the item itself need not exist.
bool sameFolder(const QString& path, const ItemIdentity& identity)
{
    ItemIdentity here;
    return folderIdentity(path, &here) && here.folderDevice == identity.folderDevice &&
           here.folderInode == identity.folderInode && here.folderBorn == identity.folderBorn &&
           here.fileSystem == identity.fileSystem;
}

// ---- Records ----

JournalRecord::JournalRecord(QString path, QJsonObject fields)
    : m_path(std::move(path)), m_fields(std::move(fields))
{
    // Registering happens before begin writes the file, so a replay on another thread cannot find
    // a new record that is not yet listed as live.
    const QMutexLocker locker(&liveRecords().mutex);
    liveRecords().paths.insert(m_path);
}

// Only the live mark goes; the file stays unless drop removed it, and a later replay, even in this
// process, may then take it.
JournalRecord::~JournalRecord()
{
    const QMutexLocker locker(&liveRecords().mutex);
    liveRecords().paths.remove(m_path);
}

std::unique_ptr<JournalRecord> JournalRecord::begin(const QString& entry, const QString& kind,
                                                    const QJsonObject& fields, QString* error)
{
    QJsonObject all = fields;
    all.insert(QStringLiteral("kind"), kind);
    // The path is cleaned because replayJournal discards a record whose entry is not a clean
    // absolute path. These inserts come after the caller's fields and replace any of the same
    // name.
    all.insert(QStringLiteral("entry"), QDir::cleanPath(entry));
    all.insert(QStringLiteral("step"), QStringLiteral("begun"));
    all.insert(QStringLiteral("items"), QJsonObject());
    std::unique_ptr<JournalRecord> record(
        new JournalRecord(workSibling(entry, kJournal, kWriterSuffix), all));
    if (!writeRecord(record->m_path, all, error)) {
        record->m_done = true;
        return nullptr;
    }
    return record;
}

bool JournalRecord::update(const QJsonObject& fields, QString* error)
{
    QJsonObject next = m_fields;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        next.insert(it.key(), it.value());
    if (!writeRecord(m_path, next, error))
        return false;
    // Memory follows the disk: after a failed write the fields are still those of the last
    // successful one.
    m_fields = next;
    return true;
}

bool JournalRecord::nameItem(const QString& role, const QString& path, QString* error)
{
    const std::optional<ItemIdentity> identity = identityOf(path);
    if (!identity) {
        // ENOENT fills in when errno is zero, so the message of a failure never reads as success.
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno ? errno : ENOENT));
        return false;
    }
    // update replaces top-level keys whole, so the existing items are copied first; otherwise
    // naming a second role would lose the first.
    QJsonObject items = m_fields.value(QStringLiteral("items")).toObject();
    items.insert(role, identity->toJson());
    return update({{QStringLiteral("items"), items}}, error);
}

bool JournalRecord::reach(const QString& step, QString* error)
{
    return update({{QStringLiteral("step"), step}}, error);
}

void JournalRecord::drop()
{
    if (m_done)
        return;
    m_done = true;
    QFile::remove(m_path);
}

// Makes a later drop do nothing, so the file remains for a replay once this object is gone.
void JournalRecord::keep()
{
    m_done = true;
}

QString JournalEntry::kind() const
{
    return text(QStringLiteral("kind"));
}

QString JournalEntry::step() const
{
    return text(QStringLiteral("step"));
}

QString JournalEntry::text(const QString& key) const
{
    return fields.value(key).toString();
}

std::optional<ItemIdentity> JournalEntry::item(const QString& role) const
{
    // Missing or mistyped fields turn into empty objects on the way, so a damaged record ends as
    // none.
    const QJsonValue value = fields.value(QStringLiteral("items")).toObject().value(role);
    if (!value.isObject())
        return std::nullopt;
    return ItemIdentity::fromJson(value.toObject());
}

bool JournalEntry::confirms(const QString& role, const QString& path) const
{
    const std::optional<ItemIdentity> named = item(role);
    if (!named || path.isEmpty())
        return false;
    const std::optional<ItemIdentity> here = identityOf(path);
    return here && *here == *named;
}

// The folder fields are left out of the comparison, so an item renamed into another folder of the
// same file system still matches.
bool JournalEntry::confirmsMoved(const QString& role, const QString& path) const
{
    const std::optional<ItemIdentity> named = item(role);
    const std::optional<ItemIdentity> here = path.isEmpty() ? std::nullopt : identityOf(path);
    return named && here && here->device == named->device && here->inode == named->inode &&
           here->born == named->born && here->fileSystem == named->fileSystem;
}

void replayJournal(const QString& folder, const std::function<bool(const JournalEntry&)>& replay)
{
    // The names are listed once beforehand, so records created during the callback are not visited
    // in this pass.
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const std::optional<WorkName> work = parseWorkName(name);
        if (!work || work->purpose != QLatin1String(kJournal))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        // Records of other running processes are left alone. This process's own pass, since their
        // operation may have ended; the live set below decides about them.
        if (work->owner != ownerTag() && ownerRuns(work->owner))
            continue;
        {
            // The lock is released before the callback runs: a JournalRecord created there takes
            // the same non-recursive mutex and would deadlock.
            const QMutexLocker locker(&liveRecords().mutex);
            // Paths are compared as text, so folder must be spelled as it was when the record was
            // made.
            if (liveRecords().paths.contains(path))
                continue;
        }
        const std::optional<QByteArray> bytes = readWholeRegularFile(path, 64 * 1024);
        const QJsonObject fields = bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject();
        const JournalEntry entry{path, fields};
        const QString bottle = entry.text(QStringLiteral("entry"));
        // Unreadable or malformed content leaves the entry empty and ends here as well, removed
        // without reaching the callback. An entry such as "/a/../b" is refused because it cleans
        // to "/b".
        if (!bottle.startsWith(QLatin1Char('/')) || QDir::cleanPath(bottle) != bottle) {
            QFile::remove(path);
            continue;
        }
        // When the callback returns false, the record stays for a later replay.
        if (replay(entry))
            QFile::remove(path);
    }
}

} // namespace davlo
