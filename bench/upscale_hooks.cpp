// Per-frame cost of davlo_upscale's hooks with recording on and upscaling off: the test game's frame loop
// with the library preloaded against the same loop without it, alternating runs and keeping the best
// of each. Goal: below one microsecond per frame.

#include "upscale_game.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char* kFrames = "300000";
constexpr int kRounds = 7;

double runGame(const std::vector<std::string>& extraEnv)
{
    return davlo::bench::nanosPerFrame(davlo::bench::runTestGame(
        {"--size", "64x64", "--render", "none", "--quiet", "--time", "--frames", kFrames}, extraEnv));
}

} // namespace

int main()
{
    char folder[] = "/tmp/davlo-bench-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::vector<std::string> withLibrary{std::string("LD_PRELOAD=") + DAVLO_UPSCALE_LIBRARY,
                                               std::string("DAVLO_BENCH_FILE=") + folder + "/",
                                               "DAVLO_UPSCALE_ANY_LAYER=1"};
    double plain = 1e18, hooked = 1e18;
    for (int round = 0; round < kRounds; ++round) {
        const double a = runGame({});
        const double b = runGame(withLibrary);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "a run of the test game failed\n");
            return 1;
        }
        plain = std::min(plain, a);
        hooked = std::min(hooked, b);
    }
    std::printf("frames per run        %s (best of %d runs each)\n", kFrames, kRounds);
    std::printf("without the library   %8.1f ns/frame\n", plain);
    std::printf("recording, no upscale %8.1f ns/frame\n", hooked);
    std::printf("overhead              %8.1f ns/frame (goal: below 1000)\n", hooked - plain);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
