#pragma once

#include <QToolButton>

namespace davlo {

class Updater;

// The sidebar footer's "Update to <version>" button: hidden while nothing newer is offered.
class UpdateButton : public QToolButton
{
    Q_OBJECT
public:
    explicit UpdateButton(Updater& updater, QWidget* parent = nullptr);

private:
    void refresh();
    void changeEvent(QEvent* event) override;

    Updater& m_updater;
};

} // namespace davlo
