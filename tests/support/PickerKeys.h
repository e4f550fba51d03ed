#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

namespace davlo::test {

// Chooses the entry `steps` below (negative: above) the current one from the keyboard, as a
// user does with a picker: Down opens the list, the arrows move in it, Return takes the entry.
// False when the list did not open or close.
inline bool chooseByKeys(QComboBox* picker, int steps)
{
    QTest::keyClick(picker, Qt::Key_Down);
    if (!QTest::qWaitFor([picker] { return picker->view()->isVisible(); }, 30000))
        return false;
    for (int i = 0; i < qAbs(steps); ++i)
        QTest::keyClick(picker->view(), steps > 0 ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(picker->view(), Qt::Key_Return);
    return QTest::qWaitFor([picker] { return !picker->view()->isVisible(); }, 30000);
}

} // namespace davlo::test
