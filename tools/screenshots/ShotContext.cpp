#include "tools/screenshots/Shots.h"

#include "bottles/BottleStore.h"
#include "steam/InstallerModel.h"
#include "tests/support/TempHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWidget>
#include <cstdio>
#include <memory>

namespace davlo::shots {

QList<Shot>& registry()
{
    static QList<Shot> shots;
    return shots;
}

QWidget* switchedAfterShown(ShotContext& ctx, const std::function<QWidget*(ShotContext&)>& make)
{
    const AppAppearance target = ctx.appearance;
    const AppAppearance other = target == AppAppearance::dark ? AppAppearance::light : AppAppearance::dark;
    ctx.settings().setValue(QStringLiteral("appearance"), rawValue(other));
    applyAppearance(other);
    QWidget* widget = make(ctx);
    if (!widget)
        return nullptr;
    // Shown and drawn first: the harness settles for longer than this before it grabs.
    QTimer::singleShot(40, widget, [&ctx, target] {
        ctx.settings().setValue(QStringLiteral("appearance"), rawValue(target));
        applyAppearance(target);
    });
    return widget;
}

QWidget* focusedByKeys(QWidget* widget, const std::function<QWidget*(QWidget*)>& pick)
{
    if (!widget)
        return nullptr;
    QTimer::singleShot(40, widget, [widget, pick] {
        widget->activateWindow();
        widget->setAttribute(Qt::WA_KeyboardFocusChange);
        if (QWidget* target = pick(widget))
            target->setFocus(Qt::TabFocusReason);
    });
    return widget;
}

ShotContext::ShotContext()
    : m_home(std::make_unique<test::TempHome>()), m_services(m_home->services()),
      m_settings(std::make_unique<AppSettings>(m_services.defaults))
{
    AppSettings::setShared(m_settings.get());
    // Quick stand-in commands; a fake Steam that ends by itself if a shot forgets it.
    setStandInControl({});
}

ShotContext::~ShotContext()
{
    m_installer.reset();
    m_store.reset();
    // The fake Steam is detached from every task.
    if (m_steamLaunched)
        runStandIn(QStringLiteral("stop"));
    if (AppSettings::shared() == m_settings.get())
        AppSettings::setShared(nullptr);
}

test::TempHome& ShotContext::home()
{
    return *m_home;
}

void ShotContext::setStandInControl(const QByteArray& lines)
{
    test::TempHome::writeFile(m_home->home() + QStringLiteral("/.davlo-standin/control"),
                              "STEAM_RUN_SECONDS=60\nDELAY_MS=0\nDELAY_MS_SETUP=0\n" + lines);
}

QByteArray ShotContext::runStandIn(const QString& command)
{
    QProcess process;
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), m_home->home());
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("/bin/bash"), {m_services.resources->setupScript(), command});
    process.waitForFinished(60000);
    if (command == QLatin1String("launch"))
        m_steamLaunched = true;
    return process.readAllStandardOutput();
}

QStringList ShotContext::defaultBottles()
{
    return {QStringLiteral("Steam"), QStringLiteral("Office Apps"), QStringLiteral("Retro Games")};
}

void ShotContext::setBottles(const QStringList& names)
{
    m_bottleNames = names;
}

BottleStore& ShotContext::store()
{
    if (m_store)
        return *m_store;
    m_store = std::make_unique<BottleStore>(m_services);
    for (const QString& name : std::as_const(m_bottleNames)) {
        auto done = std::make_shared<bool>(false);
        m_store->runCreateBottle(name, [done, name](const std::optional<Bottle>& bottle) {
            *done = true;
            if (!bottle)
                std::fprintf(stderr, "screenshots: the stand-in did not make the bottle %s\n", qPrintable(name));
        });
        // One at a time: the store reports one activity.
        waitFor([done] { return *done; }, 60);
    }
    m_store->setAlertMessage(std::nullopt);
    return *m_store;
}

InstallerModel& ShotContext::installer()
{
    if (m_installer)
        return *m_installer;
    m_installer = std::make_unique<InstallerModel>(m_services);
    if (!waitFor([this] { return !m_installer->operationInProgress(); }, 60))
        std::fprintf(stderr, "screenshots: the stand-in's check did not end\n");
    m_steamLaunched = true;
    return *m_installer;
}

bool ShotContext::waitFor(const std::function<bool()>& done, int seconds)
{
    QDeadlineTimer deadline(seconds * 1000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return true;
}

} // namespace davlo::shots
