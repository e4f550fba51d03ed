/*
 * Runs real processes through SetupScriptRunner, mostly short bash scripts, and checks what
 * reaches its signals and what is left of the processes afterwards. Tests of a single task connect
 * to output or finished, call start() and let the event loop turn until the end arrives. The
 * endAllTasks() tests instead call a function that blocks, and look at the runner and the pids
 * straight after it returns. Runners made with new are held in a QPointer, because after release()
 * a runner deletes itself once it has no task left.
 */
#include "steam/SetupScriptRunner.h"
#include "tests/support/Processes.h"
#include "tests/support/TempHome.h"
#include "tests/support/Watchdog.h"

#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

using namespace davlo;
using davlo::test::processGone;
using namespace std::chrono_literals;

namespace {
// The scripts get no other variables, so bash needs this PATH to find programs such as sleep,
// touch and head.
const QMap<QString, QString> kEnvironment{{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};


// Arguments placed after the script become $0, $1 and so on. Tests that hand over a folder build
// the list themselves and read it as "$0", so the path needs no quoting inside the script.
QStringList bash(const QString& script)
{
    return {QStringLiteral("-c"), script};
}
} // namespace

class TestSetupScriptRunner : public QObject
{
    Q_OBJECT
private slots:
    // The raw strings leave the backslashes to bash's printf, which turns them into bytes. 한 is ed
    // 95 9c in UTF-8, so the first read can end after two of its three bytes, with 9c following
    // 0.2 s later.
    void outputIsDecodedWhole_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<QString>("text");
        // A Korean character cut in two by a pause between two writes.
        QTest::newRow("character split across reads")
            << R"(printf 'a\xed\x95'; sleep 0.2; printf '\x9c\xea\xb8\x80\n')" << QStringList()
            << QString::fromUtf8("a한글\n");
        QTest::newRow("invalid byte replaced, rest kept")
            << R"(printf 'one\n\xffx\ntwo\n')" << QStringList() << QString::fromUtf8("one\n\ufffdx\ntwo\n");
        // Only this row sets chunks: the pause makes "a\n" arrive by itself, and "b" must still be
        // delivered although no line feed ever completes it.
        QTest::newRow("last line without line feed")
            << R"(printf 'a\n'; sleep 0.2; printf 'b')" << QStringList{"a\n", "b"} << "a\nb";
        // The character still lacks its third byte when the output ends, so each of the two bytes
        // kept back becomes a replacement character instead of being dropped.
        QTest::newRow("cut character at the end")
            << R"(printf 'a\n\xed\x95')" << QStringList() << QString::fromUtf8("a\n\ufffd\ufffd");
    }
    void outputIsDecodedWhole()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, chunks);
        QFETCH(QString, text);
        SetupScriptRunner runner;
        QStringList received;
        connect(&runner, &SetupScriptRunner::output, this, [&](const QString& t) { received << t; });
        QSignalSpy finished(&runner, &SetupScriptRunner::finished);
        QString error;
        QVERIFY(runner.start(QStringLiteral("/bin/bash"), bash(script), kEnvironment, &error));
        // The text is compared as soon as finished has come, with no further waiting, so all
        // output has to be delivered before that signal.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        // Joined first, because how the text is divided between signals depends on the timing of
        // the reads.
        QCOMPARE(received.join(QString()), text);
        if (!chunks.isEmpty())
            QCOMPARE(received, chunks);
    }

    // For a script that a signal ends, status is the bare signal number, 9 or 15, not the 128 + n
    // a shell would report. In the last row read returns 1 at the end of input, which the script
    // turns into 4; any other result gives 5.
    void status_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("status");
        QTest::newRow("success") << "exit 0" << 0;
        QTest::newRow("exit code") << "exit 3" << 3;
        QTest::newRow("killed by a signal") << "kill -KILL $$" << 9;
        QTest::newRow("terminated") << "kill -TERM $$" << 15;
        // Nothing feeds the script: a read finds the end of its input at once instead of waiting.
        QTest::newRow("reads standard input") << "read -r line; exit $(( $? == 1 ? 4 : 5 ))" << 4;
    }
    void status()
    {
        QFETCH(QString, script);
        QFETCH(int, status);
        SetupScriptRunner runner;
        QSignalSpy finished(&runner, &SetupScriptRunner::finished);
        // The error argument may be null when the caller does not want the reason.
        QVERIFY(runner.start(QStringLiteral("/bin/bash"), bash(script), kEnvironment, nullptr));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QCOMPARE(finished.first().first().toInt(), status);
        QVERIFY(!runner.isRunning());
    }

    // A runner whose start failed has no end to wait for, yet release() must still make it delete
    // itself.
    void startFailureSaysWhy()
    {
        QPointer<SetupScriptRunner> runner = new SetupScriptRunner();
        QString error;
        QVERIFY(!runner->start(QStringLiteral("/nonexistent/bash"), {}, kEnvironment, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!runner->isRunning());
        runner->release();
        QTRY_VERIFY_WITH_TIMEOUT(runner.isNull(), 30000);
    }

    // env is run directly, since bash would add variables of its own, such as PWD and SHLVL, to
    // what it was given. The comparison is with the whole output, so one inherited variable is
    // enough to fail it.
    void onlyTheGivenEnvironment()
    {
        qputenv("DAVLO_SHOULD_NOT_LEAK", "1");
        SetupScriptRunner runner;
        QString text;
        connect(&runner, &SetupScriptRunner::output, this, [&](const QString& t) { text += t; });
        QSignalSpy finished(&runner, &SetupScriptRunner::finished);
        QVERIFY(runner.start(QStringLiteral("/usr/bin/env"), {},
                             {{QStringLiteral("ONLY"), QStringLiteral("this")}}, nullptr));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QCOMPARE(text, QStringLiteral("ONLY=this\n"));
    }

    // A helper the script left running (Steam started in the background, wine's own helpers)
    // writes on after the end: it must neither die of SIGPIPE nor block on a full pipe.
    void leftoverProcessOutlivesTheEnd_data()
    {
        // 1048576 bytes is sixteen times the 65536 a Linux pipe holds by default, so head could
        // not finish if the pipe stayed open with nobody reading it.
        QTest::addColumn<QString>("late");
        QTest::newRow("one line") << "echo late";
        QTest::newRow("more than a pipe holds") << "head -c 1048576 /dev/zero";
    }
    void leftoverProcessOutlivesTheEnd()
    {
        QFETCH(QString, late);
        test::TempHome home;
        const QString dir = home.home();
        SetupScriptRunner runner;
        QString text;
        connect(&runner, &SetupScriptRunner::output, this, [&](const QString& t) { text += t; });
        QSignalSpy finished(&runner, &SetupScriptRunner::finished);
        // It writes only once told to, after the end has come.
        const QString script =
            QStringLiteral(
                "cd \"$0\" || exit 9; (while [ ! -e go ]; do sleep 0.02; done; %1 && touch alive) & "
                "echo early")
                .arg(late);
        QVERIFY(runner.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), script, dir}, kEnvironment,
                             nullptr));
        // The background subshell still holds the script's output open here, so the end has to
        // follow the script's own exit and not the closing of the pipe.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QCOMPARE(finished.first().first().toInt(), 0);
        QCOMPARE(text, QStringLiteral("early\n"));
        test::TempHome::writeFile(dir + QStringLiteral("/go"), "");
        // The script touches "alive" only if the late command succeeded, so the file shows that
        // the write went through and not merely that the process survived.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir + QStringLiteral("/alive")), 30000);
    }

    // At quit every task of ours ends: TERM first, KILL to the whole group for what ignores it.
    void endAllTasks_data()
    {
        QTest::addColumn<QString>("script"); // writes the pids to watch into "pids"
        QTest::addColumn<bool>("released");
        QTest::newRow("script ends on TERM") << "echo $$ > pids; sleep 600 & wait" << false;
        QTest::newRow("script ignores TERM")
            << "trap '' TERM; echo $$ > pids; while :; do sleep 0.05; done" << false;
        // An ignored signal stays ignored across exec, so the sleep itself ignores TERM. It keeps
        // the subshell's pid, which is the $! written to the file.
        QTest::newRow("its child ignores TERM")
            << "(trap '' TERM; exec sleep 600) & echo $$ $! > pids; wait" << false;
        // The trap is set before sleep is started, so the child inherits it and only KILL can end
        // either process.
        QTest::newRow("both ignore TERM, owner gone")
            << "trap '' TERM; sleep 600 & echo $$ $! > pids; wait" << true;
    }
    void endAllTasks()
    {
        QFETCH(QString, script);
        QFETCH(bool, released);
        test::TempHome home;
        const QString dir = home.home();
        QPointer<SetupScriptRunner> runner = new SetupScriptRunner();
        runner->setTask(QStringLiteral("setup"));
        QVERIFY(runner->start(QStringLiteral("/bin/bash"),
                              {QStringLiteral("-c"), QStringLiteral("cd \"$0\" || exit 9; ") + script, dir},
                              kEnvironment, nullptr));
        QSignalSpy finished(runner.data(), &SetupScriptRunner::finished);
        // A script that sets a trap of its own does so before writing the file, so once there is
        // something to read TERM can no longer get in ahead of that trap.
        QTRY_VERIFY_WITH_TIMEOUT(!test::TempHome::readFile(dir + QStringLiteral("/pids")).isEmpty(), 30000);
        QList<qint64> pids;
        for (const QByteArray& pid :
             test::TempHome::readFile(dir + QStringLiteral("/pids")).simplified().split(' '))
            pids << pid.toLongLong();
        // A failed check returns from the test early; without this guard the 600-second sleeps
        // would outlive it.
        const auto cleanUp = qScopeGuard([&] {
            for (qint64 pid : pids)
                if (!processGone(pid))
                    ::kill(pid_t(pid), SIGKILL);
        });
        QVERIFY(runner->isRunning());
        if (released)
            runner->release();
        SetupScriptRunner::endAllTasks(200ms);
        // A released runner may already have deleted itself or may still await its deletion, so
        // both are accepted.
        QVERIFY(!runner || !runner->isRunning());
        // Nothing has turned the test's event loop since the call, so finished must have been
        // emitted before endAllTasks() returned.
        if (!released)
            QCOMPARE(finished.count(), 1);
        for (qint64 pid : pids)
            QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 30000);
        // A runner that was not released still belongs to the test, which has to delete it.
        if (!released)
            delete runner.data();
        QTRY_VERIFY_WITH_TIMEOUT(runner.isNull(), 30000);
    }

    // A member of a task's group that has ended but waits for its parent to collect it is not
    // waited for: the end comes once every live member is gone, not when the grace is over.
    void endAllTasksWaitsForNoZombie()
    {
        QPointer<SetupScriptRunner> runner = new SetupScriptRunner();
        QVERIFY(runner->start(QStringLiteral("/bin/bash"), bash(QStringLiteral("sleep 600")), kEnvironment,
                              nullptr));
        // The script leads its own process group, so its pid also serves as the group's id.
        const pid_t group = pid_t(runner->processId());
        // A child of the test joins the group and ends; nothing collects it until the end is over.
        const pid_t zombie = ::fork();
        // The forked copy leaves through _exit, so it runs none of the test program's exit
        // handlers and flushes none of its buffers a second time.
        if (zombie == 0) {
            ::setpgid(0, group);
            ::_exit(0);
        }
        // Checked before the guard exists: waitpid with -1 would collect any child, the runner's
        // included.
        QVERIFY(zombie > 0);
        const auto collect = qScopeGuard([zombie] { ::waitpid(zombie, nullptr, 0); });
        // processGone() counts a process that has ended but is not yet collected as gone; the
        // child stays in that state until the guard runs.
        QTRY_VERIFY_WITH_TIMEOUT(processGone(zombie), 30000);
        // The child does not report whether setpgid worked, so its membership is confirmed here;
        // outside the group it would prove nothing.
        QCOMPARE(::getpgid(zombie), group);
        {
            // The limit of 60 s is far below the grace of 10 minutes, so sitting out the grace for
            // the zombie cannot pass unnoticed.
            const test::Watchdog guard(60s, "the end of a task beside a zombie");
            SetupScriptRunner::endAllTasks(10min);
        }
        QVERIFY(!runner->isRunning());
        delete runner.data();
    }

    // A task that may run Steam or a game in its group ends only when told to end those too.
    void endAllTasksLeavesPrograms_data()
    {
        QTest::addColumn<bool>("startsPrograms");
        QTest::addColumn<SetupScriptRunner::Programs>("programs");
        QTest::addColumn<bool>("ended");
        QTest::newRow("setup, leaving programs") << false << SetupScriptRunner::Programs::leave << true;
        QTest::newRow("play, leaving programs") << true << SetupScriptRunner::Programs::leave << false;
        QTest::newRow("play, ending programs") << true << SetupScriptRunner::Programs::end << true;
    }
    void endAllTasksLeavesPrograms()
    {
        QFETCH(bool, startsPrograms);
        QFETCH(SetupScriptRunner::Programs, programs);
        QFETCH(bool, ended);
        // Never destroyed while its task runs: it goes once released and ended.
        QPointer<SetupScriptRunner> runner = new SetupScriptRunner();
        runner->setStartsPrograms(startsPrograms);
        QVERIFY(runner->start(QStringLiteral("/bin/bash"), bash(QStringLiteral("sleep 600")), kEnvironment,
                              nullptr));
        const qint64 pid = runner->processId();
        const auto cleanUp = qScopeGuard([pid, runner] {
            if (!processGone(pid))
                ::kill(pid_t(pid), SIGKILL);
            if (runner)
                runner->release();
        });
        SetupScriptRunner::endAllTasks(200ms, programs);
        // Both checks are made without waiting: on return a task that was to end is already gone,
        // and one that was to be left is still running.
        QCOMPARE(!runner->isRunning(), ended);
        QCOMPARE(processGone(pid), ended);
    }

    // An owner that starts its next task when one ends starts nothing while the tasks end.
    void nothingStartsWhileTasksEnd()
    {
        SetupScriptRunner first;
        QVERIFY(first.start(QStringLiteral("/bin/bash"), bash(QStringLiteral("sleep 600")), kEnvironment,
                            nullptr));
        // Empty until the handler has run, which tells "finished never came" apart from "start()
        // was refused".
        std::optional<bool> nextStarted;
        QString error;
        QPointer<SetupScriptRunner> next = new SetupScriptRunner();
        // This runs while endAllTasks() is still working, the moment at which start() has to
        // refuse and give a reason.
        connect(&first, &SetupScriptRunner::finished, this, [&] {
            nextStarted = next->start(QStringLiteral("/bin/bash"), bash(QStringLiteral("exit 0")),
                                      kEnvironment, &error);
        });
        SetupScriptRunner::endAllTasks(200ms);
        QCOMPARE(nextStarted, std::optional<bool>(false));
        QVERIFY(!error.isEmpty());
        next->release();
        QTRY_VERIFY_WITH_TIMEOUT(next.isNull(), 30000);
        // Afterwards tasks start again.
        SetupScriptRunner later;
        QVERIFY(
            later.start(QStringLiteral("/bin/bash"), bash(QStringLiteral("exit 0")), kEnvironment, nullptr));
        // The runner is on the stack, so its task has to end before the test returns and destroys
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(!later.isRunning(), 30000);
    }

    void releasedRunnerLetsTheTaskFinish()
    {
        test::TempHome home;
        const QString marker = home.home() + QStringLiteral("/done");
        QPointer<SetupScriptRunner> runner = new SetupScriptRunner();
        QVERIFY(runner->start(QStringLiteral("/bin/bash"),
                              bash(QStringLiteral("sleep 0.3; touch '%1'").arg(marker)), kEnvironment,
                              nullptr));
        // Both times are far shorter than the script's 0.3 s, so a time-out still armed after
        // release() would strike before the marker is written.
        runner->armTimeout(50ms, 50ms);
        runner->release();
        // The time-out is off once released: the task finishes its work, then the runner goes.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(runner.isNull(), 30000);
    }
};

// Needs no display: a QCoreApplication is enough for the processes, timers and signals used here.
QTEST_GUILESS_MAIN(TestSetupScriptRunner)
#include "tst_setupscriptrunner.moc"
