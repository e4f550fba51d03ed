#include "platform/ByteCount.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace davlo {

QString formatByteCount(qint64 bytes)
{
    // The sign is formatted apart so the smallest qint64 needs no negation.
    const QString sign = bytes < 0 ? QStringLiteral("-") : QString();
    const double magnitude = std::fabs(static_cast<double>(bytes));
    if (magnitude < 1000) {
        const qint64 whole = std::llabs(bytes);
        return sign + QString::number(whole) +
               (whole == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    }
    static constexpr std::array<const char*, 6> units = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = magnitude / 1000;
    std::size_t unit = 0;
    for (;;) {
        // Kilobytes are whole numbers, megabytes carry one decimal, anything larger two.
        const int decimals = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
        const double scale = std::pow(10.0, decimals);
        const double rounded = std::round(value * scale) / scale;
        // 999,999 bytes read "1 MB", not "1000 KB".
        if (rounded >= 1000 && unit + 1 < units.size()) {
            value /= 1000;
            ++unit;
            continue;
        }
        QString text = QString::number(rounded, 'f', decimals);
        if (text.contains(QLatin1Char('.'))) {
            while (text.endsWith(QLatin1Char('0')))
                text.chop(1);
            if (text.endsWith(QLatin1Char('.')))
                text.chop(1);
        }
        return sign + text + QLatin1Char(' ') + QLatin1String(units[unit]);
    }
}

} // namespace davlo
