// The layer's drawable methods. On a game layer that is upscaled, the layer itself is switched to the
// output size while the game keeps seeing the size it asked for and renders into proxy drawables whose
// textures come from a small ring at that size; anything that does not fit passes frames through.

#include "upscaler/LayerObjects.h"
#include "upscaler/Upscaler.h"
#include "upscaler/helpers/Sizes.h"
#include "upscaler/stand-in/Dispatch.h"
#include "upscaler/stand-in/System.h"

#include <mutex>
#include <pthread.h>

namespace davlo::upscale {
namespace {

using fakemtl::Object;
using fakemtl::Ref;
using fakemtl::SEL;
using fakemtl::Size;

// Association keys: only their addresses matter.
char kInfoKey;
char kStateKey;

// Separate tokens: recording-only and upscaling processes reach hookPresent on different conditions.
std::once_flag gRecordingPresentOnce;
std::once_flag gUpscalePresentOnce;

// The output-size cache, shared by every layer of the process.
pthread_mutex_t gOutputLock = PTHREAD_MUTEX_INITIALIZER;
// Guarded by gOutputLock together with gOutputAt. An entry whose width is not above zero is never
// served, so the size is looked up again on the next call.
Size gOutputCached;
double gOutputAt = 0;

// The usage bits a scaler may ask of its output texture. Any other bit makes upscaledNextDrawable
// pass the frame through.
constexpr unsigned long kUsageScalerMayNeed =
    fakemtl::kUsageShaderRead | fakemtl::kUsageShaderWrite | fakemtl::kUsageRenderTarget;

fakemtl::Layer* asLayer(Object* self)
{
    return static_cast<fakemtl::Layer*>(self);
}

// Calls the saved implementation directly, as sending the message would enter hookedNextDrawable
// again.
Object* previousNextDrawable(Object* layer, SEL cmd)
{
    return reinterpret_cast<Object* (*)(Object*, SEL)>(gOrigNextDrawable)(layer, cmd);
}

Size previousDrawableSize(Object* layer)
{
    static const SEL s = fakemtl::sel("drawableSize");
    return reinterpret_cast<Size (*)(Object*, SEL)>(gOrigDrawableSize)(layer, s);
}

// Resizes the real layer without touching info->req. Going through hookedSetDrawableSize would
// record the output size as the game's own request.
void previousSetDrawableSize(Object* layer, Size size)
{
    static const SEL s = fakemtl::sel("setDrawableSize:");
    reinterpret_cast<void (*)(Object*, SEL, Size)>(gOrigSetDrawableSize)(layer, s, size);
}

// The Ref takes over the reference copyAssociated returns, so the object stays usable while the
// caller holds it, even if the layer's association is replaced meanwhile.
template <class T> Ref<T> attached(Object* layer, const void* key)
{
    return Ref<T>::adopt(static_cast<T*>(layer->copyAssociated(key)));
}

// Creates the record on first use. hookedDrawableSize calls attached instead, since a layer
// without a record cannot be active.
Ref<DavloLayerInfo> infoFor(Object* layer)
{
    if (auto info = attached<DavloLayerInfo>(layer, &kInfoKey))
        return info;
    auto info = Ref<DavloLayerInfo>::adopt(new DavloLayerInfo);
    layer->setAssociated(&kInfoKey, info.get());
    return info;
}

// Until the game has set a size, the request is derived from the layer's bounds and scale. A null
// layer without a recorded request gives a zero size.
Size requestedSize(fakemtl::Layer* layer, DavloLayerInfo* info)
{
    {
        std::lock_guard lock(info->syncLock());
        if (info->hasReq)
            return info->req;
    }
    return layer ? pixelSize(layer->bounds(), layer->contentsScale()) : Size{};
}

// Hands out the layer's own drawable and leaves upscaled mode if the layer was in it. The flag is
// read and cleared in one lock hold, so only one of two concurrent callers restores the size.
Object* passthrough(fakemtl::Layer* layer, SEL cmd, DavloLayerInfo* info)
{
    bool wasActive = false;
    {
        std::lock_guard lock(info->syncLock());
        wasActive = info->active;
        info->active = false;
    }
    // Must come before the drawable is taken: if the game asked for 1280x720 and the layer stands
    // at 2560x1440, it goes back to 1280x720 first, so the drawable has the size the game expects.
    if (wasActive)
        previousSetDrawableSize(layer, requestedSize(layer, info));
    return previousNextDrawable(layer, cmd);
}

// Makes the state's scaler and ring on the layer's device. False when anything is missing; the state
// then keeps no scaler, so the same sizes and format are not tried again.
bool setUp(DavloLayerState* state, fakemtl::Layer* layer)
{
    fakemtl::Device* device = layer->device();
    if (!device)
        return false;
    if (!fakemtl::SpatialScalerDescriptor::supportsDevice(device)) {
        logLine("MetalFX unsupported");
        return false;
    }
    auto desc = Ref<fakemtl::SpatialScalerDescriptor>::adopt(new fakemtl::SpatialScalerDescriptor);
    desc->inputWidth = state->inW;
    desc->inputHeight = state->inH;
    desc->outputWidth = state->outW;
    desc->outputHeight = state->outH;
    desc->colorTextureFormat = state->format;
    desc->outputTextureFormat = state->format;
    desc->colorProcessingMode = static_cast<fakemtl::ColorProcessingMode>(colorProcessingMode(state->format));
    // Kept apart from the scaler because makeMetal4Scaler later builds a second scaler from the
    // same descriptor.
    state->setDesc(desc);
    Ref<fakemtl::SpatialScaler> scaler = desc->newSpatialScaler(device);
    if (!scaler) {
        logLine("scaler creation failed for format %lu", state->format);
        return false;
    }
    fakemtl::TextureDescriptor td;
    td.pixelFormat = state->format;
    td.width = state->inW;
    td.height = state->inH;
    td.mipmapped = false;
    // Combines what the scaler needs to read its input with what the game may do to a texture it
    // takes for a drawable's.
    td.usage = scaler->colorTextureUsage() | fakemtl::kUsageShaderRead | fakemtl::kUsageShaderWrite |
               fakemtl::kUsageRenderTarget;
    td.privateStorage = true;
    std::vector<Ref<fakemtl::Texture>> ring;
    // The count is read again after each texture, as the game may change it meanwhile.
    while (ring.size() < ringTarget(layer->maximumDrawableCount())) {
        Ref<fakemtl::Texture> texture = device->newTexture(td);
        if (!texture)
            return false;
        ring.push_back(std::move(texture));
    }
    // The ring goes in before the scaler: upscaledNextDrawable takes a non-null scaler as the sign
    // that the state is complete. An early return above leaves the scaler null.
    state->setRing(std::move(ring));
    state->setScaler(std::move(scaler));
    logLine("upscaling %lux%lu -> %lux%lu", state->inW, state->inH, state->outW, state->outH);
    return true;
}

Object* upscaledNextDrawable(fakemtl::Layer* layer, SEL cmd)
{
    fakemtl::Device* device = layer->device();
    if (gDisabled.load(std::memory_order_acquire) || !isWineLayer(layer) || !device) {
        // A layer with a record may still be at the output size, so it goes through passthrough to
        // get its requested size back.
        if (auto info = attached<DavloLayerInfo>(layer, &kInfoKey))
            return passthrough(layer, cmd, info.get());
        return previousNextDrawable(layer, cmd);
    }
    std::call_once(gUpscalePresentOnce, hookPresent, device);
    Ref<DavloLayerInfo> info = infoFor(layer);
    // Checked after hookPresent has run. Without both saved present functions, no proxy is handed
    // out.
    if (gDisabled.load(std::memory_order_acquire) || !gOrigPresentAt.load(std::memory_order_acquire) ||
        !gOrigPresentAfter.load(std::memory_order_acquire))
        return passthrough(layer, cmd, info.get());

    const Size requested = requestedSize(layer, info.get());
    const Size output = outputSize();
    if (!shouldUpscale(requested, output))
        return passthrough(layer, cmd, info.get());
    // Fractions are dropped: a request 1280.5 wide becomes 1280.
    const auto inW = static_cast<unsigned long>(requested.width),
               inH = static_cast<unsigned long>(requested.height);
    const auto outW = static_cast<unsigned long>(output.width),
               outH = static_cast<unsigned long>(output.height);
    const unsigned long format = layer->pixelFormat();

    Ref<DavloLayerState> state = attached<DavloLayerState>(layer, &kStateKey);
    // Any change of size or format makes a new state. Proxies already handed out hold their own
    // reference to the old one, so its ring and scaler outlive the swap.
    if (!state || !state->matches(inW, inH, outW, outH, format)) {
        // Attached before any Metal object is made, so a failed set-up is remembered too.
        state = Ref<DavloLayerState>::adopt(new DavloLayerState(inW, inH, outW, outH, format));
        layer->setAssociated(&kStateKey, state.get());
        if (!setUp(state.get(), layer))
            return passthrough(layer, cmd, info.get());
    }
    Ref<fakemtl::SpatialScaler> scaler = state->scaler();
    // A matching state without a scaler is one whose set-up failed earlier.
    if (!scaler)
        return passthrough(layer, cmd, info.get());
    const unsigned long outputUsage = scaler->outputTextureUsage();
    if (outputUsage & ~kUsageScalerMayNeed)
        return passthrough(layer, cmd, info.get());

    // The textures of a framebuffer-only layer can serve only as render targets, which rules out
    // other uses such as shader writes. This must change before the drawable is taken.
    if (layer->framebufferOnly())
        layer->setFramebufferOnly(false);
    const Size real = previousDrawableSize(layer);
    if (real.width != output.width || real.height != output.height)
        previousSetDrawableSize(layer, output);
    {
        // From here hookedDrawableSize reports the requested size and hookedSetDrawableSize only
        // records new ones.
        std::lock_guard lock(info->syncLock());
        info->active = true;
    }
    Object* drawable = previousNextDrawable(layer, cmd);
    if (!drawable) {
        {
            // With no drawable there is nothing to upscale, so the switch is undone: the flag
            // first, then the size.
            std::lock_guard lock(info->syncLock());
            info->active = false;
        }
        previousSetDrawableSize(layer, requestedSize(layer, info.get()));
        return nullptr;
    }
    const fakemtl::Texture* realTexture = drawableTexture(drawable);
    if (!realTexture || (realTexture->usage() & outputUsage) != outputUsage)
        return drawable; // shown as it is; the layer stays at the output size
    // With a ring of three, indices 0, 1, 2, 3 pick textures 0, 1, 2, 0. The separate load and
    // store rely on one layer's drawables being taken on one thread.
    const unsigned long index = state->next.load(std::memory_order_relaxed);
    state->next.store(index + 1, std::memory_order_relaxed);
    // The proxy takes over the reference to the real drawable and keeps the state alive for as
    // long as the game holds it.
    return new DavloProxyDrawable(Ref<Object>::adopt(drawable), state, state->ringAt(index));
}

} // namespace

// The release store pairs with the acquire loads in upscaledNextDrawable. Layers already upscaled
// return to their requested size at their next drawable request.
void disableUpscaling()
{
    gDisabled.store(true, std::memory_order_release);
}

// The lock is held across the display query, so threads arriving together wait for one answer
// instead of each asking.
Size outputSize()
{
    pthread_mutex_lock(&gOutputLock);
    const double now = double(fakemtl::uptimeNanos()) / 1e9;
    // A size is reused for under two seconds: one stored at 10.0 still serves at 11.9 and is
    // looked up again at 12.0, so a display change is noticed with a short delay.
    if (gOutputCached.width > 0 && now - gOutputAt < 2.0) {
        const Size cached = gOutputCached;
        pthread_mutex_unlock(&gOutputLock);
        return cached;
    }
    Size size;
    // A non-zero test width replaces the display query; the gMaxW and gMaxH limits below apply
    // either way.
    if (gTestOutW != 0)
        size = {double(gTestOutW), double(gTestOutH)};
    else if (!fakemtl::mainDisplayPixelSize(size))
        size = {};
    size = fitWithin(size, gMaxW, gMaxH);
    gOutputCached = size;
    gOutputAt = now;
    pthread_mutex_unlock(&gOutputLock);
    return size;
}

// Records the request even while the layer is not upscaled, because requestedSize needs it once
// upscaling starts.
void hookedSetDrawableSize(Object* self, SEL cmd, Size size)
{
    fakemtl::Layer* layer = asLayer(self);
    if (!isWineLayer(layer)) {
        reinterpret_cast<void (*)(Object*, SEL, Size)>(gOrigSetDrawableSize)(self, cmd, size);
        return;
    }
    Ref<DavloLayerInfo> info = infoFor(self);
    bool active = false;
    {
        std::lock_guard lock(info->syncLock());
        info->req = size;
        info->hasReq = true;
        active = info->active;
    }
    // While upscaled the layer keeps the output size; the next drawable request works with the new size.
    if (!active)
        reinterpret_cast<void (*)(Object*, SEL, Size)>(gOrigSetDrawableSize)(self, cmd, size);
}

// Hides the switch from the game: an active layer at 2560x1440 whose game asked for 1280x720
// answers 1280x720. Other layers answer for themselves.
Size hookedDrawableSize(Object* self, SEL cmd)
{
    if (auto info = attached<DavloLayerInfo>(self, &kInfoKey)) {
        bool active = false;
        {
            std::lock_guard lock(info->syncLock());
            active = info->active;
        }
        if (active)
            return requestedSize(asLayer(self), info.get());
    }
    return reinterpret_cast<Size (*)(Object*, SEL)>(gOrigDrawableSize)(self, cmd);
}

Object* hookedNextDrawable(Object* self, SEL cmd)
{
    fakemtl::Layer* layer = asLayer(self);
    if (!gUpscale) {
        // A layer without a device does not use up the once flag, so a later call can still
        // install the present hooks.
        if (fakemtl::Device* device = layer->device(); device && isWineLayer(layer))
            std::call_once(gRecordingPresentOnce, hookPresent, device);
        return previousNextDrawable(self, cmd);
    }
    return upscaledNextDrawable(layer, cmd);
}

} // namespace davlo::upscale
