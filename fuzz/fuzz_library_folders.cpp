// Steam's libraryfolders.vdf is outside input: any text must give a list of paths, and each path
// must map into the bottle or be passed over, without a fault.
#include "bottles/Graphics.h"

#include <cstdint>
#include <cstdlib>

using namespace davlo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QString& line : splitLines(text))
        if (line.isEmpty())
            std::abort();
    const Bottle steam(QStringLiteral("/nonexistent/Applications/Sikarugir/Steam.app"));
    for (const QString& path : steamLibraryPaths(text)) {
        if (path.contains(QStringLiteral("\\\\")) && !text.contains(QStringLiteral("\\\\\\")))
            std::abort();
        (void)steam.macURL(path);
    }
    return 0;
}
