#pragma once

// Everything the parts of davlo_upscale share inside a game process: the configuration read at load,
// the replaced methods' previous implementations and the switch-off flag. Globals stay trivially
// destructible, because the bench timer and the exit flush can run while static destructors do.

#include "upscaler/stand-in/Metal.h"

#include <atomic>
#include <cstdint>

namespace davlo::upscale {

// Configuration, written once by davloUpscaleInit before the game renders.
extern bool gUpscale;
extern const char* gBenchPath; // null: not recording
extern bool gLog;
extern bool gLabel;
extern bool gAnyLayer;
extern unsigned long gTestOutW, gTestOutH;
extern unsigned long gMaxW, gMaxH;

// The layer class's previous methods, saved at load before their replacements go in.
extern fakemtl::IMP gOrigSetDrawableSize;
extern fakemtl::IMP gOrigDrawableSize;
extern fakemtl::IMP gOrigNextDrawable;

// Written by other threads than the ones reading them.
extern std::atomic<bool> gDisabled;            // upscaling off for the rest of the process
extern std::atomic<const char*> gD3DMetalPath; // published before gD3DMetalLoaded
extern std::atomic<bool> gD3DMetalLoaded;
extern std::atomic<fakemtl::IMP> gOrigPresent;
extern std::atomic<fakemtl::IMP> gOrigPresentAt;
extern std::atomic<fakemtl::IMP> gOrigPresentAfter;
extern std::atomic<fakemtl::IMP> gOrigWaitDrawable;
extern std::atomic<fakemtl::IMP> gOrigSignalDrawable;

// One diagnostic line on standard error, prefixed "davlo_upscale: ", while DAVLO_UPSCALE_LOG is set.
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether a layer belongs to the game: every layer with DAVLO_UPSCALE_ANY_LAYER, else only the layers of
// Wine's Metal view once D3DMetal is loaded.
bool isWineLayer(const fakemtl::Layer* layer);

// The layer methods (replacements of setDrawableSize:, drawableSize and nextDrawable).
void hookedSetDrawableSize(fakemtl::Object* layer, fakemtl::SEL cmd, fakemtl::Size size);
fakemtl::Size hookedDrawableSize(fakemtl::Object* layer, fakemtl::SEL cmd);
fakemtl::Object* hookedNextDrawable(fakemtl::Object* layer, fakemtl::SEL cmd);

// Saves a class's current method (null when it has none) before putting the replacement in, so a
// replacement never runs without its previous implementation.
void replaceOptional(fakemtl::Class* cls, const char* selector, fakemtl::IMP replacement,
                     std::atomic<fakemtl::IMP>& previous);

// Installs the present replacements on the command-buffer class the device uses; once per process.
void hookPresent(fakemtl::Device* device);
// Installs the replacements of the Metal 4 queue's waitForDrawable: and signalDrawable:.
void hookMetal4Queue(fakemtl::Device* device);

// Switches upscaling off for the rest of the process.
void disableUpscaling();

// The size to upscale to: the fixed test output or the main display's pixel size, fitted within the
// maximum; cached for 2 seconds across all layers.
fakemtl::Size outputSize();

class DavloLayerState;
// The label of a state, made once (Label.cpp); and its copy into a frame when it fits.
void makeLabel(DavloLayerState* state, fakemtl::Device* device);
void drawLabel(fakemtl::CommandBuffer* commandBuffer, DavloLayerState* state, fakemtl::Texture* real);

// Bench recording: one frame, and appending what was recorded to the bench file.
void benchTick(fakemtl::Object* drawable);
void benchFlush();

} // namespace davlo::upscale
