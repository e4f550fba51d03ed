#pragma once

#include <functional>

class QWidget;

namespace davlo {

// Calls `done` once, right after `window` is first drawn: after the paint that draws it and all
// it shows has been put on the screen. Never when the window goes before that.
void afterFirstPaint(QWidget* window, std::function<void()> done);

} // namespace davlo
