#pragma once

#include <QObject>
#include <chrono>
#include <functional>

namespace davlo::FirstFrame {

// Work the window's first frame does not need, starting outside programs above all, waits for
// that frame while the start holds it: forking the grown process copies its page tables, and its
// main thread then takes a fault on every page it writes until the frame is out. Main thread only.

// From now until drawn(), or `limit` at the most (a window that is never drawn), afterDrawn()
// keeps its work.
void hold(std::chrono::milliseconds limit = std::chrono::seconds(1));

// The first frame is out: kept work runs now, in the order it came; later work at once.
void drawn();

// Runs `work` now, or once the first frame is drawn while it is held; never once `context` is
// gone.
void afterDrawn(QObject* context, std::function<void()> work);

} // namespace davlo::FirstFrame
