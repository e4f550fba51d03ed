/*
 * Sends a picker key presses, an input method commit and choices in its open list, and checks its
 * index and the signals it emits. Each test builds its own Rig, waits for ready() and only then
 * attaches its spies, so the index change made during setup is not counted. The picker starts at
 * index 1 of four entries, with neighbours on both sides, so a step up, a step down or a jump to
 * either end would show as a changed index.
 */
#include "look/Picker.h"

#include <QAbstractItemView>
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace davlo;

// A closed picker chooses nothing from the keyboard: the keys that would step it open its list
// or do nothing, and only a choice in the open list is reported.
class TestPicker : public QObject
{
    Q_OBJECT

    struct Rig
    {
        // Declared before the picker, whose initialiser takes its address; as the parent it also
        // deletes the picker.
        QWidget window;
        Picker* picker = new Picker(&window);
        Rig()
        {
            auto* layout = new QVBoxLayout(&window);
            layout->addWidget(picker);
            picker->addItems({QStringLiteral("D3DMetal"), QStringLiteral("DXMT"), QStringLiteral("DXVK"),
                              QStringLiteral("WineD3D")});
            picker->setCurrentIndex(1);
            window.show();
            window.activateWindow();
            picker->setFocus(Qt::TabFocusReason);
        }
        // Shown, active and with the focus on the picker.
        bool ready()
        {
            // The window can only give the picker focus once it is active, so the second wait
            // starts after the first has succeeded.
            return QTest::qWaitForWindowActive(&window) && QTest::qWaitFor([this] { return picker->hasFocus(); });
        }
        bool listOpen() const { return picker->view()->isVisible(); }
    };

private slots:
    void closedKeysOpenTheList_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Down") << int(Qt::Key_Down) << int(Qt::NoModifier);
        QTest::newRow("Up") << int(Qt::Key_Up) << int(Qt::NoModifier);
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
        QTest::newRow("Alt+Down") << int(Qt::Key_Down) << int(Qt::AltModifier);
    }
    void closedKeysOpenTheList()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Rig rig;
        QVERIFY(rig.ready());
        QSignalSpy activated(rig.picker, &QComboBox::activated);
        QSignalSpy changed(rig.picker, &QComboBox::currentIndexChanged);
        QTest::keyClick(rig.picker, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Retried while events run, so a list that takes a moment to appear still counts as
        // opened.
        QTRY_VERIFY(rig.listOpen());
        QCOMPARE(rig.picker->currentIndex(), 1);
        QCOMPARE(activated.size(), 0);
        QCOMPARE(changed.size(), 0);
        rig.picker->hidePopup();
    }

    void closedKeysChooseNothing_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // The typed character is part of the event, since a combo box searches its entries by the
        // event's text and not by its key code.
        QTest::addColumn<QString>("text");
        QTest::newRow("a letter") << int(Qt::Key_W) << int(Qt::NoModifier) << "w";
        QTest::newRow("a capital") << int(Qt::Key_D) << int(Qt::ShiftModifier) << "D";
        QTest::newRow("Home") << int(Qt::Key_Home) << int(Qt::NoModifier) << "";
        QTest::newRow("End") << int(Qt::Key_End) << int(Qt::NoModifier) << "";
        QTest::newRow("Page Up") << int(Qt::Key_PageUp) << int(Qt::NoModifier) << "";
        QTest::newRow("Page Down") << int(Qt::Key_PageDown) << int(Qt::NoModifier) << "";
        QTest::newRow("Shift+Down") << int(Qt::Key_Down) << int(Qt::ShiftModifier) << "";
    }
    void closedKeysChooseNothing()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        Rig rig;
        QVERIFY(rig.ready());
        QSignalSpy activated(rig.picker, &QComboBox::activated);
        QSignalSpy changed(rig.picker, &QComboBox::currentIndexChanged);
        // Built by hand rather than with keyClick, so that the accepted flag can be read
        // afterwards. A key the picker leaves unaccepted goes on to the window, a plain QWidget
        // that ignores it too.
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
        QApplication::sendEvent(rig.picker, &press);
        QVERIFY(!press.isAccepted());
        // Lets an opening that was merely queued happen before the list is checked to be closed.
        QCoreApplication::processEvents();
        QVERIFY(!rig.listOpen());
        QCOMPARE(rig.picker->currentIndex(), 1);
        QCOMPARE(activated.size(), 0);
        QCOMPARE(changed.size(), 0);
    }

    // Korean input commits composed text rather than key presses.
    void composedTextChoosesNothing()
    {
        Rig rig;
        QVERIFY(rig.ready());
        QSignalSpy activated(rig.picker, &QComboBox::activated);
        QInputMethodEvent commit;
        // Only "WineD3D" at index 3 starts with W, so a search by the committed text would move
        // the index from 1 to 3.
        commit.setCommitString(QStringLiteral("W"));
        QApplication::sendEvent(rig.picker, &commit);
        QCOMPARE(rig.picker->currentIndex(), 1);
        QCOMPARE(activated.size(), 0);
    }

    // Letters move within the open list; Return there chooses, once.
    void aChoiceInTheOpenListCounts()
    {
        Rig rig;
        QVERIFY(rig.ready());
        QSignalSpy activated(rig.picker, &QComboBox::activated);
        QTest::keyClick(rig.picker, Qt::Key_Down);
        QTRY_VERIFY(rig.listOpen());
        // Sent to the view, which has the keyboard while the list is open. W moves its highlight
        // to row 3 without activating anything.
        QTest::keyClick(rig.picker->view(), Qt::Key_W, Qt::NoModifier);
        QCOMPARE(activated.size(), 0);
        QTRY_COMPARE(rig.picker->view()->currentIndex().row(), 3);
        QTest::keyClick(rig.picker->view(), Qt::Key_Return);
        QTRY_VERIFY(!rig.listOpen());
        QCOMPARE(activated.size(), 1);
        // The first argument of the one recorded signal is the chosen index.
        QCOMPARE(activated.first().first().toInt(), 3);
        QCOMPARE(rig.picker->currentIndex(), 3);
    }
};

QTEST_MAIN(TestPicker)
#include "tst_picker.moc"
