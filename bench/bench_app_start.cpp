// Cold start of the application to its first painted main window, with 300 bottles, against a
// bare widgets window started the same way (the same executable, a fresh process each round).
#include "app/SingleInstance.h"
#include "bench/AppWindow.h"
#include "bench/Timing.h"
#include "look/FirstPaint.h"
#include "look/FontPreload.h"
#include "platform/FirstFrame.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <optional>

using namespace davlo;

namespace {

// Ends the process at the window's first paint, telling the parent.
class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            std::printf("painted\n");
            std::fflush(stdout);
            QMetaObject::invokeMethod(
                qApp, [] { std::_Exit(0); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool m_seen = false;
};

int child(int argc, char* argv[], bool bare)
{
    // The one-instance check of the application's start, in the home's own runtime folder.
    SingleInstance instance(bare ? QStringList() : SingleInstance::runtimeFolders());
    if (!bare && instance.claim() != SingleInstance::Claim::first)
        return 1;
    std::optional<FontConfigPreload> fontConfig;
    if (!bare)
        fontConfig.emplace();
    QApplication app(argc, argv);
    std::optional<FontPreload> fonts;
    if (!bare) {
        fonts.emplace(&*fontConfig);
        instance.listen();
    }
    FirstPaint watch;
    if (bare) {
        QWidget window;
        window.resize(1180, 760);
        window.installEventFilter(&watch);
        window.show();
        return app.exec();
    }
    // As the application's own start does it, on the home the parent made.
    FirstFrame::hold();
    BenchWindow w;
    afterFirstPaint(&w.window, FirstFrame::drawn);
    w.window.installEventFilter(&watch);
    w.window.show();
    w.delegate.applicationDidFinishLaunching();
    return app.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    useOffscreenWithoutDisplay();
    if (argc >= 2 && (qstrcmp(argv[1], "--bare") == 0 || qstrcmp(argv[1], "--davlo") == 0))
        return child(argc, argv, qstrcmp(argv[1], "--bare") == 0);

    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    QProcessEnvironment env = homeWithBottles(home, 300);
    const QString runtime = home.path() + QStringLiteral("/run");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);

    const auto start = [&](const char* mode) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer timer;
        timer.start();
        process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode)});
        while (process.waitForReadyRead(30000))
            if (process.readAllStandardOutput().contains("painted"))
                break;
        const double ms = timer.nsecsElapsed() / 1e6;
        process.waitForFinished(30000);
        return ms;
    };
    // One round of each first, so both find the libraries in the page cache.
    start("--bare");
    start("--davlo");
    QList<double> bare;
    QList<double> davlo;
    for (int round = 0; round < 9; ++round) {
        bare.append(start("--bare"));
        davlo.append(start("--davlo"));
    }
    const double b = median(bare);
    const double d = median(davlo);
    std::printf("start to first painted window, 300 bottles: %.1f ms; bare widgets window: %.1f ms; "
                "ratio %.2f (goal: at most 2)\n",
                d, b, d / b);
    return 0;
}
