#pragma once

#include "bottles/Bottle.h"

#include <QList>
#include <QString>
#include <optional>

namespace davlo {

class Paths;

// A Wine engine a bottle can run with. `url` is the engine's wine folder; none for the wine
// inside the bottle.
struct Engine
{
    QString id;
    QString title;
    std::optional<QString> url;

    friend bool operator==(const Engine&, const Engine&) = default;
};

inline size_t qHash(const Engine& e, size_t seed = 0)
{
    return qHashMulti(seed, e.id, e.title, e.url.has_value(), e.url.value_or(QString()));
}

// The wine that came with the bottle: id "bundled", title "Wine 10 (stable)".
const Engine& bundledEngine();

// The built-in engine, then every folder of the engines folder with an executable
// wine/bin/wine, by folder name in plain text order. Any thread.
QList<Engine> listEngines(const Paths& paths);

// False only when Contents/SharedSupport/wine is a link and the bottle's own wine folder
// (wine.sikarugir) is gone, so switching back is impossible. Any thread.
bool engineLinkIntact(const Bottle& bottle);

} // namespace davlo
