#include "app/BottleListWindow.h"
#include "app/DialogFileChooser.h"
#include "bottles/BottleStore.h"
#include "bottles/GameModeBooster.h"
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

    davlo::Services services = davlo::makeSystemServices();
    services.fileChooser = std::make_shared<davlo::DialogFileChooser>();
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, services.workspace.get(),
                     [workspace = services.workspace.get()](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive)
                             emit workspace->applicationBecameActive();
                     });

    // Put back what a run that ended without restoring left lowered or switched.
    davlo::GameModeBooster::shared().restoreLeftovers();
    QObject::connect(&app, &QCoreApplication::aboutToQuit,
                     [] { davlo::GameModeBooster::shared().endSession(true); });

    davlo::BottleStore store(services);
    davlo::BottleListWindow window(store);
    window.show();
    return app.exec();
}
