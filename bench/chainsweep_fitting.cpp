// chainsweep's fitting form on the kernel, one matrix for every move, at
// K = 8, T = 20000; 16, 20000; 64, 5000; 256, 500. Each run takes, in turn
// round after round, five results (alpha, its scales, beta, its scales,
// gamma) and six with xi summed over the steps, on one thread and on every
// core, and the plain compiled loop of the same work (plain_fitting_loop.c,
// -O2) on one thread; a run's time is the median of its rounds, and the
// tables give the median over runs with the range of the runs beside it:
//   the summed xi alone (six minus five) per entry and step, in ns and in
//   reference cycles of the time-stamp counter, beside the divider's floor,
//   one true division, measured in the same run;
//   six ÷ five on one thread;
//   the fitting form, all cores ÷ one thread;
//   the fitting form against the plain loop, on one thread and on all cores.
// Prints Markdown tables. Usage: chainsweep_fitting [runs [rounds]].
#include "forward_backward_plan.h"
#include "parallel.h"
#include "plain_fitting_loop.h"
#include "random_model.h"
#include "wall_clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#if defined(__x86_64__)
#include <x86intrin.h>
#endif

using namespace tilesweep;

namespace {

// Time-stamp counter ticks per second, over a tenth of a second.
double ticksPerSecond()
{
#if defined(__x86_64__)
    double t0 = seconds();
    unsigned long long c0 = __rdtsc();
    while (seconds() - t0 < 0.1) {
    }
    return double(__rdtsc() - c0) / (seconds() - t0);
#else
    return 0.0;
#endif
}

// Seconds per true division of independent doubles, in the widest vectors
// the summed xi's copy uses here (AVX2 where the core has it).
#if defined(__x86_64__)
__attribute__((target("avx2"))) double divisionWide(const double *from, double *to, int n, double by)
{
    for (int i = 0; i < n; ++i)
        to[i] = from[i] / by;
    return to[n - 1];
}
#endif
double divisionFloor()
{
    const int n = 4096, rounds = 2000;
    std::vector<double> from(n), to(n);
    for (int i = 0; i < n; ++i)
        from[i] = 1.0 + i * 1e-3;
    volatile double by = 1.7;
    double best = 1e30;
    for (int r = 0; r < 5; ++r) {
        double t0 = seconds();
        for (int k = 0; k < rounds; ++k) {
#if defined(__x86_64__)
            if (__builtin_cpu_supports("avx2"))
                divisionWide(from.data(), to.data(), n, by);
            else
#endif
                for (int i = 0; i < n; ++i)
                    to[i] = from[i] / by;
            asm volatile("" : : "r"(to.data()) : "memory");
        }
        best = std::min(best, (seconds() - t0) / (double(n) * rounds));
    }
    return best;
}

struct Problem {
    int K, T;
    Model model;
    std::vector<double> matrix, alpha, c, beta, d, gamma, xi, work, plainXi, pairs;
    ForwardBackwardResults five, six;

    Problem(int K_, int T_)
        : K(K_), T(T_), model(randomFixedModel(K_, T_, 26)), alpha(size_t(K) * T), c(T), beta(size_t(K) * T), d(T),
          gamma(size_t(K) * T), xi(size_t(K) * K), plainXi(size_t(K) * K), pairs(size_t(K) * K)
    {
        five = {WANT_BETA | WANT_GAMMA, alpha.data(), c.data(), beta.data(), d.data(), gamma.data(), xi.data()};
        six = five;
        six.wanted |= WANT_XI | WANT_XI_SUM;
        ForwardBackwardPlan fivePlan = planFor(five, PARALLEL_MAX_THREADS), sixPlan = planFor(six, PARALLEL_MAX_THREADS);
        work.assign(size_t(std::max(forwardBackwardWorkDoubles(&fivePlan), forwardBackwardWorkDoubles(&sixPlan))), 0.0);
    }
    ForwardBackwardPlan planFor(const ForwardBackwardResults &results, int32_t threads) const
    {
        ForwardBackwardRequest request{K, T, TRANSITION_FIXED, results.wanted, 1, nullptr, 0, threads,
                                       vectorVariantChosen(), 0};
        return forwardBackwardPlan(&request);
    }
    // Planned and run as the entry point does for each call.
    void run(const ForwardBackwardResults &results, int32_t threads)
    {
        ForwardBackwardPlan plan = planFor(results, threads);
        forwardBackwardRun(&plan, model.prior.data(), model.transition.data(), model.emission.data(), &results,
                           work.data(), nullptr);
    }
    void plain()
    {
        plainFittingLoop(model.prior.data(), model.transition.data(), model.emission.data(), K, T, alpha.data(),
                         c.data(), beta.data(), d.data(), gamma.data(), plainXi.data(), pairs.data());
    }
};

enum Call { FIVE_ONE, SIX_ONE, FIVE_ALL, SIX_ALL, PLAIN, CALLS };

struct Row {
    int K, T;
    std::vector<double> medians[CALLS]; // one per run
};

std::string range(const std::vector<double> &v, const char *format)
{
    char a[64], b[64], m[64];
    std::snprintf(m, sizeof m, format, median(v));
    std::snprintf(a, sizeof a, format, *std::min_element(v.begin(), v.end()));
    std::snprintf(b, sizeof b, format, *std::max_element(v.begin(), v.end()));
    return std::string(m) + " (" + a + "–" + b + ")";
}

std::vector<double> ratio(const std::vector<double> &x, const std::vector<double> &y)
{
    std::vector<double> r(x.size());
    for (size_t k = 0; k < x.size(); ++k)
        r[k] = x[k] / y[k];
    return r;
}

}  // namespace

int main(int argc, char **argv)
{
    int runs = argc > 1 ? std::atoi(argv[1]) : 5, rounds = argc > 2 ? std::atoi(argv[2]) : 11;
    int32_t cores = parallelThreadCount();
    const int sizes[][2] = {{8, 20000}, {16, 20000}, {64, 5000}, {256, 500}};
    std::vector<Row> rows;
    std::vector<double> floors;
    double ticks = ticksPerSecond();
    for (auto &size : sizes) {
        Problem p(size[0], size[1]);
        // The plain loop makes the fitting form's bits.
        p.run(p.six, 1);
        p.plain();
        if (std::memcmp(p.xi.data(), p.plainXi.data(), p.xi.size() * sizeof(double)) != 0) {
            std::fprintf(stderr, "chainsweep_fitting: the plain loop's summed xi differs at K = %d\n", p.K);
            return 1;
        }
        Row row{p.K, p.T, {}};
        std::function<void()> calls[CALLS] = {[&] { p.run(p.five, 1); }, [&] { p.run(p.six, 1); },
                                              [&] { p.run(p.five, cores); }, [&] { p.run(p.six, cores); },
                                              [&] { p.plain(); }};
        for (int r = 0; r < runs; ++r) {
            std::vector<double> times[CALLS];
            for (auto &call : calls)
                call();
            for (int k = 0; k < rounds; ++k)
                for (int q = 0; q < CALLS; ++q) {
                    double t0 = seconds();
                    calls[q]();
                    times[q].push_back(seconds() - t0);
                }
            for (int q = 0; q < CALLS; ++q)
                row.medians[q].push_back(median(times[q]));
            floors.push_back(divisionFloor());
        }
        rows.push_back(row);
    }
    double floor = median(floors);

    std::printf("\nchainsweep's fitting form on the kernel, one matrix for every move (%d cores; %d runs of %d rounds "
                "each, the calls in turn; median over the runs, their range in brackets)\n\n",
                cores, runs, rounds);
    std::printf("The summed xi alone is six results with xi summed less five; a reference cycle is a tick of the "
                "time-stamp counter (%.2f GHz). The divider's floor, one true division of independent doubles, "
                "measured beside: %.3f ns.\n\n",
                ticks / 1e9, floor * 1e9);
    std::printf("| K | T | five results, one thread | six with \"xi\", \"sum\" | the summed xi alone "
                "| per entry and step "
                "| reference cycles | ÷ the divider's floor | six ÷ five |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Row &row : rows) {
        std::vector<double> xi(row.medians[SIX_ONE].size()), perEntry(xi.size()), cycles(xi.size()), floors_(xi.size());
        double entrySteps = double(row.K) * row.K * (row.T - 1);
        for (size_t k = 0; k < xi.size(); ++k) {
            xi[k] = 1e3 * (row.medians[SIX_ONE][k] - row.medians[FIVE_ONE][k]);
            perEntry[k] = xi[k] * 1e6 / entrySteps;
            cycles[k] = perEntry[k] * 1e-9 * ticks;
            floors_[k] = perEntry[k] / (floor * 1e9);
        }
        std::vector<double> five(row.medians[FIVE_ONE]), six(row.medians[SIX_ONE]);
        for (double &t : five)
            t *= 1e3;
        for (double &t : six)
            t *= 1e3;
        std::printf("| %d | %d | %s ms | %s ms | %s ms | %s ns | %s | %s | %s%s |\n", row.K, row.T,
                    range(five, "%.2f").c_str(), range(six, "%.2f").c_str(), range(xi, "%.2f").c_str(),
                    range(perEntry, "%.3f").c_str(), range(cycles, "%.2f").c_str(), range(floors_, "%.2f").c_str(),
                    range(ratio(row.medians[SIX_ONE], row.medians[FIVE_ONE]), "%.2f").c_str(),
                    row.K == 8 ? "" : " (goal ≤ 1.6)");
    }

    std::printf("\nThe fitting form (six with \"xi\", \"sum\"), all cores (%d) ÷ one thread, and against the plain "
                "compiled loop of the same work on one thread (bench/plain_fitting_loop.c, -O2, contraction off; "
                "it makes the same bits)\n\n",
                cores);
    std::printf("| K | T | one thread | all cores | all ÷ one | plain loop | plain ÷ fitting, one thread "
                "| plain ÷ fitting, all cores |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Row &row : rows) {
        std::vector<double> one(row.medians[SIX_ONE]), all(row.medians[SIX_ALL]), plain(row.medians[PLAIN]);
        for (double &t : one)
            t *= 1e3;
        for (double &t : all)
            t *= 1e3;
        for (double &t : plain)
            t *= 1e3;
        const char *goal = row.K == 64 ? " (goal ≥ 10)" : row.K == 16 ? " (goal ≥ 5)" : "";
        char threadGoal[32] = "";
        if (row.K >= 64)
            std::snprintf(threadGoal, sizeof threadGoal, " (goal ≥ %.1f)", 0.6 * cores);
        std::printf("| %d | %d | %s ms | %s ms | %s%s | %s ms | %s | %s%s |\n", row.K, row.T,
                    range(one, "%.2f").c_str(), range(all, "%.2f").c_str(), range(ratio(one, all), "%.2f").c_str(),
                    threadGoal, range(plain, "%.2f").c_str(), range(ratio(plain, one), "%.2f").c_str(),
                    range(ratio(plain, all), "%.2f").c_str(), goal);
    }
    std::printf("\nThe plain loop is timed in the same rounds as the fitting form, on the same model; the EM "
                "comparison with a Python HMM library's fit is not timed here: it needs packages from the Python "
                "package index.\n");
    return 0;
}
