// The classes drawable substitution registers with the runtime, and the proxy drawable's methods.

#include "upscaler/LayerObjects.h"

#include "upscaler/Upscaler.h"

namespace davlo::upscale {
namespace {

using fakemtl::Object;
using fakemtl::SEL;

// An unchecked cast. It holds because the functions using it are registered only on the
// DavloProxyDrawable class.
DavloProxyDrawable* self(Object* object)
{
    return static_cast<DavloProxyDrawable*>(object);
}

// The heart of the substitution: the game gets the input-sized ring texture here, and its
// rendering never lands in the real drawable directly.
Object* proxyTexture(Object* object, SEL)
{
    return self(object)->texture();
}

// Passes on the selector it was called with, as the other forwarders do, so the real drawable
// answers the very message the game sent.
Object* proxyLayer(Object* object, SEL cmd)
{
    return fakemtl::send<Object*>(self(object)->real(), cmd);
}

std::uint64_t proxyDrawableID(Object* object, SEL cmd)
{
    return fakemtl::send<std::uint64_t>(self(object)->real(), cmd);
}

double proxyPresentedTime(Object* object, SEL cmd)
{
    return fakemtl::send<double>(self(object)->real(), cmd);
}

// The handler goes to the real drawable, since that is the one that gets presented.
void proxyAddPresentedHandler(Object* object, SEL cmd, const fakemtl::PresentedHandler* handler)
{
    fakemtl::send(self(object)->real(), cmd, handler);
}

// A proxy that reaches the screen itself was never upscaled: something presents behind our back, so
// substitution cannot work in this process.
void proxyPresent(Object* object, SEL cmd)
{
    // mtl4Upscale sets this flag once its upscale is committed, and a present after that is
    // expected. The acquire pairs with its release store.
    if (!self(object)->mtl4Handled.load(std::memory_order_acquire))
        disableUpscaling();
    // The real drawable is presented in either case, so the game's present is not lost.
    fakemtl::send(self(object)->real(), cmd);
}

// Serves both presentAtTime: and presentAfterMinimumDuration:, which each take one double; cmd
// tells the real drawable which was meant.
void proxyPresentWithValue(Object* object, SEL cmd, double value)
{
    if (!self(object)->mtl4Handled.load(std::memory_order_acquire))
        disableUpscaling();
    fakemtl::send(self(object)->real(), cmd, value);
}

// The runtime asks this for selectors the proxy has no method for and resends the message to the
// object returned.
Object* proxyForwardingTarget(Object* object, SEL, SEL)
{
    return self(object)->real();
}

} // namespace

fakemtl::Class* DavloLayerInfo::cls()
{
    // A function-local static is initialised once even with several threads, so the class is
    // registered a single time.
    static fakemtl::Class* c = fakemtl::Class::make("DavloLayerInfo", fakemtl::Class::root());
    return c;
}

DavloLayerInfo::DavloLayerInfo() : Object(cls()) {}

fakemtl::Class* DavloLayerState::cls()
{
    static fakemtl::Class* c = fakemtl::Class::make("DavloLayerState", fakemtl::Class::root());
    return c;
}

DavloLayerState::DavloLayerState(unsigned long inW_, unsigned long inH_, unsigned long outW_,
                                 unsigned long outH_, unsigned long format_)
    : Object(cls()), inW(inW_), inH(inH_), outW(outW_), outH(outH_), format(format_)
{
}

// All five values must agree, because the scaler and the ring textures are made for exactly these
// sizes and this format.
bool DavloLayerState::matches(unsigned long inW_, unsigned long inH_, unsigned long outW_,
                              unsigned long outH_, unsigned long format_) const
{
    return inW == inW_ && inH == inH_ && outW == outW_ && outH == outH_ && format == format_;
}

// Returns its own reference, so the caller can use the scaler after the lock is released.
fakemtl::Ref<fakemtl::SpatialScaler> DavloLayerState::scaler() const
{
    std::lock_guard lock(properties_);
    return scaler_;
}

// Copies the vector, and with it a reference to each texture, so callers can iterate without the
// lock.
std::vector<fakemtl::Ref<fakemtl::Texture>> DavloLayerState::ring() const
{
    std::lock_guard lock(properties_);
    return ring_;
}

// Wraps around the ring: with three textures, n = 7 gives index 1. An empty ring gives a null Ref
// and avoids a modulo by zero.
fakemtl::Ref<fakemtl::Texture> DavloLayerState::ringAt(unsigned long n) const
{
    std::lock_guard lock(properties_);
    return ring_.empty() ? fakemtl::Ref<fakemtl::Texture>() : ring_[n % ring_.size()];
}

fakemtl::Ref<fakemtl::SpatialScalerDescriptor> DavloLayerState::desc() const
{
    std::lock_guard lock(properties_);
    return desc_;
}

void DavloLayerState::setScaler(fakemtl::Ref<fakemtl::SpatialScaler> scaler)
{
    std::lock_guard lock(properties_);
    scaler_ = std::move(scaler);
}

void DavloLayerState::setRing(std::vector<fakemtl::Ref<fakemtl::Texture>> ring)
{
    std::lock_guard lock(properties_);
    ring_ = std::move(ring);
}

void DavloLayerState::setDesc(fakemtl::Ref<fakemtl::SpatialScalerDescriptor> desc)
{
    std::lock_guard lock(properties_);
    desc_ = std::move(desc);
}

fakemtl::Class* DavloProxyDrawable::cls()
{
    // The lambda defines every method before c is set, so no caller of cls() sees a class with
    // only part of its methods.
    static fakemtl::Class* c = [] {
        fakemtl::Class* k = fakemtl::Class::make("DavloProxyDrawable", fakemtl::Class::root(),
                                                 {"MTLDrawable", "CAMetalDrawable"});
        k->define(fakemtl::sel("texture"), fakemtl::toImp(proxyTexture));
        k->define(fakemtl::sel("layer"), fakemtl::toImp(proxyLayer));
        k->define(fakemtl::sel("drawableID"), fakemtl::toImp(proxyDrawableID));
        k->define(fakemtl::sel("presentedTime"), fakemtl::toImp(proxyPresentedTime));
        k->define(fakemtl::sel("addPresentedHandler:"), fakemtl::toImp(proxyAddPresentedHandler));
        k->define(fakemtl::sel("present"), fakemtl::toImp(proxyPresent));
        k->define(fakemtl::sel("presentAtTime:"), fakemtl::toImp(proxyPresentWithValue));
        k->define(fakemtl::sel("presentAfterMinimumDuration:"), fakemtl::toImp(proxyPresentWithValue));
        k->define(fakemtl::sel("forwardingTargetForSelector:"), fakemtl::toImp(proxyForwardingTarget));
        return k;
    }();
    return c;
}

DavloProxyDrawable::DavloProxyDrawable(fakemtl::Ref<fakemtl::Object> real,
                                       fakemtl::Ref<DavloLayerState> state,
                                       fakemtl::Ref<fakemtl::Texture> texture)
    : Object(cls()), real_(std::move(real)), state_(std::move(state)), texture_(std::move(texture))
{
}

// Compares the exact class, which makes the cast valid. Hooks use the result to tell substituted
// drawables from the system's own; null is accepted and gives null.
DavloProxyDrawable* asProxy(fakemtl::Object* drawable)
{
    return drawable && drawable->isa() == DavloProxyDrawable::cls()
               ? static_cast<DavloProxyDrawable*>(drawable)
               : nullptr;
}

// On a proxy this yields the ring texture. Code that needs the output texture must pass
// proxy->real().
fakemtl::Texture* drawableTexture(fakemtl::Object* drawable)
{
    static const SEL textureSel = fakemtl::sel("texture");
    return static_cast<fakemtl::Texture*>(fakemtl::send<Object*>(drawable, textureSel));
}

// A proxy forwards this message, so the proxy and its real drawable give the same layer.
fakemtl::Layer* drawableLayer(fakemtl::Object* drawable)
{
    static const SEL layerSel = fakemtl::sel("layer");
    return static_cast<fakemtl::Layer*>(fakemtl::send<Object*>(drawable, layerSel));
}

} // namespace davlo::upscale
