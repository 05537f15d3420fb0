// What the kernel benchmarks share: the one fixture alive at a time, the
// repetitions and the fastest-run statistic, and the bounds kernels are
// measured against (memcpy, read passes, scaling passes).
#include "bench_support.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace tilesweep {

// Hands back the pointer it was given, so a registration can be wrapped in it whole. Wall time is
// what gets reported because the library's default CPU time covers only the main thread and would
// miss work done by threads a benchmark starts itself.
benchmark::internal::Benchmark *withRepetitions(benchmark::internal::Benchmark *bench)
{
    return bench->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", [](const std::vector<double> &times) {
            // Gets one value per repetition, five here, so the range is not empty and the
            // dereference is valid.
            return *std::min_element(times.begin(), times.end());
        })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
}

namespace {

// Eight independent partial sums, so that the pass runs at memory speed rather
// than at the latency of one chain of additions.
double readPass(const double *values, size_t count)
{
    double lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
        for (int k = 0; k < 8; ++k)
            lanes[k] += values[i + k];
    // Takes the tail left by the blocks of eight: for count = 19 the blocks end at i = 16 and the
    // last three values go to lane 0.
    for (; i < count; ++i)
        lanes[0] += values[i];
    double total = 0;
    for (double lane : lanes)
        total += lane;
    return total;
}

void scalePass(double *scaled, const double *values, size_t count, double scale)
{
    for (size_t i = 0; i < count; ++i)
        scaled[i] = values[i] * scale;
}

}  // namespace

FixtureSlot &fixtureSlot()
{
    // Built on the first call and shared by the whole program, so every instantiation of
    // currentFixture replaces the same fixture.
    static FixtureSlot slot;
    return slot;
}

void registerMemcpyBound(const char *name, size_t bytes)
{
    // The lambda runs long after registration, when a name taken from a temporary string's c_str()
    // is gone, so it captures a copy.
    std::string owner = name;
    withRepetitions(benchmark::RegisterBenchmark(name, [owner, bytes](benchmark::State &state) {
        // Fetched before the timed loop, so allocating and filling the buffers is not measured;
        // later repetitions find the same owner and reuse them.
        BytePair &pair = currentFixture<BytePair>(owner, [bytes] { return std::make_unique<BytePair>(bytes); });
        for (auto _ : state) {
            std::memcpy(pair.to.data(), pair.from.data(), bytes);
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    }));
}

void registerReadThenMemcpyBound(const char *name, size_t bytes)
{
    std::string owner = name;
    withRepetitions(benchmark::RegisterBenchmark(name, [owner, bytes](benchmark::State &state) {
        BytePair &pair = currentFixture<BytePair>(owner, [bytes] { return std::make_unique<BytePair>(bytes); });
        for (auto _ : state) {
            double total = readPass(pair.from.doubles(), bytes / sizeof(double));
            // Without a use of the total the compiler could drop the whole read pass.
            benchmark::DoNotOptimize(total);
            std::memcpy(pair.to.data(), pair.from.data(), bytes);
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    }));
}

void registerCopyReadScaleBound(const char *name, size_t copyBytes, size_t passBytes)
{
    std::string owner = name;
    // Both buffers must hold the longer of the two ranges.
    size_t bytes = std::max(copyBytes, passBytes);
    withRepetitions(benchmark::RegisterBenchmark(name, [owner, bytes, copyBytes, passBytes](benchmark::State &state) {
        BytePair &pair = currentFixture<BytePair>(owner, [bytes] { return std::make_unique<BytePair>(bytes); });
        size_t count = passBytes / sizeof(double);
        double scale = 1.0;
        for (auto _ : state) {
            if (copyBytes > 0)
                std::memcpy(pair.to.data(), pair.from.data(), copyBytes);
            double total = readPass(pair.from.doubles(), count);
            benchmark::DoNotOptimize(total);
            // Makes the compiler treat scale as unknown; a known 1.0 could turn the scaling pass
            // into a plain copy.
            benchmark::DoNotOptimize(scale);
            scalePass(pair.to.doubles(), pair.from.doubles(), count, scale);
            benchmark::ClobberMemory();
        }
        // Counts the larger range once, not the sum of the passes: 800 copied and 3200 passed
        // count as 3200 per iteration.
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    }));
}

}  // namespace tilesweep
