// The command buffer's present methods: every presented frame is recorded, then goes on its way.

#include "upscaler/Upscaler.h"

namespace davlo::upscale {

std::atomic<fakemtl::IMP> gOrigPresent{nullptr};
std::atomic<fakemtl::IMP> gOrigPresentAt{nullptr};
std::atomic<fakemtl::IMP> gOrigPresentAfter{nullptr};

namespace {

using PresentFn = void (*)(fakemtl::Object*, fakemtl::SEL, fakemtl::Object*);
using PresentWithValueFn = void (*)(fakemtl::Object*, fakemtl::SEL, fakemtl::Object*, double);

// The drawable to hand on to the system for a presented one.
fakemtl::Object* upscaleInto(fakemtl::Object*, fakemtl::Object* drawable)
{
    return drawable;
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

} // namespace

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
}

} // namespace davlo::upscale
