/*
 * Checks that jobs run in order on one worker thread of the given name, and that destroying the
 * queue first finishes what is still waiting.
 */
#include "platform/SerialQueue.h"

#include <QTest>
#include <atomic>
#include <pthread.h>
#include <vector>

using namespace davlo;

class TestSerialQueue : public QObject
{
    Q_OBJECT

private slots:
    void runsJobsInOrderOnItsOwnThread()
    {
        // Needs no lock: the worker alone appends, and sync makes sure it is done before the test
        // reads.
        std::vector<int> order;
        std::thread::id worker;
        // Linux thread names have at most 15 characters and a closing NUL.
        char name[16] = {};
        // Declared after the variables its jobs write to, so it is destroyed before them.
        SerialQueue queue(QStringLiteral("davlo.test"));
        for (int i = 0; i < 100; ++i)
            queue.async([&order, i] { order.push_back(i); });
        // sync returns only after the jobs queued before it.
        queue.sync([&] {
            worker = std::this_thread::get_id();
            pthread_getname_np(pthread_self(), name, sizeof name);
        });
        QCOMPARE(order.size(), size_t(100));
        QVERIFY(std::is_sorted(order.begin(), order.end()));
        QVERIFY(worker != std::this_thread::get_id());
        QCOMPARE(QString::fromLatin1(name), QStringLiteral("davlo.test"));
    }

    void finishesQueuedJobsBeforeItGoes()
    {
        std::atomic<int> ran = 0;
        {
            SerialQueue queue(QStringLiteral("davlo.test"));
            for (int i = 0; i < 10; ++i)
                queue.async([&ran] { ++ran; });
        }
        // Reaches 10 only if the destructor runs pending jobs instead of dropping them.
        QCOMPARE(ran.load(), 10);
    }
};

QTEST_GUILESS_MAIN(TestSerialQueue)
#include "tst_serialqueue.moc"
