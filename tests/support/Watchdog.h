#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace davlo::test {

// Aborts the test program when the step it guards has not ended in time. For a step that may
// deadlock the main thread, where no timer or QTRY can fire any more: a hang then fails the
// test at once instead of stopping the whole run.
class Watchdog
{
public:
    Watchdog(std::chrono::milliseconds limit, std::string step) : m_step(std::move(step))
    {
        m_thread = std::thread([this, limit] {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_for(lock, limit, [this] { return m_done; }))
                return;
            std::fprintf(stderr, "FAIL: did not end in time, likely a deadlock: %s\n", m_step.c_str());
            std::fflush(stderr);
            std::abort();
        });
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::string m_step;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace davlo::test
