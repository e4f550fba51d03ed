#pragma once

// Settings of the machine the stand-in layer pretends to be, chosen by tests through variables of the
// layer's own: the main display, the operating-system version, and faults to inject.
//
//   FAKEMTL_DISPLAY=WxH      the main display's current mode in pixels; "none": no mode; 3024x1964
//   FAKEMTL_OS_VERSION=M.m   the operating-system version; 15.0
//   FAKEMTL_FAIL=a,b,...     objects the layer refuses to make: metalfx (no MetalFX on the device),
//                            scaler, privatetexture, labeltexture, mtl4queue, compiler, mtl4scaler,
//                            residency, allocator, text
//   FAKEMTL_SKIP_RESAMPLE    spatial scalers validate their work but do not resample (for timing)

#include "Metal.h"

#include <string_view>

namespace fakemtl {

// The main display's current mode in pixels; false when there is none.
bool mainDisplayPixelSize(Size& size);
// Changes the main display's mode while the process runs, as the user would in the display settings.
void setMainDisplayPixelSize(Size size);

bool osVersionAtLeast(int major, int minor);

// Whether FAKEMTL_FAIL names this fault.
bool faultInjected(std::string_view name);

bool skipResample();

// Whether a comma-separated list holds the item.
bool listContains(std::string_view list, std::string_view item);

// Points inside the layer where a test game can hold one of its threads, to replay an interleaving of
// threads that preemption gives only now and then.
enum class PausePoint {
    afterClockRead, // the uptime clock was read, its value not yet returned
    allocatorReset, // a command allocator is about to be reset
    count
};
using PauseHook = void (*)(void* context);
// The calling thread runs the hook once, the next time it passes the point; a null hook disarms it.
void pauseNextTime(PausePoint point, PauseHook hook, void* context);
// Called by the layer at each point.
void passPausePoint(PausePoint point);

} // namespace fakemtl
