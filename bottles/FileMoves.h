#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class QThreadPool;

namespace davlo {

// File operations for whole bundles. None of them replaces an existing item, follows a
// symbolic link into its target, or leaves a half-made item under the destination's name.
// Each returns false with a readable reason in *error on failure.

// Moves an item (folder, file or link) to `to`. Across file systems it copies under a
// temporary sibling name, renames the copy into place when complete, flushes it to disk and
// only then removes the source; a failed copy is removed again and the source is untouched.
bool moveItemNoReplace(const QString& from, const QString& to, QString* error = nullptr);

// Moves an item to where the symbolic link `link` stands. The item is made complete beside the
// link first (copied across file systems) and only then takes the link's place in one step, so
// the link keeps leading to the item for as long as the move takes. A copied source is set
// aside (once the copy is flushed to disk) and removed only after that: at once, or, when `leftover` is
// given, by the caller (its path there; what a quit leaves of it the next start removes). Without a link at
// `link` this is moveItemNoReplace; on failure the link and the source are as they were.
bool moveItemOntoLink(const QString& from, const QString& link, QString* error = nullptr,
                      QString* leftover = nullptr);

// Whether `path`, a complete copy or item at a move's destination, still lies where the move
// was meant to put it (on the volume asked for, still mounted). Any thread.
using DestinationCheck = std::function<bool(const QString& path)>;

// Moves an item to `to` and makes `entry` a symbolic link to it; `entry` is the item itself
// (equal to `from`) or a link to it. Across file systems the copy is completed first, then the
// entry becomes the link to it in one step, and only then is the source set aside for removal,
// as in moveItemOntoLink: whenever the process ends, the entry leads to a whole item. On
// failure the entry and the source are as they were. `stillThere` is asked before the entry or
// the source is touched; when it says no the move fails and keeps the source (a copy made then
// may stay at `to`, which may no longer be where the move meant it to be).
bool moveItemAndLink(const QString& from, const QString& to, const QString& entry, QString* error = nullptr,
                     QString* leftover = nullptr, const DestinationCheck& stillThere = {});

// Removes a source that a move set aside (a leftover of the two functions above).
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

// A bundle's move: `entry` leads to `from` before and to `to` after (each may be the entry).
struct MovedBundle
{
    QString entry;
    QString from;
    QString to;
};
// Writes a note beside the entry that the move is under way, for a start after a crash. Gives
// the note's path; empty when it cannot be written (the move goes on without one).
QString writeMoveNote(const MovedBundle& move);
// The move is done, its bookkeeping too.
void dropMoveNote(const QString& note);
// Keeps other work off an entry while what a cut move left of it is resolved: `claim` says
// false when the entry has an operation under way, and `release` ends a claim that succeeded.
struct EntryClaims
{
    std::function<bool(const QString& entry)> claim;
    std::function<void(const QString& entry)> release;
};
// Resolves the notes in the folder of processes no longer running: the entry comes to lead to
// one whole copy (where the move had got to; a copy waiting to take its place when it leads
// nowhere), and every other copy the move made or left is removed, never the only one.
// `moved` runs for each move whose entry now leads to its destination (its bookkeeping may be
// undone), before the note goes. A note naming a place whose folder is missing (a volume not
// mounted), or an entry that `claims` finds busy, stays for a later call. Any thread.
void resolveAbandonedMoves(const QString& folder, const std::function<void(const MovedBundle&)>& moved = {},
                           const EntryClaims& claims = {});

// For tests: while an instance lives, `look` runs with the step's name where a cut leaves work for
// the next start: "copied" (a whole copy waits to take its place), "swapped" (the entry leads to
// the copy, the source is not yet set aside). On the moving thread.
class WatchedSteps
{
public:
    explicit WatchedSteps(std::function<void(const char*)> look);
    ~WatchedSteps();
    WatchedSteps(const WatchedSteps&) = delete;
    WatchedSteps& operator=(const WatchedSteps&) = delete;

private:
    std::function<void(const char*)> m_look;
};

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
