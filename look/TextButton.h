#pragma once

#include <QPushButton>

namespace davlo {

// A flat button drawn as its text alone, in a colour read from the palette at paint time, so it
// follows an appearance change: a link (the link blue, underlined; the window's accent is too
// faint for text on the light window) or a plain secondary action (the secondary text colour).
// It is no wider than its text, in any layout. Keyboard focus shows as a ring that reads on the
// window.
class TextButton : public QPushButton
{
    Q_OBJECT
public:
    enum class Tone { link, secondary };

    TextButton(const QString& text, Tone tone, QWidget* parent = nullptr);

    Tone tone() const { return m_tone; }
    // The colour the text is drawn in with the current palette and state.
    QColor textColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tone m_tone;
};

} // namespace davlo
