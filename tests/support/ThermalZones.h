#pragma once

#include "tests/support/TempHome.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace davlo::test {

// Trip points as the kernel lists them: (type, temperature in millidegrees).
using ThermalTrips = QList<QPair<QByteArray, int>>;

// A fan trip at 60 °C, throttling at 85 °C, hot at 95 °C and critical at 105 °C.
inline const ThermalTrips& usualTrips()
{
    static const ThermalTrips trips = {
        {"active", 60000}, {"passive", 85000}, {"hot", 95000}, {"critical", 105000}};
    return trips;
}

// Writes (or rewrites) zone `index` of a stand-in for /sys/class/thermal under `root`.
inline void writeThermalZone(const QString& root, int index, int temp,
                             const ThermalTrips& trips = usualTrips())
{
    const QString zone = QStringLiteral("%1/thermal_zone%2/").arg(root).arg(index);
    TempHome::writeFile(zone + QStringLiteral("temp"), QByteArray::number(temp) + '\n');
    for (int i = 0; i < trips.size(); ++i) {
        TempHome::writeFile(zone + QStringLiteral("trip_point_%1_type").arg(i), trips[i].first + '\n');
        TempHome::writeFile(zone + QStringLiteral("trip_point_%1_temp").arg(i),
                            QByteArray::number(trips[i].second) + '\n');
    }
}

} // namespace davlo::test
