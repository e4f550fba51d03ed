#pragma once

#include "platform/ThermalState.h"

namespace davlo::test {

// A thermal state the test sets; setLevel() announces the change like the real layer does,
// only while watched.
class FakeThermalState : public ThermalState
{
public:
    Level level = Level::nominal;

    Level state() const override { return level; }
    void setLevel(Level next)
    {
        level = next;
        if (isWatching())
            emit changed();
    }
};

} // namespace davlo::test
