/*
 * Runs callbacks on queue threads and fires repeating timers from a real or a virtual clock. A
 * queue's detached thread loops in Queue::run, emptying the task list before it looks at timers.
 * On the real clock that thread also sleeps until the earliest due time. On the virtual clock it
 * ignores timers: advanceClock picks the due ones and posts their handlers to the queues as
 * ordinary tasks. A timer is listed at creation but stays idle until timerResume.
 */
#include "Dispatch.h"

#include "System.h"
#include "Validation.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace fakemtl {

class Timer
{
public:
    Queue* queue;
    // Steps on by interval from its old value, not from the current time, so late handlers cause
    // no drift: due 100 with interval 10, first served at 125, fires for 100, 110 and 120, then
    // waits for 130.
    std::uint64_t due;
    std::uint64_t interval;
    Work handler;
    void* context;
    // Atomic because it is written under the queue's mutex but read by advanceClock under the
    // clock's.
    std::atomic<bool> resumed{false};
};

class Queue
{
public:
    explicit Queue(const char* name) : label(name) {}
    void run();

    std::string label;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::pair<Work, void*>> tasks;
    std::vector<Timer*> timers;
};

namespace {

struct VirtualClock
{
    bool on = std::getenv("FAKEMTL_VIRTUAL_CLOCK") != nullptr;
    std::mutex mutex; // held while advancing, so timers fire in order
    std::atomic<std::uint64_t> now{1'000'000'000};
    std::vector<Timer*> timers;
};

// Never destroyed: timers and exit handlers read the clock while the process exits.
VirtualClock& clock()
{
    static VirtualClock* c = new VirtualClock;
    return *c;
}

std::uint64_t monotonicNanos()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

// Runs work on the queue and waits until it has run.
void runOn(Queue* queue, Work work, void* context)
{
    // Lives on the caller's stack, which is sound because runOn returns only after done is set.
    // The caller must not be on the queue's own thread, or it would wait for itself.
    struct Sync
    {
        Work work;
        void* context;
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    } sync{work, context, {}, {}};
    queueAsync(
        queue,
        [](void* p) {
            auto* s = static_cast<Sync*>(p);
            s->work(s->context);
            std::lock_guard lock(s->mutex);
            s->done = true;
            s->cv.notify_all();
        },
        &sync);
    std::unique_lock lock(sync.mutex);
    sync.cv.wait(lock, [&] { return sync.done; });
}

} // namespace

std::uint64_t uptimeNanos()
{
    VirtualClock& c = clock();
    const std::uint64_t now = c.on ? c.now.load(std::memory_order_acquire) : monotonicNanos();
    passPausePoint(PausePoint::afterClockRead);
    return now;
}

bool usesVirtualClock()
{
    return clock().on;
}

void advanceClock(std::uint64_t nanos)
{
    VirtualClock& c = clock();
    if (!c.on)
        return;
    // Held while handlers run, so a handler must not call advanceClock or timerCreate, which take
    // this mutex too.
    std::lock_guard lock(c.mutex);
    const std::uint64_t target = c.now.load() + nanos;
    for (;;) {
        // Picks the earliest due timer afresh after each firing. From 1000, advancing by 50 with a
        // timer due at 1010 every 20 fires it at 1010, 1030 and 1050.
        Timer* next = nullptr;
        for (Timer* t : c.timers)
            if (t->resumed && t->due <= target && (!next || t->due < next->due))
                next = t;
        if (!next)
            break;
        // The clock stands at the moment the timer fires while its handler runs.
        c.now.store(next->due, std::memory_order_release);
        next->due += next->interval;
        runOn(next->queue, next->handler, next->context);
    }
    c.now.store(target, std::memory_order_release);
}

void Queue::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        if (!tasks.empty()) {
            auto [work, context] = tasks.front();
            tasks.pop_front();
            // Unlocked while the work runs, so it can queue more work here.
            lock.unlock();
            work(context);
            lock.lock();
            continue;
        }
        Timer* next = nullptr;
        if (!usesVirtualClock())
            for (Timer* t : timers)
                if (t->resumed && (!next || t->due < next->due))
                    next = t;
        if (!next) {
            wake.wait(lock);
            continue;
        }
        if (monotonicNanos() >= next->due) {
            next->due += next->interval;
            lock.unlock();
            next->handler(next->context);
            lock.lock();
            continue;
        }
        // steady_clock is CLOCK_MONOTONIC here, the clock the deadlines are kept in.
        wake.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(next->due)));
    }
}

Queue* queueCreate(const char* label)
{
    auto* queue = new Queue(label ? label : "");
    std::thread([queue] { queue->run(); }).detach();
    count(Counter::queues);
    return queue;
}

const char* queueLabel(const Queue* queue)
{
    return queue->label.c_str();
}

void queueAsync(Queue* queue, Work work, void* context)
{
    std::lock_guard lock(queue->mutex);
    queue->tasks.emplace_back(work, context);
    queue->wake.notify_one();
}

Timer* timerCreate(Queue* queue, std::uint64_t startNanos, std::uint64_t intervalNanos, std::uint64_t,
                   Work handler, void* context)
{
    auto* timer = new Timer{queue, startNanos, intervalNanos, handler, context};
    {
        std::lock_guard lock(queue->mutex);
        queue->timers.push_back(timer);
    }
    // The queue's lock is already released: advanceClock takes the clock's lock before a queue's,
    // and nesting them the other way here could deadlock.
    if (usesVirtualClock()) {
        std::lock_guard lock(clock().mutex);
        clock().timers.push_back(timer);
    }
    count(Counter::timers);
    return timer;
}

void timerResume(Timer* timer)
{
    // The lock keeps this change from slipping between run's scan of the timers and its wait,
    // which would lose the wakeup.
    std::lock_guard lock(timer->queue->mutex);
    timer->resumed = true;
    timer->queue->wake.notify_one();
}

} // namespace fakemtl
