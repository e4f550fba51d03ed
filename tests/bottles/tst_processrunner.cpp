/*
 * Starts real child processes from a BottleStore and checks what comes back: exit status, merged
 * output, environment, alerts and the order of steps. Most tests build a temporary home, make a
 * store on its services, start a run and spin the event loop until the completion has filled local
 * variables. Launchers, wine and the setup script are replaced by scripts that write what they
 * received to log files, which the tests then read. The quitting tests call static functions
 * instead and answer pkill and pgrep through fake system tools, so no real process is signalled by
 * name.
 */
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "bottles/ProcessRunner.h"
#include "platform/PropertyList.h"
#include "tests/support/CallLog.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <signal.h>

using namespace davlo;
using namespace std::chrono_literals;

namespace {

// What a completion delivered. The done flag separates a run that has not completed from one that
// ended with status 0 and no output, which would otherwise look the same.
struct Outcome
{
    bool done = false;
    int status = 0;
    QString output;
};

// Gives a completion that fills the caller's Outcome. It holds a reference, so the Outcome has to
// stay alive until the run has completed.
ProcessCompletion recordInto(Outcome& outcome)
{
    return [&outcome](int status, const QString& output) { outcome = {true, status, output}; };
}

// A setup script that logs each command to $HOME/setup-calls.log and can be made to hang
// through marker files in the home.
const QByteArray kSetupScript = R"SH(#!/bin/bash
echo $$ > "$HOME/$1.group"
log="$HOME/setup-calls.log"
launches() { cat "$HOME/Applications/Sikarugir/Steam.app/Contents/Logs/launcher.log" 2>/dev/null | grep -c '^call '; }
case $1 in
autorun-off)
  [ -e "$HOME/autorun.busy" ] && echo overlap >> "$log"
  : > "$HOME/autorun.busy"
  echo "autorun-off start $(launches)" >> "$log"
  tr '\0' '\n' < /proc/$$/environ | LC_ALL=C sort > "$HOME/autorun.env"
  if [ -e "$HOME/autorun.hang" ]; then sleep 300 & wait; fi
  sleep 0.1
  echo "autorun-off end $(launches)" >> "$log"
  rm -f "$HOME/autorun.busy"
  ;;
stop)
  echo stop >> "$log"
  tr '\0' '\n' < /proc/$$/environ | LC_ALL=C sort > "$HOME/stop.env"
  if [ -e "$HOME/stop.hang" ]; then sleep 300 & wait; fi
  ;;
esac
exit 3
)SH";

// Turns an environment into KEY=value lines in key order, as QMap iterates. The setup script sorts
// its own dump with LC_ALL=C, so HOME, PATH and USER come out in the same order on both sides and
// the lists can be compared directly.
QStringList envLines(const QMap<QString, QString>& env)
{
    QStringList lines;
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        lines << it.key() + QLatin1Char('=') + it.value();
    return lines;
}

QStringList fileLines(const QString& path)
{
    // Empty parts are dropped, so the line end that closes the file adds no extra entry to the
    // counts the tests check.
    return QString::fromUtf8(test::TempHome::readFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Whether a process of the group still runs (a zombie left for its reaper counts as ended).
bool groupRuns(qint64 group)
{
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        const QByteArray stat = test::TempHome::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        // The process name stands in parentheses and may itself hold spaces or a ')', so the last
        // one is the only sure end of it. From "42 (a) b) S 1 40" the rest is "S 1 40", which
        // gives state S, parent 1 and group 40.
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        // After the name: state, parent and process group.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        // Zombies are passed over because they stay listed until their parent collects them,
        // although they no longer run.
        if (fields.size() > 2 && fields.at(0) != "Z" && fields.at(2).toLongLong() == group)
            return true;
    }
    return false;
}

// Whether everything the script started in its process group (named in the file it wrote
// first) has ended. A script killed before its first line started nothing.
bool groupEndedSoon(const QString& groupFile)
{
    // The file holds the script's own pid, so the check relies on the script leading its process
    // group. Empty or unreadable text converts to 0, which the next line takes as nothing started.
    const qint64 group = test::TempHome::readFile(groupFile).trimmed().toLongLong();
    return group <= 0 || QTest::qWaitFor([group] { return !groupRuns(group); }, 30000);
}

} // namespace

// Each test makes its own temporary home, so no log or marker file carries over to the next one.
// The home is declared before the store that uses it and is therefore destroyed after it.
class TestProcessRunner : public QObject
{
    Q_OBJECT

    // Services whose resources folder holds what a test puts there (setup script, library).
    Services servicesWithResources(const test::TempHome& home, const QString& resources)
    {
        Services s = home.services();
        // Only the resources are replaced. The system tools remain those of the home, so calls
        // made through these services can still be read from home.systemTools().
        s.resources = std::make_shared<Resources>(resources);
        return s;
    }

    QString writeSetupScript(const test::TempHome& home)
    {
        const QString folder = home.scratch(QStringLiteral("resources"));
        // The store looks for the script by this name in the resources folder. The last argument
        // makes the file executable.
        test::TempHome::writeFile(folder + QStringLiteral("/setup.sh"), kSetupScript, true);
        return folder;
    }

private slots:
    // The alert texts are compared word for word in English, so the language must not depend on
    // the machine.
    void initTestCase() { L10n::setPreferredLanguages({QStringLiteral("en")}); }

    // ---- runProcess ----

    void output_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        // What the child writes to its error stream is part of the output, and its exit status is
        // passed on unchanged.
        QTest::newRow("errors only") << "printf 'err' >&2; exit 3" << 3 << "err";
        // The lines alternate between the two streams. Their order survives only if both go into
        // one pipe, since two pipes read separately would not tell which line came first.
        QTest::newRow("both streams in write order")
            << "printf 'a\\n'; printf 'b\\n' >&2; printf 'c\\n'; printf 'd\\n' >&2" << 0 << "a\nb\nc\nd\n";
        QTest::newRow("no output") << "exit 0" << 0 << "";
        // Octal 377 is the byte 0xFF, which cannot occur in UTF-8. It becomes one U+FFFD, and the
        // text on both sides of it is kept.
        QTest::newRow("invalid byte") << "printf 'ok\\377ok'" << 0 << QString::fromUtf8("ok\xEF\xBF\xBDok");
        // Octal 355 225 is ED 95, the first two bytes of a three-byte character. The unfinished
        // character gives one U+FFFD, not one for each byte.
        QTest::newRow("ends inside a character")
            << "printf 'ab\\355\\225'" << 0 << QString::fromUtf8("ab\xEF\xBF\xBD");
        // The bytes ED, then 95 9C, form one character, and the pause makes it likely that they
        // arrive in two reads. Decoding each read by itself would produce replacement characters,
        // so the bytes have to be joined first.
        QTest::newRow("character split across writes")
            << "printf '\\355'; sleep 0.05; printf '\\225\\234'" << 0 << QString::fromUtf8("\xED\x95\x9C");
        // A child killed by a signal reports the bare signal number, 9 here, and not the shell's
        // 128 + 9. Output written before the kill still arrives.
        QTest::newRow("killed by a signal") << "printf 'x'; kill -KILL $$" << int(SIGKILL) << "x";
    }
    void output()
    {
        QFETCH(QString, script);
        QFETCH(int, status);
        QFETCH(QString, output);
        test::TempHome home;
        BottleStore store(home.services());
        Outcome outcome;
        store.runProcess(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), script},
                         {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}}, recordInto(outcome));
        // Once a child has started, the completion comes through the event loop and not from
        // inside runProcess, so callers can finish their own setup first. A failed start is
        // different, see failedStartCompletesAtOnce.
        QVERIFY(!outcome.done);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 30000);
        QCOMPARE(outcome.status, status);
        QCOMPARE(outcome.output, output);
        QVERIFY(!store.alertMessage());
    }

    // One MiB is far more than a pipe holds by default. A runner that read only after the exit
    // would wait for a child that is itself waiting for room in the pipe.
    void largeOutputDoesNotBlock()
    {
        test::TempHome home;
        BottleStore store(home.services());
        Outcome outcome;
        store.runProcess(
            QStringLiteral("/bin/bash"),
            {QStringLiteral("-c"), QStringLiteral("head -c 1048576 /dev/zero | tr '\\0' x; echo end >&2")},
            {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}}, recordInto(outcome));
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 30000);
        QCOMPARE(outcome.status, 0);
        // 1048576 times x, plus the four characters of "end" and its line end, makes 1048580.
        QCOMPARE(outcome.output.size(), 1048576 + 4);
        QVERIFY(outcome.output.endsWith(QLatin1String("xend\n")));
    }

    // A program the child left running (wine's helpers, a game started by the launcher) keeps
    // writing after the completion: it must neither die of SIGPIPE nor block on a full pipe.
    void leftoverProcessOutlivesTheCompletion_data()
    {
        QTest::addColumn<QString>("late");
        QTest::newRow("one line") << "echo late";
        QTest::newRow("more than a pipe holds") << "head -c 1048576 /dev/zero";
    }
    void leftoverProcessOutlivesTheCompletion()
    {
        QFETCH(QString, late);
        test::TempHome home;
        BottleStore store(home.services());
        const QString dir = home.scratch(QStringLiteral("leftover"));
        Outcome outcome;
        // It writes only once told to, after the completion has come.
        const QString script =
            QStringLiteral(
                "cd \"$0\" || exit 9; (while [ ! -e go ]; do sleep 0.02; done; %1 && touch alive) & "
                "echo early")
                .arg(late);
        store.runProcess(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), script, dir},
                         {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}}, recordInto(outcome));
        // The background loop still holds the write end of the output pipe here. The completion
        // must therefore follow the exit of bash itself, since waiting for the end of the pipe
        // would never finish: the loop waits for go, which is written only afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 30000);
        QCOMPARE(outcome.status, 0);
        QCOMPARE(outcome.output, QStringLiteral("early\n"));
        test::TempHome::writeFile(dir + QStringLiteral("/go"), "");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir + QStringLiteral("/alive")), 30000);
    }

    void exactEnvironmentAndOwnFolder()
    {
        test::TempHome home;
        BottleStore store(home.services());
        const QString program = home.scratch(QStringLiteral("bin")) + QStringLiteral("/show");
        // The script reads its own /proc environ because that shows the variables it was started
        // with. A plain env would also list what bash adds for its children, such as SHLVL.
        test::TempHome::writeFile(
            program, "#!/bin/bash\necho \"$PWD\"\ntr '\\0' '\\n' < /proc/$$/environ | sort\n", true);
        Outcome outcome;
        store.runProcess(program, {},
                         {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                          {QStringLiteral("ONE"), QStringLiteral("a b;c")}},
                         recordInto(outcome));
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 30000);
        // The first line is the working folder, which must be the one that holds the program. Just
        // the two given variables follow, so nothing leaks in from the test's own environment.
        QCOMPARE(outcome.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 (QStringList{home.scratch(QStringLiteral("bin")), QStringLiteral("ONE=a b;c"),
                              QStringLiteral("PATH=/usr/bin:/bin")}));
    }

    void failedStartCompletesAtOnce_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << false;
        QTest::newRow("not executable") << true;
    }
    void failedStartCompletesAtOnce()
    {
        QFETCH(bool, exists);
        test::TempHome home;
        BottleStore store(home.services());
        const QString program = home.scratch(QStringLiteral("bin")) + QStringLiteral("/tool");
        if (exists)
            test::TempHome::writeFile(program, "#!/bin/bash\n", false);
        Outcome outcome;
        // Filled inside the completion, so it shows that the alert is already set when the caller
        // is told of the failure. Reading the alert after the call could not prove that order.
        std::optional<QString> alertAtCompletion;
        store.runProcess(program, {}, {{QStringLiteral("PATH"), QStringLiteral("/bin")}},
                         [&](int status, const QString& output) {
                             outcome = {true, status, output};
                             alertAtCompletion = store.alertMessage();
                         });
        // Nothing has run the event loop yet, so a failed start must call the completion before
        // runProcess returns.
        QVERIFY(outcome.done);
        // The value -1 cannot be confused with an exit status or a signal number, as neither is
        // negative.
        QCOMPARE(outcome.status, -1);
        QCOMPARE(outcome.output, QString());
        QVERIFY(alertAtCompletion && !alertAtCompletion->isEmpty());
    }

    void decodeProcessOutput_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        const QString r(QChar(0xFFFD));
        QTest::newRow("valid") << QByteArray("a\xED\x95\x9C\xF0\x9F\x8E\xAE")
                               << QString::fromUtf8("a\xED\x95\x9C\xF0\x9F\x8E\xAE");
        // ED 95 is a correct beginning of a three-byte character, so the two bytes together give
        // one replacement character. In the next row the x after them is kept as text and not
        // swallowed as a missing third byte.
        QTest::newRow("cut at the end") << QByteArray("ab\xED\x95") << "ab" + r;
        QTest::newRow("cut before ASCII") << QByteArray("ab\xED\x95x") << "ab" + r + "x";
        QTest::newRow("four-byte cut") << QByteArray("a\xF0\x9F\x8E") << "a" + r;
        QTest::newRow("stray bytes") << QByteArray("a\xFF\xFE") << "a" + r + r;
        // C0 can never begin a character and AF cannot stand alone, so each byte is replaced
        // separately.
        QTest::newRow("overlong") << QByteArray("a\xC0\xAFz") << "a" + r + r + "z";
        // ED must be followed by 80 to 9F, so ED A0 is no valid beginning, unlike ED 95 above. All
        // three bytes are therefore replaced one by one, and z stays.
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80z") << r + r + r + "z";
    }
    void decodeProcessOutput()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(davlo::decodeProcessOutput(bytes), text);
    }

    // The count is in characters as a reader sees them, not in UTF-16 units. A tail must never
    // begin in the middle of such a character.
    void textTail_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("tail");
        QTest::newRow("shorter") << "abc" << 400 << "abc";
        QTest::newRow("exact") << "abcdef" << 3 << "def";
        // Each of the two symbols takes two UTF-16 units. A count of 1 returns the whole last
        // symbol, where counting units would return half of it.
        QTest::newRow("surrogate pair stays whole") << QString::fromUtf8("a\xF0\x9F\x8E\xAE\xF0\x9F\x8E\xAE")
                                                    << 1 << QString::fromUtf8("\xF0\x9F\x8E\xAE");
        // The letter e and the accent U+0301 are two code points but one visible character, so a
        // count of 1 returns both.
        QTest::newRow("combining mark stays with its letter")
            << QString::fromUtf8("xe\xCC\x81") << 1 << QString::fromUtf8("e\xCC\x81");
        // CR and LF count as one, so the two last characters are b and the line end.
        QTest::newRow("line end pair is one") << "ab\r\n" << 2 << "b\r\n";
        QTest::newRow("empty") << "" << 5 << "";
    }
    void textTail()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, tail);
        QCOMPARE(davlo::textTail(text, count), tail);
    }

    // ---- launchBottle ----

    void launchArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // The folder of the bottle is known only once the test has made its home, so the row
        // carries a placeholder that launchArguments replaces with the real path.
        QTest::newRow("installer") << QStringList{QStringLiteral("WSS-installer"), QStringLiteral("<setup>")};
        QTest::newRow("wineserverkill") << QStringList{QStringLiteral("WSS-wineserverkill")};
        QTest::newRow("wineboot") << QStringList{QStringLiteral("WSS-wineboot")};
        QTest::newRow("winetricks verbs") << QStringList{
            QStringLiteral("WSS-winetricks"), QStringLiteral("vcrun2019"), QStringLiteral("corefonts")};
        QTest::newRow("cmd") << QStringList{QStringLiteral("WSS-cmd")};
        QTest::newRow("regedit") << QStringList{QStringLiteral("WSS-regedit")};
        QTest::newRow("winecfg") << QStringList{QStringLiteral("WSS-winecfg")};
        QTest::newRow("control") << QStringList{QStringLiteral("WSS-control")};
        QTest::newRow("default program") << QStringList{};
    }
    void launchArguments()
    {
        QFETCH(QStringList, arguments);
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        // The spaces in this path show that an argument reaches the launcher as one piece and is
        // not split by a shell on the way.
        const QString setup = bottle.driveCURL() + QStringLiteral("/Program Files/My Game/setup.exe");
        test::TempHome::writeFile(setup, "MZ");
        arguments.replaceInStrings(QStringLiteral("<setup>"), setup);
        const Services services = home.services();
        BottleStore store(services);
        Outcome outcome;
        store.launchBottle(bottle, arguments, recordInto(outcome));
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 30000);
        QCOMPARE(outcome.status, 0);
        const QList<test::RecordedCall> calls = test::readLauncherLog(bottle);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().argv, arguments);
        // The whole map is compared, so one variable too many fails the test just like a missing
        // one.
        QCOMPARE(calls.first().env, scriptEnvironment(*services.paths));
        QVERIFY(!store.alertMessage());
    }

    void vanishedBottle_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::newRow("deleted") << false;
        QTest::newRow("link to an unmounted volume") << true;
    }
    void vanishedBottle()
    {
        QFETCH(bool, linked);
        test::TempHome home;
        const QString volume = home.scratch(QStringLiteral("Volume"));
        const Bottle bottle = linked ? home.makeLinkedBottle(QStringLiteral("Away"), volume)
                                     : home.makeBottle(QStringLiteral("Away"));
        home.makeBottle(QStringLiteral("Other"));
        BottleStore store(home.services());
        QCOMPARE(store.bottles().size(), 2);
        // For the linked bottle only the folder behind the link is removed. The link itself stays
        // and leads nowhere, and the store has to treat that like a deleted bottle.
        QVERIFY(QDir(linked ? volume : bottle.url()).removeRecursively());
        Outcome outcome;
        store.launchBottle(bottle, {QStringLiteral("WSS-cmd")}, recordInto(outcome));
        // No child is started for a missing bottle, so the completion has already run when
        // launchBottle returns.
        QVERIFY(outcome.done);
        QCOMPARE(outcome.status, -1);
        QCOMPARE(outcome.output, QString());
        QCOMPARE(
            store.alertMessage(),
            QStringLiteral("Away is no longer in the Sikarugir folder. It may have been deleted or moved."));
        // The failed launch also refreshed the list, which falls from 2 to 1 without the test
        // asking for a reload.
        QCOMPARE(store.bottles().size(), 1);
    }

    // Two launches are requested without waiting between them. For this bottle each runs
    // autorun-off before its launcher, and the two script runs must not overlap. The script ends
    // with status 3, yet both launches go on, so its status does not decide whether the bottle
    // starts.
    void steamTurnsAutorunOffFirstOneAtATime()
    {
        test::TempHome home;
        const Bottle steam = home.makeBottle(QStringLiteral("Steam"));
        const Services services = servicesWithResources(home, writeSetupScript(home));
        BottleStore store(services);
        Outcome first, second;
        store.launchBottle(steam, {QStringLiteral("WSS-installer"), steam.launcherURL()}, recordInto(first));
        store.launchBottle(steam, {QStringLiteral("WSS-wineboot")}, recordInto(second));
        QVERIFY(!first.done);
        QTRY_VERIFY_WITH_TIMEOUT(first.done && second.done, 30000);
        const QStringList log = fileLines(home.home() + QStringLiteral("/setup-calls.log"));
        // Two runs write a start and an end line each. If they had overlapped, the script would
        // have found its busy marker and added a fifth line.
        QCOMPARE(log.size(), 4);
        QCOMPARE(log.at(0), QStringLiteral("autorun-off start 0"));
        QCOMPARE(log.at(1), QStringLiteral("autorun-off end 0"));
        // The second step began after the first had ended, and its launch waited for it.
        QVERIFY(log.at(2).startsWith(QLatin1String("autorun-off start ")));
        // The number counts launcher calls logged so far. The first launch may or may not have
        // been logged by then, so 0 and 1 are both right; 2 would mean that the second launch had
        // not waited for its own script run.
        QVERIFY(log.at(3) == QLatin1String("autorun-off end 0") ||
                log.at(3) == QLatin1String("autorun-off end 1"));
        QCOMPARE(fileLines(home.home() + QStringLiteral("/autorun.env")),
                 envLines(scriptEnvironment(*services.paths)));
        const QList<test::RecordedCall> calls = test::readLauncherLog(steam);
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(0).argv.first(), QStringLiteral("WSS-installer"));
        QCOMPARE(calls.at(1).argv, QStringList{QStringLiteral("WSS-wineboot")});
    }

    void steamWithoutSetupScriptLaunchesDirectly()
    {
        test::TempHome home;
        const Bottle steam = home.makeBottle(QStringLiteral("Steam"));
        // The resources folder holds no setup.sh, so there is no step to wait for and the launch
        // must still happen.
        BottleStore store(servicesWithResources(home, home.scratch(QStringLiteral("empty-resources"))));
        Outcome outcome;
        store.launchBottle(steam, {QStringLiteral("WSS-cmd")}, recordInto(outcome));
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 30000);
        QCOMPARE(test::readLauncherLog(steam).size(), 1);
    }

    void hungAutorunOffIsCutShort()
    {
        test::TempHome home;
        const Bottle steam = home.makeBottle(QStringLiteral("Steam"));
        // With this marker the script starts a 300 s sleep as a child and waits for it.
        test::TempHome::writeFile(home.home() + QStringLiteral("/autorun.hang"), "");
        BottleStore store(servicesWithResources(home, writeSetupScript(home)));
        // The second value limits autorun-off and is made short here. The first limits the stop
        // script, which hungStopScriptCannotFreezeQuitting shortens instead.
        store.setScriptTimeouts({60s, 2s});
        Outcome outcome;
        store.launchBottle(steam, {QStringLiteral("WSS-cmd")}, recordInto(outcome));
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 30000);
        QCOMPARE(test::readLauncherLog(steam).size(), 1);
        // The script's own children went with it.
        QVERIFY(groupEndedSoon(home.home() + QStringLiteral("/autorun-off.group")));
    }

    void upscalerBeforeLaunch_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("flag");
        // An empty string means that the bottle has no entry for the library at all, while
        // "<empty>" stands for an entry that is present but set to nothing. The two cases lead to
        // different results.
        QTest::addColumn<QString>("existing");
        QTest::addColumn<bool>("expectInstalled");
        QTest::newRow("boost adds the library") << "Games"
                                                << "DavloUpscaleDX12"
                                                << "" << true;
        QTest::newRow("recording adds the library") << "Games"
                                                    << "DavloBenchmark"
                                                    << "" << true;
        QTest::newRow("an existing entry stays") << "Games"
                                                 << "DavloUpscaleDX12"
                                                 << "/elsewhere/lib.so" << true;
        QTest::newRow("an empty entry stays") << "Games"
                                              << "DavloUpscaleDX12"
                                              << "<empty>" << true;
        // The library would lie below "My Games", and its path would contain a space. The launch
        // still happens, but with an alert and without the library entry; even the /x.so set
        // before is gone, while the unrelated variable stays.
        QTest::newRow("a path with a space cannot take it") << "My Games"
                                                            << "DavloUpscaleDX12"
                                                            << "/x.so" << false;
    }
    void upscalerBeforeLaunch()
    {
        QFETCH(QString, name);
        QFETCH(QString, flag);
        QFETCH(QString, existing);
        QFETCH(bool, expectInstalled);
        test::TempHome home;
        test::TempHome::BottleOptions options;
        options.plist.insert(flag, 1);
        if (!existing.isEmpty())
            options.plist.insert(QStringLiteral("CLI Custom Commands"),
                                 QStringLiteral("export DXVK_HUD=1; export DYLD_INSERT_LIBRARIES=") +
                                     (existing == QLatin1String("<empty>") ? QString() : existing));
        const Bottle bottle = home.makeBottle(name, options);
        // The library is copied into this folder when the bottle is launched, so it is made sure
        // to exist first.
        QDir().mkpath(bottle.frameworksURL());
        const QString resources = home.scratch(QStringLiteral("resources"));
        test::TempHome::writeFile(resources + QStringLiteral("/davlo_upscale.dylib"), "fake library");
        BottleStore store(servicesWithResources(home, resources));
        Outcome outcome;
        store.launchBottle(bottle, {QStringLiteral("WSS-cmd")}, recordInto(outcome));
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 30000);
        QCOMPARE(test::readLauncherLog(bottle).size(), 1);
        const QMap<QString, QString> env = store.customEnvironment(bottle);
        const QString copy = bottle.frameworksURL() + QStringLiteral("/davlo_upscale.dylib");
        if (expectInstalled) {
            QVERIFY(!store.alertMessage());
            QCOMPARE(test::TempHome::readFile(copy), QByteArray("fake library"));
            // The bottle's own copy is named only where no entry existed. An entry that was there,
            // even an empty one, is left as it was, although the library file is copied in each of
            // these cases.
            const QString expected = existing.isEmpty()                     ? copy
                                     : existing == QLatin1String("<empty>") ? QString()
                                                                            : existing;
            QCOMPARE(env.value(QStringLiteral("DYLD_INSERT_LIBRARIES"), QStringLiteral("<none>")), expected);
        } else {
            QCOMPARE(store.alertMessage(),
                     QStringLiteral("Boost (MetalFX upscaling) is off for this launch of ") + name +
                         QStringLiteral(": its files could not be restored."));
            QVERIFY(!env.contains(QStringLiteral("DYLD_INSERT_LIBRARIES")));
            QCOMPARE(env.value(QStringLiteral("DXVK_HUD")), QStringLiteral("1"));
        }
    }

    // ---- runWine ----

    void wineEnvironmentAndArguments_data()
    {
        QTest::addColumn<QVariantMap>("flags");
        QTest::addColumn<QString>("msync");
        QTest::addColumn<QString>("esync");
        QTest::newRow("flags absent") << QVariantMap{} << "0"
                                      << "0";
        QTest::newRow("msync on") << QVariantMap{{"WINEMSYNC", 1}} << "1"
                                  << "0";
        // Msync takes precedence: when it is on, esync is passed as 0 although the bottle asks for
        // both.
        QTest::newRow("both on, esync as text") << QVariantMap{{"WINEMSYNC", 1}, {"WINEESYNC", "1"}} << "1"
                                                << "0";
        // A value of 2 does not switch msync on, so it is passed as 0 and does not hold esync
        // back.
        QTest::newRow("esync on, msync 2") << QVariantMap{{"WINEMSYNC", 2}, {"WINEESYNC", 1}} << "0"
                                           << "1";
    }
    void wineEnvironmentAndArguments()
    {
        QFETCH(QVariantMap, flags);
        QFETCH(QString, msync);
        QFETCH(QString, esync);
        test::TempHome home;
        test::TempHome::BottleOptions options;
        options.plist.insert(flags);
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"), options);
        const QString log = bottle.contentsURL() + QStringLiteral("/wine-full.log");
        // Puts a recorder in place of the bottle's wine program. It logs the arguments and
        // environment of each call, which are read back below.
        test::writeRecordingProgram(bottle.wineURL(), log);
        const Services services = home.services();
        BottleStore store(services);
        bool done = false, success = false;
        const QStringList arguments{QStringLiteral("control"), QStringLiteral("joy.cpl")};
        store.runWine(bottle, arguments, [&](bool ok, const QString&) {
            done = true;
            success = ok;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QVERIFY(success);
        const QList<test::RecordedCall> calls = test::readCallLog(log);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().argv, arguments);
        // The expected map starts from the plain script environment and adds the wine variables.
        // Comparing it as a whole also catches a variable that should not be there.
        QMap<QString, QString> expected = scriptEnvironment(*services.paths);
        const QString c = bottle.contentsURL();
        expected.insert(QStringLiteral("WINEPREFIX"), c + QStringLiteral("/SharedSupport/prefix"));
        expected.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        // The order is part of the check, because libraries are searched from left to right:
        // moltenvkcx first, then wine's own folders, the bottle's Frameworks and the system
        // folders last.
        expected.insert(
            QStringLiteral("DYLD_FALLBACK_LIBRARY_PATH"),
            c + "/Frameworks/moltenvkcx:" + c + "/SharedSupport/wine/lib:" + c +
                "/SharedSupport/wine/lib64:" + c + "/Frameworks:" + c +
                "/Frameworks/GStreamer.framework/Libraries:/usr/lib:/usr/libexec:/usr/lib/system");
        expected.insert(QStringLiteral("WINEMSYNC"), msync);
        expected.insert(QStringLiteral("WINEESYNC"), esync);
        QCOMPARE(calls.first().env, expected);
        QVERIFY(!store.alertMessage());
    }

    void wineFailureShowsTheOutputTail()
    {
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        // 1000 characters, most of them two UTF-16 units long.
        const QByteArray output = QByteArray(599, 'a') + QByteArray("\xF0\x9F\x8E\xAE").repeated(401);
        // The recorder prints the given output and ends with status 1, which makes the run a
        // failure.
        test::writeRecordingProgram(bottle.wineURL(), bottle.contentsURL() + QStringLiteral("/wine-full.log"),
                                    1, output);
        BottleStore store(home.services());
        // Starts as true, so the false checked below can only have come from the completion.
        bool done = false, success = true;
        QString received;
        store.runWine(bottle, {QStringLiteral("regedit"), QStringLiteral("/S"), QStringLiteral("C:\\x.reg")},
                      [&](bool ok, const QString& text) {
                          done = true;
                          success = ok;
                          received = text;
                      });
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QVERIFY(!success);
        QCOMPARE(received, QString::fromUtf8(output));
        // The completion gets all 1000 characters, the alert just the last 400. These are 400 of
        // the 401 symbols, or 800 UTF-16 units; a cut at 400 units would leave 200 symbols. The
        // title names the first two arguments and omits the file path.
        QCOMPARE(store.alertMessage().value_or(QString()),
                 QStringLiteral("wine regedit /S failed:\n") +
                     QString::fromUtf8(QByteArray("\xF0\x9F\x8E\xAE").repeated(400)));
    }

    void wineThatCannotStart()
    {
        test::TempHome home;
        test::TempHome::BottleOptions options;
        options.executableWine = false;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"), options);
        BottleStore store(home.services());
        bool done = false, success = true;
        store.runWine(bottle, {QStringLiteral("reg")}, [&](bool ok, const QString&) {
            done = true;
            success = ok;
        });
        // As with runProcess, a program that cannot start completes before the call returns.
        QVERIFY(done);
        QVERIFY(!success);
        // There is no output to quote, so the text ends after the line break. With one argument,
        // the title holds just that one.
        QCOMPARE(store.alertMessage(), QStringLiteral("wine reg failed:\n"));
    }

    // A direct wine run in this bottle goes through the same autorun-off step as a launch, and the
    // script's status 3 does not keep wine from running.
    void steamWineRunTurnsAutorunOffFirst()
    {
        test::TempHome home;
        const Bottle steam = home.makeBottle(QStringLiteral("Steam"));
        const QString log = steam.contentsURL() + QStringLiteral("/wine-full.log");
        test::writeRecordingProgram(steam.wineURL(), log);
        const Services services = servicesWithResources(home, writeSetupScript(home));
        BottleStore store(services);
        bool done = false;
        store.runWine(steam, {QStringLiteral("winecfg"), QStringLiteral("-v"), QStringLiteral("win10")},
                      [&](bool, const QString&) { done = true; });
        QVERIFY(!done);
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        // The count is 0 because the script takes it from the launcher's log, while wine's
        // recorder writes to wine-full.log.
        QCOMPARE(fileLines(home.home() + QStringLiteral("/setup-calls.log")).first(),
                 QStringLiteral("autorun-off start 0"));
        // The script gets the plain environment, not wine's.
        QCOMPARE(fileLines(home.home() + QStringLiteral("/autorun.env")),
                 envLines(scriptEnvironment(*services.paths)));
        QCOMPARE(test::readCallLog(log).size(), 1);
    }

    // ---- Quitting ----

    void stopAllWaitsForWine_data()
    {
        // The answers pgrep gives one after the other; the last one is repeated for any further
        // question. Status 0 means that wine is still there, and any other value ends the waiting.
        QTest::addColumn<QList<int>>("pgrepStatuses");
        QTest::addColumn<int>("sleeps");
        QTest::addColumn<int>("checks");
        QTest::newRow("nothing left after TERM") << QList<int>{1} << 0 << 1;
        // Two answers of 0 cause one wait each, and the third answer, 1, ends the loop. That makes
        // 2 sleeps and 3 checks.
        QTest::newRow("gone after two waits") << QList<int>{0, 0, 1} << 2 << 3;
        QTest::newRow("pgrep error counts as gone") << QList<int>{0, 2} << 1 << 2;
        // The single 0 is repeated without end, so the limit applies: 20 waits of 250 ms, 5 s in
        // all, with a check before the first and after each one.
        QTest::newRow("ignores TERM") << QList<int>{0} << 20 << 21;
    }
    void stopAllWaitsForWine()
    {
        QFETCH(QList<int>, pgrepStatuses);
        QFETCH(int, sleeps);
        QFETCH(int, checks);
        test::TempHome home;
        test::FakeSystemTools& tools = home.systemTools();
        int asked = 0;
        tools.respond = [&](const test::FakeSystemTools::Call& call) {
            SystemTools::Result r;
            r.started = true;
            r.status = 0;
            if (call.tool == QLatin1String("pgrep"))
                r.status = pgrepStatuses.value(asked++, pgrepStatuses.last());
            return r;
        };
        // Without a setup script in the resources, the signals are the first thing stopAll does.
        BottleStore::stopAll(servicesWithResources(home, home.scratch(QStringLiteral("empty-resources"))));
        const QString uid = tools.userId();
        // With -f the pattern is matched against the full command line, and -U limits it to
        // processes of the current user.
        const test::FakeSystemTools::Call term{
            QStringLiteral("pkill"), {"-TERM", "-U", uid, "-f", "Applications/Sikarugir/|Fennow Bottles/"}};
        const test::FakeSystemTools::Call kill{
            QStringLiteral("pkill"), {"-KILL", "-U", uid, "-f", "Applications/Sikarugir/|Fennow Bottles/"}};
        // The waiting looks only for wine and wineserver below these folders, so it is narrower
        // than the signals, which go to every matching process.
        const test::FakeSystemTools::Call check{
            QStringLiteral("pgrep"),
            {"-U", uid, "-f",
             "Applications/Sikarugir/.*/(wine|wineserver)|Fennow Bottles/.*/(wine|wineserver)"}};
        QList<test::FakeSystemTools::Call> expected{term};
        for (int i = 0; i < checks; ++i)
            expected << check;
        // KILL is sent in every row, even where pgrep has found nothing left.
        expected << kill;
        QCOMPARE(tools.calls(), expected);
        // The fake tools record the waits, so their number and length can be compared exactly.
        QCOMPARE(tools.sleeps(), QList<std::chrono::milliseconds>(sleeps, 250ms));
    }

    void stopAllRunsTheScriptFirst()
    {
        test::TempHome home;
        test::FakeSystemTools& tools = home.systemTools();
        bool stoppedBeforeSignals = false;
        tools.respond = [&](const test::FakeSystemTools::Call& call) {
            // The call being answered is already in the list, so a size of 1 marks the very first
            // one, the TERM signal. The script's dump must exist by then, which shows that it ran
            // before any signal was sent.
            if (tools.calls().size() == 1)
                stoppedBeforeSignals = QFile::exists(home.home() + QStringLiteral("/stop.env"));
            SystemTools::Result r;
            r.started = true;
            r.status = call.tool == QLatin1String("pgrep") ? 1 : 0;
            return r;
        };
        const Services services = servicesWithResources(home, writeSetupScript(home));
        BottleStore::stopAll(services);
        QVERIFY(stoppedBeforeSignals);
        QStringList env = fileLines(home.home() + QStringLiteral("/stop.env"));
        // Exactly three variables reach the script, sorted by name. The user name depends on the
        // machine, so the last check asks only for something after the five characters of "USER=".
        QCOMPARE(env.size(), 3);
        QCOMPARE(env.at(0), QStringLiteral("HOME=") + home.home());
        QCOMPARE(env.at(1), QStringLiteral("PATH=/usr/bin:/bin:/usr/sbin:/sbin"));
        QVERIFY(env.at(2).startsWith(QLatin1String("USER=")) && env.at(2).size() > 5);
        // TERM, one check that finds nothing, and KILL.
        QCOMPARE(tools.calls().size(), 3);
    }

    void hungStopScriptCannotFreezeQuitting()
    {
        test::TempHome home;
        test::TempHome::writeFile(home.home() + QStringLiteral("/stop.hang"), "");
        QElapsedTimer timer;
        timer.start();
        // The first limit ends the hung stop script after 2 s. The other one is kept at 60 s, so
        // applying the wrong limit would break the time check below.
        BottleStore::stopAll(servicesWithResources(home, writeSetupScript(home)), {2s, 60s});
        // Well before the hung script's 300 s, however busy the machine.
        QVERIFY(timer.elapsed() < 60000);
        // The signals still go out after the script was cut short: TERM, one check and KILL.
        QCOMPARE(home.systemTools().calls().size(), 3);
        QVERIFY(groupEndedSoon(home.home() + QStringLiteral("/stop.group")));
    }

    // Wine counts as running only when pgrep could be started and returned 0. An error of pgrep or
    // a failed start is taken as not running, just as stopAll ends its waiting on an error.
    void isWineRunning_data()
    {
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("running");
        QTest::newRow("found") << true << 0 << true;
        QTest::newRow("nothing found") << true << 1 << false;
        QTest::newRow("pgrep error") << true << 2 << false;
        QTest::newRow("pgrep cannot start") << false << -1 << false;
    }
    void isWineRunning()
    {
        QFETCH(bool, started);
        QFETCH(int, status);
        QFETCH(bool, running);
        test::TempHome home;
        home.systemTools().respond = [&](const test::FakeSystemTools::Call&) {
            SystemTools::Result r;
            r.started = started;
            r.status = status;
            return r;
        };
        QCOMPARE(BottleStore::isWineRunning(home.services()), running);
    }
};

QTEST_GUILESS_MAIN(TestProcessRunner)
#include "tst_processrunner.moc"
