#include "platform/FirstFrame.h"

#include <QStringList>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace davlo;
using namespace std::chrono_literals;

class TestFirstFrame : public QObject
{
    Q_OBJECT

private slots:
    // No hold leaves nothing held behind for the next test.
    void cleanup() { FirstFrame::drawn(); }

    void withoutAHoldWorkRunsAtOnce()
    {
        QObject context;
        bool ran = false;
        FirstFrame::afterDrawn(&context, [&] { ran = true; });
        QVERIFY(ran);
    }

    void heldWorkRunsInOrderOnceDrawn()
    {
        FirstFrame::hold(1h);
        QObject context;
        QStringList ran;
        FirstFrame::afterDrawn(&context, [&] {
            ran << QStringLiteral("check");
            // Kept while running the kept work: by now the frame is out.
            FirstFrame::afterDrawn(&context, [&] { ran << QStringLiteral("from the check"); });
        });
        FirstFrame::afterDrawn(&context, [&] { ran << QStringLiteral("desktop"); });
        QCoreApplication::processEvents();
        QVERIFY(ran.isEmpty());
        FirstFrame::drawn();
        QCOMPARE(ran, (QStringList{QStringLiteral("check"), QStringLiteral("from the check"),
                                   QStringLiteral("desktop")}));
        FirstFrame::afterDrawn(&context, [&] { ran << QStringLiteral("later"); });
        QCOMPARE(ran.last(), QStringLiteral("later"));
        // A second report of the frame runs nothing twice.
        FirstFrame::drawn();
        QCOMPARE(ran.size(), 4);
    }

    void workOfAContextGoneNeverRuns()
    {
        FirstFrame::hold(1h);
        auto context = std::make_unique<QObject>();
        QObject stays;
        int gone = 0;
        int kept = 0;
        FirstFrame::afterDrawn(context.get(), [&] { ++gone; });
        FirstFrame::afterDrawn(&stays, [&] { ++kept; });
        context.reset();
        FirstFrame::drawn();
        QCOMPARE(gone, 0);
        QCOMPARE(kept, 1);
    }

    // A window that is never drawn keeps nothing for good.
    void theLimitEndsTheHold()
    {
        FirstFrame::hold(50ms);
        QObject context;
        bool ran = false;
        FirstFrame::afterDrawn(&context, [&] { ran = true; });
        QVERIFY(!ran);
        QTRY_VERIFY_WITH_TIMEOUT(ran, 30000);
    }

    void aFormerHoldsLimitDoesNotEndTheNext()
    {
        FirstFrame::hold(50ms);
        FirstFrame::drawn();
        FirstFrame::hold(1h);
        QObject context;
        bool ran = false;
        FirstFrame::afterDrawn(&context, [&] { ran = true; });
        // Past the first hold's limit: a later timer fires after it.
        bool past = false;
        QTimer::singleShot(100ms, &context, [&] { past = true; });
        QTRY_VERIFY_WITH_TIMEOUT(past, 30000);
        QVERIFY(!ran);
        FirstFrame::drawn();
        QVERIFY(ran);
    }
};

QTEST_GUILESS_MAIN(TestFirstFrame)
#include "tst_firstframe.moc"
