// Per-frame cost of davlo_upscale's hooks with recording on and upscaling off: the test game's frame loop
// with the library preloaded against the same loop without it, alternating runs and keeping the best
// of each. Goal: below one microsecond per frame.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kFrames = "300000";
constexpr int kRounds = 7;

// The game's "loop ns/frame" value, or a negative number when the run failed.
double runGame(const std::vector<std::string>& extraEnv)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DAVLO_", 0) != 0 && std::string(*e).rfind("LD_PRELOAD=", 0) != 0)
            env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{DAVLO_TESTGAME, "--size", "64x64",    "--render", "none",
                                  "--quiet",      "--time", "--frames", kFrames};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, DAVLO_TESTGAME, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    close(out[0]);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const auto at = text.find("loop ns/frame ");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos)
        return -1;
    return std::atof(text.c_str() + at + 14);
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
