// The main window at rest on Home: CPU time of the whole process per second of wall-clock time,
// with the brand mark turning and with reduce motion (the mark still), each in a fresh process
// on the same temporary home with 20 bottles. Runs on the display it is given (offscreen when
// there is none, where no frame goes anywhere and the figure is a fraction of the real one;
// scripts/bench.sh gives it Xvfb then).
#include "bench/AppWindow.h"
#include "bench/Timing.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>

using namespace davlo;

namespace {

// Long enough that a 16 ms frame rate shows as hundreds of frames.
constexpr int kSettleMs = 3000;
constexpr int kMeasureMs = 10000;

double processMillis()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The window shown and left alone; prints the process's CPU milliseconds per second.
int child(int argc, char* argv[])
{
    QApplication app(argc, argv);
    BenchWindow w;
    w.window.resize(1180, 760);
    w.window.show();
    w.delegate.applicationDidFinishLaunching();

    double startCpu = 0;
    QElapsedTimer wall;
    QTimer::singleShot(kSettleMs, [&] {
        startCpu = processMillis();
        wall.start();
        QTimer::singleShot(kMeasureMs, [&] {
            const double perSecond = (processMillis() - startCpu) / (wall.nsecsElapsed() / 1e9);
            std::printf("%.2f\n", perSecond);
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    });
    return app.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    useOffscreenWithoutDisplay();
    if (argc >= 2 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv);

    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    const QProcessEnvironment env = homeWithBottles(home, 20);

    const auto run = [&](bool reduceMotion) {
        QProcessEnvironment e = env;
        e.insert(QStringLiteral("DAVLO_REDUCE_MOTION"),
                 reduceMotion ? QStringLiteral("1") : QStringLiteral("0"));
        QProcess process;
        process.setProcessEnvironment(e);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
        process.waitForFinished(120000);
        return process.readAllStandardOutput().trimmed().toDouble();
    };
    QList<double> moving;
    QList<double> still;
    for (int round = 0; round < 3; ++round) {
        moving.append(run(false));
        still.append(run(true));
    }
    const double m = median(moving);
    const double s = median(still);
    // One millisecond a second is one tick (1/100 s) in ten seconds.
    const bool goal = m <= 10.0;
    std::printf("idle main window on Home, CPU time per second: %.1f ms (%.1f%% of a core, %.0f ticks in 10 s) with "
                "the brand mark turning; %.1f ms (%.1f%%) with reduce motion (goal: at most 1%% turning): %s\n",
                m, m / 10, m, s, s / 10, goal ? "met" : "NOT met");
    return goal ? 0 : 1;
}
