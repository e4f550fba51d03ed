#include "bottles/FileMoves.h"

#include "bottles/L10n.h"
#include "platform/AtomicFile.h"
#include "platform/ProcessPriority.h"
#include "platform/RegularFile.h"
#include "platform/RenameNoReplace.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThreadPool>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace davlo {

namespace {

std::atomic<int> g_copyFailCountdown{-1};
std::atomic<const std::function<void()>*> g_copyWatch{nullptr};
std::atomic<const std::function<void(const QString&)>*> g_removalWatch{nullptr};
std::atomic<const std::function<void(const char*)>*> g_stepWatch{nullptr};
// Raised by cancelRunningCopies; a copy started under an older value stops at its next file.
std::atomic<quint64> g_copyGeneration{0};

// Work in progress whose leftovers a later start may remove once their owner is gone: a copy
// not yet complete, or a source set aside after its copy was put in place.
constexpr const char* kPartial = ".davlo-partial-";
constexpr const char* kRemoving = ".davlo-removing-";
constexpr const char* kLink = ".davlo-link-";
// A bundle waiting beside the link it is to replace: it may be the only copy, so only the move's
// note decides what becomes of it.
constexpr const char* kStaged = ".davlo-staged-";
// The note of a move under way (writeMoveNote).
constexpr const char* kMoveNote = ".davlo-moving-";

// The longest file name the file systems we run on take (NAME_MAX), in bytes.
constexpr qsizetype kNameMax = 255;
// The random end of a work name: at most 16 hexadecimal digits.
constexpr qsizetype kRandomDigits = 16;

QByteArray procStat(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
}

// "<pid>-<start ticks>": names this process, and no later one that reuses its pid. Not kept:
// a child made by fork() is another process.
QString ownerTag()
{
    const qint64 pid = ::getpid();
    return QString::number(pid) + QLatin1Char('-') +
           QString::number(statStartTicks(procStat(pid)).value_or(0));
}

// Whether the process an owner tag names still runs.
bool ownerRuns(const QString& owner)
{
    const QStringList parts = owner.split(QLatin1Char('-'));
    if (parts.size() != 2)
        return false;
    bool pidOk = false, ticksOk = false;
    const qint64 pid = parts.at(0).toLongLong(&pidOk);
    const qint64 ticks = parts.at(1).toLongLong(&ticksOk);
    if (!pidOk || !ticksOk || pid <= 0 || parts.at(0) != QString::number(pid))
        return false;
    const std::optional<qint64> running = statStartTicks(procStat(pid));
    return running && *running == ticks;
}

struct WorkName
{
    QString purpose;
    // Empty for names from before names carried their process.
    QString owner;
};

// What a work name says, read from its end: the item's own name may hold anything, a marker
// too (a bottle may be called "x.davlo-removing-y").
std::optional<WorkName> parseWorkName(const QString& name)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral(R"(\..+(\.davlo-[a-z]+-)(?:([0-9]+-[0-9]+)-)?[0-9a-f]+)")));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    return WorkName{match.captured(1), match.captured(2)};
}

fs::path toPath(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString reason(int error)
{
    if (error == EEXIST)
        return L10n::tr(QStringLiteral("file.exists"));
    return QString::fromLocal8Bit(std::strerror(error));
}

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

QString folderName(const QString& path)
{
    return QFileInfo(QFileInfo(path).path()).fileName();
}

bool fail(QString* error, const QString& key, const QString& from, const QString& to, int code)
{
    if (error)
        *error = to.isNull() ? L10n::format(key, {fileName(from), reason(code)})
                             : L10n::format(key, {fileName(from), folderName(to), reason(code)});
    return false;
}

// The copy and its name on disk before its source goes: a power cut or a disk pulled after the
// move was reported must not find the source removed and the copy's end never written. One
// flush of the copy's whole file system is far cheaper than one per file. 0 or the errno.
int flushCopy(const QString& path)
{
    const int folder =
        ::open(QFile::encodeName(QFileInfo(path).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return errno;
    const int r = ::syncfs(folder) == 0 ? 0 : errno;
    ::close(folder);
    return r;
}

// A move whose destination left the volume it was meant for (the disk was unplugged).
bool failGone(QString* error, const QString& from, const QString& to)
{
    if (error)
        *error = L10n::format(QStringLiteral("file.moveFailed"),
                              {fileName(from), folderName(to), L10n::tr(QStringLiteral("file.volumeGone"))});
    return false;
}

// The item's name as a work name carries it: whole when the work name fits the file system's
// limit, else cut at a character and followed by a hash of the whole name, so two long names
// still give two work names.
QString workBase(const QString& fileName, const char* purpose, const QString& owner)
{
    const qsizetype room = kNameMax - 1 - qsizetype(std::strlen(purpose)) - owner.size() - 1 - kRandomDigits;
    const QByteArray bytes = QFile::encodeName(fileName);
    if (bytes.size() <= room)
        return fileName;
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(8));
    QString base = fileName;
    while (!base.isEmpty() && QFile::encodeName(base).size() > room - 1 - hash.size())
        base.chop(base.size() > 1 && base.back().isLowSurrogate() ? 2 : 1);
    return base + QLatin1Char('~') + hash;
}

// The hidden name beside `path` for work in progress, up to its random end. It names the
// process, so a later start can tell an abandoned leftover from work under way.
QString workPrefix(const QString& path, const char* purpose, const QString& owner)
{
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.") + workBase(info.fileName(), purpose, owner) +
           QLatin1String(purpose) + owner + QLatin1Char('-');
}

QString siblingName(const QString& path, const char* purpose)
{
    return workPrefix(path, purpose, ownerTag()) +
           QString::number(QRandomGenerator::global()->generate64(), 16);
}

void reachedStep(const char* step)
{
    if (const std::function<void(const char*)>* look = g_stepWatch.load())
        (*look)(step);
}

// Copies a regular file's bytes into a new file with the given rights: 0 or the errno of the
// step that failed. std::filesystem::copy_file reports a file that fits only in part as an
// input/output error; a full disk must read as one.
int copyFileContents(const fs::path& from, const fs::path& to, fs::perms perms)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return errno;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                           static_cast<mode_t>(perms & fs::perms::mask) | S_IWUSR);
    if (out < 0) {
        const int r = errno;
        ::close(in);
        return r;
    }
    int r = 0;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            r = got < 0 ? errno : 0;
            break;
        }
        if ((r = writeAll(out, buffer, got)))
            break;
    }
    // The owner's write right was added only for the copying.
    if (!r && ::fchmod(out, static_cast<mode_t>(perms & fs::perms::mask)) != 0)
        r = errno;
    if (::close(out) != 0 && !r)
        r = errno;
    ::close(in);
    return r;
}

bool copyTree(const fs::path& from, const fs::path& to, std::error_code& ec, quint64 generation)
{
    const fs::file_status status = fs::symlink_status(from, ec);
    if (ec)
        return false;
    if (fs::is_symlink(status)) {
        // A Wine prefix links z: to "/": following it would copy the whole disk.
        fs::copy_symlink(from, to, ec);
        return !ec;
    }
    if (fs::is_directory(status)) {
        if (!fs::create_directory(to, ec))
            return false;
        // Owner access while filling; the source's own rights at the end.
        fs::permissions(to, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::directory_iterator it(from, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            if (!copyTree(it->path(), to / it->path().filename(), ec, generation))
                return false;
        }
        if (ec)
            return false;
        fs::permissions(to, status.permissions(), ec);
        if (!ec)
            fs::last_write_time(to, fs::last_write_time(from, ec), ec);
        return !ec;
    }
    if (fs::is_regular_file(status)) {
        if (const std::function<void()>* look = g_copyWatch.load())
            (*look)();
        // Quitting must not wait for a copy of a whole bottle.
        if (g_copyGeneration.load() != generation) {
            ec = std::make_error_code(std::errc::operation_canceled);
            return false;
        }
        int countdown = g_copyFailCountdown.load();
        while (countdown > 0 && !g_copyFailCountdown.compare_exchange_weak(countdown, countdown - 1)) {
        }
        if (countdown == 0) {
            ec = std::make_error_code(std::errc::no_space_on_device);
            return false;
        }
        if (const int r = copyFileContents(from, to, status.permissions())) {
            ec = std::error_code(r, std::generic_category());
            return false;
        }
        fs::last_write_time(to, fs::last_write_time(from, ec), ec);
        return !ec;
    }
    ec = std::make_error_code(std::errc::not_supported);
    return false;
}

// Copies into a temporary sibling of `to`, lets `prepare` finish the complete copy there and
// renames it into place; 0 or the errno.
int copyIntoPlace(const QString& from, const QString& to,
                  const std::function<bool(const QString&)>& prepare = {})
{
    if (itemExists(to))
        return EEXIST;
    const quint64 generation = g_copyGeneration.load();
    const QString partial = siblingName(to, kPartial);
    std::error_code ec;
    if (!copyTree(toPath(from), toPath(partial), ec, generation)) {
        removeItem(partial);
        return ec.value() ? ec.value() : EIO;
    }
    if ((prepare && !prepare(partial)) || g_copyGeneration.load() != generation) {
        removeItem(partial);
        return ECANCELED;
    }
    if (const int r = renameNoReplace(partial, to)) {
        removeItem(partial);
        return r;
    }
    return 0;
}

// Swaps two items of one file system in one step (either may be a link): 0 or the errno.
int exchangeItems(const QString& a, const QString& b)
{
    if (::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(),
                    RENAME_EXCHANGE) == 0)
        return 0;
    return errno;
}

// A file system that cannot swap two items in one step.
bool cannotExchange(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

// A source set aside after its copy took its place: gone now, or named for the caller.
void discardSetAside(const QString& aside, QString* leftover)
{
    if (leftover)
        *leftover = aside;
    else
        removeSetAside(aside);
}

} // namespace

FailingCopies::FailingCopies(int countdown)
{
    g_copyFailCountdown = countdown;
}

FailingCopies::~FailingCopies()
{
    g_copyFailCountdown = -1;
}

WatchedCopies::WatchedCopies(std::function<void()> look) : m_look(std::move(look))
{
    g_copyWatch = &m_look;
}

WatchedCopies::~WatchedCopies()
{
    g_copyWatch = nullptr;
}

WatchedRemovals::WatchedRemovals(std::function<void(const QString&)> look) : m_look(std::move(look))
{
    g_removalWatch = &m_look;
}

WatchedRemovals::~WatchedRemovals()
{
    g_removalWatch = nullptr;
}

WatchedSteps::WatchedSteps(std::function<void(const char*)> look) : m_look(std::move(look))
{
    g_stepWatch = &m_look;
}

WatchedSteps::~WatchedSteps()
{
    g_stepWatch = nullptr;
}

void removeSetAside(const QString& path)
{
    if (const std::function<void(const QString&)>* look = g_removalWatch.load())
        (*look)(path);
    removeItem(path);
}

bool itemExists(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool isRealFolder(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool moveItemNoReplace(const QString& from, const QString& to, QString* error)
{
    const QString key = QStringLiteral("file.moveFailed");
    const int renamed = renameNoReplace(from, to);
    if (renamed == 0)
        return true;
    if (renamed != EXDEV)
        return fail(error, key, from, to, renamed);
    if (const int r = copyIntoPlace(from, to))
        return fail(error, key, from, to, r);
    if (const int r = flushCopy(to)) {
        removeItem(to);
        return fail(error, key, from, to, r);
    }
    // The source goes aside under a hidden name first, so that whatever a failed removal
    // leaves behind never stands where the item was.
    const QString aside = siblingName(from, kRemoving);
    if (const int r = renameNoReplace(from, aside)) {
        removeItem(to);
        return fail(error, key, from, to, r);
    }
    removeSetAside(aside);
    return true;
}

bool moveItemOntoLink(const QString& from, const QString& link, QString* error, QString* leftover)
{
    const QString key = QStringLiteral("file.moveFailed");
    const QByteArray linkPath = QFile::encodeName(link);
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(linkPath.constData(), buffer, sizeof buffer);
    if (length <= 0 || size_t(length) >= sizeof buffer)
        return moveItemNoReplace(from, link, error);
    const QByteArray oldDestination(buffer, int(length));

    // On one file system the item and the link change places in one step; the link, now
    // where the item was, goes.
    int r = exchangeItems(from, link);
    if (r == 0) {
        ::unlink(QFile::encodeName(from).constData());
        return true;
    }
    const bool copied = r == EXDEV;
    if (!copied && !cannotExchange(r))
        return fail(error, key, from, link, r);
    const QString staged = siblingName(link, kStaged);
    r = copied ? copyIntoPlace(from, staged) : renameNoReplace(from, staged);
    if (r)
        return fail(error, key, from, link, r);
    if (copied && (r = flushCopy(staged))) {
        removeItem(staged);
        return fail(error, key, from, link, r);
    }
    reachedStep("copied");
    // The complete item takes the link's place; across file systems the source is not
    // touched before, so a failure leaves everything as it was.
    r = exchangeItems(staged, link);
    if (r == 0) {
        reachedStep("swapped");
        ::unlink(QFile::encodeName(staged).constData());
    } else if (cannotExchange(r)) {
        // A directory cannot be renamed over a link: the link goes just before the rename.
        r = ::unlink(linkPath.constData()) == 0 ? renameNoReplace(staged, link) : errno;
        if (r)
            ::symlink(oldDestination.constData(), linkPath.constData());
    }
    if (r) {
        // A source that was moved, not copied, must come back; if it cannot, the staged item
        // is all there is and stays.
        if (copied)
            removeItem(staged);
        else
            renameNoReplace(staged, from);
        return fail(error, key, from, link, r);
    }
    // The source goes aside before it is removed, so what a cut removal leaves never stands
    // where the item was; a source that cannot go aside stays whole. The swap reaches the disk
    // before the source's removal can reach the other one.
    const QString aside = copied ? siblingName(from, kRemoving) : QString();
    if (copied)
        flushCopy(link);
    if (copied && renameNoReplace(from, aside) == 0)
        discardSetAside(aside, leftover);
    return true;
}

bool moveItemAndLink(const QString& from, const QString& to, const QString& entry, QString* error,
                     QString* leftover, const DestinationCheck& stillThere)
{
    const QString key = QStringLiteral("file.moveFailed");
    const bool entryIsLink = QFileInfo(entry).isSymLink();
    const auto gone = [&](const QString& path) { return stillThere && !stillThere(path); };
    int r = renameNoReplace(from, to);
    if (r == 0) {
        if (gone(to)) {
            renameNoReplace(to, from);
            return failGone(error, from, to);
        }
        QString linkError;
        if (entryIsLink ? replaceSymbolicLink(to, entry, &linkError)
                        : makeSymbolicLink(to, entry, &linkError))
            return true;
        renameNoReplace(to, from);
        if (error)
            *error = linkError;
        return false;
    }
    if (r != EXDEV)
        return fail(error, key, from, to, r);
    // Checked on the complete copy under its hidden name, which goes with a failure, and again
    // once it is on disk under its own: a copy left then is never removed by a path that may
    // now lead to another disk.
    bool left = false;
    if ((r = copyIntoPlace(from, to, [&](const QString& copy) { return !(left = gone(copy)); })))
        return left || gone(QFileInfo(to).path()) ? failGone(error, from, to) : fail(error, key, from, to, r);
    r = flushCopy(to);
    if (gone(to))
        return failGone(error, from, to);
    if (r) {
        removeItem(to);
        return fail(error, key, from, to, r);
    }
    reachedStep("copied");
    const QString aside = siblingName(from, kRemoving);
    if (entryIsLink) {
        // The link leads to the complete copy before the source goes aside.
        if (!replaceSymbolicLink(to, entry, error)) {
            removeItem(to);
            return false;
        }
        reachedStep("swapped");
        // The new link reaches the disk before the source's removal can reach the other one.
        flushCopy(entry);
        if (renameNoReplace(from, aside) == 0)
            discardSetAside(aside, leftover);
        return true;
    }
    // The entry is the item itself: a link made under the set-aside name changes places with
    // it, so the entry never stands empty.
    const QByteArray asidePath = QFile::encodeName(aside);
    if (::symlink(QFile::encodeName(to).constData(), asidePath.constData()) != 0) {
        r = errno;
        removeItem(to);
        return fail(error, QStringLiteral("file.linkFailed"), entry, QString(), r);
    }
    r = exchangeItems(aside, entry);
    if (cannotExchange(r)) {
        ::unlink(asidePath.constData());
        r = renameNoReplace(from, aside);
        if (r) {
            removeItem(to);
            return fail(error, key, from, to, r);
        }
        if (!makeSymbolicLink(to, entry, error)) {
            // The copy is whole: it is never removed while the source may not be back.
            if (renameNoReplace(aside, from) == 0)
                removeItem(to);
            return false;
        }
    } else if (r) {
        ::unlink(asidePath.constData());
        removeItem(to);
        return fail(error, key, from, to, r);
    }
    reachedStep("swapped");
    discardSetAside(aside, leftover);
    return true;
}

bool copyItemNoReplace(const QString& from, const QString& to, QString* error,
                       const std::function<bool(const QString&)>& prepare)
{
    if (const int r = copyIntoPlace(from, to, prepare))
        return fail(error, QStringLiteral("file.copyFailed"), from, to, r);
    return true;
}

bool removeItem(const QString& path, QString* error)
{
    // remove_all takes a link as the link and never descends through one.
    std::error_code ec;
    fs::remove_all(toPath(path), ec);
    if (ec)
        return fail(error, QStringLiteral("file.removeFailed"), path, QString(), ec.value());
    return true;
}

bool makeFolder(const QString& path, QString* error)
{
    std::error_code ec;
    fs::create_directories(toPath(path), ec);
    if (ec)
        return fail(error, QStringLiteral("file.createFolderFailed"), path, QString(), ec.value());
    return true;
}

bool saveFile(const QString& path, const QByteArray& data, QString* error)
{
    QString reason;
    if (writeFileAtomically(path, data, &reason))
        return true;
    if (error)
        *error = L10n::format(QStringLiteral("file.saveFailed"), {fileName(path), reason});
    return false;
}

bool makeSymbolicLink(const QString& destination, const QString& link, QString* error)
{
    if (::symlink(QFile::encodeName(destination).constData(), QFile::encodeName(link).constData()) != 0)
        return fail(error, QStringLiteral("file.linkFailed"), link, QString(), errno);
    return true;
}

bool replaceSymbolicLink(const QString& destination, const QString& link, QString* error)
{
    struct stat st;
    const QByteArray linkPath = QFile::encodeName(link);
    if (::lstat(linkPath.constData(), &st) != 0)
        return makeSymbolicLink(destination, link, error);
    if (!S_ISLNK(st.st_mode))
        return fail(error, QStringLiteral("file.linkFailed"), link, QString(), EEXIST);
    const QString fresh = siblingName(link, kLink);
    // The failure names the link the user knows, not the hidden one made first.
    if (::symlink(QFile::encodeName(destination).constData(), QFile::encodeName(fresh).constData()) != 0)
        return fail(error, QStringLiteral("file.linkFailed"), link, QString(), errno);
    // rename(2) puts the new link over the old one in one step.
    if (::rename(QFile::encodeName(fresh).constData(), linkPath.constData()) != 0) {
        const int code = errno;
        ::unlink(QFile::encodeName(fresh).constData());
        return fail(error, QStringLiteral("file.linkFailed"), link, QString(), code);
    }
    return true;
}

} // namespace davlo

namespace davlo {

QThreadPool& fileWorkPool()
{
    // Never destroyed: nothing waits for it when the application object goes.
    static QThreadPool* pool = new QThreadPool;
    return *pool;
}

void cancelRunningCopies()
{
    ++g_copyGeneration;
}

QStringList removeAbandonedWork(const QString& folder)
{
    QStringList removed;
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        const std::optional<WorkName> work = parseWorkName(entry);
        if (!work)
            continue;
        const bool removable = work->purpose == QLatin1String(kPartial) ||
                               work->purpose == QLatin1String(kRemoving) ||
                               work->purpose == QLatin1String(kLink);
        // A name without an owner is from before names carried one: nothing owns it now.
        if (removable && !ownerRuns(work->owner) && removeItem(folder + QLatin1Char('/') + entry))
            removed << entry;
    }
    return removed;
}

// ---- Notes of moves ----

namespace {

// Where the entry leads: the destination of its link (one level), the entry itself when it is
// no link, empty when nothing stands there.
QString leadOf(const QString& entry)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(QFile::encodeName(entry).constData(), buffer, sizeof buffer);
    if (length > 0 && size_t(length) < sizeof buffer) {
        const QString destination = QFile::decodeName(QByteArray(buffer, int(length)));
        return QDir::cleanPath(destination.startsWith(QLatin1Char('/'))
                                   ? destination
                                   : QFileInfo(entry).path() + QLatin1Char('/') + destination);
    }
    return itemExists(entry) ? entry : QString();
}

std::optional<MovedBundle> readMoveNote(const QString& note)
{
    const std::optional<QByteArray> bytes = readWholeRegularFile(note, 64 * 1024);
    const QJsonObject object = bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject();
    MovedBundle move{object.value(QLatin1String("entry")).toString(),
                     object.value(QLatin1String("from")).toString(),
                     object.value(QLatin1String("to")).toString()};
    for (const QString* path : {&move.entry, &move.from, &move.to})
        if (!path->startsWith(QLatin1Char('/')) || QDir::cleanPath(*path) != *path)
            return std::nullopt;
    return move;
}

// The items a move of `owner` made beside its entry to wait for the entry's place.
QStringList stagedFor(const QString& entry, const QString& owner)
{
    const QString prefix = workPrefix(entry, kStaged, owner);
    const QString folder = QFileInfo(prefix).path();
    const QString start = QFileInfo(prefix).fileName();
    QStringList staged;
    for (const QString& name :
         QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (name.startsWith(start) && parseWorkName(name))
            staged << folder + QLatin1Char('/') + name;
    return staged;
}

// Makes the entry lead to the whole copy the cut move had come furthest with, when it leads
// nowhere: a copy waiting beside it, else the destination, else the source.
void placeWholeCopy(const MovedBundle& move, const QStringList& staged)
{
    for (const QString& waiting : staged) {
        if (!isRealFolder(waiting))
            continue;
        if (move.to == move.entry) {
            if (QFileInfo(move.entry).isSymLink())
                ::unlink(QFile::encodeName(move.entry).constData());
            renameNoReplace(waiting, move.entry);
        } else if (renameNoReplace(waiting, move.to) == 0) {
            replaceSymbolicLink(move.to, move.entry);
        }
        return;
    }
    for (const QString& copy : {move.to, move.from})
        if (copy != move.entry && isRealFolder(copy)) {
            replaceSymbolicLink(copy, move.entry);
            return;
        }
}

// True when the move is resolved and its note may go.
bool resolveMove(const MovedBundle& move, const QString& owner,
                 const std::function<void(const MovedBundle&)>& moved)
{
    // A volume that is not mounted: what lies there is decided when it is.
    const auto reachable = [](const QString& place) { return QFileInfo(QFileInfo(place).path()).isDir(); };
    if (!reachable(move.entry))
        return false;
    const QStringList staged = stagedFor(move.entry, owner);
    QString lead = leadOf(move.entry);
    if (!isRealFolder(lead)) {
        if (!reachable(move.from) || !reachable(move.to))
            return false;
        placeWholeCopy(move, staged);
        lead = leadOf(move.entry);
        if (!isRealFolder(lead))
            return false;
    }
    // Led elsewhere since: what the move left is not its to decide any more.
    if (lead != move.to && lead != move.from)
        return true;
    // The entry leads to a whole copy: every other copy the move made or left is a spare.
    for (const QString& item : staged)
        if (item != lead)
            removeItem(item);
    const QString& spare = lead == move.to ? move.from : move.to;
    if (lead == move.to && moved)
        moved(move);
    if (spare == move.entry || spare == lead)
        return true;
    if (!reachable(spare))
        return false;
    if (itemExists(spare))
        removeItem(spare);
    return true;
}

} // namespace

QString writeMoveNote(const MovedBundle& move)
{
    const QString note = siblingName(move.entry, kMoveNote);
    QJsonObject object{{QStringLiteral("entry"), QDir::cleanPath(move.entry)},
                       {QStringLiteral("from"), QDir::cleanPath(move.from)},
                       {QStringLiteral("to"), QDir::cleanPath(move.to)}};
    if (!writeFileAtomically(note, QJsonDocument(object).toJson(QJsonDocument::Compact)))
        return {};
    return note;
}

void dropMoveNote(const QString& note)
{
    if (!note.isEmpty())
        QFile::remove(note);
}

void resolveAbandonedMoves(const QString& folder, const std::function<void(const MovedBundle&)>& moved,
                           const EntryClaims& claims)
{
    const QStringList entries =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        const std::optional<WorkName> work = parseWorkName(name);
        if (!work || work->purpose != QLatin1String(kMoveNote) || ownerRuns(work->owner))
            continue;
        const QString note = folder + QLatin1Char('/') + name;
        const std::optional<MovedBundle> move = readMoveNote(note);
        // A note nobody can read tells nothing to resolve.
        if (!move) {
            QFile::remove(note);
            continue;
        }
        // The bottle's own operation under way decides its files now; the note waits.
        if (claims.claim && !claims.claim(move->entry))
            continue;
        if (resolveMove(*move, work->owner, moved))
            QFile::remove(note);
        if (claims.release)
            claims.release(move->entry);
    }
}

} // namespace davlo
