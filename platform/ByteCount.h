#pragma once

#include <QString>

namespace davlo {

// A byte count as a file size for people, in decimal units: "999 bytes", "1 byte",
// "12 KB", "1.5 MB", "1.23 GB". Always "." as the decimal point; never fails.
QString formatByteCount(qint64 bytes);

} // namespace davlo
