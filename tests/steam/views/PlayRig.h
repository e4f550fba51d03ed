#pragma once

#include "bottles/BottleStore.h"
#include "bottles/GameModeBooster.h"
#include "steam/InstallerModel.h"
#include "tests/support/ManualTimers.h"
#include "tests/support/FakeProcessPriority.h"
#include "tests/support/FakeRunningApps.h"
#include "tests/support/SetupScriptFixture.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <memory>

namespace davlo::test {

// A booster on fakes with one background process to lower, so that a started session shows
// as "lower 10".
class BoosterRig
{
public:
    BoosterRig()
    {
        static_cast<FakeRunningApps&>(*services.runningApps).apps = {
            {QStringLiteral("com.google.Chrome"), QStringLiteral("/apps/chrome")}};
        static_cast<FakeRunningApps&>(*services.runningApps).processList =
            QList<ProcessInfo>{{10, QStringLiteral("/apps/chrome/chrome")}};
        priority().setProcess(10, 1000);
    }
    bool started() const { return priority().calls().contains(QStringLiteral("lower 10")); }

    TempHome home;
    Services services = home.services();
    GameModeBooster booster{services};

private:
    FakeProcessPriority& priority() const
    {
        return static_cast<FakeProcessPriority&>(*services.processPriority);
    }
};

// While it lives, new temporary folders are made inside a folder whose path holds a space.
class SpacedTemporaryFolders
{
public:
    SpacedTemporaryFolders() : m_old(qgetenv("TMPDIR")), m_hadOld(qEnvironmentVariableIsSet("TMPDIR"))
    {
        QDir().mkpath(path());
        qputenv("TMPDIR", path().toLocal8Bit());
    }
    ~SpacedTemporaryFolders() { restore(); }
    void restore()
    {
        if (m_hadOld)
            qputenv("TMPDIR", m_old);
        else
            qunsetenv("TMPDIR");
    }
    QString path() const { return m_outer.path() + QStringLiteral("/with space"); }

private:
    QTemporaryDir m_outer;
    QByteArray m_old;
    bool m_hadOld;
};

// A temporary home with the recording setup script, the Steam bottle (unless left out), the
// window's two models and a booster on fakes. The upscaler library in the resources is a
// stand-in file, enough to copy into bottles.
struct PlayRig
{
    struct Setup
    {
        bool steamBottle = true;
        QVariantMap steamPlist{};
        // The bottles folder's path holds a space, so no bottle can take the upscaler.
        bool spacedHome = false;
        QByteArray checkOutput = "@@STATE|ready\n";
        QByteArray checkStatus = "0";
        // What "list-games" prints (the page asks for the list when it is shown).
        QByteArray listGamesOutput{};
    };

    explicit PlayRig(const Setup& setup)
        : PlayRig(setup, setup.spacedHome ? new SpacedTemporaryFolders : nullptr)
    {
    }
    PlayRig() : PlayRig(Setup()) {}

    // <Steam>/drive_c/.../steamapps/common/<folder> with the markers of a Unity game of that
    // DirectX version.
    void layOutGame(const QString& folder, GameAPI api) const
    {
        const QString data =
            steam.steamURL() + QStringLiteral("/steamapps/common/") + folder + QStringLiteral("/Game_Data");
        TempHome::writeFile(data + QStringLiteral("/boot.config"),
                            api == GameAPI::dx12 ? "gfx-device-type=D3D12\n" : "gfx-enable-gfx-jobs=1\n");
    }

    std::unique_ptr<SpacedTemporaryFolders> spaced;
    std::unique_ptr<SetupScriptFixture> fixture;
    BoosterRig boosterRig;
    Bottle steam;
    std::unique_ptr<InstallerModel> model;
    std::unique_ptr<BottleStore> store;
    std::shared_ptr<std::atomic<int>> d3dmetalDownloads = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();

private:
    PlayRig(const Setup& setup, SpacedTemporaryFolders* spacedFolders) : spaced(spacedFolders)
    {
        fixture = std::make_unique<SetupScriptFixture>();
        if (spaced)
            spaced->restore();
        const QString resources = fixture->home.scratch(QStringLiteral("resources"));
        TempHome::writeFile(resources + QStringLiteral("/davlo_upscale.dylib"), "upscaler stand-in");
        if (setup.steamBottle)
            steam = fixture->home.makeBottle(QStringLiteral("Steam"), TempHome::gameBottle(setup.steamPlist));
        fixture->setOutput(QStringLiteral("check"), setup.checkOutput);
        fixture->setStatus(QStringLiteral("check"), setup.checkStatus);
        fixture->setOutput(QStringLiteral("list-games"), setup.listGamesOutput);
        model = fixture->model(quickTiming(), &boosterRig.booster);
        store = std::make_unique<BottleStore>(fixture->services);
        // No download ever leaves the machine; the count says whether one was asked for.
        store->setD3DMetalDownloader([count = d3dmetalDownloads] {
            ++*count;
            return true;
        });
    }
};

} // namespace davlo::test
