#pragma once

// The graphics objects of the stand-in layer, on the CPU. Textures, devices and queues are plain C++;
// the layer's drawable methods, the command buffer's present methods and the drawable's own methods are
// messages through the runtime, because an injected library replaces or implements them.

#include "Runtime.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace fakemtl {

struct Size
{
    double width = 0;
    double height = 0;
};

enum : unsigned long {
    kFormatRGBA8Unorm = 70,
    kFormatRGBA8Unorm_sRGB = 71,
    kFormatBGRA8Unorm = 80,
    kFormatBGRA8Unorm_sRGB = 81,
    kFormatRGB10A2Unorm = 90,
    kFormatRGBA16Float = 115,
};

enum : unsigned long {
    kUsageShaderRead = 1,
    kUsageShaderWrite = 2,
    kUsageRenderTarget = 4,
    kUsagePixelFormatView = 16,
};

struct Origin
{
    unsigned long x = 0, y = 0, z = 0;
};

struct Extent
{
    unsigned long width = 0, height = 0, depth = 1;
};

// Bytes per pixel of a format this layer knows, 0 for any other.
unsigned bytesPerPixel(unsigned long format);

struct TextureDescriptor
{
    unsigned long pixelFormat = kFormatBGRA8Unorm;
    unsigned long width = 0;
    unsigned long height = 0;
    unsigned long usage = kUsageShaderRead;
    bool mipmapped = false;
    bool privateStorage = false;
    bool framebufferOnly = false; // a layer's drawable texture that only the display may read
};

class Texture : public Object
{
public:
    explicit Texture(const TextureDescriptor& descriptor);
    unsigned long width() const { return desc_.width; }
    unsigned long height() const { return desc_.height; }
    unsigned long pixelFormat() const { return desc_.pixelFormat; }
    unsigned long usage() const { return desc_.usage; }
    bool privateStorage() const { return desc_.privateStorage; }
    bool framebufferOnly() const { return desc_.framebufferOnly; }
    std::uint64_t id() const { return id_; }
    unsigned bytesPerRow() const;
    std::uint8_t* pixel(unsigned long x, unsigned long y);
    // The CPU's upload into level 0; private and framebuffer-only textures refuse it, as the GPU's
    // own memory cannot be written from the CPU.
    void replaceRegion(Origin origin, Extent size, unsigned long level, const void* bytes,
                       unsigned long bytesPerRow);
    // The first four bytes of a pixel, as hex, for logs.
    std::string sample(unsigned long x, unsigned long y);

private:
    TextureDescriptor desc_;
    std::uint64_t id_;
    std::vector<std::uint8_t> bytes_;
};

class CommandQueue;
class MTL4CommandQueue;
class MTL4CommandAllocator;
class MTL4CommandBuffer;
class MTL4Compiler;
class ResidencySet;

class Device : public Object
{
public:
    Device();
    Ref<CommandQueue> newCommandQueue();
    // None when the size is 0 or the format unknown, as the real device refuses them.
    Ref<Texture> newTexture(const TextureDescriptor& descriptor);

    // Metal 4 (Metal4.cpp). The device answers newMTL4CommandQueue from system version 26 on.
    bool answersNewMTL4CommandQueue() const;
    Ref<MTL4CommandQueue> newMTL4CommandQueue();
    Ref<MTL4CommandAllocator> newCommandAllocator();
    Ref<MTL4CommandBuffer> newMTL4CommandBuffer();
    Ref<MTL4Compiler> newCompiler();
    Ref<ResidencySet> newResidencySet();
};

class CommandBuffer;

class CommandQueue : public Object
{
public:
    explicit CommandQueue(Device* device);
    Device* device() const { return device_.get(); }
    Ref<CommandBuffer> commandBuffer();
    // A game may bring command buffers of a class of its own.
    void setCommandBufferClass(Class* cls) { bufferClass_ = cls; }

private:
    Ref<Device> device_;
    Class* bufferClass_;
};

// Copies between textures, encoded into a command buffer; end it before the buffer is committed.
class BlitEncoder : public Object
{
public:
    explicit BlitEncoder(CommandBuffer* buffer);
    void copyFromTexture(Texture* source, unsigned long sourceSlice, unsigned long sourceLevel,
                         Origin sourceOrigin, Extent size, Texture* destination,
                         unsigned long destinationSlice, unsigned long destinationLevel,
                         Origin destinationOrigin);
    void endEncoding();

private:
    CommandBuffer* buffer_; // null once ended
};

// presentDrawable:, presentDrawable:atTime: and presentDrawable:afterMinimumDuration: are messages;
// commit runs the encoded work in order and then sends the matching present message to each drawable.
class CommandBuffer : public Object
{
public:
    CommandBuffer(Class* cls, Device* device);
    Device* device() const { return device_.get(); }
    void encode(std::function<void()> work);
    void commit();
    Ref<BlitEncoder> blitCommandEncoder();

    enum class PresentKind { now, atTime, afterDuration };
    void schedulePresent(Object* drawable, PresentKind kind, double value);

private:
    struct Present
    {
        Ref<Object> drawable;
        PresentKind kind;
        double value;
    };
    Ref<Device> device_;
    std::vector<std::function<void()>> work_;
    std::vector<Present> presents_;
    bool committed_ = false;
    int openEncoders_ = 0;
    friend class BlitEncoder;
};

// What addPresentedHandler: takes: called with the drawable once it was shown.
struct PresentedHandler
{
    void (*function)(void* context, Object* drawable);
    void* context;
};

class Layer;

// texture and layer answer borrowed pointers; present, presentAtTime: and presentAfterMinimumDuration:
// show the texture on the layer.
class Drawable : public Object
{
public:
    Drawable(Layer* layer, Texture* texture, std::uint64_t drawableID);
    Layer* layer() const { return layer_; }
    Texture* texture() const { return texture_.get(); }
    std::uint64_t drawableID() const { return id_; }
    void present();
    void addPresentedHandler(const PresentedHandler& handler);

private:
    Layer* layer_; // a drawable lives within its layer's lifetime
    Ref<Texture> texture_;
    std::uint64_t id_;
    bool presented_ = false;
    std::vector<PresentedHandler> handlers_;
};

struct PresentRecord
{
    unsigned long width;
    unsigned long height;
    std::string samples; // the centre of each quadrant
};

// setDrawableSize:, drawableSize and nextDrawable are messages; nextDrawable answers an owned reference.
class Layer : public Object
{
public:
    Layer();
    ~Layer() override;
    Device* device() const { return device_.get(); }
    void setDevice(Device* device) { device_ = Ref<Device>::retain(device); }
    Object* delegate() const { return delegate_.get(); }
    void setDelegate(Object* delegate) { delegate_ = Ref<Object>::retain(delegate); }
    unsigned long pixelFormat() const { return format_; }
    void setPixelFormat(unsigned long format) { format_ = format; }
    bool framebufferOnly() const { return framebufferOnly_; }
    void setFramebufferOnly(bool on) { framebufferOnly_ = on; }
    unsigned long maximumDrawableCount() const { return maxDrawables_; }
    void setMaximumDrawableCount(unsigned long count) { maxDrawables_ = count; }
    Size bounds() const { return bounds_; }
    void setBounds(Size size) { bounds_ = size; }
    double contentsScale() const { return scale_; }
    void setContentsScale(double scale) { scale_ = scale; }
    // From system version 26 on a layer keeps its drawables' textures in a residency set.
    ResidencySet* residencySet();

    // The stand-in's own implementations behind the messages.
    Size realDrawableSize() const;
    void setRealDrawableSize(Size size);
    Ref<Drawable> makeDrawable();
    // The next drawable request gets none, as when the wait for a free drawable times out.
    void failNextDrawable();
    void recordPresent(Texture* texture);
    // The most recent presents (at most kPresentLogSize) and how many there were in all.
    static constexpr std::size_t kPresentLogSize = 64;
    std::vector<PresentRecord> presented() const;
    std::uint64_t presentCount() const;
    // The texture shown last, or none.
    Ref<Texture> lastPresented() const;

private:
    Ref<Device> device_;
    Ref<Object> delegate_;
    unsigned long format_ = kFormatBGRA8Unorm;
    bool framebufferOnly_ = true;
    unsigned long maxDrawables_ = 3;
    Size bounds_;
    double scale_ = 1.0;
    mutable std::mutex mutex_;
    Size drawableSize_;
    std::vector<Ref<Texture>> pool_;
    std::size_t nextInPool_ = 0;
    std::uint64_t nextID_ = 1;
    bool failNext_ = false;
    std::vector<PresentRecord> presented_;
    std::uint64_t presentCount_ = 0;
    Ref<Texture> lastPresented_;
    Ref<ResidencySet> residency_;
};

// The classes the layer registers, created on first use. FAKEMTL_REMOVE_METHODS ("Class.selector,...")
// takes methods out of them, as an older or different system would lack them.
Class* metalLayerClass();
Class* drawableClass();
Class* commandBufferClass();
// The Metal 4 queue class; its name comes from FAKEMTL_MTL4_QUEUE_CLASS (FakeMTL4CommandQueue).
Class* mtl4QueueClass();

} // namespace fakemtl
