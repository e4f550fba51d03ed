#pragma once

#include <QPushButton>

namespace davlo {

// A push button drawn by the style, with two changes that make its states show in both
// appearances: checked, it is filled with the accent and its text and symbol take the colour
// drawn on the accent (the style's pressed look hardly differs from its raised one in the dark
// palette), its symbol from the icon's "on" pixmaps; and its keyboard focus is a ring that reads
// on its own fill (the style draws the ring in the accent, which vanishes on an accent fill such
// as a checked button or one whose palette fills it with the accent).
class RingedButton : public QPushButton
{
    Q_OBJECT
public:
    explicit RingedButton(const QString& text = {}, QWidget* parent = nullptr);

    // The fill of a checked button: the highlight, deepened where it would stand out less than
    // 3:1 from the window.
    static QColor checkedFill(const QPalette& palette);
    // The fill drawn now: the checked fill, or the palette's button colour.
    QColor fill() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace davlo
