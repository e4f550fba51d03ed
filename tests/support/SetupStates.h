#pragma once

#include "tests/support/SetupScriptFixture.h"

#include <QTest>

// Brings a Steam setup model into a state the way the setup script would (header only: the
// support library does not link the model).
namespace davlo::test {

enum class SetupState { checking, notInstalled, partial, installing, ready, running, failed };

// Runs the fixture's "check" with the output that reports the state, or holds a task open for
// `checking` and `installing` (release() the fixture to let it end). `model` must be idle.
inline bool driveTo(SetupScriptFixture& f, InstallerModel& model, SetupState state)
{
    const auto check = [&](const QByteArray& output, const QByteArray& status) {
        f.setOutput(QStringLiteral("check"), output);
        f.setStatus(QStringLiteral("check"), status);
        model.runScript(QStringLiteral("check"), {}, true);
        const bool idle = waitForIdle(model);
        f.setStatus(QStringLiteral("check"), "0");
        return idle;
    };
    switch (state) {
    case SetupState::checking:
        f.setOutput(QStringLiteral("check"), {});
        f.hold();
        model.runScript(QStringLiteral("check"), {}, true);
        return model.state() == InstallerModel::State::checking;
    case SetupState::notInstalled:
        return check("@@STATE|not_installed\n", "0") && model.state() == InstallerModel::State::notInstalled;
    case SetupState::partial:
        return check("@@STATE|partial\n", "0") && model.state() == InstallerModel::State::partial;
    case SetupState::ready:
        return check("@@STATE|ready\n", "0") && model.state() == InstallerModel::State::ready &&
               !model.isSteamRunning();
    case SetupState::running:
        return check("@@STATE|running\n", "0") && model.state() == InstallerModel::State::ready &&
               model.isSteamRunning();
    case SetupState::failed:
        return check({}, "1") && model.state() == InstallerModel::State::failed;
    case SetupState::installing:
        if (!check("@@STATE|not_installed\n", "0"))
            return false;
        f.hold();
        model.performPrimaryAction();
        return model.state() == InstallerModel::State::installing;
    }
    return false;
}

} // namespace davlo::test
