#pragma once

// The objects drawable substitution attaches to a game's layers and hands to the game: what the game
// asked of a layer (DavloLayerInfo), the upscaling set-up for one combination of sizes and format
// (DavloLayerState), and the stand-in drawable the game renders into (DavloProxyDrawable).

#include "upscaler/stand-in/Metal4.h"
#include "upscaler/stand-in/MetalFX.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace davlo::upscale {

// hasReq, active and req belong together: read and write them while holding syncLock().
class DavloLayerInfo : public fakemtl::Object
{
public:
    static fakemtl::Class* cls();
    DavloLayerInfo();

    bool hasReq = false;
    bool active = false;
    fakemtl::Size req;
};

// The sizes and format never change; scaler, ring and desc are set once while the state is set up.
// label, labelTried and the mtl4 fields belong to whoever holds the state's syncLock(), which is also the
// lock for encoding the state's frames.
class DavloLayerState : public fakemtl::Object
{
public:
    static fakemtl::Class* cls();
    DavloLayerState(unsigned long inW, unsigned long inH, unsigned long outW, unsigned long outH,
                    unsigned long format);
    bool matches(unsigned long inW, unsigned long inH, unsigned long outW, unsigned long outH,
                 unsigned long format) const;

    const unsigned long inW, inH, outW, outH, format;

    fakemtl::Ref<fakemtl::SpatialScaler> scaler() const;
    std::vector<fakemtl::Ref<fakemtl::Texture>> ring() const;
    // The ring texture for the n-th proxy.
    fakemtl::Ref<fakemtl::Texture> ringAt(unsigned long n) const;
    fakemtl::Ref<fakemtl::SpatialScalerDescriptor> desc() const;
    void setScaler(fakemtl::Ref<fakemtl::SpatialScaler> scaler);
    void setRing(std::vector<fakemtl::Ref<fakemtl::Texture>> ring);
    void setDesc(fakemtl::Ref<fakemtl::SpatialScalerDescriptor> desc);

    // Proxies handed out so far; one layer's drawables are taken on one thread.
    std::atomic<unsigned long> next{0};

    fakemtl::Ref<fakemtl::Texture> label;
    bool labelTried = false;
    fakemtl::Ref<fakemtl::SpatialScaler> mtl4Scaler;
    fakemtl::Ref<fakemtl::ResidencySet> mtl4Residency;
    bool mtl4Tried = false;

private:
    mutable std::mutex properties_;
    fakemtl::Ref<fakemtl::SpatialScaler> scaler_;
    std::vector<fakemtl::Ref<fakemtl::Texture>> ring_;
    fakemtl::Ref<fakemtl::SpatialScalerDescriptor> desc_;
};

// Answers texture with its ring texture and forwards everything else to the real drawable it carries.
class DavloProxyDrawable : public fakemtl::Object
{
public:
    static fakemtl::Class* cls();
    DavloProxyDrawable(fakemtl::Ref<fakemtl::Object> real, fakemtl::Ref<DavloLayerState> state,
                       fakemtl::Ref<fakemtl::Texture> texture);

    fakemtl::Object* real() const { return real_.get(); }
    fakemtl::Texture* texture() const { return texture_.get(); }
    DavloLayerState* state() const { return state_.get(); }
    std::atomic<bool> mtl4Handled{false};

private:
    const fakemtl::Ref<fakemtl::Object> real_;
    const fakemtl::Ref<DavloLayerState> state_;
    const fakemtl::Ref<fakemtl::Texture> texture_;
};

// The proxy behind a drawable the game hands back, or null for any other drawable.
DavloProxyDrawable* asProxy(fakemtl::Object* drawable);

// What a drawable answers to texture and layer.
fakemtl::Texture* drawableTexture(fakemtl::Object* drawable);
fakemtl::Layer* drawableLayer(fakemtl::Object* drawable);

} // namespace davlo::upscale
