#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

class QPushButton;

namespace davlo {

class ClampedLabel;

// The 46-point icon tile of a catalog card: the brand logo in white on the brand colour's
// gradient, or the symbol in the accent on a faint accent square. The colours depend only on
// whether a logo is given; a given logo whose file is missing shows the symbol in white.
class CatalogIconTile : public QWidget
{
    Q_OBJECT
public:
    CatalogIconTile(QString icon, QColor tint, std::optional<QString> logo, QWidget* parent = nullptr);

    void setIcon(const QString& icon);
    void setTint(const QColor& tint);
    void setLogo(const std::optional<QString>& logo);

    // What a paint now would show, for tests: the logo's artwork (true) or the symbol.
    bool showsLogo() const;
    QColor foregroundColor() const;
    QColor backgroundColor() const;

    QSize sizeHint() const override { return {46, 46}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    QColor m_tint;
    std::optional<QString> m_logo;
};

// The one card of the Home page's catalogs (Steam, store launchers, bottles): an icon tile, a
// title over a description of up to two lines, and one button. Every text is shown verbatim.
class CatalogCard : public QWidget
{
    Q_OBJECT
public:
    CatalogCard(const QString& title, const QString& detail, const QString& icon, const QColor& tint,
                const std::optional<QString>& logo, const QString& actionTitle, bool busy,
                std::function<void()> action, QWidget* parent = nullptr);

    // The Home page changes a card in place when its model changes.
    void setTitle(const QString& title);
    void setDetail(const QString& detail);
    void setActionTitle(const QString& actionTitle);
    void setBusy(bool busy);
    void setAction(std::function<void()> action);

    CatalogIconTile* iconTile() const { return m_tile; }
    ClampedLabel* titleLabel() const { return m_title; }
    ClampedLabel* detailLabel() const { return m_detail; }
    QPushButton* button() const { return m_button; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CatalogIconTile* m_tile;
    ClampedLabel* m_title;
    ClampedLabel* m_detail;
    QPushButton* m_button;
    std::function<void()> m_action;
};

} // namespace davlo
