#pragma once

#include <future>
#include <memory>

class QThread;

namespace davlo {

// Reads the desktop's font configuration on a thread of its own from before the application
// object is made: it needs none, and reading it is most of what the first measured text costs.
// Waits for its thread when it goes.
class FontConfigPreload
{
public:
    FontConfigPreload();
    ~FontConfigPreload();
    FontConfigPreload(const FontConfigPreload&) = delete;
    FontConfigPreload& operator=(const FontConfigPreload&) = delete;

    // Ready once the configuration is read.
    std::shared_future<void> read() const { return m_read; }

private:
    std::shared_future<void> m_read;
};

// Reads the application's font list and the window font's faces on a thread of its own while
// the window is being built; the window cannot draw before they are read, and the list and the
// configuration are shared by all threads, so the main thread then finds them ready. Made
// right after the application object, after `config` when given; waits for its thread when it
// goes, which must be before the application object.
class FontPreload
{
public:
    explicit FontPreload(const FontConfigPreload* config = nullptr);
    ~FontPreload();
    FontPreload(const FontPreload&) = delete;
    FontPreload& operator=(const FontPreload&) = delete;

private:
    std::unique_ptr<QThread> m_thread;
};

} // namespace davlo
