// unitsum's work on an array: the host's copy, the sum pass and the division
// pass, timed directly, beside one memcpy, one read pass and one
// read-and-write pass over the same bytes.
#include "bench_support.h"
#include "parallel.h"
#include "random_model.h"
#include "unit_sum.h"

#include <cstring>
#include <memory>
#include <string>

namespace tilesweep {
namespace {

// copyBytes are what the host duplicates (for a sparse array its values, row
// indices and column starts); the first valueCount doubles are the values.
struct UnitsumBuffers {
    BytePair pair;
    UnitsumBuffers(size_t copyBytes, int32_t valueCount) : pair(copyBytes)
    {
        SplitMix random(11);
        for (int32_t i = 0; i < valueCount; ++i)
            pair.from.doubles()[i] = random.unit();
    }
};

void registerUnitsum(const std::string &row, int32_t valueCount, size_t copyBytes)
{
    // The division on one thread, then on every core (TILESWEEP_THREADS when set); one fixture for both.
    std::string fixture = row + "/kernel";
    for (bool allCores : {false, true}) {
        std::string kernel = row + (allCores ? "/kernel-all-cores" : "/kernel");
        auto run = [fixture, valueCount, copyBytes, allCores](benchmark::State &state) {
            BytePair &b = currentFixture<UnitsumBuffers>(fixture, [&] {
                              return std::make_unique<UnitsumBuffers>(copyBytes, valueCount);
                          }).pair;
            int32_t threads = allCores ? parallelThreadCount() : 1;
            for (auto _ : state) {
                std::memcpy(b.to.data(), b.from.data(), copyBytes);
                double sum = sumValues(b.to.doubles(), valueCount);
                if (0.0 < sum)
                    divideValuesInParts(b.to.doubles(), valueCount, sum, threads);
                benchmark::DoNotOptimize(sum);
                benchmark::ClobberMemory();
            }
            state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(copyBytes));
            state.counters["kernel_threads"] = threads;
        };
        withRepetitions(benchmark::RegisterBenchmark(kernel.c_str(), run));
    }
    registerCopyReadWriteBound((row + "/bound").c_str(), copyBytes, sizeof(double) * size_t(valueCount));
}

}  // namespace

void registerUnitsumBenchmarks()
{
    for (int32_t count : {1000, 1000000, 10000000})
        registerUnitsum("unitsum/dense-" + std::to_string(count), count, sizeof(double) * size_t(count));
    // 10^4 x 10^4 with 1% of the entries stored: values, 32-bit row indices, column starts.
    const int32_t side = 10000, stored = side / 100 * side;
    registerUnitsum("unitsum/sparse-10000x10000-1pct", stored,
                    (sizeof(double) + sizeof(int32_t)) * size_t(stored) + sizeof(int32_t) * size_t(side + 1));
}

}  // namespace tilesweep
