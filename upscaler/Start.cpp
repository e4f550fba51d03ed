// Library start: reads the configuration once and takes over the layer class's drawable methods.

#include "upscaler/Upscaler.h"
#include "upscaler/helpers/Config.h"
#include "upscaler/stand-in/Dispatch.h"
#include "upscaler/stand-in/Loader.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace davlo::upscale {

// Holds its default until davloUpscaleInit runs. When neither upscaling nor recording is asked
// for, the init returns before it copies the settings from gLog down to gMaxH, so those keep the
// values given here.
bool gUpscale = false;
const char* gBenchPath = nullptr;
bool gLog = false;
bool gLabel = false;
bool gAnyLayer = false;
// Both stay 0 unless DAVLO_UPSCALE_OUTPUT scans as two numbers.
unsigned long gTestOutW = 0, gTestOutH = 0;
unsigned long gMaxW = 1920, gMaxH = 1080;

// With recording alone, this and gOrigDrawableSize stay null, because only nextDrawable is
// replaced then.
fakemtl::IMP gOrigSetDrawableSize = nullptr;
fakemtl::IMP gOrigDrawableSize = nullptr;
fakemtl::IMP gOrigNextDrawable = nullptr;

std::atomic<bool> gDisabled{false};
std::atomic<const char*> gD3DMetalPath{nullptr};
std::atomic<bool> gD3DMetalLoaded{false};

namespace {

constexpr std::string_view kD3DMetalFramework = "D3DMetal.framework";
constexpr std::uint64_t kFlushInterval = 10'000'000'000; // ns
constexpr std::uint64_t kFlushLeeway = 1'000'000'000;

void flushFromTimer(void*)
{
    benchFlush();
}

void flushAtExit()
{
    benchFlush();
}

// Looks for the D3DMetal framework in the path of an added image and publishes its folder. Later
// calls return at the flag, so the path is set at most once.
void onImageAdded(const void* header, std::intptr_t)
{
    if (gD3DMetalLoaded.load(std::memory_order_acquire))
        return;
    const char* path = fakemtl::imagePath(header);
    if (!path)
        return;
    // Passing data() as a C string works because the view covers a whole literal, which ends in a
    // null.
    const char* found = std::strstr(path, kD3DMetalFramework.data());
    if (!found)
        return;
    // Cuts the path right after the framework's name: "/x/D3DMetal.framework/Versions/A/D3DMetal"
    // has the match at 3, and 3 + 18 characters leave "/x/D3DMetal.framework", the folder
    // d3dmetalVersion expects.
    char* copy = strndup(path, static_cast<std::size_t>(found - path) + kD3DMetalFramework.size());
    const char* expected = nullptr;
    // Only the first D3DMetal image of the process counts, also when two threads load images at once.
    if (!gD3DMetalPath.compare_exchange_strong(expected, copy, std::memory_order_release)) {
        std::free(copy);
        return;
    }
    // Set last: a thread that reads true with acquire order also sees the path stored above.
    gD3DMetalLoaded.store(true, std::memory_order_release);
}

void startRecording()
{
    static fakemtl::Timer* timer = nullptr;
    fakemtl::Queue* queue = fakemtl::queueCreate("davlo.bench");
    timer = fakemtl::timerCreate(queue, fakemtl::uptimeNanos() + kFlushInterval, kFlushInterval, kFlushLeeway,
                                 flushFromTimer, nullptr);
    fakemtl::timerResume(timer);
    // Writes what was recorded since the last timer tick, so benchFlush can be called from the
    // timer's queue and from the exiting thread.
    std::atexit(flushAtExit);
}

// Saves the class's current method (an inherited one counts) and puts the replacement on the class itself.
bool replace(fakemtl::Class* cls, const char* selector, fakemtl::IMP replacement, fakemtl::IMP& previous)
{
    const fakemtl::SEL s = fakemtl::sel(selector);
    const fakemtl::IMP current = cls->method(s);
    // A missing method leaves both the class and previous untouched.
    if (!current)
        return false;
    previous = current;
    cls->replaceMethod(s, replacement);
    return true;
}

__attribute__((constructor)) void davloUpscaleInit()
{
    const Config config = readConfig([](const char* name) -> const char* { return std::getenv(name); });
    gUpscale = config.upscale;
    // The local config dies when this function returns, so the path needs a copy that lasts as
    // long as the process.
    if (config.benchPath)
        gBenchPath = strdup(config.benchPath->c_str());
    if (!config.active())
        return;
    gLog = config.log;
    gLabel = config.label;
    gAnyLayer = config.anyLayer;
    gTestOutW = config.testOutW;
    gTestOutH = config.testOutH;
    gMaxW = config.maxW;
    gMaxH = config.maxH;

    if (gBenchPath)
        startRecording();

    fakemtl::Class* layerClass = fakemtl::metalLayerClass();
    if (gUpscale) {
        if (!replace(layerClass, "setDrawableSize:", fakemtl::toImp(hookedSetDrawableSize),
                     gOrigSetDrawableSize))
            return;
        // Both methods are checked before either is replaced, which is why the results of the next
        // two replace calls can be ignored.
        if (!layerClass->method(fakemtl::sel("nextDrawable")) ||
            !layerClass->method(fakemtl::sel("drawableSize")))
            return;
        replace(layerClass, "drawableSize", fakemtl::toImp(hookedDrawableSize), gOrigDrawableSize);
        replace(layerClass, "nextDrawable", fakemtl::toImp(hookedNextDrawable), gOrigNextDrawable);
        fakemtl::addImageCallback(onImageAdded);
        logLine("active");
    } else {
        if (!replace(layerClass, "nextDrawable", fakemtl::toImp(hookedNextDrawable), gOrigNextDrawable))
            return;
        // Needed for recording too: without the flag it sets, isWineLayer accepts no layer unless
        // gAnyLayer is on.
        fakemtl::addImageCallback(onImageAdded);
    }
}

} // namespace

void logLine(const char* format, ...)
{
    if (!gLog)
        return;
    // Longer messages are cut to 511 characters; vsnprintf still ends them with a null.
    char message[512];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::fprintf(stderr, "davlo_upscale: %s", message);
    std::fputc('\n', stderr);
}

bool isWineLayer(const fakemtl::Layer* layer)
{
    if (gAnyLayer)
        return true;
    if (!gD3DMetalLoaded.load(std::memory_order_acquire))
        return false;
    // A null layer or a layer without a delegate is not the game's. The class name only has to
    // contain the text, so a prefix or suffix still matches.
    const fakemtl::Object* delegate = layer ? layer->delegate() : nullptr;
    return delegate && std::strstr(delegate->isa()->name(), "WineMetalView");
}

} // namespace davlo::upscale
