// The Metal 4 queue's drawable methods. A game on this path signals its drawable after committing its
// work; a proxy's ring texture is upscaled into the real drawable by one more command buffer on the
// game's queue, committed before the real drawable is signalled.

#include "upscaler/LayerObjects.h"
#include "upscaler/Upscaler.h"
#include "upscaler/stand-in/System.h"

#include <mutex>

namespace davlo::upscale {

std::atomic<fakemtl::IMP> gOrigWaitDrawable{nullptr};
std::atomic<fakemtl::IMP> gOrigSignalDrawable{nullptr};

namespace {

using fakemtl::Object;
using fakemtl::Ref;
using fakemtl::SEL;

// One reusable allocator and command buffer per queue. Layers of one queue may be signalled from
// several threads, so a frame claims the slot before it touches them: busy from the claim until the
// commit's completion, and only the claimant uses allocator and cb.
class DavloMTL4Slot : public Object
{
public:
    static fakemtl::Class* cls()
    {
        static fakemtl::Class* c = fakemtl::Class::make("DavloMTL4Slot", fakemtl::Class::root());
        return c;
    }
    DavloMTL4Slot() : Object(cls()) {}

    // False when another frame holds the slot.
    bool claim() { return !busy.exchange(true, std::memory_order_acq_rel); }
    void unclaim() { busy.store(false, std::memory_order_release); }

    Ref<fakemtl::MTL4CommandAllocator> allocator;
    Ref<fakemtl::MTL4CommandBuffer> cb;
    std::atomic<bool> busy{false};
};

char kMTL4SlotKey;

// Shared by every Metal 4 scaler of the process; made once, never released.
std::atomic<fakemtl::MTL4Compiler*> gMTL4Compiler{nullptr};

using DrawableFn = void (*)(Object*, SEL, Object*);

fakemtl::MTL4Compiler* sharedCompiler(fakemtl::Device* device)
{
    if (fakemtl::MTL4Compiler* compiler = gMTL4Compiler.load(std::memory_order_acquire))
        return compiler;
    Ref<fakemtl::MTL4Compiler> made = device->newCompiler();
    if (!made)
        return nullptr;
    fakemtl::MTL4Compiler* expected = nullptr;
    if (gMTL4Compiler.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel))
        return made.leak();
    return expected; // another thread made one first; ours goes
}

// At most once per state, under the state's lock.
void makeMetal4Scaler(DavloLayerState* state, fakemtl::Device* device)
{
    state->mtl4Tried = true;
    fakemtl::MTL4Compiler* compiler = sharedCompiler(device);
    if (!compiler)
        return;
    Ref<fakemtl::SpatialScalerDescriptor> desc = state->desc();
    if (!desc)
        return;
    Ref<fakemtl::SpatialScaler> scaler = desc->newSpatialScaler(device, compiler);
    Ref<fakemtl::ResidencySet> residency = device->newResidencySet();
    if (!scaler || !residency)
        return;
    for (const auto& texture : state->ring())
        residency->addAllocation(texture.get());
    residency->commit();
    state->mtl4Residency = std::move(residency);
    state->mtl4Scaler = std::move(scaler);
    logLine("Metal 4 scaler ready");
}

// The queue's slot, made on first use; under the queue's lock so that two threads make only one.
Ref<DavloMTL4Slot> slotFor(Object* queue)
{
    std::lock_guard lock(queue->syncLock());
    if (auto slot =
            Ref<DavloMTL4Slot>::adopt(static_cast<DavloMTL4Slot*>(queue->copyAssociated(&kMTL4SlotKey))))
        return slot;
    auto slot = Ref<DavloMTL4Slot>::adopt(new DavloMTL4Slot);
    queue->setAssociated(&kMTL4SlotKey, slot.get());
    return slot;
}

// Marks the proxy handled when its upscale was committed.
void mtl4Upscale(Object* queueObject, DavloProxyDrawable* proxy)
{
    auto* queue = static_cast<fakemtl::MTL4CommandQueue*>(queueObject);
    fakemtl::Layer* layer = drawableLayer(proxy->real());
    fakemtl::Device* device = layer ? layer->device() : nullptr;
    if (!device)
        return;
    Ref<DavloMTL4Slot> slot = slotFor(queueObject);
    DavloLayerState* state = proxy->state();
    std::lock_guard lock(state->syncLock());
    if (!state->mtl4Scaler && !state->mtl4Tried)
        makeMetal4Scaler(state, device);
    if (!state->mtl4Scaler)
        return;
    // The state's lock covers one layer only: the slot is claimed for itself. A slot held by another
    // frame, running or still being encoded, is never waited for: this frame takes one of its own.
    if (!slot->claim()) {
        slot = Ref<DavloMTL4Slot>::adopt(new DavloMTL4Slot);
        slot->claim();
    }
    if (!slot->cb) {
        slot->allocator = device->newCommandAllocator();
        slot->cb = device->newMTL4CommandBuffer();
    }
    if (!slot->allocator || !slot->cb) {
        slot->unclaim();
        return;
    }
    slot->allocator->reset();
    fakemtl::MTL4CommandBuffer* cb = slot->cb.get();
    cb->beginCommandBuffer(slot->allocator.get());
    cb->useResidencySet(state->mtl4Residency.get());
    if (fakemtl::ResidencySet* layerSet = layer->residencySet())
        cb->useResidencySet(layerSet);
    state->mtl4Scaler->setColorTexture(proxy->texture());
    state->mtl4Scaler->setOutputTexture(drawableTexture(proxy->real()));
    state->mtl4Scaler->encodeToCommandBuffer(cb);
    cb->endCommandBuffer();
    auto options = Ref<fakemtl::MTL4CommitOptions>::adopt(new fakemtl::MTL4CommitOptions);
    options->addFeedbackHandler([slot] { slot->unclaim(); });
    queue->commit(&cb, 1, options.get());
    proxy->mtl4Handled.store(true, std::memory_order_release);
}

void hookedWaitForDrawable(Object* queue, SEL cmd, Object* drawable)
{
    if (DavloProxyDrawable* proxy = asProxy(drawable))
        drawable = proxy->real();
    reinterpret_cast<DrawableFn>(gOrigWaitDrawable.load(std::memory_order_acquire))(queue, cmd, drawable);
}

void hookedSignalDrawable(Object* queue, SEL cmd, Object* drawable)
{
    benchTick(drawable);
    const auto signal = reinterpret_cast<DrawableFn>(gOrigSignalDrawable.load(std::memory_order_acquire));
    DavloProxyDrawable* proxy = asProxy(drawable);
    if (!proxy) {
        signal(queue, cmd, drawable);
        return;
    }
    if (fakemtl::osVersionAtLeast(26, 0))
        mtl4Upscale(queue, proxy);
    if (!proxy->mtl4Handled.load(std::memory_order_acquire)) {
        disableUpscaling();
        logLine("Metal 4 upscale failed, disabled");
    }
    signal(queue, cmd, proxy->real());
}

} // namespace

void hookMetal4Queue(fakemtl::Device* device)
{
    fakemtl::Class* cls = nullptr;
    if (Ref<fakemtl::MTL4CommandQueue> queue = device->newMTL4CommandQueue())
        cls = queue->isa();
    if (!cls) {
        gOrigWaitDrawable.store(nullptr, std::memory_order_release);
        gOrigSignalDrawable.store(nullptr, std::memory_order_release);
        logLine("MTL4 queue class %s %s", "-", "not hooked");
        return;
    }
    replaceOptional(cls, "waitForDrawable:", fakemtl::toImp(hookedWaitForDrawable), gOrigWaitDrawable);
    replaceOptional(cls, "signalDrawable:", fakemtl::toImp(hookedSignalDrawable), gOrigSignalDrawable);
    logLine("MTL4 queue class %s %s", cls->name(),
            gOrigSignalDrawable.load(std::memory_order_acquire) ? "hooked" : "not hooked");
}

} // namespace davlo::upscale
