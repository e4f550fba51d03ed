#pragma once

class QWidget;

namespace davlo {

// Keeps a picker (combo box, spin box, slider) in a scrolling panel or sheet from changing
// under a passing wheel. A closed picker never takes the wheel, even with the focus a click or
// a choice left on it: the wheel goes on to what holds it, which scrolls (an open list takes
// its own wheel). The picker takes focus by click or Tab, never from the wheel, so arrow keys
// reach only a picker the user went to.
void guardPickerWheel(QWidget* picker);

} // namespace davlo
