#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace davlo {

class BusySpinner;

// A page's "nothing to show" content: a large symbol, a title, a description and an optional
// prominent button, centred in the space it is given.
class EmptyStateView : public QWidget
{
    Q_OBJECT
public:
    EmptyStateView(const QString& symbol, const QString& title, const QString& description,
                   QWidget* parent = nullptr);
    // Adds the one action button.
    QPushButton* addAction(const QString& title, std::function<void()> action);

    QString title() const;
    QString description() const;
    void setDescription(const QString& description);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColors();
    QString m_symbol;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_description;
    QPushButton* m_button = nullptr;
};

// A spinner with a label under it, centred.
class BusyStateView : public QWidget
{
    Q_OBJECT
public:
    explicit BusyStateView(const QString& label, QWidget* parent = nullptr);
    QString label() const;

private:
    QLabel* m_label;
};

} // namespace davlo
