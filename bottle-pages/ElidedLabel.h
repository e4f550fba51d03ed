#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

namespace davlo {

// One line of outside text (a bottle's name) shown as it is, cut with "…" when the space is
// short instead of widening the window.
class ElidedLabel : public QWidget
{
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    // Where the "…" goes; at the end unless set.
    void setElideMode(Qt::TextElideMode mode);
    // Draws in this colour instead of the palette's text colour; none goes back to the palette.
    void setColor(const std::optional<QColor>& color);
    // The text as drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
    std::optional<QColor> m_color;
};

} // namespace davlo
