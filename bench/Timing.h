#pragma once

#include <QElapsedTimer>

// Mean wall-clock milliseconds of one call over the given rounds.
template <typename F> double perCallMillis(int rounds, F&& f)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i)
        f();
    return t.nsecsElapsed() / 1e6 / rounds;
}
