#include "bench_support.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace tilesweep {

benchmark::internal::Benchmark *withRepetitions(benchmark::internal::Benchmark *bench)
{
    return bench->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", [](const std::vector<double> &times) {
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
    for (; i < count; ++i)
        lanes[0] += values[i];
    double total = 0;
    for (double lane : lanes)
        total += lane;
    return total;
}

void readWritePass(double *values, size_t count, double scale)
{
    for (size_t i = 0; i < count; ++i)
        values[i] = values[i] * scale;
}

}  // namespace

void registerMemcpyBound(const char *name, size_t bytes)
{
    auto from = std::make_shared<TouchedBytes>(bytes), to = std::make_shared<TouchedBytes>(bytes);
    withRepetitions(benchmark::RegisterBenchmark(name, [from, to](benchmark::State &state) {
        for (auto _ : state) {
            std::memcpy(to->data(), from->data(), from->size());
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from->size()));
    }));
}

void registerCopyReadWriteBound(const char *name, size_t copyBytes, size_t passBytes)
{
    auto from = std::make_shared<TouchedBytes>(copyBytes), to = std::make_shared<TouchedBytes>(copyBytes);
    withRepetitions(benchmark::RegisterBenchmark(name, [from, to, passBytes](benchmark::State &state) {
        size_t count = passBytes / sizeof(double);
        double scale = 1.0;
        for (auto _ : state) {
            std::memcpy(to->data(), from->data(), from->size());
            double total = readPass(to->doubles(), count);
            benchmark::DoNotOptimize(total);
            benchmark::DoNotOptimize(scale);
            readWritePass(to->doubles(), count, scale);
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from->size()));
    }));
}

}  // namespace tilesweep
