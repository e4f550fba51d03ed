#pragma once

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>

namespace davlo {

// The bottle operations under way, by the path of the bottle's entry: one registry for all the
// models and workers of the services that own it. A change (rename, move, delete, engine
// switch, or the replay of a record a cut operation left) excludes every other operation on
// the bottle, as each would find the bottle's files in the middle of the other's steps; copies
// exclude only changes, so two duplicates may run side by side. Settings writes ask it too: a
// change rewrites the bottle's settings itself. Any thread.
class RunningOperations
{
public:
    // False when the bottle has an operation under way; else the change is registered.
    bool beginChange(const QString& entry);
    void endChange(const QString& entry);
    // False when the bottle has a change under way; else the copy is registered.
    bool beginCopy(const QString& entry);
    void endCopy(const QString& entry);
    // Whether a change of the bottle is under way.
    bool isChanging(const QString& entry) const;

    // Paths that copies are being made to: taken, though nothing stands there yet.
    void reserve(const QString& path);
    void release(const QString& path);
    QSet<QString> reserved() const;

private:
    mutable QMutex m_mutex;
    QSet<QString> m_changing;
    QHash<QString, int> m_copying;
    QSet<QString> m_reserved;
};

} // namespace davlo
