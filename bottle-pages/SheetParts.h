#pragma once

#include "app/look/Look.h"

#include <QLabel>
#include <QPushButton>
#include <functional>

class QDialog;
class QVBoxLayout;

namespace davlo {

// Pieces the window's sheets share.

// Makes the dialog a window-modal sheet of that width that deletes itself when closed, and
// gives it its vertical stack.
QVBoxLayout* makeSheet(QDialog* sheet, int width, int padding, int spacing);

// The sheet's heading: plain text, title2, bold, wrapped.
QLabel* sheetHeading(const QString& text, QWidget* parent);

// A wrapped plain-text label whose colour follows the palette it is drawn with (an appearance
// change recolours it).
class TonedLabel : public QLabel
{
    Q_OBJECT
public:
    using Tone = std::function<QColor(const QPalette&)>;
    TonedLabel(const QString& text, TextStyle style, Tone tone, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTone();
    Tone m_tone;
};

// The palette's text colour, softened for descriptions and hints.
QColor secondaryTone(const QPalette& palette);
// Softer still, for fine print.
QColor tertiaryTone(const QPalette& palette);
// The accent of the palette.
QColor accentTone(const QPalette& palette);
// The red of warnings and destructive buttons.
QColor redTone(const QPalette& palette);

// A symbol tinted at paint time from the palette.
class ToneSymbol : public QWidget
{
    Q_OBJECT
public:
    ToneSymbol(const QString& name, int side, TonedLabel::Tone tone, QWidget* parent = nullptr);
    const QString& name() const { return m_name; }
    QSize sizeHint() const override { return QSize(m_side, m_side); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    int m_side;
    TonedLabel::Tone m_tone;
};

// A push button filled with the accent, its title drawn in onFennowAccent.
class AccentButton : public QPushButton
{
    Q_OBJECT
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace davlo
