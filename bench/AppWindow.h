#pragma once

// The application's main window for the benchmarks that start it: a home with bottles, and the
// window built as the application's own start builds it.
#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/Updater.h"
#include "bottles/GameModeBooster.h"
#include "look/AppSettings.h"
#include "look/Look.h"
#include "platform/PropertyList.h"
#include "platform/Services.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

// Without a display the window goes offscreen; under xvfb-run its frames go to the X server.
inline void useOffscreenWithoutDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// `count` bottles, each with a runnable wine and a prefix, in the home's bottles folder; the
// environment of a child started on that home.
inline QProcessEnvironment homeWithBottles(const QTemporaryDir& home, int count)
{
    const QString folder = home.path() + QStringLiteral("/Applications/Sikarugir");
    for (int i = 0; i < count; ++i) {
        const QString bundle = folder + QStringLiteral("/Bottle %1.app").arg(i, 3, 10, QLatin1Char('0'));
        const QString wine = bundle + QStringLiteral("/Contents/SharedSupport/wine/bin/wine");
        QDir().mkpath(QFileInfo(wine).absolutePath());
        QDir().mkpath(bundle + QStringLiteral("/Contents/SharedSupport/prefix/drive_c"));
        QFile f(wine);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(f.permissions() | QFile::ExeOwner);
        QVariantMap plist{{QStringLiteral("CFBundleName"), QStringLiteral("Sikarugir")},
                          {QStringLiteral("DXVK"), 1},
                          {QStringLiteral("CLI Custom Commands"), QString()}};
        QFile p(bundle + QStringLiteral("/Contents/Info.plist"));
        p.open(QIODevice::WriteOnly);
        p.write(davlo::plist::toXml(plist));
    }
    // The tour done, as in a user's own settings: the start reads them and writes nothing.
    QSettings stored(home.path() + QStringLiteral("/.config/") + QCoreApplication::applicationName() +
                         QStringLiteral("/defaults.ini"),
                     QSettings::IniFormat);
    stored.setValue(QStringLiteral("tutorialDone"), true);
    stored.sync();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    return env;
}

// The main window on the home the parent made, tour done, not yet shown. The members are made in
// the order the application's own start makes them: settings and appearance before any view.
struct BenchWindow
{
    static bool prepare(davlo::AppSettings& settings)
    {
        davlo::AppSettings::setShared(&settings);
        // The parent stored it in the home already; written only on a home made otherwise.
        if (!settings.defaults().boolValue(QStringLiteral("tutorialDone"), false))
            settings.setValue(QStringLiteral("tutorialDone"), true);
        davlo::applyStoredAppearance();
        return true;
    }

    davlo::Services services = davlo::makeSystemServices();
    davlo::AppSettings settings{services.defaults};
    bool prepared = prepare(settings);
    davlo::AppDelegate delegate{services, davlo::GameModeBooster::shared()};
    davlo::Updater updater{services.defaults, davlo::WebHosts(), QStringLiteral("1")};
    davlo::MainWindow window{services, delegate, &updater};
};
