// The core's multiply-and-add throughput without fused multiply-add: sixteen
// independent chains of x = x * m + c in vector registers, at each vector
// width the core offers. The widest sets the compute bound of chainsweep.
// Also the divider's throughput on independent true divisions, which no
// width multiplies: it bounds every pass that divides each value it writes.
#include "bench_support.h"

#include <cstdint>

namespace tilesweep {
namespace {

constexpr int chains = 16;
constexpr double multiplier = 0.999999, increment = 1e-7;

// One multiply and one add per lane and chain per round.
#define TILESWEEP_PEAK_KERNEL(name, bytes, target)                                    \
    target double name(int64_t rounds)                                                \
    {                                                                                 \
        typedef double vector __attribute__((vector_size(bytes)));                   \
        constexpr int lanes = bytes / sizeof(double);                                 \
        vector x[chains], m, c;                                                       \
        for (int k = 0; k < lanes; ++k) {                                             \
            m[k] = multiplier;                                                        \
            c[k] = increment;                                                         \
        }                                                                             \
        for (int j = 0; j < chains; ++j)                                              \
            for (int k = 0; k < lanes; ++k)                                           \
                x[j][k] = j + k;                                                      \
        for (int64_t r = 0; r < rounds; ++r) {                                        \
            _Pragma("GCC unroll 16") for (int j = 0; j < chains; ++j)                 \
                x[j] = x[j] * m + c;                                                  \
        }                                                                             \
        double total = 0;                                                             \
        for (int j = 0; j < chains; ++j)                                              \
            for (int k = 0; k < lanes; ++k)                                           \
                total += x[j][k];                                                     \
        return total;                                                                 \
    }

TILESWEEP_PEAK_KERNEL(peak128, 16, )
#if defined(__x86_64__) || defined(__i386__)
TILESWEEP_PEAK_KERNEL(peak256, 32, __attribute__((target("avx"))))
TILESWEEP_PEAK_KERNEL(peak512, 64, __attribute__((target("avx512f"))))
#endif

// One true division per lane and chain per round; sixteen chains, so the
// divider, not the latency of one division, sets the pace.
#define TILESWEEP_DIVIDE_KERNEL(name, bytes, target)                                  \
    target double name(int64_t rounds)                                                \
    {                                                                                 \
        typedef double vector __attribute__((vector_size(bytes)));                   \
        constexpr int lanes = bytes / sizeof(double);                                 \
        vector x[chains], d;                                                          \
        for (int k = 0; k < lanes; ++k)                                               \
            d[k] = 1.0000001;                                                         \
        for (int j = 0; j < chains; ++j)                                              \
            for (int k = 0; k < lanes; ++k)                                           \
                x[j][k] = 1 + j + k;                                                  \
        for (int64_t r = 0; r < rounds; ++r) {                                        \
            _Pragma("GCC unroll 16") for (int j = 0; j < chains; ++j)                 \
                x[j] = x[j] / d;                                                      \
        }                                                                             \
        double total = 0;                                                             \
        for (int j = 0; j < chains; ++j)                                              \
            for (int k = 0; k < lanes; ++k)                                           \
                total += x[j][k];                                                     \
        return total;                                                                 \
    }

TILESWEEP_DIVIDE_KERNEL(divide128, 16, )
#if defined(__x86_64__) || defined(__i386__)
TILESWEEP_DIVIDE_KERNEL(divide512, 64, __attribute__((target("avx512f"))))
#endif

// One chain of dependent adds, each waiting on the one before: the latency
// that a sum in a fixed order pays per term.
double addChain(int64_t rounds)
{
    double sum = 0.0, term = 1e-9;
    for (int64_t r = 0; r < rounds; ++r) {
        sum += term;
        sum += term;
        sum += term;
        sum += term;
    }
    return sum;
}

void registerPeak(const char *name, double (*kernel)(int64_t), int lanes)
{
    withRepetitions(benchmark::RegisterBenchmark(name, [kernel, lanes](benchmark::State &state) {
        const int64_t rounds = 1 << 16;
        for (auto _ : state)
            benchmark::DoNotOptimize(kernel(rounds));
        state.SetItemsProcessed(int64_t(state.iterations()) * rounds * chains * lanes);
    }));
}

}  // namespace

void registerPeakBenchmarks()
{
    registerPeak("peak/multiply-add/128", peak128, 2);
    registerPeak("peak/divide/128", divide128, 2);
    withRepetitions(benchmark::RegisterBenchmark("peak/add-chain", [](benchmark::State &state) {
        const int64_t rounds = 1 << 18;
        for (auto _ : state)
            benchmark::DoNotOptimize(addChain(rounds));
        state.SetItemsProcessed(int64_t(state.iterations()) * rounds * 4);
    }));
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx"))
        registerPeak("peak/multiply-add/256", peak256, 4);
    if (__builtin_cpu_supports("avx512f")) {
        registerPeak("peak/multiply-add/512", peak512, 8);
        registerPeak("peak/divide/512", divide512, 8);
    }
#endif
}

}  // namespace tilesweep
