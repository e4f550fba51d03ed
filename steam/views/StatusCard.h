#pragma once

#include "look/CoalescedCall.h"

#include <QWidget>

class QLabel;

namespace davlo {

class BusySpinner;
class InstallerModel;

// Where the Steam setup stands: a state icon, the model's status title and message, and a
// spinner while something runs. Redraws whenever the model publishes a change.
class StatusCard : public QWidget
{
    Q_OBJECT
public:
    explicit StatusCard(InstallerModel& model, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void scheduleRefresh();
    void refresh();

    InstallerModel& m_model;
    QWidget* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    BusySpinner* m_spinner = nullptr;
    CoalescedCall m_refreshSoon{this, [this] { refresh(); }};
};

} // namespace davlo
