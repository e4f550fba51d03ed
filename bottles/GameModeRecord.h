#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace davlo {

class ProcessPriority;

// The Game Mode booster's crash-recovery records: a folder of files, one per running instance
// and kind, each written by its instance alone. A second instance (where the one-instance
// check could not be made) then never overwrites the first one's record, and a start puts back
// only what instances that are gone left behind.
class GameModeRecord
{
public:
    enum class Kind {
        // Lowered processes: "pid:start ticks:boot id".
        lowered,
        // Switched displays: "display|original mode|switched mode".
        displays,
    };

    // The record of the instance `ownerTag` names ("<pid>-<start ticks>"; the bare pid when
    // the start is unknown, which any later start takes for a leftover).
    GameModeRecord(QString folder, Kind kind, QString ownerTag);

    // Replaces the record with `entries` (removes it when there are none) and returns once it
    // is on disk. False when it could not be written, with the system's reason in *error; the
    // record on disk is then the one before, whole.
    bool save(const QStringList& entries, QString* error = nullptr) const;
    QString file() const { return m_file; }

    struct Leftover
    {
        QString file;
        QStringList entries;
    };
    // The records of the kind whose instance no longer runs (or names none it can be told by).
    static QList<Leftover> leftovers(const QString& folder, Kind kind, const ProcessPriority& processes);
    // Removes a leftover's file once what it names is put back; false when it stays.
    static bool remove(const QString& file);

    // The file of an owner's record of a kind in `folder`.
    static QString fileName(const QString& folder, Kind kind, const QString& ownerTag);

private:
    QString m_file;
};

} // namespace davlo
