#pragma once

#include <QString>

class QSvgRenderer;

namespace davlo {

// The brand artwork of the catalog's icon tiles: SVG files <resources>/Logos/<name>.svg, each
// read once and kept for the life of the process. Main thread only.
namespace BrandLogo {

// The cached or freshly loaded logo, or null when there is no such file or it is no SVG. A
// miss is not remembered: the file is looked for again at the next call. The renderer stays
// valid until the process ends.
QSvgRenderer* logoImage(const QString& name);

} // namespace BrandLogo

} // namespace davlo
