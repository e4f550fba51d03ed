#include "look/SpinningD.h"
#include "tests/support/FakeMotionPreference.h"

#include <QAccessible>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QtTest>

using namespace davlo;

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
        QVERIFY(!mark.turnAnimation());
        QVERIFY(!mark.sweepAnimation());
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
        QVERIFY(!mark.turnAnimation());
        mark.show();

        auto* turn = qobject_cast<QPropertyAnimation*>(mark.turnAnimation());
        QVERIFY(turn);
        QCOMPARE(turn->propertyName(), QByteArray("angle"));
        QCOMPARE(turn->startValue().toDouble(), 0.0);
        QCOMPARE(turn->endValue().toDouble(), 360.0);
        QCOMPARE(turn->duration(), 2400);
        QCOMPARE(turn->easingCurve().type(), QEasingCurve::Linear);
        QCOMPARE(turn->loopCount(), -1);
        QCOMPARE(turn->state(), QAbstractAnimation::Running);

        // 2.5 s each way, eased in and out, forever.
        auto* sweep = qobject_cast<QSequentialAnimationGroup*>(mark.sweepAnimation());
        QVERIFY(sweep);
        QCOMPARE(sweep->loopCount(), -1);
        QCOMPARE(sweep->state(), QAbstractAnimation::Running);
        QCOMPARE(sweep->animationCount(), 2);
        const QList<std::pair<double, double>> ways = {{-1.0, 1.1}, {1.1, -1.0}};
        for (int i = 0; i < 2; ++i) {
            auto* way = qobject_cast<QPropertyAnimation*>(sweep->animationAt(i));
            QVERIFY(way);
            QCOMPARE(way->propertyName(), QByteArray("sweep"));
            QCOMPARE(way->startValue().toDouble(), ways[i].first);
            QCOMPARE(way->endValue().toDouble(), ways[i].second);
            QCOMPARE(way->duration(), 2500);
            QCOMPARE(way->easingCurve().type(), QEasingCurve::BezierSpline);
            QVERIFY(way->easingCurve().valueForProgress(0.25) < 0.25);
            QVERIFY(way->easingCurve().valueForProgress(0.75) > 0.75);
        }
        QTRY_VERIFY_WITH_TIMEOUT(mark.angle() > 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(mark.sweep() > -1.0, 30000);
    }

    // The wish counts when the mark is made and shown; a change later stops nothing.
    void aLaterReduceMotionLeavesRunningAnimations()
    {
        test::InstalledMotionPreference preference(false);
        SpinningD mark;
        mark.show();
        QVERIFY(mark.turnAnimation());
        preference.fake().reduce = true;
        mark.hide();
        QCOMPARE(mark.turnAnimation()->state(), QAbstractAnimation::Paused);
        mark.show();
        QCOMPARE(mark.turnAnimation()->state(), QAbstractAnimation::Running);
        QCOMPARE(mark.sweepAnimation()->state(), QAbstractAnimation::Running);

        SpinningD next;
        next.show();
        QVERIFY(!next.turnAnimation());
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
