// The command buffer's present methods: every presented frame is recorded, and a proxy's frame is
// upscaled into its real drawable on the game's own command buffer before the real one is presented.

#include "upscaler/LayerObjects.h"
#include "upscaler/Upscaler.h"
#include "upscaler/stand-in/System.h"

#include <mutex>

namespace davlo::upscale {

std::atomic<fakemtl::IMP> gOrigPresent{nullptr};
std::atomic<fakemtl::IMP> gOrigPresentAt{nullptr};
std::atomic<fakemtl::IMP> gOrigPresentAfter{nullptr};

namespace {

using PresentFn = void (*)(fakemtl::Object*, fakemtl::SEL, fakemtl::Object*);
using PresentWithValueFn = void (*)(fakemtl::Object*, fakemtl::SEL, fakemtl::Object*, double);

// The drawable to hand on to the system for a presented one. Proxies handed out before upscaling was
// switched off are still upscaled: their real drawables are at the output size.
fakemtl::Object* upscaleInto(fakemtl::Object* commandBuffer, fakemtl::Object* drawable)
{
    DavloProxyDrawable* proxy = asProxy(drawable);
    if (!proxy)
        return drawable;
    DavloLayerState* state = proxy->state();
    auto* buffer = static_cast<fakemtl::CommandBuffer*>(commandBuffer);
    fakemtl::Texture* real = drawableTexture(proxy->real());
    std::lock_guard lock(state->syncLock());
    if (fakemtl::Ref<fakemtl::SpatialScaler> scaler = state->scaler()) {
        scaler->setColorTexture(proxy->texture());
        scaler->setOutputTexture(real);
        scaler->encodeToCommandBuffer(buffer);
    }
    if (gLabel) {
        makeLabel(state, buffer->device());
        drawLabel(buffer, state, real);
    }
    return proxy->real();
}

void hookedPresent(fakemtl::Object* commandBuffer, fakemtl::SEL cmd, fakemtl::Object* drawable)
{
    benchTick(drawable);
    fakemtl::Object* shown = upscaleInto(commandBuffer, drawable);
    reinterpret_cast<PresentFn>(gOrigPresent.load(std::memory_order_acquire))(commandBuffer, cmd, shown);
}

void hookedPresentAt(fakemtl::Object* commandBuffer, fakemtl::SEL cmd, fakemtl::Object* drawable, double time)
{
    benchTick(drawable);
    fakemtl::Object* shown = upscaleInto(commandBuffer, drawable);
    reinterpret_cast<PresentWithValueFn>(gOrigPresentAt.load(std::memory_order_acquire))(commandBuffer, cmd,
                                                                                         shown, time);
}

void hookedPresentAfter(fakemtl::Object* commandBuffer, fakemtl::SEL cmd, fakemtl::Object* drawable,
                        double duration)
{
    benchTick(drawable);
    fakemtl::Object* shown = upscaleInto(commandBuffer, drawable);
    reinterpret_cast<PresentWithValueFn>(gOrigPresentAfter.load(std::memory_order_acquire))(
        commandBuffer, cmd, shown, duration);
}

} // namespace

// Saves the previous implementation before the replacement goes in, so a replacement never runs
// without it; a class without the method leaves null.
void replaceOptional(fakemtl::Class* cls, const char* selector, fakemtl::IMP replacement,
                     std::atomic<fakemtl::IMP>& previous)
{
    const fakemtl::SEL s = fakemtl::sel(selector);
    const fakemtl::IMP current = cls->method(s);
    previous.store(current, std::memory_order_release);
    if (current)
        cls->replaceMethod(s, replacement);
}

void hookPresent(fakemtl::Device* device)
{
    fakemtl::Class* cls = nullptr;
    {
        // The class of the device's command buffers is only known from a real one.
        auto queue = device->newCommandQueue();
        auto buffer = queue ? queue->commandBuffer() : fakemtl::Ref<fakemtl::CommandBuffer>();
        cls = buffer ? buffer->isa() : nullptr;
    }
    const fakemtl::SEL presentSel = fakemtl::sel("presentDrawable:");
    const fakemtl::IMP present = cls ? cls->method(presentSel) : nullptr;
    if (!present) {
        gOrigPresent.store(nullptr, std::memory_order_release);
        gDisabled.store(true, std::memory_order_release);
        logLine("presentDrawable: not found, disabled");
        return;
    }
    gOrigPresent.store(present, std::memory_order_release);
    cls->replaceMethod(presentSel, fakemtl::toImp(hookedPresent));
    replaceOptional(cls, "presentDrawable:atTime:", fakemtl::toImp(hookedPresentAt), gOrigPresentAt);
    replaceOptional(cls, "presentDrawable:afterMinimumDuration:", fakemtl::toImp(hookedPresentAfter),
                    gOrigPresentAfter);
    logLine("command buffer class %s", cls->name());

    if (fakemtl::osVersionAtLeast(26, 0) && device->answersNewMTL4CommandQueue())
        hookMetal4Queue(device);
}

} // namespace davlo::upscale
