/*
 * Keeps the changing entries, a count of copies for each entry and the reserved paths behind one
 * mutex. Check and registration happen under the same lock, so two threads cannot both start a
 * change of one bottle. A refused begin returns false instead of waiting, and only a begin that
 * returned true may be paired with its end.
 */
#include "platform/RunningOperations.h"

#include <QMutexLocker>

namespace davlo {

bool RunningOperations::beginChange(const QString& entry)
{
    const QMutexLocker locker(&m_mutex);
    if (m_changing.contains(entry) || m_copying.value(entry) > 0)
        return false;
    m_changing.insert(entry);
    return true;
}

void RunningOperations::endChange(const QString& entry)
{
    const QMutexLocker locker(&m_mutex);
    m_changing.remove(entry);
}

bool RunningOperations::beginCopy(const QString& entry)
{
    const QMutexLocker locker(&m_mutex);
    if (m_changing.contains(entry))
        return false;
    ++m_copying[entry];
    return true;
}

void RunningOperations::endCopy(const QString& entry)
{
    const QMutexLocker locker(&m_mutex);
    // With two copies running, the first end leaves 1 and changes stay refused; the second reaches
    // 0 and drops the entry.
    if (--m_copying[entry] <= 0)
        m_copying.remove(entry);
}

bool RunningOperations::isChanging(const QString& entry) const
{
    const QMutexLocker locker(&m_mutex);
    return m_changing.contains(entry);
}

void RunningOperations::reserve(const QString& path)
{
    const QMutexLocker locker(&m_mutex);
    // A set, not a count: a path reserved twice is free after one release.
    m_reserved.insert(path);
}

void RunningOperations::release(const QString& path)
{
    const QMutexLocker locker(&m_mutex);
    m_reserved.remove(path);
}

QSet<QString> RunningOperations::reserved() const
{
    const QMutexLocker locker(&m_mutex);
    return m_reserved;
}

} // namespace davlo
