/*
 * Runs queued jobs on one thread, with a mutex guarding the queue and the stop flag. async()
 * appends and wakes the thread, sync() does the same and waits on a promise, and the destructor
 * sets the flag and joins.
 */
#include "platform/SerialQueue.h"

#include <future>
#include <pthread.h>

namespace davlo {

SerialQueue::SerialQueue(const QString& label) : m_label(label)
{
    m_thread = std::thread([this] { run(); });
    // The kernel keeps at most 15 characters of a thread name.
    pthread_setname_np(m_thread.native_handle(), label.left(15).toUtf8().constData());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SerialQueue::async(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SerialQueue::sync(const std::function<void()>& job)
{
    std::promise<void> done;
    // Capturing by reference is possible because sync() does not return before the job has
    // signalled.
    async([&] {
        job();
        done.set_value();
    });
    done.get_future().wait();
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Empty here means stopping, so jobs still queued at destruction run first.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs with the mutex released, so a job may itself call async() on this queue.
        job();
    }
}

} // namespace davlo
