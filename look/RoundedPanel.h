#pragma once

#include <QColor>
#include <QPalette>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace davlo {

// A widget filled with a rounded rectangle in a colour taken from the palette it is drawn with,
// so an appearance change recolours it at once. What sits on it are its children.
class RoundedPanel : public QWidget
{
    Q_OBJECT
public:
    using Fill = std::function<QColor(const QPalette&)>;
    RoundedPanel(qreal radius, Fill fill, QWidget* parent = nullptr);
    ~RoundedPanel() override;

    // While `child` (a frameless field on the panel, which shows no focus of its own) has the
    // keyboard focus, the panel draws a focus ring round its edge.
    void showFocusOf(QWidget* child);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    qreal m_radius;
    Fill m_fill;
    QPointer<QWidget> m_focusChild;
};

} // namespace davlo
