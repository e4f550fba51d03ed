// The setup-script stand-in's "list-games" with a large library, on a quiet machine and beside
// a busy loop per core (the games page lists again on every visit, and Play waits for it).
//   bench_standin_list_games
// Goal: 1,000 games of every kind take under 3 s of the script's CPU time, beside a busy loop
// per core too, and a game costs no more with 1,000 games than with 100 (no process per game:
// starting one costs a busy machine far more than the work it does). CPU time is what a busy
// machine does not stretch; the median wall-clock time of three runs is printed beside it.

#include "bench/Timing.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

constexpr int kRuns = 3;
constexpr double kGoalCpuMillis = 3000;

QString setupScript()
{
    return QStringLiteral(DAVLO_SOURCE_DIR "/resources/setup.sh");
}

QProcessEnvironment environmentFor(const QString& home)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return env;
}

bool run(const QString& home, const QString& command)
{
    QProcess process;
    process.setProcessEnvironment(environmentFor(home));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral("/bin/bash"), {setupScript(), command});
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

void writeControl(const QString& home, int games)
{
    static const char* kinds[] = {"dx11", "dx12", "unity-dx11", "unity-dx12", "none"};
    QFile control(home + QStringLiteral("/.davlo-standin/control"));
    control.open(QIODevice::WriteOnly | QIODevice::Truncate);
    control.write("DELAY_MS=0\n");
    for (int n = 1; n <= games; ++n)
        control.write(QStringLiteral("GAME=%1|Game %2|Folder %2|%3|dlss|%4|c\n")
                          .arg(500000 + n)
                          .arg(n)
                          .arg(QString::fromLatin1(kinds[n % 5]), n % 2 ? QStringLiteral("icon") : QString())
                          .toUtf8());
}

double childrenCpuMillis()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto millis = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return millis(usage.ru_utime) + millis(usage.ru_stime);
}

// A busy loop per core for as long as it lives.
class BusyCores
{
public:
    BusyCores()
    {
        const unsigned cores = qMax(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i)
            m_threads.emplace_back([this] {
                unsigned long spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    m_sink.store(++spin, std::memory_order_relaxed);
            });
    }
    ~BusyCores()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    // Keeps the loop from being optimised away.
    std::atomic<unsigned long> m_sink{0};
    std::vector<std::thread> m_threads;
};

struct Result
{
    double wall = 0;
    double cpu = 0;
};

Result measure(const QString& home)
{
    QList<double> walls;
    QList<double> cpus;
    for (int i = 0; i < kRuns; ++i) {
        const double cpuBefore = childrenCpuMillis();
        const Stopwatch clock;
        if (!run(home, QStringLiteral("list-games")))
            std::fprintf(stderr, "list-games failed\n");
        walls << clock.wall();
        cpus << childrenCpuMillis() - cpuBefore;
    }
    return {median(walls), median(cpus)};
}

} // namespace

int main()
{
    QTemporaryDir home;
    QDir().mkpath(home.path() + QStringLiteral("/.davlo-standin"));
    writeControl(home.path(), 0);
    if (!run(home.path(), QStringLiteral("setup"))) {
        std::fprintf(stderr, "the stand-in's setup failed\n");
        return 1;
    }
    std::printf("%-8s %-6s %12s %12s %14s\n", "games", "load", "wall ms", "cpu ms", "cpu ms/game");
    double loadedThousand = 0;
    double perGameHundred = 0;
    double perGameThousand = 0;
    for (const bool loaded : {false, true}) {
        for (const int games : {100, 1000}) {
            writeControl(home.path(), games);
            // The first run lays the folders out; the page lists again and again after it.
            run(home.path(), QStringLiteral("list-games"));
            Result result;
            if (loaded) {
                const BusyCores busy;
                result = measure(home.path());
            } else {
                result = measure(home.path());
            }
            if (loaded && games == 1000) {
                loadedThousand = result.cpu;
                perGameThousand = result.cpu / games;
            } else if (loaded) {
                perGameHundred = result.cpu / games;
            }
            std::printf("%-8d %-6s %12.0f %12.0f %14.2f\n", games, loaded ? "busy" : "quiet", result.wall,
                        result.cpu, result.cpu / games);
        }
    }
    std::printf("1000 games beside a busy loop per core: %.0f ms CPU (goal: under %.0f ms) %s\n",
                loadedThousand, kGoalCpuMillis, loadedThousand < kGoalCpuMillis ? "ok" : "MISSED");
    std::printf("CPU per game, 1000 against 100 games: %.2f against %.2f ms %s\n", perGameThousand,
                perGameHundred, perGameThousand <= perGameHundred ? "ok" : "MISSED");
    return 0;
}
