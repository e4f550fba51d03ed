/*
 * Runs the real pgrep, pkill and ps through SystemTools and checks their exit status and output.
 * The signalling case goes from no match, to one match, to a kill, to no match again, with a
 * random marker tying each step to one child process.
 */
#include "platform/SystemTools.h"

#include <QProcess>
#include <QTest>
#include <QUuid>

using namespace davlo;

// The real tools, aimed only at a process this test starts: its command line carries a
// marker no other process has.
class TestSystemTools : public QObject
{
    Q_OBJECT
private slots:
    void knownToolsOnly()
    {
        QVERIFY(!SystemTools::toolPath(QStringLiteral("pgrep")).isEmpty());
        QVERIFY(!SystemTools::toolPath(QStringLiteral("pkill")).isEmpty());
        QVERIFY(!SystemTools::toolPath(QStringLiteral("ps")).isEmpty());
        SystemTools tools;
        const SystemTools::Result unknown =
            tools.run(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("/x")});
        // A name outside the known tools is turned down before a process is started.
        QVERIFY(!unknown.started);
    }

    void findsAndSignalsOnlyTheMarkedProcess()
    {
        SystemTools tools;
        const QString marker = QStringLiteral("davlo-test-") + QUuid::createUuid().toString(QUuid::Id128);
        const QStringList find{QStringLiteral("-U"), tools.userId(), QStringLiteral("-f"), marker};
        // pgrep exits with 1 when nothing matches. It leaves itself out, although its own command
        // line holds the marker.
        QCOMPARE(tools.run(QStringLiteral("pgrep"), find).status, 1);

        QProcess child;
        // The word after a bash -c script becomes $0, so the marker shows in the command line
        // without changing what runs. read is a builtin, so no second process carries the marker,
        // and its timeout ends the child after 30 seconds if no signal comes.
        child.start(QStringLiteral("/bin/bash"),
                    {QStringLiteral("-c"), QStringLiteral("read -t 30"), marker});
        QVERIFY(child.waitForStarted());
        const SystemTools::Result found = tools.run(QStringLiteral("pgrep"), find);
        QVERIFY(found.started);
        QCOMPARE(found.status, 0);
        // Equal to a single number, so exactly one process matched.
        QCOMPARE(found.output.trimmed(), QByteArray::number(child.processId()));

        const SystemTools::Result kill =
            tools.run(QStringLiteral("pkill"), {QStringLiteral("-TERM"), QStringLiteral("-U"), tools.userId(),
                                                QStringLiteral("-f"), marker});
        QCOMPARE(kill.status, 0);
        QVERIFY(child.waitForFinished(30000));
        // Qt reports death by a signal as CrashExit; a read that timed out would count as a normal
        // exit.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(tools.run(QStringLiteral("pgrep"), find).status, 1);
    }

    void psListsThisProcess()
    {
        SystemTools tools;
        // The empty title in pid= makes ps leave out the header line, so only the number remains.
        const SystemTools::Result ps = tools.run(
            QStringLiteral("ps"), {QStringLiteral("-o"), QStringLiteral("pid="), QStringLiteral("-p"),
                                   QString::number(QCoreApplication::applicationPid())});
        QCOMPARE(ps.status, 0);
        QCOMPARE(ps.output.trimmed(), QByteArray::number(QCoreApplication::applicationPid()));
    }
};

QTEST_GUILESS_MAIN(TestSystemTools)
#include "tst_systemtools.moc"
