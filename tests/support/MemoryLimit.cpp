/*
 * Runs a piece of work in a forked child under RLIMIT_AS, so the limit ends with the child and the
 * caller learns the outcome from its exit status alone.
 */
#include "tests/support/MemoryLimit.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace davlo::test {
namespace {

// The process's current address-space size in bytes (first field of /proc/self/statm).
qint64 addressSpaceInUse()
{
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return -1;
    long long pages = -1;
    const int read = std::fscanf(statm, "%lld", &pages);
    std::fclose(statm);
    // statm counts pages, not bytes: 1000 pages of 4096 bytes give 4096000.
    return read == 1 ? pages * ::sysconf(_SC_PAGESIZE) : -1;
}

} // namespace

bool canLimitAddressSpace()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}

bool succeedsWithinAddressSpace(qint64 headroom, const std::function<bool()>& work)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        const qint64 inUse = addressSpaceInUse();
        // The limit covers the whole address space, so the headroom goes on top of what the fork
        // inherited: 200 MiB in use and 50 MiB of headroom make 250 MiB.
        const rlimit limit{rlim_t(inUse + headroom), rlim_t(inUse + headroom)};
        bool ok = inUse > 0 && ::setrlimit(RLIMIT_AS, &limit) == 0;
        try {
            ok = ok && work();
        } catch (const std::exception&) {
            // std::bad_alloc lands here, so an allocation refused by the limit counts as failure.
            ok = false;
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    pid_t done = -1;
    do
        done = ::waitpid(child, &status, 0);
    while (done < 0 && errno == EINTR);
    return done == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace davlo::test
