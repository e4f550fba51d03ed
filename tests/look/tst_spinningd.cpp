#include "look/SpinningD.h"
#include "look/WindowCover.h"
#include "tests/support/FakeMotionPreference.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QtTest>

using namespace davlo;

namespace {

// The areas the mark repaints.
class PaintLog : public QObject
{
public:
    QList<QRect> rects;
    QRegion region;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            rects.append(static_cast<QPaintEvent*>(event)->rect());
            region += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
    void clear()
    {
        rects.clear();
        region = QRegion();
    }
};

// The mark laid out in a window of its own, not yet shown.
struct MarkWindow
{
    QWidget window;
    SpinningD* mark = new SpinningD(&window);
    MarkWindow() { (new QVBoxLayout(&window))->addWidget(mark); }
};

} // namespace

class TestSpinningD : public QObject
{
    Q_OBJECT

private slots:
    void withReduceMotionTheMarkStaysAtRest()
    {
        test::InstalledMotionPreference preference(true);
        SpinningD mark;
        mark.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mark));
        QCoreApplication::processEvents();
        QVERIFY(!mark.isTurning());
        QCOMPARE(mark.msecsToNextFrame(), -1);
        QCOMPARE(mark.angle(), 0.0);
        QCOMPARE(mark.sweep(), -1.0);

        // At rest the band lies wholly outside the letter: the mark looks as with the band
        // past its other side, and unlike with the band over the letter.
        const QImage rest = mark.grab().toImage();
        mark.setSweep(1.1);
        QCOMPARE(mark.grab().toImage(), rest);
        mark.setSweep(0);
        QVERIFY(mark.grab().toImage() != rest);
    }

    void withoutReduceMotionTheLetterTurnsAndTheBandSweeps()
    {
        test::InstalledMotionPreference preference(false);
        SpinningD mark;
        QVERIFY(!mark.isTurning());
        mark.show();
        QVERIFY(mark.isTurning());
        QVERIFY(mark.msecsToNextFrame() > 0);
        QTRY_VERIFY_WITH_TIMEOUT(mark.angle() > 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(mark.sweep() > -1.0, 30000);
    }

    // A whole turn every 2.4 s at an even pace, forever.
    void theTurnFollowsTheClock_data()
    {
        QTest::addColumn<qint64>("msecs");
        QTest::addColumn<qreal>("angle");
        QTest::newRow("start") << qint64(0) << 0.0;
        QTest::newRow("an eighth") << qint64(300) << 45.0;
        QTest::newRow("a quarter") << qint64(600) << 90.0;
        QTest::newRow("half") << qint64(1200) << 180.0;
        QTest::newRow("a whole turn") << qint64(2400) << 0.0;
        QTest::newRow("the next turn") << qint64(2400 + 600) << 90.0;
        QTest::newRow("an hour on") << qint64(3600000 + 1200) << 180.0;
    }
    void theTurnFollowsTheClock()
    {
        QFETCH(qint64, msecs);
        QFETCH(qreal, angle);
        QCOMPARE(SpinningD::turnAt(msecs), angle);
    }

    // 2.5 s each way, from -1 to 1.1 and back, eased in and out, forever.
    void theBandFollowsTheClock_data()
    {
        QTest::addColumn<qint64>("msecs");
        QTest::addColumn<qreal>("least");
        QTest::addColumn<qreal>("most");
        const qreal span = 2.1;
        QTest::newRow("start") << qint64(0) << -1.0 << -1.0;
        QTest::newRow("a quarter there, eased in") << qint64(625) << -1.0 << -1.0 + 0.25 * span;
        QTest::newRow("halfway there") << qint64(1250) << 0.049 << 0.051;
        QTest::newRow("three quarters there, eased out") << qint64(1875) << -1.0 + 0.75 * span << 1.1;
        QTest::newRow("there") << qint64(2500) << 1.1 << 1.1;
        QTest::newRow("a quarter back") << qint64(3125) << 1.1 - 0.25 * span << 1.1;
        QTest::newRow("three quarters back") << qint64(4375) << -1.0 << 1.1 - 0.75 * span;
        QTest::newRow("back") << qint64(5000) << -1.0 << -1.0;
        QTest::newRow("the next round") << qint64(5000 + 2500) << 1.1 << 1.1;
    }
    void theBandFollowsTheClock()
    {
        QFETCH(qint64, msecs);
        QFETCH(qreal, least);
        QFETCH(qreal, most);
        const qreal sweep = SpinningD::sweepAt(msecs);
        QVERIFY2(sweep >= least - 1e-9 && sweep <= most + 1e-9, qPrintable(QString::number(sweep)));
    }

    // The wish counts when the mark is made and shown; a change later stops nothing.
    void aLaterReduceMotionLeavesRunningAnimations()
    {
        test::InstalledMotionPreference preference(false);
        SpinningD mark;
        mark.show();
        QVERIFY(mark.isTurning());
        preference.fake().reduce = true;
        mark.hide();
        QCOMPARE(mark.msecsToNextFrame(), -1);
        mark.show();
        QVERIFY(mark.isTurning());
        QVERIFY(mark.msecsToNextFrame() > 0);

        SpinningD next;
        next.show();
        QVERIFY(!next.isTurning());
    }

    // A frame repaints only the turning letter's part of the mark, and yet what the window
    // shows is the whole mark as drawn afresh at that turn and band.
    void framesRepaintOnlyTheTurningPart()
    {
        test::InstalledMotionPreference preference(true);
        MarkWindow shown;
        QWidget& window = shown.window;
        SpinningD* mark = shown.mark;
        window.setAutoFillBackground(true);
        window.setBackgroundRole(QPalette::AlternateBase);
        PaintLog log;
        mark->installEventFilter(&log);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(!log.rects.isEmpty());

        for (int frame = 0; frame < 40; ++frame) {
            log.clear();
            mark->setAngle(frame * 9.7);
            mark->setSweep(-1.0 + frame * 0.055);
            QTRY_VERIFY(!log.rects.isEmpty());
            // Not the rest of the name: the turn's part ends before the name does.
            for (const QRect& rect : std::as_const(log.rects))
                QVERIFY2(rect.left() == 0 && rect.right() < mark->width() / 2,
                         qPrintable(QStringLiteral("frame %1").arg(frame)));

            const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
            const QImage fresh = window.grab().toImage();
            QVERIFY2(shown.size() == fresh.size(), qPrintable(QStringLiteral("frame %1").arg(frame)));
            QVERIFY2(shown.convertToFormat(QImage::Format_RGB32) ==
                         fresh.convertToFormat(QImage::Format_RGB32),
                     qPrintable(QStringLiteral("frame %1").arg(frame)));
        }
    }

    // While turning, a frame that would move no point of the letter or band by a pixel is left
    // out; one that moves more is drawn.
    void theTurnDrawsOnlyFramesThatMoveAPixel_data()
    {
        QTest::addColumn<qreal>("fromAngle");
        QTest::addColumn<qreal>("fromSweep");
        QTest::addColumn<qreal>("toAngle");
        QTest::addColumn<qreal>("toSweep");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("ten degrees facing the viewer") << 0.0 << -1.0 << 10.0 << -1.0 << false;
        QTest::newRow("ten degrees edge-on") << 80.0 << -1.0 << 90.0 << -1.0 << true;
        QTest::newRow("ten degrees facing away") << 175.0 << -1.0 << 185.0 << -1.0 << false;
        QTest::newRow("the band from one side to the other") << 0.0 << -1.0 << 0.0 << 1.1 << false;
        QTest::newRow("the band onto the letter") << 0.0 << -1.0 << 0.0 << 0.0 << true;
        QTest::newRow("the band a hair across the letter") << 0.0 << 0.0 << 0.0 << 0.01 << false;
        QTest::newRow("the band further across the letter") << 0.0 << 0.0 << 0.0 << 0.1 << true;
    }

    void theTurnDrawsOnlyFramesThatMoveAPixel()
    {
        QFETCH(qreal, fromAngle);
        QFETCH(qreal, fromSweep);
        QFETCH(qreal, toAngle);
        QFETCH(qreal, toSweep);
        QFETCH(bool, drawn);
        // Held still: only the frames the test hands in.
        test::InstalledMotionPreference preference(true);
        MarkWindow shown;
        QWidget& window = shown.window;
        SpinningD* mark = shown.mark;
        PaintLog log;
        mark->installEventFilter(&log);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // That frame on the screen.
        mark->setAngle(fromAngle);
        mark->setSweep(fromSweep);
        mark->repaint();
        const QRect turnPart(0, 0, mark->width() / 2, mark->height());
        QVERIFY(log.region.intersects(turnPart));

        // The next frame, and a repaint of the name's end as a marker: whatever the frame asked
        // for is drawn along with it.
        log.clear();
        mark->showFrame(toAngle, toSweep);
        mark->update(QRect(mark->width() * 3 / 4, 0, mark->width() - mark->width() * 3 / 4, mark->height()));
        QTRY_VERIFY(!log.rects.isEmpty());
        QCOMPARE(log.region.intersects(turnPart), drawn);
    }

    // Between frames that move nothing no timer ticks: one waits for the next frame that moves
    // the mark, which is many ticks away while the letter faces the viewer and the band is off
    // it, and fewer while the letter is edge-on.
    void theTurnRestsBetweenFramesThatMove()
    {
        test::InstalledMotionPreference preference(false);
        MarkWindow shown;
        QWidget& window = shown.window;
        SpinningD* mark = shown.mark;
        qint64 now = 0;
        mark->setClock([&now] { return now; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(mark->isTurning());
        QCOMPARE(mark->angle(), 0.0);
        QCOMPARE(mark->sweep(), -1.0);
        const int facing = mark->msecsToNextFrame();
        QVERIFY2(facing >= 4 * 16, qPrintable(QString::number(facing)));

        now = 600;
        QTRY_COMPARE_WITH_TIMEOUT(mark->angle(), 90.0, 30000);
        const int edgeOn = mark->msecsToNextFrame();
        QVERIFY2(edgeOn > 0 && edgeOn < facing,
                 qPrintable(QStringLiteral("%1 and %2").arg(edgeOn).arg(facing)));

        // Hidden, nothing waits; shown again, the frame due is drawn at once.
        mark->hide();
        QCOMPARE(mark->msecsToNextFrame(), -1);
        now = 1200;
        mark->show();
        QCOMPARE(mark->angle(), 180.0);
        QVERIFY(mark->msecsToNextFrame() > 0);
    }

    // Minimised (the window keeps its widgets visible), or wholly covered by another window as
    // the display tells, nobody sees the mark: no frame waits, not even one already on its way;
    // seen again, it turns on.
    void anUnseenWindowTurnsNothing_data()
    {
        QTest::addColumn<bool>("minimised");
        QTest::newRow("minimised") << true;
        QTest::newRow("covered") << false;
    }
    void anUnseenWindowTurnsNothing()
    {
        QFETCH(bool, minimised);
        test::InstalledMotionPreference preference(false);
        MarkWindow shown;
        QWidget& window = shown.window;
        SpinningD* mark = shown.mark;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(mark->msecsToNextFrame() > 0);
        const auto unseen = [&](bool hidden) {
            if (minimised)
                window.setWindowState(hidden ? Qt::WindowMinimized : Qt::WindowNoState);
            else
                WindowCover::shared().noteCovered(window.windowHandle(), hidden);
        };
        unseen(true);
        QTRY_COMPARE_WITH_TIMEOUT(mark->msecsToNextFrame(), -1, 30000);
        QCoreApplication::processEvents();
        QCOMPARE(mark->msecsToNextFrame(), -1);
        unseen(false);
        QTRY_VERIFY_WITH_TIMEOUT(mark->msecsToNextFrame() > 0, 30000);
    }

    // The still rest of the name is drawn once and kept; a new text colour (the appearance
    // switched) draws it anew.
    void theNameFollowsTheTextColour()
    {
        test::InstalledMotionPreference preference(true);
        SpinningD mark;
        mark.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mark));
        const auto reddestInRest = [&mark] {
            const QImage image = mark.grab().toImage().convertToFormat(QImage::Format_ARGB32);
            int reddest = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = image.width() / 2; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    reddest = qMax(reddest, c.alpha() == 255 ? c.red() - c.green() : 0);
                }
            return reddest;
        };
        QPalette palette = mark.palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        mark.setPalette(palette);
        QVERIFY(reddestInRest() < 50);
        palette.setColor(QPalette::WindowText, Qt::red);
        mark.setPalette(palette);
        QVERIFY(reddestInRest() > 200);
    }

    // The shadow is the unturned letter's and turns with it: nearly edge-on, the letter and its
    // shadow are one thin line, with no pink on either side.
    void theShadowTurnsWithTheLetter()
    {
        test::InstalledMotionPreference preference(true);
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::white);
        window.setPalette(palette);
        auto* layout = new QVBoxLayout(&window);
        auto* mark = new SpinningD(&window);
        layout->addWidget(mark);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const auto grabMark = [mark] { return mark->grab().toImage().convertToFormat(QImage::Format_RGB32); };
        // The letter's columns, unturned: where pink stands out.
        const QImage upright = grabMark();
        int first = upright.width();
        int last = -1;
        for (int y = 0; y < upright.height(); ++y)
            for (int x = 0; x < upright.width() / 2; ++x) {
                const QRgb pixel = upright.pixel(x, y);
                if (qRed(pixel) - qGreen(pixel) > 60) {
                    first = qMin(first, x);
                    last = qMax(last, x);
                }
            }
        QVERIFY(last > first + 10);
        const int centre = (first + last) / 2;

        // Nearly edge-on the letter is a line about two pixels wide; a shadow blurred after the
        // turn would spread a radius on either side.
        mark->setAngle(85);
        const QImage edgeOn = grabMark();
        for (int y = 0; y < edgeOn.height(); ++y)
            for (int x = 0; x <= last; ++x) {
                if (qAbs(x - centre) <= 6)
                    continue;
                // The shadow is pink; the name beside it is not.
                const QRgb pixel = edgeOn.pixel(x, y);
                QVERIFY2(
                    qRed(pixel) == qGreen(pixel),
                    qPrintable(QStringLiteral("shadow at %1, %2 with the letter edge-on").arg(x).arg(y)));
            }
    }

    void screenReadersMeetOneElementNamedDavlo()
    {
        test::InstalledMotionPreference preference(true);
        SpinningD mark;
        mark.show();
        QCOMPARE(mark.accessibleName(), QStringLiteral("DAVLO"));
        QVERIFY(mark.findChildren<QWidget*>().isEmpty());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&mark);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("DAVLO"));
        QCOMPARE(accessible->childCount(), 0);
    }
};

QTEST_MAIN(TestSpinningD)
#include "tst_spinningd.moc"
