// CPU cost davlo_upscale adds per upscaled frame: the test game presenting 1280x720 frames upscaled to
// 2560x1440 against the same frames without the library. The stand-in scaler validates but does not
// resample, so only the library's own work (hooks, proxy, state lookup, scaler encode) is measured.
// Alternating runs, best of each. Goal: below 2 microseconds per frame.

#include "upscale_game.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kFrames = "200000";
constexpr int kRounds = 7;

const std::vector<std::string> kArgs{"--size",  "1280x720", "--render", "none",
                                     "--quiet", "--time",   "--frames", kFrames};

} // namespace

int main()
{
    const std::vector<std::string> plainEnv{"FAKEMTL_SKIP_RESAMPLE=1"};
    const std::vector<std::string> upscaledEnv{std::string("LD_PRELOAD=") + DAVLO_UPSCALE_LIBRARY,
                                               "DAVLO_UPSCALE=1",
                                               "DAVLO_UPSCALE_ANY_LAYER=1",
                                               "DAVLO_UPSCALE_OUTPUT=2560x1440",
                                               "DAVLO_UPSCALE_MAX=2560x1440",
                                               "FAKEMTL_SKIP_RESAMPLE=1"};
    double plain = 1e18, upscaled = 1e18;
    for (int round = 0; round < kRounds; ++round) {
        const auto a = davlo::bench::runTestGame(kArgs, plainEnv);
        const auto b = davlo::bench::runTestGame(kArgs, upscaledEnv);
        // Only a run in which one scaler was made and nothing was rejected measured upscaled frames.
        if (!b || b->find("scalers=1 ") == std::string::npos ||
            b->find("validation errors=0") == std::string::npos) {
            std::fprintf(stderr, "the upscaled run did not upscale\n");
            return 1;
        }
        const double ta = davlo::bench::nanosPerFrame(a), tb = davlo::bench::nanosPerFrame(b);
        if (ta < 0 || tb < 0) {
            std::fprintf(stderr, "a run of the test game failed\n");
            return 1;
        }
        plain = std::min(plain, ta);
        upscaled = std::min(upscaled, tb);
    }
    std::printf("frames per run          %s, 1280x720 -> 2560x1440 (best of %d runs each)\n", kFrames,
                kRounds);
    std::printf("upscaling off           %8.1f ns/frame\n", plain);
    std::printf("upscaled, no resampling %8.1f ns/frame\n", upscaled);
    std::printf("added per frame         %8.1f ns (goal: below 2000)\n", upscaled - plain);
    std::printf("ratio                   %8.2f\n", upscaled / plain);
    return 0;
}
