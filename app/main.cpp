#include "app/AppDelegate.h"
#include "app/DialogFileChooser.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignal.h"
#include "bottles/GameModeBooster.h"
#include "look/AppSettings.h"
#include "look/FirstPaint.h"
#include "look/FontPreload.h"
#include "look/Look.h"
#include "platform/FirstFrame.h"
#include "platform/Services.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <cstdio>

namespace {

// A real screen to show a message on, not a stand-in platform with nobody looking.
bool hasDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

int main(int argc, char* argv[])
{
    // Without a display QApplication aborts with a cryptic message; say what to do instead.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "davlo: no display found; run it under Xvfb: xvfb-run -a scripts/run.sh\n");
        return 1;
    }
    // One instance per user: its booster's records and its appearance are the user's own. A
    // later start brings the running window to the front instead, before it makes a window.
    davlo::SingleInstance instance(davlo::SingleInstance::runtimeFolders());
    const davlo::SingleInstance::Claim claim = instance.claim();
    switch (claim) {
    case davlo::SingleInstance::Claim::first:
        break;
    case davlo::SingleInstance::Claim::shown:
        return 0;
    case davlo::SingleInstance::Claim::unanswered: {
        std::fprintf(stderr, "Davlo is already running but does not respond.\n");
        QApplication app(argc, argv);
        if (!hasDisplay())
            return 1;
        // Ends with the box: closed, or gone by itself when the running one answers after all.
        QObject::connect(davlo::tellUnanswered(instance), &QDialog::finished, &app, &QCoreApplication::quit);
        app.exec();
        instance.close();
        return 1;
    }
    case davlo::SingleInstance::Claim::unavailable:
        std::fprintf(stderr,
                     "davlo: no private folder for the instance lock; not checking for a running instance\n");
        break;
    }
    // Fonts load meanwhile; the first text measured would otherwise wait for them.
    const davlo::FontConfigPreload fontConfig;
    QApplication app(argc, argv);
    const davlo::FontPreload fonts(&fontConfig);
    QApplication::setApplicationName(QStringLiteral("Davlo"));
    QApplication::setOrganizationName(QStringLiteral("Davlo"));
    davlo::installApplicationLook();
    // Outside programs start once the window is drawn: the window comes up sooner.
    davlo::FirstFrame::hold();

    davlo::Services services = davlo::makeSystemServices();
    services.fileChooser = std::make_shared<davlo::DialogFileChooser>();
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, services.workspace.get(),
                     [workspace = services.workspace.get()](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive)
                             emit workspace->applicationBecameActive();
                     });
    davlo::AppSettings settings(services.defaults);
    davlo::AppSettings::setShared(&settings);

    davlo::AppDelegate delegate(services, davlo::GameModeBooster::shared());
    // A termination request from outside quits without asking; the booster still ends its session.
    davlo::TerminationSignal termination;
    QObject::connect(&termination, &davlo::TerminationSignal::received, &delegate,
                     &davlo::AppDelegate::terminate);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     &davlo::AppDelegate::applicationWillTerminate);

    davlo::MainWindow window(services, delegate);
    davlo::afterFirstPaint(&window, davlo::FirstFrame::drawn);
    QObject::connect(&instance, &davlo::SingleInstance::showRequested, &window,
                     [&window] { davlo::bringToFront(&window); });
    // A start while this one quits waits for it to end, then runs: from the moment the quit is
    // decided, before anything it waits for.
    QObject::connect(&delegate, &davlo::AppDelegate::quitDecided, &instance, &davlo::SingleInstance::close);
    // Only once there is a window to bring forward: a start meanwhile waits.
    const bool listening = instance.listen();
    if (!listening && claim == davlo::SingleInstance::Claim::first)
        std::fprintf(stderr, "davlo: cannot listen in %s; not checking for a running instance\n",
                     QFile::encodeName(instance.folder()).constData());
    window.show();
    if (!listening)
        davlo::tellUnchecked(&window);
    delegate.applicationDidFinishLaunching();
    const int status = app.exec();
    delegate.applicationWillTerminate();
    return status;
}
