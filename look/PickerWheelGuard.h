#pragma once

class QWidget;

namespace davlo {

// Keeps a picker (combo box, spin box, slider) in a scrolling panel or sheet from changing
// under a passing wheel. The picker takes the wheel only while it has focus from a click (or
// its list is open); otherwise the wheel goes on to what holds it, which scrolls. It takes
// focus by click or Tab, never from the wheel, so arrow keys reach only a picker the user
// went to.
void guardPickerWheel(QWidget* picker);

} // namespace davlo
