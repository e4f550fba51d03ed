// Bench files come from game processes: any bytes must parse or be refused without a fault, and
// every statistic of an accepted run must be finite where the summary needs it.
#include "bottles/Benchmarks.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace davlo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<BenchRun> run = BenchRun::parseBenchRun(bytes);
    if (run) {
        if (run->intervals.isEmpty() || !std::isfinite(run->duration) || run->duration < 0)
            std::abort();
        for (const double v : run->intervals)
            if (!(v > 0) || !std::isfinite(v))
                std::abort();
        const double median = run->medianFrameTime();
        if (median <= 0 || !std::isfinite(median))
            std::abort();
        (void)run->averageFPS();
        (void)run->onePercentLowFPS();
        if (run->summary().isEmpty())
            std::abort();
    }
    // The text overload must agree with the byte one on valid UTF-8.
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() == bytes) {
        const std::optional<BenchRun> again = BenchRun::parseBenchRun(text);
        if (again.has_value() != run.has_value() ||
            (run && (again->intervals != run->intervals || again->header != run->header)))
            std::abort();
    }
    return 0;
}
