// unitsum's work on an array, timed directly: the sum pass over the input's
// values and the division pass that writes them into the result, preceded for
// a sparse input by the host's copy of its blocks; beside the same copy, one
// read pass and one pass that writes the values scaled into another buffer.
#include "bench_support.h"
#include "parallel.h"
#include "random_model.h"
#include "unit_sum_passes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace tilesweep {
namespace {

// The input's blocks in from, the result's in to: for a sparse array copyBytes
// are what the host duplicates (its values, row indices and column starts),
// none for a dense one. The first valueCount doubles are the values.
struct UnitsumBuffers {
    BytePair pair;
    UnitsumBuffers(size_t bytes, int32_t valueCount) : pair(bytes)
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
    size_t bytes = std::max(copyBytes, sizeof(double) * size_t(valueCount));
    for (bool allCores : {false, true}) {
        std::string kernel = row + (allCores ? "/kernel-all-cores" : "/kernel");
        auto run = [fixture, valueCount, bytes, copyBytes, allCores](benchmark::State &state) {
            BytePair &b = currentFixture<UnitsumBuffers>(fixture, [&] {
                              return std::make_unique<UnitsumBuffers>(bytes, valueCount);
                          }).pair;
            int32_t threads = allCores ? parallelThreadCount() : 1;
            for (auto _ : state) {
                if (copyBytes > 0)
                    std::memcpy(b.to.data(), b.from.data(), copyBytes);
                double sum = sumValues(b.from.doubles(), valueCount);
                if (0.0 < sum)
                    divideValuesInParts(b.to.doubles(), b.from.doubles(), valueCount, sum, threads);
                benchmark::DoNotOptimize(sum);
                benchmark::ClobberMemory();
            }
            state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
            state.counters["kernel_threads"] = threads;
        };
        withRepetitions(benchmark::RegisterBenchmark(kernel.c_str(), run));
    }
    registerCopyReadScaleBound((row + "/bound").c_str(), copyBytes, sizeof(double) * size_t(valueCount));
}

}  // namespace

void registerUnitsumBenchmarks()
{
    for (int32_t count : {1000, 1000000, 10000000})
        registerUnitsum("unitsum/dense-" + std::to_string(count), count, 0);
    // 10^4 x 10^4 with 1% of the entries stored: values, 32-bit row indices, column starts.
    const int32_t side = 10000, stored = side / 100 * side;
    registerUnitsum("unitsum/sparse-10000x10000-1pct", stored,
                    (sizeof(double) + sizeof(int32_t)) * size_t(stored) + sizeof(int32_t) * size_t(side + 1));
}

}  // namespace tilesweep
