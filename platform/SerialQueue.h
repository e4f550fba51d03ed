#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace davlo {

// A named worker thread that runs jobs one after the other, in the order they were queued.
class SerialQueue
{
public:
    explicit SerialQueue(const QString& label);
    // Runs every job still queued, then stops the thread.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return m_label; }
    // Queues the job and returns at once.
    void async(std::function<void()> job);
    // Queues the job and returns once it, and every job queued before it, has run.
    // Never call it from a job of the same queue.
    void sync(const std::function<void()>& job);

private:
    void run();

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace davlo
