#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QThreadPool;

namespace davlo {

// File operations for whole bundles. None of them replaces an existing item, follows a
// symbolic link into its target, or leaves a half-made item under the destination's name.
// Each returns false with a readable reason in *error on failure.

// Moves an item (folder, file or link) to `to`. Across file systems it copies under a
// temporary sibling name, renames the copy into place when complete, flushes it to disk and
// only then removes the source; a failed copy is removed again and the source is untouched.
bool moveItemNoReplace(const QString& from, const QString& to, QString* error = nullptr);

// The seams of a move's steps, in the order the routine reaches them. Tests cut a move at a
// step, or stand in for the flush, through these.
enum class MoveStep {
    // The descriptor the copy is flushed through is open, before anything is copied.
    opened,
    // The copy is complete under its own name (or waiting beside the entry), not yet flushed.
    copied,
    // The copy is on disk.
    flushed,
    // The entry leads to the copy.
    swapped,
    // The source is set aside under a hidden name for removal.
    setAside,
    // The bookkeeping that follows the bundle is done.
    settled,
};
const char* moveStepName(MoveStep step);

class MoveSteps
{
public:
    virtual ~MoveSteps() = default;
    // The move reached the step. On the moving thread.
    virtual void reached(MoveStep) {}
    // Another bottle operation of more than one step (a volume bottle's rename, duplicate or
    // delete) reached the step its record names. On the operation's thread.
    virtual void passed(const QString&) {}
    // Flushes the copy's file system through `folder`, a descriptor of the destination's folder
    // opened before the copy began: a write error meanwhile is told to it even when another
    // flush of the same disk came first. 0 or the errno.
    virtual int flush(int folder);
};

// Whether `path`, a complete copy or item at a move's destination, still lies where the move
// was meant to put it (on the volume asked for, still mounted). Any thread.
using DestinationCheck = std::function<bool(const QString& path)>;

class JournalRecord;

// A bundle's move across its steps: copy (or rename on one file system), flush, swap, set
// aside, settle, drop the record. The entry leads to `from` before and to `to` after.
struct BundleMove
{
    enum class Entry {
        // No entry: the item itself moves (from is the entry before, to after).
        none,
        // The entry (the item itself, or a link to it) becomes a link to `to`.
        linkToCopy,
        // The entry is a link that the moved item replaces (to is the entry).
        copyOntoLink,
    };
    QString from;
    QString to;
    QString entry;
    Entry change = Entry::none;
    // Asked before the entry or the source is touched; when it says no the move fails and
    // keeps the source.
    DestinationCheck stillThere;
    // The move's record, begun before its first step; updated at each step. None: no record.
    JournalRecord* record = nullptr;
    // The bookkeeping once the entry leads to the copy; its failure's text, if any.
    std::function<std::optional<QString>()> settle;
};

// What a move left to its caller.
struct MoveOutcome
{
    bool moved = false;
    QString error;
    // The errno of the step that failed, when it was one.
    int code = 0;
    // The text of a failed settle.
    std::optional<QString> notice;
    // The source set aside for removal (removeSetAside), empty when none.
    QString setAside;
    // The source could not be set aside: the record stays for the sweep.
    bool setAsideFailed = false;
};

// Runs the move's steps. On failure the entry and the source are as they were; a copy that
// may lie on a disk no longer mounted is left to the record. A source that cannot be set
// aside after the swap keeps the record (the move still succeeded). The set-aside source is
// left for the caller: remove it (removeSetAside), then drop the record.
MoveOutcome runMove(const BundleMove& move, MoveSteps* steps = nullptr);

// Moves an item to where the symbolic link `link` stands. The item is made complete beside the
// link first (copied across file systems) and only then takes the link's place in one step, so
// the link keeps leading to the item for as long as the move takes. A copied source is set
// aside (once the copy is flushed to disk) and removed only after that: at once, or, when `leftover` is
// given, by the caller (its path there). Without a link at `link` this is moveItemNoReplace;
// on failure the link and the source are as they were.
bool moveItemOntoLink(const QString& from, const QString& link, QString* error = nullptr,
                      QString* leftover = nullptr);

// Moves an item to `to` and makes `entry` a symbolic link to it; `entry` is the item itself
// (equal to `from`) or a link to it. Across file systems the copy is completed first, then the
// entry becomes the link to it in one step, and only then is the source set aside for removal,
// as in moveItemOntoLink: whenever the process ends, the entry leads to a whole item. On
// failure the entry and the source are as they were.
bool moveItemAndLink(const QString& from, const QString& to, const QString& entry, QString* error = nullptr,
                     QString* leftover = nullptr);

// Removes a source that a move set aside.
void removeSetAside(const QString& path);

// Copies an item to `to`, keeping symbolic links as links, under a temporary sibling name
// first; on failure nothing is left at `to` and the partial copy is removed. `prepare` runs on
// the complete copy under its temporary name, so the item appears at `to` only as it left it;
// when it gives false the copy is removed and fails as cancelled.
bool copyItemNoReplace(const QString& from, const QString& to, QString* error = nullptr,
                       const std::function<bool(const QString& copy)>& prepare = {});

// Removes an item; a symbolic link is removed as the link, folders are emptied without ever
// entering a link.
bool removeItem(const QString& path, QString* error = nullptr);

// Creates a symbolic link at `link` holding `destination`.
bool makeSymbolicLink(const QString& destination, const QString& link, QString* error = nullptr);

// Makes `link` a symbolic link holding `destination`: a link already there is replaced in one
// step, so the entry is never missing meanwhile; any other item there is left alone (fails).
bool replaceSymbolicLink(const QString& destination, const QString& link, QString* error = nullptr);

// Creates a folder with any missing parents; an existing folder is fine.
bool makeFolder(const QString& path, QString* error = nullptr);

// Writes the file atomically: the new content replaces the old one whole or not at all.
bool saveFile(const QString& path, const QByteArray& data, QString* error = nullptr);

// The pool copies and moves of bottles run on: not Qt's global one, which the application
// object waits for when it goes away.
QThreadPool& fileWorkPool();

// Quitting: every copy under way stops before its next file, fails as cancelled and removes its
// partial copy. Copies started afterwards run normally.
void cancelRunningCopies();

// Removes the work-in-progress items in the folder (partial copies, sources set aside, fresh
// links) whose process no longer runs; work of running processes stays. Gives the names removed.
QStringList removeAbandonedWork(const QString& folder);

// Work names: hidden names beside an item for work under way, carrying the process that made
// them ("<pid>-<start ticks>"), so a later start can tell what was abandoned.
struct WorkName
{
    QString purpose;
    // Empty for names from before names carried their process.
    QString owner;
};
// What a work name says, read from its end; none for any other name.
std::optional<WorkName> parseWorkName(const QString& name);
// A new hidden name beside path for work of this process; `purpose` is ".davlo-<word>-". The
// name leaves `reserve` bytes of the file system's name limit free (for a writer's own suffix).
QString workSibling(const QString& path, const char* purpose, qsizetype reserve = 0);
// This process's owner tag, and whether the process an owner tag names still runs.
QString ownerTag();
bool ownerRuns(const QString& owner);

// True when anything, even a dangling link, stands at path.
bool itemExists(const QString& path);

// A folder itself, not a link to one (lstat).
bool isRealFolder(const QString& path);

// For tests: while an instance lives, copies fail as a full disk would after `countdown`
// more files (process-wide, since copies run on worker threads).
class FailingCopies
{
public:
    explicit FailingCopies(int countdown = 0);
    ~FailingCopies();
    FailingCopies(const FailingCopies&) = delete;
    FailingCopies& operator=(const FailingCopies&) = delete;
};

// For tests: while an instance lives, `look` runs on the copying thread before each file of a
// copy is written, so a test can see what stands where while a long copy is under way.
class WatchedCopies
{
public:
    explicit WatchedCopies(std::function<void()> look);
    ~WatchedCopies();
    WatchedCopies(const WatchedCopies&) = delete;
    WatchedCopies& operator=(const WatchedCopies&) = delete;

private:
    std::function<void()> m_look;
};

// For tests: while an instance lives, `look` runs with the path before each source set aside
// by a move is removed, on the removing thread.
class WatchedRemovals
{
public:
    explicit WatchedRemovals(std::function<void(const QString&)> look);
    ~WatchedRemovals();
    WatchedRemovals(const WatchedRemovals&) = delete;
    WatchedRemovals& operator=(const WatchedRemovals&) = delete;

private:
    std::function<void(const QString&)> m_look;
};

} // namespace davlo
