// The layer's drawable methods. They arrange for the present paths to be taken over once a game layer
// hands out its first drawable; until drawables are substituted the game keeps its own.

#include "upscaler/Upscaler.h"

#include <mutex>

namespace davlo::upscale {
namespace {

fakemtl::Layer* asLayer(fakemtl::Object* self)
{
    return static_cast<fakemtl::Layer*>(self);
}

fakemtl::Object* previousNextDrawable(fakemtl::Object* layer, fakemtl::SEL cmd)
{
    return reinterpret_cast<fakemtl::Object* (*)(fakemtl::Object*, fakemtl::SEL)>(gOrigNextDrawable)(layer,
                                                                                                     cmd);
}

// Separate tokens: recording-only and upscaling processes reach hookPresent on different conditions.
std::once_flag gRecordingPresentOnce;
std::once_flag gUpscalePresentOnce;

} // namespace

void hookedSetDrawableSize(fakemtl::Object* layer, fakemtl::SEL cmd, fakemtl::Size size)
{
    reinterpret_cast<void (*)(fakemtl::Object*, fakemtl::SEL, fakemtl::Size)>(gOrigSetDrawableSize)(
        layer, cmd, size);
}

fakemtl::Size hookedDrawableSize(fakemtl::Object* layer, fakemtl::SEL cmd)
{
    return reinterpret_cast<fakemtl::Size (*)(fakemtl::Object*, fakemtl::SEL)>(gOrigDrawableSize)(layer, cmd);
}

fakemtl::Object* hookedNextDrawable(fakemtl::Object* self, fakemtl::SEL cmd)
{
    fakemtl::Layer* layer = asLayer(self);
    if (!gUpscale) {
        if (fakemtl::Device* device = layer->device(); device && isWineLayer(layer))
            std::call_once(gRecordingPresentOnce, hookPresent, device);
        return previousNextDrawable(self, cmd);
    }
    fakemtl::Device* device = layer->device();
    if (gDisabled.load(std::memory_order_acquire) || !device || !isWineLayer(layer))
        return previousNextDrawable(self, cmd);
    std::call_once(gUpscalePresentOnce, hookPresent, device);
    return previousNextDrawable(self, cmd);
}

} // namespace davlo::upscale
