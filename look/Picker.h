#pragma once

#include <QComboBox>

namespace davlo {

// A pop-up picker whose choice takes effect at once (writes a setting, asks a question): only
// a choice made in its open list counts. Closed, Up, Down and Space open the list; Home, End,
// Page Up, Page Down and typed letters, which would step a closed combo box to another entry
// and act on it, do nothing there and go on to what holds it (a sheet scrolls on Page Down).
// Typed letters move within the open list, and Return or a click there chooses; Escape there
// closes the list alone, never the window through its shortcut. A passing wheel never steps a
// closed picker, even one that kept the focus after a choice: the wheel goes on to what holds
// it, which scrolls (an open list takes its own wheel). It takes focus by click or Tab, never
// from the wheel, so the arrows reach only a picker the user went to. A page key that scrolls
// what holds it leaves the focused picker in view, and its list opens at it, scrolled into
// view first: a list opened at a picker scrolled away stands at the screen's edge.
class Picker : public QComboBox
{
    Q_OBJECT
public:
    explicit Picker(QWidget* parent = nullptr);

    void showPopup() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Scrolls every scroll area that holds the picker until the picker shows in it.
    void scrollIntoView();
    // Hands the wheel on the way Qt hands on a wheel nobody took, made-up events too (Qt passes
    // only the system's own on): the panel holding the picker scrolls.
    void passWheelToParents(QWheelEvent& event);
};

} // namespace davlo
