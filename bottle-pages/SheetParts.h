#pragma once

#include "look/Look.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <functional>

class QLayout;
class QScrollArea;
class QVBoxLayout;

namespace davlo {

// Pieces the window's sheets share.

// A window-modal sheet of a fixed width whose height follows its content (wrapped texts
// included) up to what the window's screen can show: beyond that the content scrolls and the
// footer (the buttons) stays in view; Page Up, Page Down, Home and End that no control takes
// scroll it, from anywhere in the sheet. It deletes itself when closed. Open it with open().
class SheetDialog : public QDialog
{
    Q_OBJECT
public:
    SheetDialog(int width, int padding, int spacing, QWidget* parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // The vertical stack of the sheet's content, which scrolls when the screen is too short.
    QVBoxLayout* body() const { return m_body; }
    // The row below the content that never scrolls away: the sheet's buttons.
    void addFooter(QLayout* buttons);
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    int contentHeight() const;
    int heightLimit() const;
    int fittedHeight() const;
    void fitHeight();
    QScrollArea* m_scroll = nullptr;
    // Watched for layout changes; compared only, never asked through the scroll area, which may be
    // going away.
    QPointer<QWidget> m_content;
    QVBoxLayout* m_body = nullptr;
    QVBoxLayout* m_footer = nullptr;
    int m_width;
};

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

// A push button filled with the accent, its title drawn in onFennowAccent; it can be a
// dialog's default button.
class AccentPushButton : public QPushButton
{
    Q_OBJECT
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace davlo
