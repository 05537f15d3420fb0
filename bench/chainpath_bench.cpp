// chainpath's kernel (the Viterbi run, planned as the entry point plans it)
// on one matrix for every move, on one thread with the instruction set the
// entry point takes and with each one the CPU runs, and over many sequences
// on one thread and on every core; beside the floor: K*K
// products and comparisons per step in the widest vectors one core has,
// with nothing else (no backpointers, no scaling, no emission).
#include "bench_support.h"
#include "parallel.h"
#include "random_model.h"
#include "viterbi.h"

#include <string>
#include <vector>

namespace tilesweep {
namespace {

struct PathRun {
    Model model;
    std::vector<int32_t> lengths;
    std::vector<double> path, logProbability;
    std::vector<unsigned char> work;

    PathRun(int K, int T, int sequences) : model(randomFixedModel(K, T, 17)), path(T), logProbability(sequences)
    {
        if (sequences > 1)
            lengths.assign(sequences, T / sequences);
    }
    ViterbiPlan planFor(VectorVariant variant, int32_t threads) const
    {
        ViterbiRequest request{model.K, model.T, 1, (int32_t)std::max<size_t>(lengths.size(), 1),
                               lengths.empty() ? nullptr : lengths.data(), 0, threads, variant};
        return viterbiPlan(&request);
    }
    void run(VectorVariant variant, int32_t threads)
    {
        ViterbiPlan plan = planFor(variant, threads);
        if (work.size() < (size_t)plan.workBytes)
            work.assign((size_t)plan.workBytes, 1);
        viterbiRun(&plan, model.prior.data(), model.transition.data(), model.emission.data(), path.data(),
                   logProbability.data(), work.data(), nullptr);
    }
};

// The floor: per step, for each to-state the largest of K products, in the
// widest vectors this core runs, four vectors side by side as the kernel
// takes them, the rows of the one matrix in cache; each step's maxima are
// the next step's values (1 x 0.5 stays 0.5), so no step can be skipped.
#define TILESWEEP_PATH_FLOOR(name, bytes, target)                                                      \
    target void name(const double *rows, double *delta, double *best, int K, int paddedK, int T)      \
    {                                                                                                  \
        typedef double lanes __attribute__((vector_size(bytes)));                                      \
        constexpr int width = bytes / sizeof(double);                                                  \
        for (int t = 1; t < T; ++t) {                                                                  \
            int j = 0;                                                                                 \
            for (; j + 4 * width <= paddedK; j += 4 * width) {                                         \
                lanes top[4];                                                                          \
                for (int v = 0; v < 4; ++v)                                                            \
                    top[v] = delta[0] * *(const lanes *)(rows + j + v * width);                        \
                for (int i = 1; i < K; ++i)                                                            \
                    for (int v = 0; v < 4; ++v) {                                                      \
                        lanes p = delta[i] * *(const lanes *)(rows + j + v * width + (size_t)paddedK * i); \
                        top[v] = p > top[v] ? p : top[v];                                              \
                    }                                                                                  \
                for (int v = 0; v < 4; ++v)                                                            \
                    *(lanes *)(best + j + v * width) = top[v];                                         \
            }                                                                                          \
            for (; j < paddedK; j += width) {                                                          \
                lanes top = delta[0] * *(const lanes *)(rows + j);                                     \
                for (int i = 1; i < K; ++i) {                                                          \
                    lanes p = delta[i] * *(const lanes *)(rows + j + (size_t)paddedK * i);             \
                    top = p > top ? p : top;                                                           \
                }                                                                                      \
                *(lanes *)(best + j) = top;                                                            \
            }                                                                                          \
            for (int i = 0; i < K; ++i)                                                                \
                delta[i] = best[i];                                                                    \
        }                                                                                              \
    }
TILESWEEP_PATH_FLOOR(pathFloorSse2, 16, )
#if defined(__x86_64__)
TILESWEEP_PATH_FLOOR(pathFloorAvx2, 32, __attribute__((target("avx2"))))
TILESWEEP_PATH_FLOOR(pathFloorAvx512, 64, __attribute__((target("avx512f"))))
#endif

void registerPath(int K, int T)
{
    std::string row = "chainpath/one-matrix/K=" + std::to_string(K) + "/T=" + std::to_string(T);
    // The variant the entry point takes (VECTOR_VARIANTS: the widest that runs), then each that runs.
    for (int v = VECTOR_VARIANTS; v >= 0; --v) {
        VectorVariant variant = (VectorVariant)v;
        if (v < VECTOR_VARIANTS && !vectorVariantRuns(variant))
            continue;
        std::string name = row + (v == VECTOR_VARIANTS ? std::string("/kernel") : "/kernel-" + std::string(vectorVariantName(variant)));
        auto run = [K, T, variant, row](benchmark::State &state) {
            PathRun &r = currentFixture<PathRun>(row, [&] { return new PathRun(K, T, 1); });
            for (auto _ : state) {
                r.run(variant, 1);
                benchmark::ClobberMemory();
            }
            state.counters["ns_per_product"] =
                benchmark::Counter(double(K) * K * (T - 1) * state.iterations(),
                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
            state.counters["kernel_threads"] = 1;
        };
        withRepetitions(benchmark::RegisterBenchmark(name.c_str(), run));
    }
    auto floor = [K, T](benchmark::State &state) {
        int paddedK = (K + 7) & ~7;
        std::vector<double> rows((size_t)paddedK * K + 8, 1.0), delta(K, 0.5), bestRoom(paddedK + 8);
        double *aligned = (double *)(((uintptr_t)rows.data() + 63) & ~(uintptr_t)63);
        double *best = (double *)(((uintptr_t)bestRoom.data() + 63) & ~(uintptr_t)63);
        for (auto _ : state) {
#if defined(__x86_64__)
            if (vectorVariantRuns(VECTOR_AVX512))
                pathFloorAvx512(aligned, delta.data(), best, K, paddedK, T);
            else if (vectorVariantRuns(VECTOR_AVX2))
                pathFloorAvx2(aligned, delta.data(), best, K, paddedK, T);
            else
#endif
                pathFloorSse2(aligned, delta.data(), best, K, paddedK, T);
            benchmark::DoNotOptimize(best);
        }
        state.counters["ns_per_product"] = benchmark::Counter(double(K) * K * (T - 1) * state.iterations(),
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    };
    withRepetitions(benchmark::RegisterBenchmark((row + "/floor").c_str(), floor));
}

void registerPathSequences(int K, int length, int sequences)
{
    int T = length * sequences;
    std::string row = "chainpath/lengths/K=" + std::to_string(K) + "/N=" + std::to_string(sequences) + "x" +
                      std::to_string(length);
    for (bool allCores : {false, true}) {
        auto run = [K, T, sequences, row, allCores](benchmark::State &state) {
            PathRun &r = currentFixture<PathRun>(row, [&] { return new PathRun(K, T, sequences); });
            int32_t threads = allCores ? PARALLEL_THREADS_FROM_ENVIRONMENT : 1;
            for (auto _ : state) {
                r.run(VECTOR_VARIANTS, threads);
                benchmark::ClobberMemory();
            }
            state.counters["kernel_threads"] = allCores ? r.planFor(VECTOR_VARIANTS, threads).parts : 1;
        };
        withRepetitions(
            benchmark::RegisterBenchmark((row + (allCores ? "/kernel-all-cores" : "/kernel")).c_str(), run));
    }
}

}  // namespace

void registerChainpathBenchmarks()
{
    registerPath(8, 10000);
    registerPath(64, 5000);
    registerPath(256, 500);
    registerPathSequences(8, 200, 500);
    registerPathSequences(64, 100, 200);
}

}  // namespace tilesweep
