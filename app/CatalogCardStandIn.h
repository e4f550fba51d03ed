#pragma once

#include "app/HomeView.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace davlo {

// The Home page's catalog card until the shared one is in place: icon tile, title and
// description, one action button.
class CatalogCardStandIn : public QWidget
{
    Q_OBJECT
public:
    explicit CatalogCardStandIn(const CatalogCardFields& fields, QWidget* parent = nullptr);
    void setFields(const CatalogCardFields& fields);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();
    void elideTitle();

    CatalogCardFields m_fields;
    QWidget* m_tile = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
    QPushButton* m_button = nullptr;
};

} // namespace davlo
