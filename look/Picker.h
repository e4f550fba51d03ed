#pragma once

#include <QComboBox>

namespace davlo {

// A pop-up picker whose choice takes effect at once (writes a setting, asks a question): only
// a choice made in its open list counts. Closed, Up, Down and Space open the list; Home, End,
// Page Up, Page Down and typed letters, which would step a closed combo box to another entry
// and act on it, do nothing there and go on to what holds it (a sheet scrolls on Page Down).
// Typed letters move within the open list, and Return or a click there chooses; Escape there
// closes the list alone, never the window through its shortcut. A passing wheel never steps it
// either (see guardPickerWheel).
class Picker : public QComboBox
{
    Q_OBJECT
public:
    explicit Picker(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
};

} // namespace davlo
