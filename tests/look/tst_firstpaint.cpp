/*
 * Checks that a callback tied to a window's first paint runs once, after the window and its
 * children are drawn, and is dropped if the window is destroyed first. A widget that counts its
 * paints shows what had been drawn when the callback ran.
 */
#include "look/FirstPaint.h"

#include <QPainter>
#include <QtTest>
#include <memory>

using namespace davlo;

namespace {

class Counted : public QWidget
{
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), Qt::red);
    }
};

} // namespace

class TestFirstPaint : public QObject
{
    Q_OBJECT

private slots:
    void runsOnceAfterTheWholeFirstPaint()
    {
        Counted window;
        window.resize(200, 100);
        auto* inside = new Counted(&window);
        inside->setGeometry(10, 10, 50, 50);
        int calls = 0;
        // Starts at -1, so a callback that did not run cannot pass for one that saw no paint.
        int insidePaintsThen = -1;
        afterFirstPaint(&window, [&] {
            ++calls;
            insidePaintsThen = inside->paints;
        });
        // Pending events alone must not fire the callback while the window is hidden.
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);

        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 30000);
        // What the window shows was drawn in that paint too.
        QVERIFY(window.paints >= 1);
        QCOMPARE(insidePaintsThen, 1);

        const int paints = window.paints;
        window.update();
        // Waits until a second paint has really happened; otherwise the unchanged call count would
        // prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(window.paints > paints, 30000);
        QCoreApplication::processEvents();
        QCOMPARE(calls, 1);
    }

    void notForAWindowGoneBeforeItsPaint()
    {
        auto window = std::make_unique<QWidget>();
        int calls = 0;
        afterFirstPaint(window.get(), [&] { ++calls; });
        window.reset();
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);
    }
};

QTEST_MAIN(TestFirstPaint)
#include "tst_firstpaint.moc"
