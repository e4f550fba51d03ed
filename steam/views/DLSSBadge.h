#pragma once

#include <QString>
#include <QWidget>
#include <optional>

namespace davlo {

// Whether a game supports DLSS: a small tinted capsule for the levels "framegen", "dlss" and
// "none" (exact words); nothing at all for any other level or none.
class DLSSBadge : public QWidget
{
    Q_OBJECT
public:
    explicit DLSSBadge(const std::optional<QString>& level, QWidget* parent = nullptr);

    void setLevel(const std::optional<QString>& level);
    const std::optional<QString>& level() const { return m_level; }
    // The title drawn (empty when the badge draws nothing) and its symbol.
    QString title() const;
    QString symbol() const;
    // The colour the title and symbol are drawn in; the capsule is the same at opacity 0.14.
    QColor textColor() const;

    QSize sizeHint() const override;
    // Whether a level is one of the three that draw a badge.
    static bool drawsSomething(const std::optional<QString>& level) { return lookFor(level).has_value(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Look
    {
        QString title;
        QString symbol;
        bool green = false;
        QString help;
    };
    static std::optional<Look> lookFor(const std::optional<QString>& level);

    std::optional<QString> m_level;
    std::optional<Look> m_look;
};

} // namespace davlo
