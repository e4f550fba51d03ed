#pragma once

#include <QTimer>
#include <QWidget>

namespace davlo {

// A small indeterminate progress indicator: an arc that turns while the widget is shown.
class BusyIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit BusyIndicator(int side = 16, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_side;
    int m_angle = 0;
    QTimer m_timer;
};

} // namespace davlo
