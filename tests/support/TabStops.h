#pragma once

#include <QApplication>
#include <QList>
#include <QTest>
#include <QWidget>

namespace davlo::test {

// The widgets Tab reaches from `window`, in order, until the chain comes round again (at most
// `most` presses). A press that leaves no focus ends the walk there, with no focus widget
// left for the caller to find.
inline QList<QWidget*> tabStops(QWidget* window, int most)
{
    QList<QWidget*> stops;
    for (int i = 0; i < most; ++i) {
        QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(from, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || stops.contains(now))
            break;
        stops << now;
    }
    return stops;
}

} // namespace davlo::test
