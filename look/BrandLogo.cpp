/*
 * Looks a logo up by name in a process-wide map and, on a miss, loads its SVG file and keeps the
 * renderer only if it is valid.
 */
#include "look/BrandLogo.h"

#include "platform/Resources.h"

#include <QSvgRenderer>
#include <map>
#include <memory>

namespace davlo::BrandLogo {
namespace {
// Entries are only ever added.
std::map<QString, std::unique_ptr<QSvgRenderer>>& logoCache()
{
    static std::map<QString, std::unique_ptr<QSvgRenderer>> cache;
    return cache;
}
} // namespace

QSvgRenderer* logoImage(const QString& name)
{
    auto& cache = logoCache();
    if (const auto hit = cache.find(name); hit != cache.end())
        return hit->second.get();
    const QString file = Resources(Resources::defaultFolder()).path(QStringLiteral("Logos/%1.svg").arg(name));
    if (file.isEmpty())
        return nullptr;
    auto renderer = std::make_unique<QSvgRenderer>(file);
    if (!renderer->isValid())
        return nullptr;
    // The map owns the renderer on the heap, so the returned pointer holds when later names are
    // added.
    return cache.emplace(name, std::move(renderer)).first->second.get();
}

} // namespace davlo::BrandLogo
