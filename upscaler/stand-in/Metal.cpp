/*
 * Carries out texture uploads, copies and presents in ordinary memory and reports misuse through
 * validationError. A layer wraps a pooled texture in a new Drawable. A command buffer collects
 * copies and presents, and commit runs the copies on the calling thread before it messages the
 * drawables to present. Presenting leads back to Layer::recordPresent, which samples the texture
 * and logs it. Messages arrive through small forwarding functions installed in runtime classes, so
 * a replaced method takes effect while the work itself stays in the C++ methods.
 */
#include "Metal.h"

#include "Metal4.h"
#include "System.h"
#include "Validation.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace fakemtl {
namespace {

// Shared by all devices, so ids do not repeat between them, and atomic so textures can be made on
// several threads.
std::atomic<std::uint64_t> gNextTextureID{1};

// Applies FAKEMTL_REMOVE_METHODS to a class this layer just made.
void removeConfiguredMethods(Class* cls)
{
    const char* value = std::getenv("FAKEMTL_REMOVE_METHODS");
    if (!value)
        return;
    std::string_view list(value);
    // For CAMetalLayer, the list "CAMetalLayer.nextDrawable,FakeCommandBuffer.presentDrawable:"
    // removes nextDrawable and passes over the second item. An item without a dot is skipped.
    while (!list.empty()) {
        const auto comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        const auto dot = item.find('.');
        if (dot == std::string_view::npos || item.substr(0, dot) != cls->name())
            continue;
        // The copy supplies the terminating null that a string_view lacks and a C string needs.
        cls->removeOwnMethod(sel(std::string(item.substr(dot + 1)).c_str()));
    }
}

Layer* asLayer(Object* self)
{
    // The cast is unchecked, so the functions that use it may be installed only on classes whose
    // objects are Layer objects. The two casts below carry the same condition.
    return static_cast<Layer*>(self);
}

Drawable* asDrawable(Object* self)
{
    return static_cast<Drawable*>(self);
}

CommandBuffer* asCommandBuffer(Object* self)
{
    return static_cast<CommandBuffer*>(self);
}

void layerSetDrawableSize(Object* self, SEL, Size size)
{
    asLayer(self)->setRealDrawableSize(size);
}

Size layerDrawableSize(Object* self, SEL)
{
    return asLayer(self)->realDrawableSize();
}

Object* layerNextDrawable(Object* self, SEL)
{
    // The reference made by makeDrawable passes to the caller with the raw pointer. The answer is
    // null when no drawable could be made.
    return asLayer(self)->makeDrawable().leak();
}

Object* drawableTexture(Object* self, SEL)
{
    return asDrawable(self)->texture();
}

Object* drawableLayer(Object* self, SEL)
{
    return asDrawable(self)->layer();
}

std::uint64_t drawableID(Object* self, SEL)
{
    return asDrawable(self)->drawableID();
}

double drawablePresentedTime(Object*, SEL)
{
    // Stays 0 even after the drawable was shown, since present keeps no time.
    return 0.0;
}

void drawablePresent(Object* self, SEL)
{
    asDrawable(self)->present();
}

void drawablePresentWithValue(Object* self, SEL, double)
{
    // The time or duration is ignored, so both timed messages show the texture at once.
    asDrawable(self)->present();
}

void drawableAddPresentedHandler(Object* self, SEL, const PresentedHandler* handler)
{
    if (handler)
        asDrawable(self)->addPresentedHandler(*handler);
}

void bufferPresent(Object* self, SEL, Object* drawable)
{
    asCommandBuffer(self)->schedulePresent(drawable, CommandBuffer::PresentKind::now, 0);
}

void bufferPresentAt(Object* self, SEL, Object* drawable, double time)
{
    asCommandBuffer(self)->schedulePresent(drawable, CommandBuffer::PresentKind::atTime, time);
}

void bufferPresentAfter(Object* self, SEL, Object* drawable, double duration)
{
    asCommandBuffer(self)->schedulePresent(drawable, CommandBuffer::PresentKind::afterDuration, duration);
}

// The Metal 4 queue takes only the layer's own drawables; anything else is a drawable it never handed out.
void checkOwnDrawable(Object* drawable, const char* what)
{
    // Compares the exact class, so even a foreign object that conforms to MTLDrawable is reported,
    // although schedulePresent would accept it. Null passes without a report.
    if (drawable && drawable->isa() != drawableClass())
        validationError(std::string(what) + " an object of class " + drawable->isa()->name() +
                        " that the layer never handed out");
}

void queueWaitForDrawable(Object*, SEL, Object* drawable)
{
    checkOwnDrawable(drawable, "waited for");
}

void queueSignalDrawable(Object*, SEL, Object* drawable)
{
    checkOwnDrawable(drawable, "signalled");
}

Class* plainClass(const char* name)
{
    static Class* root = Class::root();
    return Class::make(name, root);
}

} // namespace

unsigned bytesPerPixel(unsigned long format)
{
    switch (format) {
    case kFormatRGBA8Unorm:
    case kFormatRGBA8Unorm_sRGB:
    case kFormatBGRA8Unorm:
    case kFormatBGRA8Unorm_sRGB:
    case kFormatRGB10A2Unorm:
        return 4;
    case kFormatRGBA16Float:
        return 8;
    // Device::newTexture relies on this 0 to refuse a format it cannot size.
    default:
        return 0;
    }
}

Class* metalLayerClass()
{
    static Class* cls = [] {
        Class* c = Class::make("CAMetalLayer", Class::make("CALayer", Class::root()));
        c->define(sel("setDrawableSize:"), toImp(layerSetDrawableSize));
        c->define(sel("drawableSize"), toImp(layerDrawableSize));
        c->define(sel("nextDrawable"), toImp(layerNextDrawable));
        // Comes after the definitions, because a method must exist before it can be taken out. The
        // class is built once, so later changes to the variable do not reach it.
        removeConfiguredMethods(c);
        return c;
    }();
    return cls;
}

Class* drawableClass()
{
    static Class* cls = [] {
        // schedulePresent accepts a drawable by its conformance to MTLDrawable, so these protocol
        // names are needed for the layer's own drawables to be presented.
        Class* c = Class::make("FakeMetalDrawable", Class::root(), {"MTLDrawable", "CAMetalDrawable"});
        c->define(sel("texture"), toImp(drawableTexture));
        c->define(sel("layer"), toImp(drawableLayer));
        c->define(sel("drawableID"), toImp(drawableID));
        c->define(sel("presentedTime"), toImp(drawablePresentedTime));
        c->define(sel("present"), toImp(drawablePresent));
        c->define(sel("presentAtTime:"), toImp(drawablePresentWithValue));
        c->define(sel("presentAfterMinimumDuration:"), toImp(drawablePresentWithValue));
        c->define(sel("addPresentedHandler:"), toImp(drawableAddPresentedHandler));
        removeConfiguredMethods(c);
        return c;
    }();
    return cls;
}

Class* commandBufferClass()
{
    static Class* cls = [] {
        Class* c = Class::make("FakeCommandBuffer", Class::root());
        c->define(sel("presentDrawable:"), toImp(bufferPresent));
        c->define(sel("presentDrawable:atTime:"), toImp(bufferPresentAt));
        c->define(sel("presentDrawable:afterMinimumDuration:"), toImp(bufferPresentAfter));
        removeConfiguredMethods(c);
        return c;
    }();
    return cls;
}

void Texture::replaceRegion(Origin origin, Extent size, unsigned long level, const void* bytes,
                            unsigned long bytesPerRow)
{
    if (desc_.privateStorage || desc_.framebufferOnly) {
        validationError("CPU upload into a texture the CPU cannot write");
        return;
    }
    // The region must end inside the texture: at width 64, x 60 takes a width of 4 but not 5.
    if (level != 0 || origin.z != 0 || size.depth != 1 || origin.x + size.width > desc_.width ||
        origin.y + size.height > desc_.height) {
        validationError("upload region outside the texture");
        return;
    }
    const unsigned long rowBytes = size.width * bytesPerPixel(desc_.pixelFormat);
    if (bytesPerRow < rowBytes) {
        validationError("upload rows shorter than the region");
        return;
    }
    // Source rows may be padded. Two rows of 4 BGRA8 pixels with a stride of 32 copy bytes 0 to 15
    // and 32 to 47, leaving the padding unread.
    for (unsigned long y = 0; y < size.height; ++y)
        std::memcpy(pixel(origin.x, origin.y + y), static_cast<const std::uint8_t*>(bytes) + y * bytesPerRow,
                    rowBytes);
}

Class* mtl4QueueClass()
{
    static Class* cls = [] {
        const char* name = std::getenv("FAKEMTL_MTL4_QUEUE_CLASS");
        // An empty variable counts as unset, so the class does not end up nameless.
        Class* c = Class::make(name && *name ? name : "FakeMTL4CommandQueue", Class::root());
        c->define(sel("waitForDrawable:"), toImp(queueWaitForDrawable));
        c->define(sel("signalDrawable:"), toImp(queueSignalDrawable));
        removeConfiguredMethods(c);
        return c;
    }();
    return cls;
}

// The pixel storage starts zeroed. Private and framebuffer-only textures have it too, because
// copies and samples work on the same bytes.
Texture::Texture(const TextureDescriptor& descriptor)
    : Object(plainClass("FakeTexture")), desc_(descriptor), id_(gNextTextureID.fetch_add(1)),
      bytes_(descriptor.width * descriptor.height * bytesPerPixel(descriptor.pixelFormat))
{
    count(Counter::textures);
}

unsigned Texture::bytesPerRow() const
{
    return static_cast<unsigned>(desc_.width * bytesPerPixel(desc_.pixelFormat));
}

std::uint8_t* Texture::pixel(unsigned long x, unsigned long y)
{
    // Does no bounds check, so callers must test the coordinates first. In a texture 100 pixels
    // wide at 4 bytes each, pixel (3, 2) starts at byte 2 * 400 + 12 = 812.
    return bytes_.data() + y * bytesPerRow() + x * bytesPerPixel(desc_.pixelFormat);
}

std::string Texture::sample(unsigned long x, unsigned long y)
{
    if (x >= desc_.width || y >= desc_.height)
        return "--------";
    // Every format that newTexture accepts has at least four bytes per pixel, so these reads stay
    // inside it. For RGBA16Float they cover only the first two channels.
    const std::uint8_t* p = pixel(x, y);
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", p[0], p[1], p[2], p[3]);
    return text;
}

Device::Device() : Object(plainClass("FakeDevice")) {}

Ref<CommandQueue> Device::newCommandQueue()
{
    count(Counter::commandQueues);
    return Ref<CommandQueue>::adopt(new CommandQueue(this));
}

Ref<Texture> Device::newTexture(const TextureDescriptor& descriptor)
{
    if (!descriptor.width || !descriptor.height || !bytesPerPixel(descriptor.pixelFormat))
        return {};
    if (descriptor.privateStorage && faultInjected("privatetexture"))
        return {};
    // makeDrawable sets the render target usage on each texture it asks for, so this injected
    // failure does not touch a layer's pool.
    if (!(descriptor.usage & kUsageRenderTarget) && faultInjected("labeltexture"))
        return {};
    return Ref<Texture>::adopt(new Texture(descriptor));
}

CommandQueue::CommandQueue(Device* device)
    : Object(plainClass("FakeCommandQueue")), device_(Ref<Device>::retain(device)),
      bufferClass_(commandBufferClass())
{
}

Ref<CommandBuffer> CommandQueue::commandBuffer()
{
    count(Counter::commandBuffers);
    // The class is read at each call, so setCommandBufferClass affects only buffers made
    // afterwards.
    return Ref<CommandBuffer>::adopt(new CommandBuffer(bufferClass_, device()));
}

CommandBuffer::CommandBuffer(Class* cls, Device* device) : Object(cls), device_(Ref<Device>::retain(device))
{
}

void CommandBuffer::encode(std::function<void()> work)
{
    if (committed_) {
        validationError("work encoded into a committed command buffer");
        return;
    }
    work_.push_back(std::move(work));
}

void CommandBuffer::schedulePresent(Object* drawable, PresentKind kind, double value)
{
    if (!drawable)
        return;
    if (!drawable->isa()->conformsTo("MTLDrawable")) {
        validationError(std::string("presented an object of class ") + drawable->isa()->name() +
                        " that is no drawable");
        return;
    }
    // Retained, so the drawable survives until commit even if the caller lets go of it.
    presents_.push_back({Ref<Object>::retain(drawable), kind, value});
}

Ref<BlitEncoder> CommandBuffer::blitCommandEncoder()
{
    if (committed_) {
        validationError("encoder made on a committed command buffer");
        return {};
    }
    // endEncoding takes this back, and commit reports any count other than 0.
    ++openEncoders_;
    return Ref<BlitEncoder>::adopt(new BlitEncoder(this));
}

// The buffer is held without a reference, so it must stay alive until endEncoding clears the
// pointer.
BlitEncoder::BlitEncoder(CommandBuffer* buffer) : Object(plainClass("FakeBlitEncoder")), buffer_(buffer) {}

void BlitEncoder::copyFromTexture(Texture* source, unsigned long sourceSlice, unsigned long sourceLevel,
                                  Origin sourceOrigin, Extent size, Texture* destination,
                                  unsigned long destinationSlice, unsigned long destinationLevel,
                                  Origin destinationOrigin)
{
    if (!buffer_) {
        validationError("copy encoded after endEncoding");
        return;
    }
    // A null texture is reported with the same message as a format mismatch. Equal formats matter
    // because the copy moves raw bytes and converts nothing.
    if (!source || !destination || source->pixelFormat() != destination->pixelFormat()) {
        validationError("copy between textures of different pixel formats");
        return;
    }
    if (destination->framebufferOnly()) {
        validationError("copy into a framebuffer-only texture");
        return;
    }
    const bool inside = sourceSlice == 0 && sourceLevel == 0 && destinationSlice == 0 &&
                        destinationLevel == 0 && size.depth == 1 && sourceOrigin.z == 0 &&
                        destinationOrigin.z == 0 && sourceOrigin.x + size.width <= source->width() &&
                        sourceOrigin.y + size.height <= source->height() &&
                        destinationOrigin.x + size.width <= destination->width() &&
                        destinationOrigin.y + size.height <= destination->height();
    if (!inside) {
        validationError("copy region outside a texture");
        return;
    }
    // The captured references keep both textures alive until commit. The bytes are read at that
    // point, so the copy sees what the source holds then, not what it held when encoded.
    Ref<Texture> from = Ref<Texture>::retain(source), to = Ref<Texture>::retain(destination);
    buffer_->encode([from, to, sourceOrigin, size, destinationOrigin] {
        const std::size_t rowBytes = size.width * bytesPerPixel(from->pixelFormat());
        for (unsigned long y = 0; y < size.height; ++y)
            std::memcpy(to->pixel(destinationOrigin.x, destinationOrigin.y + y),
                        from->pixel(sourceOrigin.x, sourceOrigin.y + y), rowBytes);
    });
}

void BlitEncoder::endEncoding()
{
    if (!buffer_) {
        validationError("endEncoding called twice");
        return;
    }
    --buffer_->openEncoders_;
    // Clearing the pointer is what lets a later copy or a second endEncoding be recognised and
    // reported.
    buffer_ = nullptr;
}

void CommandBuffer::commit()
{
    if (committed_) {
        validationError("command buffer committed twice");
        return;
    }
    // Only reported: the work and the presents still go ahead.
    if (openEncoders_ != 0)
        validationError("command buffer committed with an encoder still open");
    // Set before the work runs, so work that tries to encode more is refused instead of growing
    // the list being walked.
    committed_ = true;
    for (auto& work : work_)
        work();
    work_.clear();
    static SEL present = sel("present");
    static SEL presentAt = sel("presentAtTime:");
    static SEL presentAfter = sel("presentAfterMinimumDuration:");
    // Presents follow all the encoded work, so the samples taken from a texture include this
    // buffer's copies. They go out as messages because a drawable may belong to another class with
    // its own present methods.
    for (auto& p : presents_) {
        switch (p.kind) {
        case PresentKind::now:
            send(p.drawable.get(), present);
            break;
        case PresentKind::atTime:
            send(p.drawable.get(), presentAt, p.value);
            break;
        case PresentKind::afterDuration:
            send(p.drawable.get(), presentAfter, p.value);
            break;
        }
    }
    presents_.clear();
}

// The texture is retained, so the drawable keeps its image even when the layer empties its pool
// after a change of size or format.
Drawable::Drawable(Layer* layer, Texture* texture, std::uint64_t drawableID)
    : Object(drawableClass()), layer_(layer), texture_(Ref<Texture>::retain(texture)), id_(drawableID)
{
    count(Counter::drawables);
}

void Drawable::present()
{
    if (presented_) {
        validationError("drawable " + std::to_string(id_) + " presented twice");
        return;
    }
    // Set first, so a handler that presents the drawable again gets the error instead of
    // recursing. The layer's record is complete and its lock released before the handlers run, so
    // they can query the layer.
    presented_ = true;
    layer_->recordPresent(texture_.get());
    for (const PresentedHandler& handler : handlers_)
        handler.function(handler.context, this);
    handlers_.clear();
}

void Drawable::addPresentedHandler(const PresentedHandler& handler)
{
    handlers_.push_back(handler);
}

Layer::Layer() : Object(metalLayerClass()) {}

Layer::~Layer() = default;

ResidencySet* Layer::residencySet()
{
    if (!osVersionAtLeast(26, 0) || !device_)
        return nullptr;
    std::lock_guard lock(mutex_);
    if (!residency_) {
        // The new set takes in the textures already pooled. makeDrawable adds those created later,
        // with a commit after each.
        residency_ = Ref<ResidencySet>::adopt(new ResidencySet(device_.get()));
        for (const auto& texture : pool_)
            residency_->addAllocation(texture.get());
        residency_->commit();
    }
    return residency_.get();
}

Size Layer::realDrawableSize() const
{
    std::lock_guard lock(mutex_);
    return drawableSize_;
}

void Layer::setRealDrawableSize(Size size)
{
    std::lock_guard lock(mutex_);
    drawableSize_ = size;
}

void Layer::failNextDrawable()
{
    std::lock_guard lock(mutex_);
    failNext_ = true;
}

Ref<Drawable> Layer::makeDrawable()
{
    std::lock_guard lock(mutex_);
    // Reads and clears the flag in one step, so one call to failNextDrawable costs one drawable.
    if (std::exchange(failNext_, false))
        return {};
    // Fractions are cut off: 100.9 becomes 100, and 0.5 becomes 0, which yields no drawable.
    const auto w = static_cast<unsigned long>(drawableSize_.width);
    const auto h = static_cast<unsigned long>(drawableSize_.height);
    if (!device_ || !w || !h)
        return {};
    // Gives 4 for a framebuffer-only layer and 4 + 1 + 2 = 7 otherwise, so switching that setting
    // also makes the pool stop fitting.
    const unsigned long usage =
        kUsageRenderTarget | (framebufferOnly_ ? 0 : kUsageShaderRead | kUsageShaderWrite);
    // Checking the first texture is enough, because a change in any of these values empties the
    // whole pool before another is added.
    const bool fits = !pool_.empty() && pool_.front()->width() == w && pool_.front()->height() == h &&
                      pool_.front()->pixelFormat() == format_ && pool_.front()->usage() == usage;
    if (!fits) {
        pool_.clear();
        nextInPool_ = 0;
    }
    // With a maximum of 3 a fresh pool is walked as 0, 1, 2, 0, so the fourth drawable reuses the
    // first one's texture. The floor of 1 avoids a division by zero when the maximum is 0.
    const std::size_t slot = nextInPool_++ % std::max<unsigned long>(maxDrawables_, 1);
    if (slot >= pool_.size()) {
        TextureDescriptor d;
        d.pixelFormat = format_;
        d.width = w;
        d.height = h;
        d.usage = usage;
        d.framebufferOnly = framebufferOnly_;
        auto texture = device_->newTexture(d);
        if (!texture)
            return {};
        pool_.push_back(texture);
        if (residency_) {
            residency_->addAllocation(texture.get());
            residency_->commit();
        }
    }
    // The id advances only here, so refused requests leave no gap in the numbering.
    return Ref<Drawable>::adopt(new Drawable(this, pool_[slot].get(), nextID_++));
}

void Layer::recordPresent(Texture* texture)
{
    const unsigned long w = texture->width(), h = texture->height();
    // Sampled before the lock is taken, since only the texture is read. At 1920 by 1080 the points
    // are x 480 and 1440 on row 270, then the same on row 810.
    std::string samples = texture->sample(w / 4, h / 4) + " " + texture->sample(3 * w / 4, h / 4) + " " +
                          texture->sample(w / 4, 3 * h / 4) + " " + texture->sample(3 * w / 4, 3 * h / 4);
    std::lock_guard lock(mutex_);
    // Drops the oldest record once the log is full, while the count goes on: after 70 presents the
    // log holds numbers 7 to 70 and the count is 70.
    if (presented_.size() == kPresentLogSize)
        presented_.erase(presented_.begin());
    presented_.push_back({w, h, std::move(samples)});
    ++presentCount_;
    // The reference keeps the shown texture alive after the pool is emptied.
    lastPresented_ = Ref<Texture>::retain(texture);
}

Ref<Texture> Layer::lastPresented() const
{
    std::lock_guard lock(mutex_);
    return lastPresented_;
}

std::uint64_t Layer::presentCount() const
{
    std::lock_guard lock(mutex_);
    return presentCount_;
}

std::vector<PresentRecord> Layer::presented() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can walk it while further presents change
    // the log.
    return presented_;
}

} // namespace fakemtl
