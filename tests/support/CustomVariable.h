#pragma once

#include "bottles/BottleStore.h"

#include <optional>

namespace davlo::test {

// One variable of the bottle's "CLI Custom Commands"; none when it is not there.
inline std::optional<QString> customVariable(BottleStore& store, const Bottle& bottle, const QString& name)
{
    const QMap<QString, QString> env = store.customEnvironment(bottle);
    return env.contains(name) ? std::optional<QString>(env.value(name)) : std::nullopt;
}

} // namespace davlo::test
