/*
 * Runs the Metal 4 command path on the CPU. A buffer is begun with an allocator, collects closures
 * while it is open and is then ended; committing it to a queue runs those closures on the calling
 * thread and counts the allocator as in flight. The count falls again when the commit's completion
 * is reported, which the queue can put off, so an allocator reused too early shows up as a
 * validation error. Residency sets are filled in two steps, and a buffer answers residency
 * questions from the sets it was given.
 */
#include "Metal4.h"

#include "System.h"
#include "Validation.h"

#include <algorithm>

namespace fakemtl {
namespace {

Class* plainClass(const char* name)
{
    return Class::make(name, Class::root());
}

} // namespace

bool Device::answersNewMTL4CommandQueue() const
{
    return osVersionAtLeast(26, 0);
}

Ref<MTL4CommandQueue> Device::newMTL4CommandQueue()
{
    if (!answersNewMTL4CommandQueue()) {
        validationError("newMTL4CommandQueue sent to a device that does not answer it");
        return {};
    }
    // An injected fault gives an empty Ref without a validation error, so callers must handle null
    // even on a system that has the queue.
    if (faultInjected("mtl4queue"))
        return {};
    return Ref<MTL4CommandQueue>::adopt(new MTL4CommandQueue(mtl4QueueClass(), this));
}

Ref<MTL4CommandAllocator> Device::newCommandAllocator()
{
    if (faultInjected("allocator"))
        return {};
    return Ref<MTL4CommandAllocator>::adopt(new MTL4CommandAllocator);
}

Ref<MTL4CommandBuffer> Device::newMTL4CommandBuffer()
{
    return Ref<MTL4CommandBuffer>::adopt(new MTL4CommandBuffer);
}

Ref<MTL4Compiler> Device::newCompiler()
{
    if (faultInjected("compiler"))
        return {};
    return Ref<MTL4Compiler>::adopt(new MTL4Compiler);
}

Ref<ResidencySet> Device::newResidencySet()
{
    if (faultInjected("residency"))
        return {};
    return Ref<ResidencySet>::adopt(new ResidencySet(this));
}

ResidencySet::ResidencySet(Device*) : Object(plainClass("FakeResidencySet")) {}

void ResidencySet::addAllocation(Texture* texture)
{
    std::lock_guard lock(mutex_);
    pending_.push_back(Ref<Texture>::retain(texture));
}

void ResidencySet::commit()
{
    std::lock_guard lock(mutex_);
    // Appends to what earlier commits added: with A committed and B pending, both are held
    // afterwards. The moves leave empty Refs behind, hence the clear.
    for (auto& texture : pending_)
        committed_.push_back(std::move(texture));
    pending_.clear();
}

bool ResidencySet::holds(const Texture* texture) const
{
    std::lock_guard lock(mutex_);
    return std::any_of(committed_.begin(), committed_.end(),
                       [texture](const Ref<Texture>& t) { return t.get() == texture; });
}

MTL4Compiler::MTL4Compiler() : Object(plainClass("FakeMTL4Compiler")) {}

MTL4CommandAllocator::MTL4CommandAllocator() : Object(plainClass("FakeMTL4CommandAllocator"))
{
    count(Counter::allocators);
}

void MTL4CommandAllocator::reset()
{
    passPausePoint(PausePoint::allocatorReset);
    // Read after the pause point, so completion reported while a thread waits there still counts.
    if (inFlight_.load() > 0)
        validationError("command allocator reset while its command buffer is still running");
}

MTL4CommandBuffer::MTL4CommandBuffer() : Object(plainClass("FakeMTL4CommandBuffer")) {}

void MTL4CommandBuffer::beginCommandBuffer(MTL4CommandAllocator* allocator)
{
    // A second begin is reported but still starts the buffer afresh. A null allocator, in
    // contrast, returns early and leaves the earlier state as it was.
    if (open_)
        validationError("command buffer begun twice");
    if (!allocator) {
        validationError("command buffer begun without an allocator");
        return;
    }
    if (allocator->inFlight_.load() > 0)
        validationError("command buffer begun with an allocator whose work is still running");
    // Kept past endCommandBuffer, because commit needs the allocator to count the work as in
    // flight.
    allocator_ = Ref<MTL4CommandAllocator>::retain(allocator);
    residency_.clear();
    work_.clear();
    open_ = true;
}

void MTL4CommandBuffer::useResidencySet(ResidencySet* set)
{
    if (!open_) {
        validationError("residency set used outside begin and end");
        return;
    }
    if (set)
        residency_.push_back(Ref<ResidencySet>::retain(set));
}

void MTL4CommandBuffer::encode(std::function<void()> work)
{
    if (!open_) {
        validationError("work encoded outside begin and end");
        return;
    }
    work_.push_back(std::move(work));
}

void MTL4CommandBuffer::endCommandBuffer()
{
    if (!open_)
        validationError("command buffer ended without begin");
    open_ = false;
}

bool MTL4CommandBuffer::resident(const Texture* texture) const
{
    // One set holding the texture is enough. The sets are asked at the time of the call, so
    // additions they have not committed yet do not count.
    return std::any_of(residency_.begin(), residency_.end(),
                       [texture](const Ref<ResidencySet>& set) { return set->holds(texture); });
}

MTL4CommitOptions::MTL4CommitOptions() : Object(plainClass("FakeMTL4CommitOptions")) {}

void MTL4CommitOptions::addFeedbackHandler(std::function<void()> handler)
{
    handlers_.push_back(std::move(handler));
}

MTL4CommandQueue::MTL4CommandQueue(Class* cls, Device* device)
    : Object(cls), device_(Ref<Device>::retain(device))
{
}

void MTL4CommandQueue::commit(MTL4CommandBuffer* const* buffers, std::size_t count,
                              MTL4CommitOptions* options)
{
    Completion completion;
    for (std::size_t i = 0; i < count; ++i) {
        MTL4CommandBuffer* buffer = buffers[i];
        // A buffer that was never begun is also not open, so the allocator test is what catches
        // it. A rejected buffer is skipped and the rest of the batch still runs.
        if (!buffer || buffer->open_ || !buffer->allocator_) {
            validationError("committed a command buffer that was not begun and ended");
            continue;
        }
        for (auto& work : buffer->work_)
            work();
        buffer->work_.clear();
        // Counted once per buffer: two buffers sharing an allocator raise it by 2, and the two
        // list entries lower it by 2 on completion.
        ++buffer->allocator_->inFlight_;
        completion.allocators.push_back(buffer->allocator_);
    }
    if (options)
        completion.handlers = options->handlers_;
    std::unique_lock lock(mutex_);
    // Only feedback is held back; work nobody asked to hear about counts as done.
    if (!hold_ || completion.handlers.empty()) {
        // Handlers run without the mutex, which is not recursive; one that commits to this queue
        // again would otherwise deadlock.
        lock.unlock();
        complete(completion);
        return;
    }
    held_.push_back(std::move(completion));
}

void MTL4CommandQueue::releaseFeedback(std::size_t keep)
{
    std::deque<Completion> done;
    {
        std::lock_guard lock(mutex_);
        // Takes the oldest first: with five held and keep at 2, the first three are reported in
        // commit order.
        while (held_.size() > keep) {
            done.push_back(std::move(held_.front()));
            held_.pop_front();
        }
    }
    for (auto& completion : done)
        complete(completion);
}

void MTL4CommandQueue::complete(Completion& completion)
{
    // Lowered before the handlers run, so that a handler can reset or reuse the allocator without
    // an error.
    for (auto& allocator : completion.allocators)
        --allocator->inFlight_;
    for (auto& handler : completion.handlers)
        handler();
}

} // namespace fakemtl
