#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace davlo::test {

// A named pipe where a file is expected. A reader that blocks on it would hang the test, so a
// watchdog opens the pipe's other end once `patience` is over (and every second after), which
// lets a blocked reader go on with an empty file; caughtReader() then tells the test it would
// have hung.
class FifoTrap
{
public:
    explicit FifoTrap(const QString& path, std::chrono::seconds patience = std::chrono::seconds(30));
    ~FifoTrap();
    FifoTrap(const FifoTrap&) = delete;
    FifoTrap& operator=(const FifoTrap&) = delete;

    // The pipe was made (its folders too).
    bool isValid() const { return m_valid; }
    bool caughtReader() const { return m_caught; }

private:
    QString m_path;
    bool m_valid = false;
    std::atomic<bool> m_caught{false};
    std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_stopping = false;
    std::thread m_watchdog;
};

} // namespace davlo::test
