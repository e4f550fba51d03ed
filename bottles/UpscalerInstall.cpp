#include "bottles/BottleFiles.h"
#include "bottles/BottleSettings.h"
#include "bottles/BottleStore.h"
#include "platform/RegularFile.h"
#include "upscaler/UpscaleContract.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace davlo {

namespace {

bool sameContents(const QString& a, const QString& b)
{
    // Read without blocking: what stands in the bottle may be a pipe.
    const std::optional<QByteArray> x = readRegularFile(a);
    const std::optional<QByteArray> y = x ? readRegularFile(b) : std::nullopt;
    return x && y && *x == *y;
}

// Whatever stands at the path goes: a link as a link, a folder with its contents.
void removeItem(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

} // namespace

bool BottleStore::isUpscaleOn(const Bottle& bottle)
{
    return plistFlag(bottle, QStringLiteral("DavloUpscaleDX12"));
}

bool BottleStore::isBenchmarkOn(const Bottle& bottle)
{
    return plistFlag(bottle, QStringLiteral("DavloBenchmark"));
}

std::optional<QString> BottleStore::upscalerPath(const Bottle& bottle) const
{
    const QString path = bottle.frameworksURL() + QLatin1Char('/') +
                         QLatin1String(upscale::kLibraryFileName.data(), upscale::kLibraryFileName.size());
    // The path goes unquoted into "CLI Custom Commands": the variable list ends an entry at
    // ";", a wrapper launcher may run the entries through a shell, and the loader's list splits
    // at colons.
    static const QLatin1String shellSpecial("|&;<>()$`\\\"'*?[]#~!{}^:");
    const bool usable = CustomCommands::isSafe(path) && std::none_of(path.cbegin(), path.cend(), [](QChar c) {
                            return c.isSpace() || shellSpecial.contains(c);
                        });
    if (!usable)
        return std::nullopt;
    return path;
}

bool BottleStore::installUpscaler(const Bottle& bottle)
{
    const QString library = m_services.resources->upscalerLibrary();
    if (!QFileInfo(library).isFile())
        return false;
    const std::optional<QString> copy = upscalerPath(bottle);
    if (!copy)
        return false;
    // Placed in the folder where it really lies in the bottle, never through a link out of it;
    // whatever stands at the name itself is replaced, a link included.
    const QFileInfo name(*copy);
    const std::optional<QString> folder = realPathInBottle(bottle, name.absolutePath());
    if (!folder)
        return false;
    const QString placed = *folder + QLatin1Char('/') + name.fileName();
    // An identical copy stays as it is, attributes included: this runs before every launch.
    if (sameContents(placed, library))
        return true;
    removeItem(placed);
    if (!QFile::copy(library, placed))
        return false;
    m_services.systemTools->removeQuarantine(*copy);
    return true;
}

} // namespace davlo
