#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPainter;
class QVariantAnimation;

namespace davlo {

// The small widgets the bottle side panel is made of. They own no model: every action is a
// callback handed in. Texts handed to them are shown as they are, as plain text.

// The large card of the simple options: an icon tile in the accent colour, a bold title and an
// explanation of at most two lines. The whole card takes the click.
class BigActionButton : public QAbstractButton
{
    Q_OBJECT
public:
    BigActionButton(const QString& title, const QString& detail, const QString& icon,
                    std::function<void()> action, QWidget* parent = nullptr);

    // The panel shows a state by changing the texts and the symbol.
    void setContent(const QString& title, const QString& detail, const QString& icon);
    QString title() const { return text(); }
    const QString& detail() const { return m_detail; }
    const QString& icon() const { return m_icon; }
    // The detail as drawn at the current width.
    QStringList detailLines() const;

    static constexpr int tileSide = 40;
    // An 18-point semibold symbol is about 22 logical pixels tall; neither follows the text size.
    static constexpr int symbolSide = 22;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont titleFont() const;
    QFont detailFont() const;
    int textWidth(int width) const;
    QString m_detail;
    QString m_icon;
};

// A button of a symbol and a text across the full width, text left; the space right of the
// text takes clicks too. Long texts wrap. Plain: no bezel.
class SymbolTextButton : public QAbstractButton
{
    Q_OBJECT
public:
    SymbolTextButton(const QString& title, const QString& icon, std::function<void()> action,
                     QWidget* parent = nullptr);

    const QString& icon() const { return m_icon; }
    // A fixed colour for the text and symbol (none: the palette's window text).
    void setForeground(std::function<QColor(const QPalette&)> colour);
    QColor foreground() const;
    // Padding inside the button and an optional rounded fill behind it.
    void setPadding(int horizontal, int vertical);
    void setBackground(std::function<QColor(const QPalette&)> fill, qreal radius);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int symbolSide() const;
    int textWidth(int width) const;
    QString m_icon;
    std::function<QColor(const QPalette&)> m_foreground;
    std::function<QColor(const QPalette&)> m_background;
    qreal m_radius = 0;
    int m_padH = 0;
    int m_padV = 0;
};

// A full-width action of the advanced sections: red when destructive, the primary colour for
// every other role.
class PanelButton : public SymbolTextButton
{
    Q_OBJECT
public:
    enum class Role { none, cancel, destructive };
    PanelButton(const QString& title, const QString& icon, Role role, std::function<void()> action,
                QWidget* parent = nullptr);
    PanelButton(const QString& title, const QString& icon, std::function<void()> action,
                QWidget* parent = nullptr)
        : PanelButton(title, icon, Role::none, std::move(action), parent)
    {
    }
    Role role() const { return m_role; }

private:
    Role m_role;
};

// A collapsible section: a divider, a header line with the title in capitals and a chevron
// that turns down while open, and the content below while open. Only the section changes its
// open state after it was made.
class PanelSection : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal chevronAngle READ chevronAngle)
public:
    PanelSection(const QString& title, bool expanded, QWidget* content, QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    bool isExpanded() const { return m_expanded; }
    // Opens or closes the section, animated.
    void toggle();
    QAbstractButton* header() const { return m_header; }
    QWidget* content() const { return m_content; }
    // The chevron's turn in degrees: 90 open, 0 closed (in between while it turns).
    qreal chevronAngle() const { return m_angle; }

    static constexpr int animationMillis = 150;

signals:
    void expandedChanged(bool expanded);

private:
    void setProgress(qreal progress);
    QString m_title;
    bool m_expanded;
    qreal m_angle;
    QAbstractButton* m_header = nullptr;
    QWidget* m_clip = nullptr;
    QWidget* m_content = nullptr;
    QVariantAnimation* m_animation = nullptr;
};

// One line: a title on the left, any control on the right.
class SettingRow : public QWidget
{
    Q_OBJECT
public:
    SettingRow(const QString& title, QWidget* control, QWidget* parent = nullptr);
    QString title() const;
    QWidget* control() const { return m_control; }

private:
    QLabel* m_title = nullptr;
    QWidget* m_control = nullptr;
};

// A switch. It never flips itself: a click or the space key emits switchRequested with the
// value asked for, and the owner sets the state it then reads back (setOn), so a refused change
// shows the old state again.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    bool isOn() const { return isChecked(); }
    // Shows the state without emitting anything.
    void setOn(bool on);

    QSize sizeHint() const override { return {38, 22}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void switchRequested(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;
    void checkStateSet() override;

private:
    qreal m_knob = 0;
    QVariantAnimation* m_animation = nullptr;
};

// A filled button in the accent colour with a symbol and a text, centred, across the width.
class AccentButton : public QAbstractButton
{
    Q_OBJECT
public:
    AccentButton(const QString& title, const QString& icon, QWidget* parent = nullptr);
    void setContent(const QString& title, const QString& icon);
    const QString& icon() const { return m_icon; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
};

// The accent button's rounded fill (darker while pressed, faded while disabled) and its focus
// ring, for other buttons of the same look; the caller draws the content on top.
void paintAccentFill(QPainter& painter, const QAbstractButton& button);

} // namespace davlo
