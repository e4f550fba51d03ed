// A small game on the stand-in graphics layer. It renders a four-colour image per frame into drawables
// of its layer and presents them on command buffers, and prints what it got, so tests can load a
// library into it and watch.
//
//   --delegate NAME     class name of the layer's delegate view ("none": no delegate); WineMetalView
//   --format N          pixel format; 80
//   --size WxH          size the game sets on its layer; 1280x720
//   --frames N          frames at the current clock step (repeatable, each a phase); 1
//   --step-ns N         virtual-clock step after each frame of the following phases; 16666667
//   --present KIND      now, at or after: which present message; now
//   --load PATH@FRAME   open a library through the layer's loader before that frame
//   --render none       skip drawing (for timing)
//   --quiet             no per-frame lines
//   --time              print the frame loop's nanoseconds per frame
//   --abrupt-exit       end with _exit, so no exit handler runs

#include "upscaler/stand-in/Dispatch.h"
#include "upscaler/stand-in/Loader.h"
#include "upscaler/stand-in/Metal.h"
#include "upscaler/stand-in/Validation.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace fakemtl;

namespace {

struct Phase
{
    long frames;
    std::uint64_t step;
};

struct Options
{
    std::string delegate = "WineMetalView";
    unsigned long format = kFormatBGRA8Unorm;
    Size size{1280, 720};
    std::vector<Phase> phases;
    std::string present = "now";
    std::vector<std::pair<std::string, long>> loads;
    bool render = true;
    bool quiet = false;
    bool time = false;
    bool abruptExit = false;
};

[[noreturn]] void usage(const char* message)
{
    std::fprintf(stderr, "testgame: %s\n", message);
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    Options o;
    std::uint64_t step = 16'666'667;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(("missing value for " + arg).c_str());
            return argv[++i];
        };
        if (arg == "--delegate") {
            o.delegate = value();
        } else if (arg == "--format") {
            o.format = std::stoul(value());
        } else if (arg == "--size") {
            unsigned w = 0, h = 0;
            if (std::sscanf(value().c_str(), "%ux%u", &w, &h) != 2)
                usage("bad size");
            o.size = {double(w), double(h)};
        } else if (arg == "--frames") {
            o.phases.push_back({std::stol(value()), step});
        } else if (arg == "--step-ns") {
            step = std::stoull(value());
        } else if (arg == "--present") {
            o.present = value();
        } else if (arg == "--load") {
            const std::string v = value();
            const auto at = v.rfind('@');
            if (at == std::string::npos)
                usage("--load needs PATH@FRAME");
            o.loads.emplace_back(v.substr(0, at), std::stol(v.substr(at + 1)));
        } else if (arg == "--render") {
            o.render = value() != "none";
        } else if (arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "--time") {
            o.time = true;
        } else if (arg == "--abrupt-exit") {
            o.abruptExit = true;
        } else {
            usage(("unknown argument " + arg).c_str());
        }
    }
    if (o.phases.empty())
        o.phases.push_back({1, step});
    return o;
}

// One pixel of a colour in the texture's own encoding (8-bit channels; alpha opaque).
std::vector<std::uint8_t> encode(unsigned long format, const std::uint8_t c[3])
{
    std::vector<std::uint8_t> p(bytesPerPixel(format));
    switch (format) {
    case kFormatBGRA8Unorm:
    case kFormatBGRA8Unorm_sRGB:
        p = {c[2], c[1], c[0], 255};
        break;
    case kFormatRGB10A2Unorm: {
        const std::uint32_t word =
            (c[0] * 1023u / 255) | (c[1] * 1023u / 255) << 10 | (c[2] * 1023u / 255) << 20 | 3u << 30;
        std::memcpy(p.data(), &word, 4);
        break;
    }
    case kFormatRGBA16Float: {
        const std::uint16_t half[4] = {std::uint16_t(c[0] ? 0x3C00 : 0), std::uint16_t(c[1] ? 0x3C00 : 0),
                                       std::uint16_t(c[2] ? 0x3C00 : 0), 0x3C00};
        std::memcpy(p.data(), half, 8);
        break;
    }
    default:
        if (p.size() == 4)
            p = {c[0], c[1], c[2], 255};
    }
    return p;
}

// Red, green, blue and white quadrants.
void fillQuadrants(Texture* t)
{
    static const std::uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    const unsigned long w = t->width(), h = t->height();
    if (!bytesPerPixel(t->pixelFormat()))
        return;
    std::vector<std::uint8_t> rows[2];
    for (int half = 0; half < 2; ++half)
        for (unsigned long x = 0; x < w; ++x) {
            const auto pixel = encode(t->pixelFormat(), colours[half * 2 + (x >= w / 2 ? 1 : 0)]);
            rows[half].insert(rows[half].end(), pixel.begin(), pixel.end());
        }
    for (unsigned long y = 0; y < h; ++y)
        std::memcpy(t->pixel(0, y), rows[y >= h / 2 ? 1 : 0].data(), rows[0].size());
}

const char* methodState(Class* cls, const char* selector)
{
    const SEL s = sel(selector);
    if (!cls->method(s))
        return "missing";
    return cls->isOriginal(s) ? "original" : "replaced";
}

} // namespace

int main(int argc, char** argv)
{
    const Options o = parse(argc, argv);
    std::printf("pid %d\n", getpid());

    Ref<Device> device = Ref<Device>::adopt(new Device);
    Ref<CommandQueue> queue = device->newCommandQueue();
    Ref<Object> delegate;
    if (o.delegate != "none")
        delegate = Ref<Object>::adopt(new Object(Class::make(o.delegate.c_str(), Class::root())));
    Ref<Layer> layer = Ref<Layer>::adopt(new Layer);
    layer->setDevice(device.get());
    layer->setDelegate(delegate.get());
    layer->setPixelFormat(o.format);
    layer->setBounds(o.size);
    send(layer.get(), sel("setDrawableSize:"), o.size);

    const SEL nextDrawable = sel("nextDrawable");
    const SEL textureSel = sel("texture");
    const SEL presentSel = o.present == "at"      ? sel("presentDrawable:atTime:")
                           : o.present == "after" ? sel("presentDrawable:afterMinimumDuration:")
                                                  : sel("presentDrawable:");
    long frame = 0;
    const auto started = std::chrono::steady_clock::now();
    for (const Phase& phase : o.phases) {
        for (long i = 0; i < phase.frames; ++i, ++frame) {
            for (const auto& [path, at] : o.loads)
                if (at == frame && !openLibrary(path.c_str(), RTLD_NOW))
                    std::printf("load failed %s\n", dlerror());
            Object* drawable = send<Object*>(layer.get(), nextDrawable);
            if (!drawable) {
                if (!o.quiet)
                    std::printf("frame %ld none\n", frame);
                continue;
            }
            auto* texture = static_cast<Texture*>(send<Object*>(drawable, textureSel));
            Ref<CommandBuffer> buffer = queue->commandBuffer();
            if (o.render && texture)
                buffer->encode([texture] { fillQuadrants(texture); });
            if (o.present == "now")
                send(buffer.get(), presentSel, drawable);
            else
                send(buffer.get(), presentSel, drawable, 0.0);
            buffer->commit();
            if (!o.quiet) {
                const Size real = layer->realDrawableSize();
                std::printf("frame %ld %s texture=%lux%lu layer=%.0fx%.0f\n", frame,
                            drawable->isa() == drawableClass() ? "real" : "proxy",
                            texture ? texture->width() : 0, texture ? texture->height() : 0, real.width,
                            real.height);
            }
            drawable->release();
            advanceClock(phase.step);
        }
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (o.time && frame > 0)
        std::printf("loop ns/frame %.1f\n",
                    double(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) /
                        double(frame));

    std::printf("presented %llu\n", static_cast<unsigned long long>(layer->presentCount()));
    std::printf("methods CAMetalLayer setDrawableSize:=%s drawableSize=%s nextDrawable=%s\n",
                methodState(metalLayerClass(), "setDrawableSize:"),
                methodState(metalLayerClass(), "drawableSize"),
                methodState(metalLayerClass(), "nextDrawable"));
    std::printf("methods %s presentDrawable:=%s presentDrawable:atTime:=%s "
                "presentDrawable:afterMinimumDuration:=%s\n",
                commandBufferClass()->name(), methodState(commandBufferClass(), "presentDrawable:"),
                methodState(commandBufferClass(), "presentDrawable:atTime:"),
                methodState(commandBufferClass(), "presentDrawable:afterMinimumDuration:"));
    std::fputs(report().c_str(), stdout);
    std::fflush(stdout);
    if (o.abruptExit)
        _exit(0);
    return 0;
}
