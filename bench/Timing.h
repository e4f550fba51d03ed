#pragma once

#include <QElapsedTimer>
#include <QList>

#include <algorithm>
#include <ctime>

// Mean wall-clock milliseconds of one call over the given rounds.
template <typename F> double perCallMillis(int rounds, F&& f)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i)
        f();
    return t.nsecsElapsed() / 1e6 / rounds;
}

// CPU time of the calling thread, in milliseconds: the measured work's own time, however busy
// the machine is with other things.
inline double threadMillis()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The calling thread's CPU time and the wall-clock time, both from one start.
class Stopwatch
{
public:
    Stopwatch() : m_cpu(threadMillis()) { m_wall.start(); }
    double cpu() const { return threadMillis() - m_cpu; }
    double wall() const { return m_wall.nsecsElapsed() / 1e6; }

private:
    double m_cpu;
    QElapsedTimer m_wall;
};

// The middle value (the upper one of the two middle values of an even count); not for an
// empty list.
inline double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
