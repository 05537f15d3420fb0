// The cost of a team call that does nothing, with the pool (the workers
// parked between calls and woken) and without it (the workers started and
// joined by every call), for 2, 4, 8 and every core, beside a one-thread
// call: back to back, where the workers are still spinning when the next call
// comes, and with 1 ms between calls, where they have gone to sleep and each
// call wakes them. Medians over rounds of calls, in microseconds.
// Usage: team_pool_bench [calls per round [rounds]].
#include "parallel.h"
#include "wall_clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace tilesweep;

namespace {

void nothing(void *, int32_t, int32_t, ParallelTeam *) {}

// The median time of one call of parts parts, over rounds of calls calls;
// gap: the pause between calls; endPool: the workers ended after each call,
// as a team that lives for one call does.
double callMicroseconds(int32_t parts, int calls, int rounds, bool gap, bool endPool = false)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round)
        for (int call = 0; call < calls; ++call) {
            if (gap)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            double t0 = seconds();
            parallelRun(nothing, nullptr, parts);
            if (endPool)
                parallelPoolEnd();
            times.push_back(seconds() - t0);
        }
    return 1e6 * median(times);
}

}  // namespace

int main(int argc, char **argv)
{
    int calls = argc > 1 ? std::atoi(argv[1]) : 200, rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    int32_t cores = parallelThreadCount();
    parallelPoolKeep();
    std::vector<int32_t> counts;
    for (int32_t n : {2, 4, 8})
        if (n < cores)
            counts.push_back(n);
    counts.push_back(cores);
    std::printf("\nA team call that does nothing, µs (median of %d calls), beyond a one-thread call; %d cores\n\n",
                calls * rounds, cores);
    std::printf("| threads | calls | one thread | pool | pool − one | no pool (start, join) | no pool − one |\n");
    std::printf("|---:|---|---:|---:|---:|---:|---:|\n");
    for (int32_t n : counts)
        for (bool gap : {false, true}) {
            double one = callMicroseconds(1, calls, rounds, gap);
            parallelRun(nothing, nullptr, n);
            double pooled = callMicroseconds(n, calls, rounds, gap);
            parallelPoolEnd();
            double started = callMicroseconds(n, calls, rounds, gap, true);
            std::printf("| %d | %s | %.2f | %.2f | %.2f | %.1f | %.1f |\n", n, gap ? "1 ms apart" : "back to back",
                        one, pooled, pooled - one, started, started - one);
            std::fflush(stdout);
        }
    return 0;
}
