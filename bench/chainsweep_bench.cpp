// forwardBackward on random models, beside one memcpy of its transition array
// and beside the traffic the recursion cannot avoid: the forward and the
// backward pass each read the transition array, in opposite orders, and xi,
// as large, is written once. Rows for each variant on one thread, for every
// core, and for the forward pass alone, which is all that a call for the
// likelihood (nlhs <= 2) runs. And many sequences in one call beside the
// loop of one call per sequence, each planned and run as the entry point does.
#include "bench_support.h"
#include "forward_backward_plan.h"
#include "lane_probe.h"
#include "parallel.h"
#include "random_model.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tilesweep {
namespace {

// A model with its results and workspace, all touched before timing.
// Only the results of the call's depth are handed to the kernel, as the entry
// point does for nlhs = 2 and nlhs = 6.
struct Sweep {
    Model model;
    std::vector<double> alpha, forwardScale, beta, backwardScale, gamma, xi, work;
    ForwardBackwardResults results;
    ForwardBackwardPlan plan;

    Sweep(int K, int T, bool everyResult)
        : model(randomModel(K, T, 7)), alpha(size_t(K) * T), forwardScale(T), beta(size_t(K) * T),
          backwardScale(T), gamma(size_t(K) * T), xi(size_t(K) * K * (T - 1))
    {
        results = {everyResult ? uint32_t(WANT_BETA | WANT_GAMMA | WANT_XI) : 0u,
                   alpha.data(),
                   forwardScale.data(),
                   beta.data(),
                   backwardScale.data(),
                   gamma.data(),
                   xi.data()};
        work.assign(size_t(forwardBackwardWorkDoubles(&planFor(VECTOR_SSE2, PARALLEL_MAX_THREADS))), 1.0);
    }

    // The plan of the call, made afresh as the entry point makes it for each call.
    const ForwardBackwardPlan &planFor(VectorVariant variant, int32_t threads)
    {
        ForwardBackwardRequest request{model.K, model.T, TRANSITION_PER_STEP, results.wanted, 1, nullptr, 0, threads,
                                       variant, 0};
        plan = forwardBackwardPlan(&request);
        return plan;
    }

    void run(VectorVariant variant, int32_t threads)
    {
        forwardBackwardRun(&planFor(variant, threads), model.prior.data(), model.transition.data(),
                           model.emission.data(), &results, work.data(), nullptr);
    }
};

// One row of the kernel: a variant, a depth, and the width and threads it ran with.
void registerKernel(const std::string &name, int K, int T, VectorVariant variant, bool everyResult,
                    int32_t threads)
{
    std::string fixture = "chainsweep/K=" + std::to_string(K) + "/T=" + std::to_string(T) +
                          (everyResult ? "/every" : "/forward");
    withRepetitions(benchmark::RegisterBenchmark(
        name.c_str(), [fixture, K, T, variant, everyResult, threads](benchmark::State &state) {
            Sweep &sweep = currentFixture<Sweep>(fixture, [K, T, everyResult] {
                return std::make_unique<Sweep>(K, T, everyResult);
            });
            for (auto _ : state) {
                sweep.run(variant, threads);
                benchmark::ClobberMemory();
            }
            state.counters["multiplyAdds"] = (everyResult ? 3.0 : 1.0) * K * K * (T - 1);
            state.counters["vectorBits"] = vectorVariantBits(variant);
            state.counters["threads"] = threads;
            state.SetLabel(std::string(vectorVariantName(variant)) + ", " + std::to_string(threads) +
                           (threads == 1 ? " thread" : " threads"));
        }));
}

// The traffic floor with every core moving the same bytes: each of threads
// threads reads its share of the array, then copies that share.
struct SharedTraffic {
    std::vector<double> from, to;
    explicit SharedTraffic(size_t count) : from(count, 1.0), to(count, 0.0) {}
};

void registerAllCoresTrafficBound(const std::string &name, size_t count, int32_t threads)
{
    withRepetitions(benchmark::RegisterBenchmark(name.c_str(), [name, count, threads](benchmark::State &state) {
        SharedTraffic &bytes = currentFixture<SharedTraffic>(name, [count] { return std::make_unique<SharedTraffic>(count); });
        std::vector<double> totals(threads);
        for (auto _ : state) {
            std::vector<std::thread> team;
            for (int32_t part = 0; part < threads; ++part)
                team.emplace_back([&, part] {
                    size_t first = count * part / threads, end = count * (part + 1) / threads;
                    double total = 0.0;
                    for (size_t i = first; i < end; ++i)
                        total += bytes.from[i];
                    totals[part] = total;
                    std::memcpy(bytes.to.data() + first, bytes.from.data() + first, (end - first) * sizeof(double));
                });
            for (std::thread &member : team)
                member.join();
            benchmark::DoNotOptimize(totals.data());
            benchmark::ClobberMemory();
        }
        state.counters["threads"] = threads;
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(count * sizeof(double)));
    }));
}

void registerSize(int K, int T)
{
    std::string row = "chainsweep/K=" + std::to_string(K) + "/T=" + std::to_string(T);
    VectorVariant chosen = vectorVariantChosen();
    // kernel: every result, the variant forwardBackward runs, one thread;
    // beside it each other variant this machine runs, every core
    // (TILESWEEP_THREADS, or one thread per core), and the forward pass
    // alone (nlhs <= 2).
    registerKernel(row + "/kernel", K, T, chosen, true, 1);
    for (int v = 0; v < VECTOR_VARIANTS; ++v) {
        VectorVariant variant = VectorVariant(v);
        if (variant != chosen && vectorVariantRuns(variant))
            registerKernel(row + "/kernel/" + vectorVariantName(variant), K, T, variant, true, 1);
    }
    registerKernel(row + "/kernel/all-cores", K, T, chosen, true, parallelThreadCount());
    registerKernel(row + "/forward", K, T, chosen, false, 1);
    size_t transitionBytes = sizeof(double) * size_t(K) * K * (T - 1);
    registerMemcpyBound((row + "/memcpy").c_str(), transitionBytes);
    registerReadThenMemcpyBound((row + "/traffic").c_str(), transitionBytes);
    registerAllCoresTrafficBound(row + "/traffic/all-cores", transitionBytes / sizeof(double), parallelThreadCount());
}

// N sequences of L steps each, one matrix for every move, xi summed: what
// one E-step over many sequences asks for.
struct Sequences {
    Model model;
    std::vector<int32_t> lengths;
    std::vector<double> alpha, forwardScale, beta, backwardScale, gamma, xi, total, work;

    Sequences(int K, int L, int N)
        : model(randomFixedModel(K, L * N, 11)), lengths(N, L), alpha(size_t(K) * L * N), forwardScale(size_t(L) * N),
          beta(size_t(K) * L * N), backwardScale(size_t(L) * N), gamma(size_t(K) * L * N), xi(size_t(K) * K),
          total(size_t(K) * K)
    {
    }

    uint32_t wanted = WANT_BETA | WANT_GAMMA | WANT_XI | WANT_XI_SUM;

    ForwardBackwardResults resultsFrom(size_t column)
    {
        size_t K = model.K;
        return {wanted,
                alpha.data() + K * column,
                forwardScale.data() + column,
                beta.data() + K * column,
                backwardScale.data() + column,
                gamma.data() + K * column,
                xi.data()};
    }

    // Plans, makes its workspace and runs, as the entry point does for each call.
    void call(int32_t T, int32_t N, const int32_t *lengths, size_t column, int32_t threads)
    {
        ForwardBackwardResults results = resultsFrom(column);
        ForwardBackwardRequest request{model.K, T, TRANSITION_FIXED, results.wanted, N, lengths, 0, threads,
                                       vectorVariantChosen(), 0};
        ForwardBackwardPlan plan = forwardBackwardPlan(&request);
        work.resize(size_t(forwardBackwardWorkDoubles(&plan)));
        forwardBackwardRun(&plan, model.prior.data(), model.transition.data(),
                           model.emission.data() + size_t(model.K) * column, &results, work.data(), nullptr);
    }

    void oneCall(int32_t threads) { call(model.T, int32_t(lengths.size()), lengths.data(), 0, threads); }

    // One call per sequence, each xi summed into the total.
    void loop(int32_t threads)
    {
        std::fill(total.begin(), total.end(), 0.0);
        for (size_t n = 0, column = 0; n < lengths.size(); column += lengths[n], ++n) {
            call(lengths[n], 1, nullptr, column, threads);
            for (size_t k = 0; k < total.size(); ++k)
                total[k] += xi[k];
        }
    }
};

// The seconds of each sequence-step, for the rows beside the lanes' floor.
benchmark::Counter perSequenceStep(int64_t steps)
{
    return benchmark::Counter(double(steps), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One call over every sequence beside the loop of one call per sequence, on
// one thread and on every core; and on one thread, the forward pass alone of
// the one call beside the lanes' floor (lane_probe.c) over as many
// sequence-steps: what the lanes' gathering, scattering and bookkeeping add.
void registerSequences(int K, int L, int N)
{
    std::string row = "chainsweep-sequences/K=" + std::to_string(K) + "/L=" + std::to_string(L) + "/N=" + std::to_string(N);
    for (bool oneCall : {true, false})
        for (int32_t threads : {int32_t(1), parallelThreadCount()}) {
            std::string name = row + (oneCall ? "/one-call" : "/loop") + (threads == 1 ? "" : "/all-cores");
            withRepetitions(benchmark::RegisterBenchmark(name.c_str(), [row, K, L, N, oneCall, threads](benchmark::State &state) {
                Sequences &s = currentFixture<Sequences>(row, [K, L, N] { return std::make_unique<Sequences>(K, L, N); });
                for (auto _ : state) {
                    if (oneCall)
                        s.oneCall(threads);
                    else
                        s.loop(threads);
                    benchmark::ClobberMemory();
                }
                state.counters["threads"] = threads;
                state.counters["per_sequence_step"] = perSequenceStep(int64_t(L) * N);
            }));
        }
    withRepetitions(benchmark::RegisterBenchmark((row + "/one-call/forward").c_str(), [row, K, L, N](benchmark::State &state) {
        Sequences &s = currentFixture<Sequences>(row, [K, L, N] { return std::make_unique<Sequences>(K, L, N); });
        s.wanted = 0;
        for (auto _ : state) {
            s.oneCall(1);
            benchmark::ClobberMemory();
        }
        s.wanted = WANT_BETA | WANT_GAMMA | WANT_XI | WANT_XI_SUM;
        state.counters["per_sequence_step"] = perSequenceStep(int64_t(L) * N);
    }));
    if (K > 32)
        return;
    std::string probe = "chainsweep-lane-probe/K=" + std::to_string(K) + "/steps=" + std::to_string(L * N);
    withRepetitions(benchmark::RegisterBenchmark(probe.c_str(), [K, L, N](benchmark::State &state) {
        int32_t lanes = laneProbeLanes(), steps = L * N / lanes;
        Model m = randomFixedModel(K, 3, 13);
        std::vector<double> emission(size_t(steps) * K * lanes);
        for (size_t k = 0; k < emission.size(); ++k)
            emission[k] = 0.25 + double((k * 2654435761u) % 1000) / 1000.0;
        double total = 0.0;
        for (auto _ : state) {
            total += laneProbeForward(m.transition.data(), emission.data(), K, steps);
            benchmark::DoNotOptimize(total);
        }
        state.counters["lanes"] = lanes;
        state.counters["per_sequence_step"] = perSequenceStep(int64_t(steps) * lanes);
    }));
}

}  // namespace

void registerChainsweepBenchmarks()
{
    const int sizes[][2] = {{4, 100000}, {64, 5000}, {64, 10000}, {512, 200}};
    for (auto &size : sizes)
        registerSize(size[0], size[1]);
    const int sequences[][3] = {{2, 500, 200}, {4, 500, 200}, {8, 200, 500}, {16, 1000, 50}, {32, 300, 100}, {64, 300, 100}};
    for (auto &size : sequences)
        registerSequences(size[0], size[1], size[2]);
}

}  // namespace tilesweep
