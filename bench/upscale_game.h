#pragma once

// Runs the test game once in a clean environment (no DAVLO_ variables, no preload of the caller's)
// plus the given variables, and hands back its standard output. Shared by the upscaler benchmarks.

#include <cstdlib>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace davlo::bench {

inline std::optional<std::string> runTestGame(const std::vector<std::string>& args,
                                              const std::vector<std::string>& extraEnv)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DAVLO_", 0) != 0 && std::string(*e).rfind("LD_PRELOAD=", 0) != 0 &&
            std::string(*e).rfind("FAKEMTL_", 0) != 0)
            env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all{DAVLO_TESTGAME};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0)
        return std::nullopt;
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
        return std::nullopt;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

// The game's "loop ns/frame" value, or a negative number when the run failed.
inline double nanosPerFrame(const std::optional<std::string>& output)
{
    if (!output)
        return -1;
    const auto at = output->find("loop ns/frame ");
    return at == std::string::npos ? -1 : std::atof(output->c_str() + at + 14);
}

} // namespace davlo::bench
