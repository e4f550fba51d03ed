#include "app/AppDelegate.h"
#include "app/DialogFileChooser.h"
#include "app/MainWindow.h"
#include "app/TerminationSignal.h"
#include "bottles/GameModeBooster.h"
#include "look/AppSettings.h"
#include "look/Look.h"
#include "platform/Services.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    // Without a display QApplication aborts with a cryptic message; say what to do instead.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "davlo: no display found; run it under Xvfb: xvfb-run -a scripts/run.sh\n");
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Davlo"));
    QApplication::setOrganizationName(QStringLiteral("Davlo"));
    davlo::installApplicationLook();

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
    window.show();
    delegate.applicationDidFinishLaunching();
    const int status = app.exec();
    delegate.applicationWillTerminate();
    return status;
}
