#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

namespace davlo {

// What an item is, beyond where it lies: its device and inode, with its birth time (a new file
// system made at the same mount point may hand out the same numbers again), and the same for
// the folder holding it together with that file system's id, so a record is never taken for
// an item on another disk mounted where the first one was.
struct ItemIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 born = 0;
    quint64 fileSystem = 0;
    quint64 folderDevice = 0;
    quint64 folderInode = 0;
    qint64 folderBorn = 0;

    bool operator==(const ItemIdentity&) const = default;
    QJsonObject toJson() const;
    static std::optional<ItemIdentity> fromJson(const QJsonObject& object);
};

// The identity of the item at path itself (a link as the link); none when nothing is there.
std::optional<ItemIdentity> identityOf(const QString& path);
// Whether the folder that would hold path is the one the identity names (the same disk, the
// same folder on it); false when it is missing.
bool sameFolder(const QString& path, const ItemIdentity& identity);

// The record of a bottle operation of more than one step, kept as a hidden file beside the
// bottle's entry from before its first step until its last. It names the operation's kind, its
// paths, the step it reached and what it made or set aside by identity; the sweep at the next
// start or mount finishes or undoes the operation from it. Written through to disk at each
// change. Any thread; one thread at a time.
class JournalRecord
{
public:
    // Writes the record of a new operation on the bottle whose entry is `entry`. None, with the
    // reason in *error, when it cannot be written: the operation must then not start.
    static std::unique_ptr<JournalRecord> begin(const QString& entry, const QString& kind,
                                                const QJsonObject& fields, QString* error = nullptr);
    ~JournalRecord();
    JournalRecord(const JournalRecord&) = delete;
    JournalRecord& operator=(const JournalRecord&) = delete;

    // Sets fields and writes the record again; false with the reason in *error when it could
    // not be written (the record on disk is then the one before).
    bool update(const QJsonObject& fields, QString* error = nullptr);
    // Names the item now at path under `role` by its identity, and writes the record.
    bool nameItem(const QString& role, const QString& path, QString* error = nullptr);
    // The operation reached `step`.
    bool reach(const QString& step, QString* error = nullptr);
    // The operation is over: the record goes. Later calls do nothing.
    void drop();
    // Leaves the record on disk for the sweep, which will finish what is left.
    void keep();

    const QJsonObject& fields() const { return m_fields; }
    QString path() const { return m_path; }

private:
    JournalRecord(QString path, QJsonObject fields);
    QString m_path;
    QJsonObject m_fields;
    bool m_done = false;
};

// A record read back by the sweep.
struct JournalEntry
{
    QString path;
    QJsonObject fields;

    QString kind() const;
    QString step() const;
    QString text(const QString& key) const;
    std::optional<ItemIdentity> item(const QString& role) const;
    // Whether the item at path is the one named under role: same identity, in the same folder
    // of the same file system.
    bool confirms(const QString& role, const QString& path) const;
    // Whether the item at path is the one named under role, moved to another folder of its file
    // system (into a trash).
    bool confirmsMoved(const QString& role, const QString& path) const;
};

// Reads the records in the folder that no running operation holds: records of processes gone,
// and this process's own records whose operation ended without dropping them. Each is handed to
// `replay`, which gives true when the operation is finished or undone and the record may go.
// A record that cannot be read is dropped; it tells nothing to finish.
void replayJournal(const QString& folder, const std::function<bool(const JournalEntry&)>& replay);

} // namespace davlo
