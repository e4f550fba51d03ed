#pragma once

#include <QString>

namespace davlo {

// Wine finds files without regard to case; Linux does not. Returns path itself when it exists,
// else the existing path whose components equal path's ignoring case (an exact component wins,
// then the first in name order), else path unchanged. Touches the disk only below the first
// component that is missing as written.
QString resolveCaseInsensitive(const QString& path);

} // namespace davlo
