// A small game on the stand-in graphics layer. It renders a four-colour image per frame into drawables
// of its layer and presents them on command buffers, and prints what it got, so tests can load a
// library into it and watch. A block in the middle of each picture carries the frame number modulo 8
// (red, green and blue on or off); each frame line tells which of them reached the screen (mark=, -1
// for none).
//
//   --delegate NAME     class name of the layer's delegate view ("none": no delegate); WineMetalView
//   --format N          pixel format; 80
//   --size WxH          size the game sets on its layer; 1280x720
//   --frames N          frames at the current clock step (repeatable, each a phase); 1
//   --step-ns N         virtual-clock step after each frame of the following phases; 16666667
//   --present KIND      now, at or after: which present message; mtl4: the Metal 4 queue; now
//   --feedback-lag N    Metal 4: completion feedback is held back for the newest N commits ("hold": all)
//   --buffer-class own  command buffers of a subclass with its own present methods
//   --resize WxH@FRAME  set another drawable size before that frame (repeatable); prints the layer's
//                       real size right after
//   --no-drawable FRAME the layer has no drawable for that frame, as after a time-out (repeatable)
//   --other-layer NAME  a second layer whose delegate is of class NAME presents a frame of its own half
//                       a clock step after each game frame, on the same device, queues and classes
//   --other-size WxH    the second layer's size; 800x600
//   --race-clock FRAME  at that frame the game's thread is held right after the layer's clock was read
//                       during its present, while another thread plays the second layer's frame
//   --race-reset FRAME  the same, held at the next command allocator reset during its Metal 4 signal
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
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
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
    std::vector<long> noDrawable;
    std::string otherDelegate; // empty: no second layer
    Size otherSize{800, 600};
    long raceClock = -1;
    long raceReset = -1;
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
        } else if (arg == "--no-drawable") {
            o.noDrawable.push_back(std::stol(value()));
        } else if (arg == "--other-layer") {
            o.otherDelegate = value();
        } else if (arg == "--other-size") {
            o.otherSize = parseSize(value());
        } else if (arg == "--race-clock") {
            o.raceClock = std::stol(value());
        } else if (arg == "--race-reset") {
            o.raceReset = std::stol(value());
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
    if ((o.raceClock >= 0 || o.raceReset >= 0) && o.otherDelegate.empty())
        usage("a race needs --other-layer");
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

// The colour of the middle block: bits 0, 1 and 2 of the frame number switch red, green and blue.
void markerColour(long frame, std::uint8_t c[3])
{
    for (int i = 0; i < 3; ++i)
        c[i] = (frame >> i) & 1 ? 255 : 0;
}

// Red, green, blue and white quadrants, and the frame's marker in the middle.
void fillQuadrants(Texture* t, long frame)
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
    // Wide enough to survive scaling, and clear of the quadrants' sample points and the label corner.
    std::uint8_t colour[3];
    markerColour(frame, colour);
    const auto marker = encode(t->pixelFormat(), colour);
    for (unsigned long y = h * 7 / 16; y < (h * 9 + 15) / 16 && y < h; ++y)
        for (unsigned long x = w * 7 / 16; x < (w * 9 + 15) / 16 && x < w; ++x)
            std::memcpy(t->pixel(x, y), marker.data(), marker.size());
}

// The frame number modulo 8 whose marker is in the middle of the texture, or -1.
int shownMarker(Texture* t)
{
    if (!t || !bytesPerPixel(t->pixelFormat()))
        return -1;
    const std::uint8_t* middle = t->pixel(t->width() / 2, t->height() / 2);
    for (int k = 0; k < 8; ++k) {
        std::uint8_t colour[3];
        markerColour(k, colour);
        const auto marker = encode(t->pixelFormat(), colour);
        if (std::memcmp(middle, marker.data(), marker.size()) == 0)
            return k;
    }
    return -1;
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

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// One layer the game draws into, with the game's own objects for it.
struct Surface
{
    explicit Surface(const char* lineName) : name(lineName) {}
    const char* name; // what its lines start with
    Ref<Object> delegate;
    Ref<Layer> layer;
    Ref<MTL4CommandAllocator> allocator4;
    std::vector<std::uint64_t> ringSeen; // texture ids in order, since the texture size last changed
    unsigned long ringW = 0, ringH = 0;
};

struct Game
{
    Options o;
    Ref<Device> device;
    Ref<CommandQueue> queue;
    Ref<MTL4CommandQueue> queue4;
    bool metal4 = false;
    SEL nextDrawable = sel("nextDrawable");
    SEL drawableSize = sel("drawableSize");
    SEL setDrawableSize = sel("setDrawableSize:");
    SEL textureSel = sel("texture");
    SEL waitSel = sel("waitForDrawable:");
    SEL signalSel = sel("signalDrawable:");
    SEL drawablePresent = sel("present");
    SEL presentSel = nullptr;
};

void setUp(Game& g, Surface& s, const std::string& delegate, unsigned long format, Size bounds)
{
    if (delegate != "none")
        s.delegate = Ref<Object>::adopt(new Object(Class::make(delegate.c_str(), Class::root())));
    s.layer = Ref<Layer>::adopt(new Layer);
    s.layer->setDevice(g.device.get());
    s.layer->setDelegate(s.delegate.get());
    s.layer->setPixelFormat(format);
    s.layer->setMaximumDrawableCount(g.o.maxDrawables);
    s.layer->setBounds(bounds);
    s.layer->setContentsScale(g.o.scale);
    if (g.metal4)
        s.allocator4 = g.device->newCommandAllocator();
}

std::string sizes(Game& g, Surface& s)
{
    const Size real = s.layer->realDrawableSize();
    const Size seen = send<Size>(s.layer.get(), g.drawableSize);
    return format("layer=%.0fx%.0f size=%.0fx%.0f", real.width, real.height, seen.width, seen.height);
}

// Takes a drawable of the surface, renders the frame into it and presents it; beforePresent runs just
// before the present or signal message. Gives the frame's line, empty when quiet.
std::string playFrame(Game& g, Surface& s, long frame, const std::function<void()>& beforePresent)
{
    const Options& o = g.o;
    Object* drawable = send<Object*>(s.layer.get(), g.nextDrawable);
    if (!drawable)
        return o.quiet ? std::string() : format("%s %ld none ", s.name, frame) + sizes(g, s);
    auto* texture = static_cast<Texture*>(send<Object*>(drawable, g.textureSel));
    if (g.metal4) {
        send(g.queue4.get(), g.waitSel, drawable);
        Ref<MTL4CommandBuffer> buffer = g.device->newMTL4CommandBuffer();
        s.allocator4->reset();
        buffer->beginCommandBuffer(s.allocator4.get());
        if (o.render && texture)
            buffer->encode([texture, frame] { fillQuadrants(texture, frame); });
        buffer->endCommandBuffer();
        MTL4CommandBuffer* buffers[] = {buffer.get()};
        g.queue4->commit(buffers, 1, nullptr);
        if (beforePresent)
            beforePresent();
        send(g.queue4.get(), g.signalSel, drawable);
        send(drawable, g.drawablePresent);
    } else {
        Ref<CommandBuffer> buffer = g.queue->commandBuffer();
        if (o.render && texture)
            buffer->encode([texture, frame] { fillQuadrants(texture, frame); });
        if (beforePresent)
            beforePresent();
        if (o.present == "now")
            send(buffer.get(), g.presentSel, drawable);
        else
            send(buffer.get(), g.presentSel, drawable, 0.0);
        buffer->commit();
    }
    std::string line;
    if (!o.quiet) {
        std::size_t slot = 0;
        if (texture) {
            if (texture->width() != s.ringW || texture->height() != s.ringH)
                s.ringSeen.clear();
            s.ringW = texture->width();
            s.ringH = texture->height();
            while (slot < s.ringSeen.size() && s.ringSeen[slot] != texture->id())
                ++slot;
            if (slot == s.ringSeen.size())
                s.ringSeen.push_back(texture->id());
        }
        const Ref<Texture> shown = s.layer->lastPresented();
        line = format("%s %ld %s texture=%lux%lu ", s.name, frame,
                      drawable->isa() == drawableClass() ? "real" : "proxy", texture ? texture->width() : 0,
                      texture ? texture->height() : 0) +
               sizes(g, s) + format(" slot=%zu mark=%d", slot, shownMarker(shown.get()));
    }
    drawable->release();
    return line;
}

void printLine(const std::string& line)
{
    if (!line.empty())
        std::printf("%s\n", line.c_str());
}

// The second layer's frame played on a thread of its own while the game's thread is held at a pause
// point of the layer, so both meet inside the library in the order a preempted thread would give.
struct Race
{
    Race(Game* g, Surface* s, long f, std::uint64_t step) : game(g), other(s), frame(f), clockStep(step) {}
    Game* game;
    Surface* other;
    long frame;
    std::uint64_t clockStep;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable cv;
    bool held = false;
    bool done = false;
    bool doneWhileHeld = false;
    std::string line;
};

void holdWhileOtherPlays(void* context)
{
    auto* race = static_cast<Race*>(context);
    race->held = true;
    race->thread = std::thread([race] {
        advanceClock(race->clockStep);
        std::string line = playFrame(*race->game, *race->other, race->frame, {});
        std::lock_guard lock(race->mutex);
        race->line = std::move(line);
        race->done = true;
        race->cv.notify_all();
    });
    // A library that holds a lock of its own at this point keeps the other thread out until we go on.
    std::unique_lock lock(race->mutex);
    race->doneWhileHeld = race->cv.wait_for(lock, std::chrono::seconds(2), [race] { return race->done; });
}

} // namespace

int main(int argc, char** argv)
{
    Game g;
    g.o = parse(argc, argv);
    const Options& o = g.o;
    std::printf("pid %d\n", getpid());

    g.device = Ref<Device>::adopt(new Device);
    g.queue = g.device->newCommandQueue();
    if (o.ownBufferClass)
        g.queue->setCommandBufferClass(ownBufferClass());
    g.metal4 = o.present == "mtl4";
    if (g.metal4) {
        g.queue4 = g.device->answersNewMTL4CommandQueue() ? g.device->newMTL4CommandQueue()
                                                          : Ref<MTL4CommandQueue>();
        if (g.queue4)
            g.queue4->holdFeedback(o.feedbackLag >= 0);
    }
    Surface game("frame");
    setUp(g, game, o.delegate, o.format, o.bounds.width >= 0 ? o.bounds : o.size);
    if (g.metal4 && (!g.queue4 || !game.allocator4)) {
        std::printf("no Metal 4 queue\n");
        return 1;
    }
    if (o.setSize)
        send(game.layer.get(), g.setDrawableSize, o.size);
    Surface other("other");
    if (!o.otherDelegate.empty()) {
        setUp(g, other, o.otherDelegate, o.format, o.otherSize);
        send(other.layer.get(), g.setDrawableSize, o.otherSize);
    }

    g.presentSel = o.present == "at"      ? sel("presentDrawable:atTime:")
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
                if (at == frame) {
                    send(game.layer.get(), g.setDrawableSize, size);
                    if (!o.quiet)
                        printLine(format("resize %ld %.0fx%.0f ", frame, size.width, size.height) +
                                  sizes(g, game));
                }
            for (const auto& [size, at] : o.displays)
                if (at == frame)
                    setMainDisplayPixelSize(size);
            for (const long at : o.noDrawable)
                if (at == frame)
                    game.layer->failNextDrawable();
            if (g.metal4 && o.feedbackLag >= 0)
                g.queue4->releaseFeedback(static_cast<std::size_t>(o.feedbackLag));
            const std::uint64_t half = phase.step / 2;
            if (frame == o.raceClock || frame == o.raceReset) {
                const PausePoint point =
                    frame == o.raceClock ? PausePoint::afterClockRead : PausePoint::allocatorReset;
                Race race(&g, &other, frame, half);
                printLine(
                    playFrame(g, game, frame, [&] { pauseNextTime(point, holdWhileOtherPlays, &race); }));
                pauseNextTime(point, nullptr, nullptr);
                if (race.thread.joinable())
                    race.thread.join();
                printLine(race.line);
                std::printf("race %s at %ld: %s\n", frame == o.raceClock ? "clock" : "reset", frame,
                            !race.held           ? "not held"
                            : race.doneWhileHeld ? "held, other frame done meanwhile"
                                                 : "held, other frame waited");
            } else {
                printLine(playFrame(g, game, frame, {}));
                if (other.layer) {
                    advanceClock(half);
                    printLine(playFrame(g, other, frame, {}));
                }
            }
            advanceClock(other.layer ? phase.step - half : phase.step);
        }
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (o.time && frame > 0)
        std::printf("loop ns/frame %.1f\n",
                    double(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) /
                        double(frame));

    if (g.metal4)
        g.queue4->releaseFeedback(0);
    Layer* layer = game.layer.get();
    std::printf("presented %llu\n", static_cast<unsigned long long>(layer->presentCount()));
    if (const auto shown = layer->presented(); !shown.empty())
        std::printf("shown %lux%lu %s\n", shown.back().width, shown.back().height,
                    shown.back().samples.c_str());
    if (other.layer)
        std::printf("second layer presented %llu\n",
                    static_cast<unsigned long long>(other.layer->presentCount()));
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
