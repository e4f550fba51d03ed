#pragma once

#include <memory>

class QThread;

namespace davlo {

// Reads the desktop's font list and the window font's faces on a thread of its own while the
// window is being built. Reading them is most of what the first measured text costs, and the
// window cannot draw before it; the list and the font configuration are shared by all threads,
// so the main thread then finds them ready. Made once, right after the application object;
// waits for its thread when it goes.
class FontPreload
{
public:
    FontPreload();
    ~FontPreload();
    FontPreload(const FontPreload&) = delete;
    FontPreload& operator=(const FontPreload&) = delete;

private:
    std::unique_ptr<QThread> m_thread;
};

} // namespace davlo
