#pragma once

#include "app/AppSection.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace davlo {

struct TutorialStep
{
    QString icon;
    QString title;
    QString text;
    // The page the step shows; none leaves the page as it is.
    std::optional<AppSection> section;
};

namespace Tutorial {
// True once the tour was finished or skipped; absent counts as false.
inline const QString tutorialDoneKey = QStringLiteral("tutorialDone");
// The seven steps; step 4 opens the first bottle, or Home when there is none.
QList<TutorialStep> tutorialSteps(const std::optional<QString>& firstBottleID);
} // namespace Tutorial

// The first-run tour: a dimmed backdrop over the whole window that takes every click, and a
// card in the bottom trailing corner. Laid over its parent and kept at the parent's size.
class TutorialOverlay : public QWidget
{
    Q_OBJECT
public:
    TutorialOverlay(QList<TutorialStep> steps, std::function<void(const AppSection&)> select,
                    std::function<void()> finish, QWidget* parent);

    int index() const { return m_index; }
    // New steps (the bottle list changed); the step shown stays.
    void setSteps(QList<TutorialStep> steps);

    void nextTourStep();
    void previousTourStep();

    QWidget* card() const { return m_card; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Tab and Backtab go round the card's buttons only.
    bool focusNextPrevChild(bool next) override;

private:
    void focusCard();
    void goToStep(int index);
    void refresh();
    void placeCard();

    QList<TutorialStep> m_steps;
    std::function<void(const AppSection&)> m_select;
    std::function<void()> m_finish;
    int m_index = 0;
    bool m_started = false;

    QWidget* m_card = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_counter = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_skip = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
};

} // namespace davlo
