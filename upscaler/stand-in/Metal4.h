#pragma once

// The Metal 4 objects of the stand-in layer: queues that commit command buffers encoded with an
// allocator, commit feedback, residency sets and the compiler. Only the queue's waitForDrawable: and
// signalDrawable: are messages; everything else is plain C++.

#include "Metal.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace fakemtl {

// Textures that a command buffer may touch once it uses the set; additions count from the commit on.
class ResidencySet : public Object
{
public:
    explicit ResidencySet(Device* device);
    void addAllocation(Texture* texture);
    void commit();
    bool holds(const Texture* texture) const;

private:
    mutable std::mutex mutex_;
    std::vector<Ref<Texture>> pending_;
    std::vector<Ref<Texture>> committed_;
};

class MTL4Compiler : public Object
{
public:
    MTL4Compiler();
};

// Memory for the commands of one command buffer at a time. Resetting it while that buffer's work is
// still running is an error.
class MTL4CommandAllocator : public Object
{
public:
    MTL4CommandAllocator();
    void reset();

private:
    friend class MTL4CommandQueue;
    friend class MTL4CommandBuffer;
    std::atomic<int> inFlight_{0};
};

class MTL4CommandBuffer : public Object
{
public:
    MTL4CommandBuffer();
    void beginCommandBuffer(MTL4CommandAllocator* allocator);
    void useResidencySet(ResidencySet* set);
    void encode(std::function<void()> work);
    void endCommandBuffer();
    // Whether the texture is resident for this buffer's work.
    bool resident(const Texture* texture) const;

private:
    friend class MTL4CommandQueue;
    Ref<MTL4CommandAllocator> allocator_;
    std::vector<Ref<ResidencySet>> residency_;
    std::vector<std::function<void()>> work_;
    bool open_ = false;
};

class MTL4CommitOptions : public Object
{
public:
    MTL4CommitOptions();
    void addFeedbackHandler(std::function<void()> handler);

private:
    friend class MTL4CommandQueue;
    std::vector<std::function<void()>> handlers_;
};

// waitForDrawable: and signalDrawable: are messages and take only the layer's own drawables.
class MTL4CommandQueue : public Object
{
public:
    MTL4CommandQueue(Class* cls, Device* device);
    Device* device() const { return device_.get(); }
    // Runs the buffers' work at once. Their completion feedback is reported at once too, unless it is
    // held back: then only releaseFeedback reports it.
    void commit(MTL4CommandBuffer* const* buffers, std::size_t count, MTL4CommitOptions* options);
    void holdFeedback(bool hold) { hold_ = hold; }
    // Reports the completion of every held commit except the newest `keep`.
    void releaseFeedback(std::size_t keep);

private:
    struct Completion
    {
        std::vector<Ref<MTL4CommandAllocator>> allocators;
        std::vector<std::function<void()>> handlers;
    };
    static void complete(Completion& completion);

    Ref<Device> device_;
    bool hold_ = false;
    std::mutex mutex_;
    std::deque<Completion> held_;
};

} // namespace fakemtl
