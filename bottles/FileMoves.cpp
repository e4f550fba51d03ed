#include "bottles/FileMoves.h"

#include "bottles/Journal.h"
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

// The longest file name the file systems we run on take (NAME_MAX), in bytes.
constexpr qsizetype kNameMax = 255;
// The random end of a work name: at most 16 hexadecimal digits.
constexpr qsizetype kRandomDigits = 16;

QByteArray procStat(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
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

// The item's name as a work name carries it: whole when the work name fits the file system's
// limit, else cut at a character and followed by a hash of the whole name, so two long names
// still give two work names.
QString workBase(const QString& fileName, const char* purpose, const QString& owner, qsizetype reserve)
{
    const qsizetype room =
        kNameMax - 1 - qsizetype(std::strlen(purpose)) - owner.size() - 1 - kRandomDigits - reserve;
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
QString workPrefix(const QString& path, const char* purpose, const QString& owner, qsizetype reserve = 0)
{
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.") + workBase(info.fileName(), purpose, owner, reserve) +
           QLatin1String(purpose) + owner + QLatin1Char('-');
}

QString siblingName(const QString& path, const char* purpose, qsizetype reserve = 0)
{
    return workPrefix(path, purpose, ownerTag(), reserve) +
           QString::number(QRandomGenerator::global()->generate64(), 16);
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

const char* moveStepName(MoveStep step)
{
    switch (step) {
    case MoveStep::opened:
        return "opened";
    case MoveStep::copied:
        return "copied";
    case MoveStep::flushed:
        return "flushed";
    case MoveStep::swapped:
        return "swapped";
    case MoveStep::setAside:
        return "set aside";
    case MoveStep::settled:
        return "settled";
    }
    return "";
}

int MoveSteps::flush(int folder)
{
    return ::syncfs(folder) == 0 ? 0 : errno;
}

namespace {

// A folder's descriptor for flushing its file system; closed with the object.
struct FolderDescriptor
{
    explicit FolderDescriptor(const QString& folder)
        : fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
          error(fd < 0 ? errno : 0)
    {
    }
    ~FolderDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FolderDescriptor(const FolderDescriptor&) = delete;
    FolderDescriptor& operator=(const FolderDescriptor&) = delete;
    int fd;
    int error;
};

// The record follows the move; without one (a plain move of files) the steps still run.
bool note(JournalRecord* record, const QJsonObject& fields, QString* error)
{
    return !record || record->update(fields, error);
}

} // namespace

MoveOutcome runMove(const BundleMove& move, MoveSteps* given)
{
    MoveSteps plain;
    MoveSteps& steps = given ? *given : plain;
    JournalRecord* record = move.record;
    const QString key = QStringLiteral("file.moveFailed");
    const QString& from = move.from;
    const QString& to = move.to;
    const QString& entry = move.entry;
    MoveOutcome out;
    const auto failed = [&](int code) {
        out.code = code;
        fail(&out.error, key, from, to, code);
        return out;
    };
    const auto failedWith = [&](const QString& text) {
        out.error = L10n::format(key, {fileName(from), folderName(to), text});
        return out;
    };
    const auto gone = [&](const QString& path) { return move.stillThere && !move.stillThere(path); };
    const auto step = [&](MoveStep reached) {
        if (record)
            record->reach(QString::fromLatin1(moveStepName(reached)));
        steps.reached(reached);
    };
    // The entry leads to the moved item: the bookkeeping follows it, and the move is done.
    const auto settled = [&] {
        if (move.settle)
            out.notice = move.settle();
        step(MoveStep::settled);
        out.moved = true;
        return out;
    };
    const bool entryIsLink = move.change != BundleMove::Entry::none && QFileInfo(entry).isSymLink();
    const BundleMove::Entry change = move.change == BundleMove::Entry::copyOntoLink && !entryIsLink
                                         ? BundleMove::Entry::none
                                         : move.change;
    const bool ontoLink = change == BundleMove::Entry::copyOntoLink;
    QByteArray oldLink;
    if (ontoLink) {
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(QFile::encodeName(entry).constData(), buffer, sizeof buffer);
        if (length <= 0 || size_t(length) >= sizeof buffer)
            return failed(errno ? errno : EINVAL);
        oldLink = QByteArray(buffer, int(length));
    }
    QString why;
    if (record && !record->nameItem(QStringLiteral("source"), from, &why))
        return failedWith(why);

    // ---- On one file system: one rename, no copy ----
    int r = ontoLink ? exchangeItems(from, entry) : renameNoReplace(from, to);
    if (r == 0) {
        if (ontoLink) {
            // The link, now where the item was, goes.
            ::unlink(QFile::encodeName(from).constData());
        } else if (change == BundleMove::Entry::linkToCopy) {
            if (gone(to)) {
                renameNoReplace(to, from);
                out.error = L10n::format(
                    key, {fileName(from), folderName(to), L10n::tr(QStringLiteral("file.volumeGone"))});
                return out;
            }
            QString linkError;
            if (!(entryIsLink ? replaceSymbolicLink(to, entry, &linkError)
                              : makeSymbolicLink(to, entry, &linkError))) {
                renameNoReplace(to, from);
                out.error = linkError;
                return out;
            }
        }
        step(MoveStep::swapped);
        return settled();
    }
    const bool copied = r == EXDEV;
    if (!copied && !(ontoLink && cannotExchange(r)))
        return failed(r);

    // ---- Copy, flush ----
    // Moved onto a link, the item waits beside the link until it takes the link's place.
    const QString target = ontoLink ? siblingName(entry, kStaged) : to;
    if (!note(record, {{QStringLiteral("target"), target}}, &why))
        return failedWith(why);
    if (!copied) {
        // One file system that cannot swap a folder with a link: the item waits beside it.
        if ((r = renameNoReplace(from, target)))
            return failed(r);
    } else {
        // Opened before the copy: a write error during it is told to this descriptor even when
        // another flush of that disk comes first.
        const FolderDescriptor folder(QFileInfo(target).path());
        if (folder.fd < 0)
            return gone(QFileInfo(target).path()) ? failedWith(L10n::tr(QStringLiteral("file.volumeGone")))
                                                  : failed(folder.error);
        step(MoveStep::opened);
        // Checked on the complete copy under its hidden name, which goes with a failure, and
        // again once it is on disk under its own.
        // The copy is named in the record before it takes its name, so no whole copy ever
        // stands where the sweep could not tell it from another disk's item.
        bool left = false, unrecorded = false;
        const auto prepare = [&](const QString& copy) {
            if ((left = gone(copy)))
                return false;
            unrecorded = record && !record->nameItem(QStringLiteral("copy"), copy, &why);
            return !unrecorded;
        };
        if ((r = copyIntoPlace(from, target, prepare))) {
            if (left || gone(QFileInfo(target).path()))
                return failedWith(L10n::tr(QStringLiteral("file.volumeGone")));
            return unrecorded ? failedWith(why) : failed(r);
        }
        step(MoveStep::copied);
        r = steps.flush(folder.fd);
        if (gone(target)) {
            // The copy may lie on a disk that is no longer mounted: the record names it, so the
            // sweep removes it once that very disk is back.
            if (record)
                record->keep();
            return failedWith(L10n::tr(QStringLiteral("file.volumeGone")));
        }
        if (r) {
            removeItem(target);
            return failed(r);
        }
        step(MoveStep::flushed);
    }
    const auto undoCopy = [&] {
        // A source that was moved, not copied, must come back; if it cannot, the waiting item
        // is all there is and stays.
        if (copied)
            removeItem(target);
        else
            renameNoReplace(target, from);
    };

    // ---- Swap: the entry leads to the copy ----
    QString aside = siblingName(from, kRemoving);
    if (!note(record, {{QStringLiteral("aside"), aside}}, &why)) {
        undoCopy();
        return failedWith(why);
    }
    bool setAside = false;
    if (ontoLink) {
        r = exchangeItems(target, entry);
        if (r == 0) {
            ::unlink(QFile::encodeName(target).constData());
        } else if (cannotExchange(r)) {
            // A directory cannot be renamed over a link: the link goes just before the rename.
            const QByteArray linkPath = QFile::encodeName(entry);
            r = ::unlink(linkPath.constData()) == 0 ? renameNoReplace(target, entry) : errno;
            if (r)
                ::symlink(oldLink.constData(), linkPath.constData());
        }
        if (r) {
            undoCopy();
            return failed(r);
        }
    } else if (change == BundleMove::Entry::linkToCopy && entryIsLink) {
        if (!replaceSymbolicLink(to, entry, &out.error)) {
            removeItem(to);
            return out;
        }
    } else if (change == BundleMove::Entry::linkToCopy) {
        // The entry is the item itself: a link made under the set-aside name changes places with
        // it, so the entry never stands empty, and the source is set aside in the same step.
        const QByteArray asidePath = QFile::encodeName(aside);
        if (::symlink(QFile::encodeName(to).constData(), asidePath.constData()) != 0) {
            r = errno;
            removeItem(to);
            fail(&out.error, QStringLiteral("file.linkFailed"), entry, QString(), r);
            return out;
        }
        r = exchangeItems(aside, entry);
        if (cannotExchange(r)) {
            ::unlink(asidePath.constData());
            if ((r = renameNoReplace(from, aside))) {
                removeItem(to);
                return failed(r);
            }
            if (!makeSymbolicLink(to, entry, &out.error)) {
                // The copy is whole: it is never removed while the source may not be back.
                if (renameNoReplace(aside, from) == 0)
                    removeItem(to);
                return out;
            }
        } else if (r) {
            ::unlink(asidePath.constData());
            removeItem(to);
            return failed(r);
        }
        setAside = true;
    }
    if (change != BundleMove::Entry::none)
        step(MoveStep::swapped);

    // ---- Set aside ----
    if (!setAside && copied) {
        // The swap reaches the disk before the source's removal can reach the other one.
        if (change != BundleMove::Entry::none) {
            const FolderDescriptor entryFolder(QFileInfo(entry).path());
            if (entryFolder.fd >= 0)
                steps.flush(entryFolder.fd);
        }
        r = renameNoReplace(from, aside);
        setAside = r == 0;
        if (!setAside && change == BundleMove::Entry::none) {
            // No entry leads anywhere: the item must not stay in two places.
            removeItem(to);
            return failed(r);
        }
    }
    if (!copied) {
        aside.clear();
    } else if (!setAside) {
        // The old copy stays where it was (its disk unplugged or read-only): the record names it,
        // so the sweep removes it once it can, and never anything else in its place.
        out.setAsideFailed = true;
        aside.clear();
        if (record)
            record->keep();
    } else {
        step(MoveStep::setAside);
    }
    out.setAside = aside;
    if (change == BundleMove::Entry::none)
        step(MoveStep::swapped);
    return settled();
}

bool moveItemNoReplace(const QString& from, const QString& to, QString* error)
{
    const MoveOutcome moved = runMove({from, to, QString(), BundleMove::Entry::none, {}, nullptr, {}});
    if (!moved.moved) {
        if (error)
            *error = moved.error;
        return false;
    }
    if (!moved.setAside.isEmpty())
        removeSetAside(moved.setAside);
    return true;
}

namespace {

bool finishMove(const MoveOutcome& moved, QString* error, QString* leftover)
{
    if (!moved.moved) {
        if (error)
            *error = moved.error;
        return false;
    }
    if (leftover)
        *leftover = moved.setAside;
    else if (!moved.setAside.isEmpty())
        removeSetAside(moved.setAside);
    return true;
}

} // namespace

bool moveItemOntoLink(const QString& from, const QString& link, QString* error, QString* leftover)
{
    return finishMove(runMove({from, link, link, BundleMove::Entry::copyOntoLink, {}, nullptr, {}}), error,
                      leftover);
}

bool moveItemAndLink(const QString& from, const QString& to, const QString& entry, QString* error,
                     QString* leftover)
{
    return finishMove(runMove({from, to, entry, BundleMove::Entry::linkToCopy, {}, nullptr, {}}), error,
                      leftover);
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

QString workSibling(const QString& path, const char* purpose, qsizetype reserve)
{
    return siblingName(path, purpose, reserve);
}

} // namespace davlo
