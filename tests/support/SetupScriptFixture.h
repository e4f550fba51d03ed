#pragma once

#include "bottles/GameModeBooster.h"
#include "steam/InstallerModel.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <chrono>
#include <memory>

// Setup-script fixtures for tests of the Steam setup model (header only: the support library
// does not link the model).
namespace davlo::test {

// A stand-in setup script driven by files in $HOME/fixture: it records each call and its
// environment, prints out.<command>, waits while "hold" exists and exits with
// status.<command> ("kill" ends it with SIGKILL). `special` adds case branches of its own.
// Its first steps are shell built-ins only: the call line, then, for a task that started while
// "hold" existed, its command in "held-starts". A test that has seen that mark
// (SetupScriptFixture::waitUntilHeld) can release the task or time it out without racing a slow
// start on a busy machine.
inline QByteArray fixtureScript(const QByteArray& special)
{
    return "#!/bin/bash\n"
           "d=\"$HOME/fixture\"\n"
           "printf '%s\\n' \"$*\" >> \"$d/calls.log\"\n"
           "[ -e \"$d/hold\" ] && printf '%s\\n' \"$1\" >> \"$d/held-starts\"\n"
           "printf '%s\\n' \"$0\" > \"$d/script.$1\"\n"
           // Written aside and renamed, so a test never reads a half-written file.
           "env > \"$d/env.$1.$$\" && mv -f \"$d/env.$1.$$\" \"$d/env.$1\"\n"
           "case \"$1\" in\n" +
           special +
           "\nesac\n"
           "[ -f \"$d/out.$1\" ] && cat \"$d/out.$1\"\n"
           "while [ -e \"$d/hold\" ]; do sleep 0.01; done\n"
           "status=$(cat \"$d/status.$1\" 2>/dev/null || echo 0)\n"
           "[ \"$status\" = kill ] && kill -KILL $$\n"
           "exit \"$status\"\n";
}

// A "@@GAME64|" line of the output protocol.
inline QByteArray gameLine(const QString& id, const QString& name, const QString& folder,
                           const QString& icon = {})
{
    const auto b64 = [](const QString& text) { return QString::fromLatin1(text.toUtf8().toBase64()); };
    return QStringLiteral("@@GAME64|%1|%2|%3|%4").arg(id, b64(name), b64(folder), b64(icon)).toUtf8();
}

// Time-outs that a hung fixture still reaches within the test's own time limit, yet no task
// meets on a busy machine, and a runtime poll that never ticks within a test. A test that
// times a step out shortens that step's delay alone (InstallerModel::setTiming).
inline InstallerModel::Timing quickTiming()
{
    using namespace std::chrono_literals;
    InstallerModel::Timing t;
    t.shortTaskTimeout = 60s;
    t.steamTaskTimeout = 60s;
    t.longTaskTimeout = 60s;
    t.killDelay = 1s;
    t.runtimePollInterval = 1h;
    t.runtimePollTimeout = 60s;
    return t;
}

// The shortest time-out a test may give a task it times out: bash's start and the fixture's
// first steps meet it on a busy machine, so the task has noted its start before it is ended.
constexpr std::chrono::milliseconds kTimeoutAfterStart = std::chrono::seconds(5);

// Waits until no task runs; generous, since a busy machine can be slow to start bash.
inline bool waitForIdle(const InstallerModel& model)
{
    return QTest::qWaitFor([&] { return !model.operationInProgress(); }, 90000);
}

// The model after its "check" has ended; with `booster`, the model ends that one's sessions.
inline std::unique_ptr<InstallerModel> checkedModel(const Services& services, InstallerModel::Timing timing,
                                                    GameModeBooster* booster = nullptr)
{
    auto m = booster ? std::make_unique<InstallerModel>(services, timing, *booster)
                     : std::make_unique<InstallerModel>(services, timing);
    if (!waitForIdle(*m))
        qFatal("check did not end");
    return m;
}

// A temporary home whose setup script is fixtureScript(special).
class SetupScriptFixture
{
public:
    explicit SetupScriptFixture(const QByteArray& special = {})
        : services(home.servicesWithSetupScript(fixtureScript(special)))
    {
        QDir().mkpath(dir());
    }
    QString dir() const { return home.home() + QStringLiteral("/fixture"); }
    QString file(const QString& name) const { return dir() + QLatin1Char('/') + name; }
    void setOutput(const QString& command, const QByteArray& output)
    {
        TempHome::writeFile(file(QStringLiteral("out.") + command), output);
    }
    void setStatus(const QString& command, const QByteArray& status)
    {
        TempHome::writeFile(file(QStringLiteral("status.") + command), status);
    }
    void hold() { TempHome::writeFile(file(QStringLiteral("hold")), {}); }
    void release() { QFile::remove(file(QStringLiteral("hold"))); }
    QStringList calls() const { return lines(QStringLiteral("calls.log")); }
    // The commands of the tasks that started while "hold" existed, in the order they started.
    QStringList heldStarts() const { return lines(QStringLiteral("held-starts")); }
    // Waits until a task of `command` has started under "hold" (it then holds until release()).
    bool waitUntilHeld(const QString& command) const
    {
        return QTest::qWaitFor([&] { return heldStarts().contains(command); }, 60000);
    }
    // Without `booster`, the model ends the sessions of `ownBooster`.
    std::unique_ptr<InstallerModel> model(InstallerModel::Timing timing = quickTiming(),
                                          GameModeBooster* booster = nullptr)
    {
        return checkedModel(services, timing, booster ? booster : &ownBooster);
    }

    TempHome home;
    Services services;

private:
    QStringList lines(const QString& name) const
    {
        return QString::fromUtf8(TempHome::readFile(file(name))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

public:
    // A booster on this home's fakes: a model must never reach the shared one, whose user
    // defaults lie in the real home.
    GameModeBooster ownBooster{services};
};

// The model against the shipped stand-in of the setup script, steered by its control file.
class SetupStandIn
{
public:
    explicit SetupStandIn(const QByteArray& control)
    {
        TempHome::writeFile(home.home() + QStringLiteral("/.davlo-standin/control"),
                            "STEAM_RUN_SECONDS=20\nDELAY_MS=0\nDELAY_MS_SETUP=0\n" + control);
    }
    // The fake Steam is detached from every task; end it with the stop the stand-in offers.
    ~SetupStandIn() { run(QStringLiteral("stop")); }
    // Runs one command of the stand-in outside any model and returns its output.
    QByteArray run(const QString& command) const
    {
        QProcess process;
        QProcessEnvironment env;
        env.insert(QStringLiteral("HOME"), home.home());
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("/bin/bash"), {home.services().resources->setupScript(), command});
        process.waitForFinished(60000);
        return process.readAllStandardOutput();
    }
    QString record(const QString& name) const
    {
        return home.home() + QStringLiteral("/Library/Application Support/Fennow/standin/") + name;
    }
    // Without `booster`, the model ends the sessions of `ownBooster`.
    std::unique_ptr<InstallerModel> model(InstallerModel::Timing timing = quickTiming(),
                                          GameModeBooster* booster = nullptr)
    {
        return checkedModel(home.services(), timing, booster ? booster : &ownBooster);
    }

    TempHome home;
    // A booster on this home's fakes, as in SetupScriptFixture.
    GameModeBooster ownBooster{home.services()};
};

} // namespace davlo::test
