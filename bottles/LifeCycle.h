#pragma once

#include "bottles/Bottle.h"
#include "bottles/BottleSettings.h"
#include "bottles/Engines.h"
#include "bottles/FileMoves.h"
#include "bottles/Journal.h"
#include "platform/Volumes.h"
#include "platform/Workspace.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace davlo {

// Bottles on external volumes lie in <volume>/Fennow Bottles/<name>.app; the bottles folder
// holds a link <name>.app to them. These are the file steps of the life-cycle operations of
// BottleStore, usable without a store and on any thread. Each returns the failure's
// description, or none on success.

// The folder name on a volume that holds its bottles.
inline constexpr const char* volumeBottlesFolder = "Fennow Bottles";

// The destination of the link at url, resolved against the link's folder and with "." and
// ".." removed (one level only); none when url is no link or is missing.
std::optional<QString> symlinkTarget(const QString& url);

// A mounted volume may hold bottles when it lies under one of the external prefixes and is
// known to be neither internal, nor the root file system, nor read-only.
bool isUsableVolume(const VolumeInfo& volume, const QStringList& externalPrefixes);
// For a move to the volume mounted at root: whether a path still lies on that volume as it is
// mounted now (root still listed as mounted by `volumes`, the same file system at root and at
// the path). Made when the move is asked for; a root not mounted then never passes. Any
// thread; the check keeps the layer, so the last copy of it must go on the main thread.
DestinationCheck volumeCheck(std::shared_ptr<const Volumes> volumes, const QString& root);
// The usable volumes' paths, in mount order; no cache. Any thread.
QStringList scanExternalVolumes(const Volumes& volumes);

// "<base> copy", then "<base> copy 2", "<base> copy 3"... the first name that no entry of the
// folder has, not even a dangling link, whose bundle path is not among `taken`, and that no item
// in `volumeFolder` (where a volume bottle's copy is made) has. A base too long for the file
// system's 255-byte name limit is cut (at a character) to fit.
QString duplicateName(const QString& bottlesFolder, const QString& base, const QSet<QString>& taken = {},
                      const QString& volumeFolder = {});

// Rename: the bundle moves to newURL; a bottle on a volume is renamed there and relinked under
// a journal record, and a link that cannot be made puts the bundle back under its old name.
std::optional<QString> renameBottleFiles(const Bottle& bottle, const QString& newName, const QString& newURL,
                                         MoveSteps* steps = nullptr);
// Duplicate: a plain bundle is copied to newURL; a volume bundle is copied beside itself as
// <newName>.app and linked from newURL under a journal record (a copy whose link cannot be made
// goes again). `prepare` gets the complete copy under its temporary
// name and the path it will have, before it takes that name; when it gives false the copy is
// removed instead.
std::optional<QString>
duplicateBottleFiles(const Bottle& bottle, const QString& newURL, const QString& newName,
                     const std::function<bool(const QString& copy, const QString& finalPath)>& prepare = {},
                     MoveSteps* steps = nullptr);
// What a bottle's move left to its caller: the failure's text (none when it moved), the
// notice of bookkeeping that failed, and the old copy set aside for removal. Letting the
// outcome go removes the old copy.
struct BottleMoveOutcome
{
    BottleMoveOutcome() = default;
    BottleMoveOutcome(BottleMoveOutcome&&) = default;
    BottleMoveOutcome& operator=(BottleMoveOutcome&&) = default;
    ~BottleMoveOutcome() { finish(); }
    // Removes the old copy.
    void finish();
    std::optional<QString> error;
    std::optional<QString> notice;
    QString setAside;
};
// Move of the real bundle from source to destBundle (destination none: back into the bottles
// folder), replacing nothing, in the steps of runMove under a journal record written first: a
// move whose record cannot be written does not start and says why. Nothing is touched when no
// bundle is at source (its volume is not mounted). A bottle's old link is replaced only once
// the bundle is complete and flushed at its new place, and a copied source is set aside only
// once the bottle's entry leads to the copy. After a failure a bottle whose entry is gone while
// its bundle is still at source gets its link back. A destination folder is made only inside
// an existing volume folder, and only while `stillThere` holds for that; the move asks it again
// before the source goes, and fails keeping the source when it says no. Once the entry leads
// to the copy, paths to where the bundle lay follow it (`moves`, settleMove).
BottleMoveOutcome moveBottleFiles(const std::optional<QString>& destination, const QString& destBundle,
                                  const Bottle& bottle, const QString& source,
                                  const DestinationCheck& stillThere = {},
                                  const QList<CustomCommands::PathMove>& moves = {},
                                  MoveSteps* steps = nullptr);
// Adds the bottle's variables (from its settings `current`) with their paths moved to values,
// when any of them changes.
void addMovedCommands(QVariantMap& values, const QVariantMap& current,
                      const QList<CustomCommands::PathMove>& moves);
// A moved bottle's bookkeeping: paths to where its bundle lay follow it, the variables', then
// the program list's. Needs no store. The failure's text, none when all was written.
std::optional<QString> settleMove(const Bottle& bottle, const QList<CustomCommands::PathMove>& moves);
// Replays the journal records in the bottles folder that no running operation holds: each
// operation is finished or undone, and only what a record names and its identity confirms is
// removed; a record naming a disk that is not mounted (or another disk where it was) stays for a
// later call. A move that had reached its destination gets the bookkeeping a crash may have cut
// (settleMove). `claim` says false for a bottle with an operation under way, whose records wait;
// `release` ends a claim that succeeded. Any thread.
struct EntryClaims
{
    std::function<bool(const QString& entry)> claim;
    std::function<void(const QString& entry)> release;
};
// A volume bottle's delete cut between its two steps is finished through `workspace` (none:
// such records wait).
void replayBottleJournal(const QString& bottlesFolder, const EntryClaims& claims = {},
                         Workspace* workspace = nullptr);
// The bottle to the trash, all or nothing. A volume bottle's bundle goes first and its link
// only after it, under a journal record; a link that cannot follow brings the bundle back, or,
// when even that fails, goes for good, as it leads nowhere then. The failure's description;
// none when it went.
std::optional<QString> trashBottleFiles(Workspace& workspace, const Bottle& bottle,
                                        MoveSteps* steps = nullptr);
// Engine switch: SharedSupport/wine becomes a link to the engine's wine folder, the bottle's
// own wine waiting as wine.sikarugir, or the own wine comes back for the built-in engine. When
// the new wine cannot be put in place, the bottle gets back the engine it had, or else its
// own wine: it is never left without one.
std::optional<QString> swapEngineLinkFiles(const Bottle& bottle, const Engine& engine);

} // namespace davlo
