// The traffic floor of chainsweep's recursion moved by every core at once:
// each thread reads its share of the transition array's bytes, then copies
// that share. What a threaded recursion could reach if memory alone limited it.
#include "bench_support.h"
#include "parallel.h"

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tilesweep {
namespace {

void registerAllCoreTraffic(const std::string &name, size_t bytes)
{
    withRepetitions(benchmark::RegisterBenchmark(name.c_str(), [name, bytes](benchmark::State &state) {
        BytePair &pair = currentFixture<BytePair>(name, [bytes] { return std::make_unique<BytePair>(bytes); });
        // As many threads as the kernels' all-core rows use.
        int cores = parallelThreadCount();
        // Shares of whole doubles, the last taking what remains.
        size_t share = bytes / sizeof(double) / size_t(cores) * sizeof(double);
        for (auto _ : state) {
            std::vector<std::thread> threads;
            for (int c = 0; c < cores; ++c) {
                size_t begin = share * size_t(c), end = c + 1 == cores ? bytes : begin + share;
                threads.emplace_back([&pair, begin, end] {
                    double total = readPass(pair.from.doubles() + begin / sizeof(double), (end - begin) / sizeof(double));
                    benchmark::DoNotOptimize(total);
                    std::memcpy(pair.to.data() + begin, pair.from.data() + begin, end - begin);
                });
            }
            for (std::thread &t : threads)
                t.join();
            benchmark::ClobberMemory();
        }
        state.counters["threads"] = cores;
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    }));
}

}  // namespace

void registerAllCoreBounds()
{
    const int sizes[][2] = {{64, 10000}, {512, 200}};
    for (auto &size : sizes) {
        int K = size[0], T = size[1];
        registerAllCoreTraffic("chainsweep/K=" + std::to_string(K) + "/T=" + std::to_string(T) + "/traffic-all-cores",
                               sizeof(double) * size_t(K) * K * (T - 1));
    }
}

}  // namespace tilesweep
