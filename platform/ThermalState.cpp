/*
 * Rates the machine's heat by comparing each thermal zone's temperature with its trip points and
 * keeping the worst level found. state() reads sysfs afresh on each call, watched or not. The
 * first watcher takes a baseline and starts the timer; each tick then compares a new reading with
 * the last one and announces only a difference.
 */
#include "platform/ThermalState.h"

#include "platform/StrictNumbers.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <algorithm>

namespace davlo {

namespace {

// Values are thousandths of a degree: 45000 is 45 °C. The newline sysfs ends them with must be
// trimmed, since the strict parser refuses it.
std::optional<qint64> readMilliDegrees(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseStrictInteger<qint64>(f.readAll().trimmed());
}

ThermalState::Level tripLevel(const QByteArray& type)
{
    if (type == "critical" || type == "hot")
        return ThermalState::Level::critical;
    if (type == "passive")
        return ThermalState::Level::serious;
    if (type == "active")
        return ThermalState::Level::fair;
    return ThermalState::Level::nominal;
}

ThermalState::Level zoneLevel(const QString& zone)
{
    auto level = ThermalState::Level::nominal;
    const auto temp = readMilliDegrees(zone + QStringLiteral("/temp"));
    if (!temp)
        return level;
    const QStringList trips =
        QDir(zone).entryList({QStringLiteral("trip_point_*_type")}, QDir::Files | QDir::System);
    for (const QString& typeFile : trips) {
        // "trip_point_0_type" without its last four characters is "trip_point_0_", the stem its
        // "temp" file shares.
        const QString base = zone + QLatin1Char('/') + typeFile.chopped(4);
        QFile f(zone + QLatin1Char('/') + typeFile);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const auto trip = readMilliDegrees(base + QStringLiteral("temp"));
        // Firmware marks unused trip points with zero or negative temperatures.
        if (!trip || *trip <= 0 || *temp < *trip)
            continue;
        // Relies on Level being declared from coolest to hottest. At 80000, a passive trip of
        // 75000 counts and a critical one of 100000 does not: serious.
        level = std::max(level, tripLevel(f.readAll().trimmed()));
    }
    return level;
}

} // namespace

// Started and stopped by the watchers themselves: connectNotify and disconnectNotify run
// with a lock of Qt's held, and any QObject call from them deadlocks.
void ThermalState::startWatching()
{
    if (m_watchers++ == 0)
        watchingChanged(true);
}

void ThermalState::stopWatching()
{
    // A stop without a start is ignored, so the count never goes negative.
    if (m_watchers == 0)
        return;
    if (--m_watchers == 0)
        watchingChanged(false);
}

void ThermalState::watchingChanged(bool) {}

SysfsThermalState::SysfsThermalState(QString root, int pollMs, QObject* parent)
    : ThermalState(parent), m_root(std::move(root)), m_timer(new QTimer(this))
{
    m_timer->setInterval(pollMs);
    connect(m_timer, &QTimer::timeout, this, &SysfsThermalState::poll);
}

ThermalState::Level SysfsThermalState::state() const
{
    auto level = Level::nominal;
    const QStringList zones =
        QDir(m_root).entryList({QStringLiteral("thermal_zone*")}, QDir::Dirs | QDir::System);
    for (const QString& zone : zones)
        level = std::max(level, zoneLevel(m_root + QLatin1Char('/') + zone));
    return level;
}

void SysfsThermalState::watchingChanged(bool watching)
{
    if (!watching) {
        m_timer->stop();
        return;
    }
    // A fresh baseline keeps the first tick from announcing a change that happened while nobody
    // watched.
    m_last = state();
    m_timer->start();
}

void SysfsThermalState::poll()
{
    const Level now = state();
    if (now == m_last)
        return;
    // Stored before the signal, so a baseline taken by a slot that restarts the watch is not
    // overwritten.
    m_last = now;
    emit changed();
}

} // namespace davlo
