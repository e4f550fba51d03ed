// Reading and summarising a bench file of 1,000,000 frame intervals against `wc -l` counting its lines
// (process start included).
#include "bottles/Benchmarks.h"

#include "bench/Timing.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

using namespace davlo;

// Generates one synthetic file in a temporary folder, then has two readers go over it by path:
// loadBenchRun with summary in this process, then a wc child started afresh for each round. The
// file must be complete and closed before the first timing.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("1700000000-4242.txt"));
    {
        QByteArray text("# davlo-bench v1 in=1280x720 out=2560x1440 upscale=1 d3dmetal=4.0\n");
        // Every interval line is 7 bytes (two digits, point, three digits, newline), so 7,000,000
        // bytes and the header fit without regrowing.
        text.reserve(8'000'000);
        char line[32];
        unsigned seed = 12345;
        for (int i = 0; i < 1'000'000; ++i) {
            // The top two bits are non-zero for three of their four values, so about three
            // quarters of the intervals start from 16.667; the noise adds 0 to 1.999.
            seed = seed * 1103515245u + 12345u;
            // Frame times around 60 and 30 FPS with a little noise, as a game gives them.
            const double ms = (seed >> 30 ? 16.667 : 33.333) + double((seed >> 8) % 2000) / 1000.0;
            text.append(line, std::snprintf(line, sizeof line, "%.3f\n", ms));
        }
        // Leaving the block destroys f, which writes out what it still buffers.
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }

    const int rounds = 20;
    QString summary;
    const double parse = perCallMillis(rounds, [&] {
        const std::optional<BenchRun> run = BenchRun::loadBenchRun(path);
        summary = run ? run->summary() : QString();
    });
    const double wc = perCallMillis(rounds, [&] {
        QProcess wc;
        wc.setStandardOutputFile(QProcess::nullDevice());
        wc.start(QStringLiteral("wc"), {QStringLiteral("-l"), path});
        wc.waitForFinished();
    });
    std::printf("%s\n", qPrintable(summary));
    std::printf("loadBenchRun + summary (1,000,000 intervals): %8.2f ms   wc -l: %8.2f ms   ratio %.2f (goal "
                "<= 10)\n",
                parse, wc, parse / wc);
    return 0;
}
