#include "platform/ChildOutput.h"

#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <csignal>

using namespace davlo;

class TestChildOutput : public QObject
{
    Q_OBJECT

private slots:
    // A helper the child left behind keeps the pipe open after the owner is done: the output
    // waits for its end, belonging to the application meanwhile, so that an application ending
    // first takes it along.
    void releasedOutputWaitsForTheLastWriter()
    {
        QProcess process;
        auto* output = new ChildOutput(process);
        const QPointer<ChildOutput> watched(output);
        process.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("echo started; sleep 60 & echo $!")});
        output->started();
        QVERIFY(process.waitForFinished(30000));
        const QList<QByteArray> lines = output->readAvailable().trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.first(), QByteArray("started"));
        const pid_t helper = lines.last().toInt();
        QVERIFY(helper > 0);
        const auto stop = qScopeGuard([helper] { ::kill(helper, SIGKILL); });

        output->release();
        QCoreApplication::processEvents();
        QVERIFY(watched);
        QCOMPARE(watched->parent(), QCoreApplication::instance());

        ::kill(helper, SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!watched, 30000);
    }
};

QTEST_GUILESS_MAIN(TestChildOutput)
#include "tst_childoutput.moc"
