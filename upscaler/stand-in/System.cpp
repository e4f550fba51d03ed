/*
 * Answers the layer's questions about its pretend machine from environment variables, and holds a
 * thread at a chosen point for a test. The version, fault list and resample switch are read once,
 * at first use, and keep that value. Of the settings, only the display can change later, under its
 * own mutex. Pause hooks are kept per thread: one call arms a point, and the next pass on the same
 * thread runs the hook.
 */
#include "System.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace fakemtl {
namespace {

struct Display
{
    std::mutex mutex;
    bool hasMode = true;
    Size size{3024, 1964};

    Display()
    {
        const char* value = std::getenv("FAKEMTL_DISPLAY");
        if (!value)
            return;
        // Text without two numbers, such as "1920", leaves the default size in place.
        unsigned w = 0, h = 0;
        if (std::string_view(value) == "none")
            hasMode = false;
        else if (std::sscanf(value, "%ux%u", &w, &h) == 2)
            size = {double(w), double(h)};
    }
};

// Never destroyed: a library's exit handler may still ask while statics are torn down.
Display& display()
{
    static Display* d = new Display;
    return *d;
}

} // namespace

bool mainDisplayPixelSize(Size& size)
{
    Display& d = display();
    std::lock_guard lock(d.mutex);
    // The size is written even when the result is false, so the caller must check the result
    // first.
    size = d.size;
    return d.hasMode;
}

void setMainDisplayPixelSize(Size size)
{
    Display& d = display();
    std::lock_guard lock(d.mutex);
    d.size = size;
    d.hasMode = true;
}

bool osVersionAtLeast(int major, int minor)
{
    static const std::pair<int, int> version = [] {
        int ma = 15, mi = 0;
        if (const char* value = std::getenv("FAKEMTL_OS_VERSION"))
            std::sscanf(value, "%d.%d", &ma, &mi);
        return std::make_pair(ma, mi);
    }();
    // Pairs compare the major number first: 15.0 passes for 14.6, since the minor numbers count
    // only when the majors are equal.
    return version >= std::make_pair(major, minor);
}

bool faultInjected(std::string_view name)
{
    static const char* const list = std::getenv("FAKEMTL_FAIL");
    return list && listContains(list, name);
}

bool listContains(std::string_view list, std::string_view item)
{
    // Whole entries are compared, without trimming spaces. For "scaler,text" and "text", the first
    // entry ends at 6 and differs, 7 characters are dropped, and the rest matches.
    while (!list.empty()) {
        const auto comma = list.find(',');
        if (list.substr(0, comma) == item)
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

namespace {
struct ArmedPause
{
    PauseHook hook;
    void* context;
};
// Plain data, so nothing is torn down while exit handlers still read the clock.
thread_local ArmedPause gPauses[static_cast<std::size_t>(PausePoint::count)];
} // namespace

void pauseNextTime(PausePoint point, PauseHook hook, void* context)
{
    gPauses[static_cast<std::size_t>(point)] = {hook, context};
}

void passPausePoint(PausePoint point)
{
    ArmedPause& armed = gPauses[static_cast<std::size_t>(point)];
    if (!armed.hook)
        return;
    // Disarmed before the call, so a hook that passes the same point again does not run itself,
    // and one that arms it anew is not overwritten.
    const ArmedPause run = armed;
    armed = {};
    run.hook(run.context);
}

bool skipResample()
{
    static const bool skip = std::getenv("FAKEMTL_SKIP_RESAMPLE") != nullptr;
    return skip;
}

} // namespace fakemtl
