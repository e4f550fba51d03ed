#pragma once

#include "look/RingedButton.h"

namespace davlo {

// One segment of a row of exclusive choices whose choice takes effect at once (writes a
// setting): the arrows move the focus among the segments of its button group and choose
// nothing; Space, Return or Enter chooses the focused one. (A plain exclusive button clicks the
// neighbour an arrow moves to, so every arrow press would write.)
class SegmentButton : public RingedButton
{
    Q_OBJECT
public:
    explicit SegmentButton(const QString& text = {}, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace davlo
