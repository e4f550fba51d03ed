// A small game on the stand-in graphics layer. It renders a four-colour image per frame into drawables
// of its layer and presents them on command buffers, and prints what it got, so tests can load a
// library into it and watch.
//
//   --delegate NAME     class name of the layer's delegate view ("none": no delegate); WineMetalView
//   --format N          pixel format; 80
//   --size WxH          size the game sets on its layer; 1280x720
//   --frames N          frames at the current clock step (repeatable, each a phase); 1
//   --step-ns N         virtual-clock step after each frame of the following phases; 16666667
//   --present KIND      now, at or after: which present message; mtl4: the Metal 4 queue; now
//   --feedback-lag N    Metal 4: completion feedback is held back for the newest N commits ("hold": all)
//   --buffer-class own  command buffers of a subclass with its own present methods
//   --resize WxH@FRAME  set another drawable size before that frame (repeatable)
//   --display WxH@FRAME the main display changes mode before that frame
//   --max-drawables N   the layer's maximum drawable count; 3
//   --bounds WxH        the layer's bounds in points; the requested size
//   --scale S           the layer's contents scale; 1
//   --no-size           never set a drawable size
//   --inspect           print the top-left label area of the last frame shown
//   --load PATH@FRAME   open a library through the layer's loader before that frame
//   --render none       skip drawing (for timing)
//   --quiet             no per-frame lines
//   --time              print the frame loop's nanoseconds per frame
//   --abrupt-exit       end with _exit, so no exit handler runs

#include "upscaler/stand-in/Dispatch.h"
#include "upscaler/stand-in/Loader.h"
#include "upscaler/stand-in/Metal.h"
#include "upscaler/stand-in/Metal4.h"
#include "upscaler/stand-in/System.h"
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
    long feedbackLag = -1; // -1: feedback at once
    bool ownBufferClass = false;
    std::vector<std::pair<Size, long>> resizes;
    std::vector<std::pair<Size, long>> displays;
    unsigned long maxDrawables = 3;
    Size bounds{-1, -1};
    double scale = 1.0;
    bool setSize = true;
    bool inspect = false;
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

Size parseSize(const std::string& text)
{
    unsigned w = 0, h = 0;
    if (std::sscanf(text.c_str(), "%ux%u", &w, &h) != 2)
        usage("bad size");
    return {double(w), double(h)};
}

// "WxH@FRAME"
std::pair<Size, long> parseSizeAt(const std::string& text)
{
    const auto at = text.rfind('@');
    if (at == std::string::npos)
        usage("a size needs @FRAME");
    return {parseSize(text.substr(0, at)), std::stol(text.substr(at + 1))};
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
            o.size = parseSize(value());
        } else if (arg == "--resize") {
            o.resizes.push_back(parseSizeAt(value()));
        } else if (arg == "--display") {
            o.displays.push_back(parseSizeAt(value()));
        } else if (arg == "--feedback-lag") {
            const std::string v = value();
            o.feedbackLag = v == "hold" ? 1L << 30 : std::stol(v);
        } else if (arg == "--buffer-class") {
            o.ownBufferClass = value() == "own";
        } else if (arg == "--max-drawables") {
            o.maxDrawables = std::stoul(value());
        } else if (arg == "--bounds") {
            o.bounds = parseSize(value());
        } else if (arg == "--scale") {
            o.scale = std::stod(value());
        } else if (arg == "--no-size") {
            o.setSize = false;
        } else if (arg == "--inspect") {
            o.inspect = true;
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

// A game's own command-buffer class that presents without going through its superclass's methods.
CommandBuffer* asBuffer(Object* self)
{
    return static_cast<CommandBuffer*>(self);
}

void ownPresent(Object* self, SEL, Object* drawable)
{
    asBuffer(self)->schedulePresent(drawable, CommandBuffer::PresentKind::now, 0);
}

void ownPresentAt(Object* self, SEL, Object* drawable, double time)
{
    asBuffer(self)->schedulePresent(drawable, CommandBuffer::PresentKind::atTime, time);
}

void ownPresentAfter(Object* self, SEL, Object* drawable, double duration)
{
    asBuffer(self)->schedulePresent(drawable, CommandBuffer::PresentKind::afterDuration, duration);
}

Class* ownBufferClass()
{
    Class* c = Class::make("GameCommandBuffer", commandBufferClass());
    c->define(sel("presentDrawable:"), toImp(ownPresent));
    c->define(sel("presentDrawable:atTime:"), toImp(ownPresentAt));
    c->define(sel("presentDrawable:afterMinimumDuration:"), toImp(ownPresentAfter));
    return c;
}

std::string hex(const std::uint8_t* bytes, unsigned count)
{
    std::string text;
    char digits[3];
    for (unsigned i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

// The label is an opaque box in the top-left corner: its extent is the run of pixels equal to the
// corner pixel along the top row and the left column; white pixels inside it are its text.
void printLabelArea(Texture* t)
{
    const unsigned bpp = bytesPerPixel(t->pixelFormat());
    if (!bpp) {
        std::printf("label none\n");
        return;
    }
    const std::uint8_t* corner = t->pixel(0, 0);
    unsigned long w = 0, h = 0;
    while (w < t->width() && std::memcmp(t->pixel(w, 0), corner, bpp) == 0)
        ++w;
    while (h < t->height() && std::memcmp(t->pixel(0, h), corner, bpp) == 0)
        ++h;
    static const std::uint8_t whiteColour[3] = {255, 255, 255};
    const std::vector<std::uint8_t> white = encode(t->pixelFormat(), whiteColour);
    long whites = 0;
    for (unsigned long y = 0; y < h; ++y)
        for (unsigned long x = 0; x < w; ++x)
            whites += std::memcmp(t->pixel(x, y), white.data(), bpp) == 0;
    std::printf("label %lux%lu corner=%s white=%ld\n", w, h, hex(corner, bpp).c_str(), whites);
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
    if (o.ownBufferClass)
        queue->setCommandBufferClass(ownBufferClass());
    const bool metal4 = o.present == "mtl4";
    Ref<MTL4CommandQueue> queue4;
    Ref<MTL4CommandAllocator> allocator4;
    if (metal4) {
        queue4 =
            device->answersNewMTL4CommandQueue() ? device->newMTL4CommandQueue() : Ref<MTL4CommandQueue>();
        allocator4 = device->newCommandAllocator();
        if (!queue4 || !allocator4) {
            std::printf("no Metal 4 queue\n");
            return 1;
        }
        queue4->holdFeedback(o.feedbackLag >= 0);
    }
    Ref<Object> delegate;
    if (o.delegate != "none")
        delegate = Ref<Object>::adopt(new Object(Class::make(o.delegate.c_str(), Class::root())));
    Ref<Layer> layer = Ref<Layer>::adopt(new Layer);
    layer->setDevice(device.get());
    layer->setDelegate(delegate.get());
    layer->setPixelFormat(o.format);
    layer->setMaximumDrawableCount(o.maxDrawables);
    layer->setBounds(o.bounds.width >= 0 ? o.bounds : o.size);
    layer->setContentsScale(o.scale);
    const SEL setDrawableSize = sel("setDrawableSize:");
    const SEL drawableSize = sel("drawableSize");
    if (o.setSize)
        send(layer.get(), setDrawableSize, o.size);

    const SEL nextDrawable = sel("nextDrawable");
    const SEL textureSel = sel("texture");
    const SEL waitSel = sel("waitForDrawable:");
    const SEL signalSel = sel("signalDrawable:");
    const SEL drawablePresent = sel("present");
    std::vector<std::uint64_t> ringSeen; // texture ids in order, since the texture size last changed
    unsigned long ringW = 0, ringH = 0;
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
            for (const auto& [size, at] : o.resizes)
                if (at == frame)
                    send(layer.get(), setDrawableSize, size);
            for (const auto& [size, at] : o.displays)
                if (at == frame)
                    setMainDisplayPixelSize(size);
            if (metal4 && o.feedbackLag >= 0)
                queue4->releaseFeedback(static_cast<std::size_t>(o.feedbackLag));
            Object* drawable = send<Object*>(layer.get(), nextDrawable);
            if (!drawable) {
                if (!o.quiet)
                    std::printf("frame %ld none\n", frame);
                continue;
            }
            auto* texture = static_cast<Texture*>(send<Object*>(drawable, textureSel));
            if (metal4) {
                send(queue4.get(), waitSel, drawable);
                Ref<MTL4CommandBuffer> buffer = device->newMTL4CommandBuffer();
                allocator4->reset();
                buffer->beginCommandBuffer(allocator4.get());
                if (o.render && texture)
                    buffer->encode([texture] { fillQuadrants(texture); });
                buffer->endCommandBuffer();
                MTL4CommandBuffer* buffers[] = {buffer.get()};
                queue4->commit(buffers, 1, nullptr);
                send(queue4.get(), signalSel, drawable);
                send(drawable, drawablePresent);
            } else {
                Ref<CommandBuffer> buffer = queue->commandBuffer();
                if (o.render && texture)
                    buffer->encode([texture] { fillQuadrants(texture); });
                if (o.present == "now")
                    send(buffer.get(), presentSel, drawable);
                else
                    send(buffer.get(), presentSel, drawable, 0.0);
                buffer->commit();
            }
            if (!o.quiet) {
                const Size real = layer->realDrawableSize();
                const Size seen = send<Size>(layer.get(), drawableSize);
                std::size_t slot = 0;
                if (texture) {
                    if (texture->width() != ringW || texture->height() != ringH)
                        ringSeen.clear();
                    ringW = texture->width();
                    ringH = texture->height();
                    while (slot < ringSeen.size() && ringSeen[slot] != texture->id())
                        ++slot;
                    if (slot == ringSeen.size())
                        ringSeen.push_back(texture->id());
                }
                std::printf("frame %ld %s texture=%lux%lu layer=%.0fx%.0f size=%.0fx%.0f slot=%zu\n", frame,
                            drawable->isa() == drawableClass() ? "real" : "proxy",
                            texture ? texture->width() : 0, texture ? texture->height() : 0, real.width,
                            real.height, seen.width, seen.height, slot);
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

    if (metal4)
        queue4->releaseFeedback(0);
    std::printf("presented %llu\n", static_cast<unsigned long long>(layer->presentCount()));
    if (const auto shown = layer->presented(); !shown.empty())
        std::printf("shown %lux%lu %s\n", shown.back().width, shown.back().height,
                    shown.back().samples.c_str());
    if (o.inspect) {
        if (Ref<Texture> last = layer->lastPresented())
            printLabelArea(last.get());
        else
            std::printf("label none\n");
    }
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
