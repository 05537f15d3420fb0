// tileArray as the tiling entry point drives it, on one thread and on all
// cores, beside one memcpy of the output's bytes into memory already touched.
#include "bench_support.h"
#include "block_replication.h"
#include "parallel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tilesweep {
namespace {

// The tables of one tiling, formed as the entry point forms them.
struct Tiling {
    std::vector<int32_t> srcDims, counts, srcBlockBytes, dstBlockBytes;
    int32_t extraCopies = 1;
    int64_t srcBytes = 0, outBytes = 0;

    Tiling(int32_t elementBytes, std::vector<int32_t> dims, std::vector<int32_t> repeats)
        : srcDims(std::move(dims)), counts(std::move(repeats))
    {
        size_t ndims = srcDims.size();
        int64_t src = elementBytes, dst = elementBytes;
        for (size_t i = 0; i < ndims; ++i) {
            src *= srcDims[i];
            dst *= int64_t(srcDims[i]) * counts[i];
            srcBlockBytes.push_back(int32_t(src));
            dstBlockBytes.push_back(int32_t(dst));
        }
        for (size_t i = ndims; i < counts.size(); ++i)
            extraCopies *= counts[i];
        srcBytes = src;
        outBytes = dst * extraCopies;
    }

    void run(unsigned char *out, const unsigned char *source, int32_t threads) const
    {
        tileArray(out, source, int32_t(srcDims.size()), dstBlockBytes.data(), srcBlockBytes.data(), srcDims.data(),
                  counts.data(), extraCopies, threads);
    }
};

// The tables, a source and an output, all touched.
struct TilingBuffers {
    Tiling tiling;
    TouchedBytes source, out;
    explicit TilingBuffers(const Tiling &t) : tiling(t), source(size_t(t.srcBytes)), out(size_t(t.outBytes)) {}
};

void registerTiling(const std::string &row, int32_t elementBytes, std::vector<int32_t> dims,
                    std::vector<int32_t> counts)
{
    Tiling tiling(elementBytes, std::move(dims), std::move(counts));
    // One thread, then every core (TILESWEEP_THREADS when set); both share one fixture.
    for (bool allCores : {false, true}) {
        std::string kernel = row + (allCores ? "/kernel-all-cores" : "/kernel");
        std::string fixture = row + "/kernel";
        withRepetitions(benchmark::RegisterBenchmark(kernel.c_str(), [fixture, tiling, allCores](benchmark::State &state) {
            TilingBuffers &b =
                currentFixture<TilingBuffers>(fixture, [&] { return std::make_unique<TilingBuffers>(tiling); });
            int32_t threads = allCores ? parallelThreadCount() : 1;
            for (auto _ : state) {
                b.tiling.run(b.out.data(), b.source.data(), threads);
                benchmark::ClobberMemory();
            }
            state.SetBytesProcessed(int64_t(state.iterations()) * b.tiling.outBytes);
            state.counters["kernel_threads"] = threads;
        }));
    }
    registerMemcpyBound((row + "/memcpy").c_str(), size_t(tiling.outBytes));
}

}  // namespace

void registerTilearrayBenchmarks()
{
    // What the all-core rows of tilearray and unitsum run with, and the widest
    // moves the thin shapes' layout uses here, for the report.
    benchmark::AddCustomContext("kernel_threads", std::to_string(parallelThreadCount()));
#if defined(__i386__) || defined(__x86_64__)
    benchmark::AddCustomContext("vector_width_tilearray",
                                __builtin_cpu_supports("ssse3") ? "128 bits (SSSE3 byte shuffles)" : "64 bits (word moves)");
#else
    benchmark::AddCustomContext("vector_width_tilearray", "64 bits (word moves)");
#endif
    struct Class {
        const char *name;
        int32_t bytes;
        // Square sources whose [3 3] tiling is about 1 KiB, 1 MiB and 64 MiB;
        // columns whose [1 1 500] tiling is about 1 MiB and 64 MiB.
        int32_t squares[3], columns[2];
    };
    const Class classes[] = {{"int8", 1, {11, 341, 2731}, {2097, 134218}},
                             {"double", 8, {4, 121, 965}, {262, 16777}}};
    const char *sizes[] = {"1KiB", "1MiB", "64MiB"};
    for (const Class &c : classes) {
        std::string prefix = std::string("tilearray/") + c.name;
        for (int k = 0; k < 3; ++k)
            registerTiling(prefix + "/square-3x3/" + sizes[k], c.bytes, {c.squares[k], c.squares[k]}, {3, 3});
        registerTiling(prefix + "/row-1e6-3x1", c.bytes, {1, 1000000}, {3, 1});
        for (int k = 0; k < 2; ++k)
            registerTiling(prefix + "/column-1x1x500/" + sizes[k + 1], c.bytes, {c.columns[k], 1}, {1, 1, 500});
    }
}

}  // namespace tilesweep
