#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>
#include <functional>
#include <optional>

namespace davlo {

// A symbol drawn at paint time in a colour of the palette (its text colour unless told
// otherwise, optionally faded), so a change of appearance recolours it at once.
class SymbolView : public QWidget
{
    Q_OBJECT
public:
    using Tone = std::function<QColor(const QPalette&)>;
    SymbolView(const QString& name, int side, QWidget* parent = nullptr);
    // Tinted with the tone's pick from the palette.
    SymbolView(const QString& name, int side, Tone tone, QWidget* parent = nullptr);

    void setOpacity(qreal opacity);
    // The colour role the symbol takes (WindowText by default).
    void setColorRole(QPalette::ColorRole role);
    // Draws in this colour instead of the palette's; none goes back to the palette.
    void setColor(const std::optional<QColor>& color);
    const QString& name() const { return m_name; }

    QSize sizeHint() const override { return QSize(m_side, m_side); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    int m_side;
    qreal m_opacity = 1.0;
    Tone m_tone;
    std::optional<QColor> m_color;
};

} // namespace davlo
