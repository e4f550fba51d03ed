#include "platform/ChildOutput.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace davlo;

class TestChildOutput : public QObject
{
    Q_OBJECT

private slots:
    // A descriptor the application holds without close-on-exec (one it inherited from the shell
    // that started it) does not reach the child; the output pipe, standard input and a failed
    // start's report still work.
    void childGetsOnlyTheStandardDescriptors()
    {
        int fds[2];
        QVERIFY(::pipe(fds) == 0);
        const int inherited = ::dup2(fds[0], 200);
        QCOMPARE(inherited, 200);
        const auto closeAll = qScopeGuard([&] {
            ::close(fds[0]);
            ::close(fds[1]);
            ::close(inherited);
        });
        QVERIFY(!(::fcntl(inherited, F_GETFD) & FD_CLOEXEC));

        QProcess process;
        process.setStandardInputFile(QProcess::nullDevice());
        auto* output = new ChildOutput(process);
        const auto done = qScopeGuard([output] { output->release(); });
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo /proc/$$/fd/*")});
        output->started();
        QVERIFY(process.waitForFinished(30000));
        const QByteArray listed = output->readAvailable();
        QVERIFY2(listed.contains("/fd/2"), listed.constData());
        QVERIFY2(!listed.contains("/fd/200"), listed.constData());
        // Our own descriptors keep theirs.
        QVERIFY(!(::fcntl(inherited, F_GETFD) & FD_CLOEXEC));

        QProcess missing;
        auto* missingOutput = new ChildOutput(missing);
        const auto missingDone = qScopeGuard([missingOutput] { missingOutput->release(); });
        missing.start(QStringLiteral("/nonexistent/program"), {});
        missingOutput->started();
        QVERIFY(!missing.waitForStarted(30000));
        QCOMPARE(missing.error(), QProcess::FailedToStart);
    }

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

    // The application ends while a helper the child left behind is still to write: a reader of
    // its own takes the pipe over, and the helper writes on to its end instead of dying of
    // SIGPIPE at its first line.
    void openPipesAreHandedOverAtTheEnd()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString go = dir.filePath(QStringLiteral("go"));
        const QString done = dir.filePath(QStringLiteral("done"));
        QProcess process;
        auto* output = new ChildOutput(process, [] { ::signal(SIGPIPE, SIG_DFL); });
        process.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"),
                       QStringLiteral("(while [ ! -e \"$1\" ]; do sleep 0.05; done; i=0; "
                                      "while [ $i -lt 2000 ]; do echo line $i; i=$((i+1)); done; "
                                      "touch \"$2\") & echo $!"),
                       QStringLiteral("sh"), go, done});
        output->started();
        QVERIFY(process.waitForFinished(30000));
        const pid_t helper = output->readAvailable().trimmed().toInt();
        QVERIFY(helper > 0);
        const auto stop = qScopeGuard([helper] { ::kill(helper, SIGKILL); });
        output->release();

        ChildOutput::handOverOpenPipes();
        QFile(go).open(QIODevice::WriteOnly);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(done), 30000);
    }
};

QTEST_GUILESS_MAIN(TestChildOutput)
#include "tst_childoutput.moc"
