#pragma once

#include <QString>

namespace davlo {

// The file manager's name order: letter case ignored, runs of digits compared by value.
// Negative, zero or positive like QString::compare.
int localizedStandardCompare(const QString& a, const QString& b);

} // namespace davlo
