// Shared pieces of the kernel benchmarks: buffers that are touched before
// timing starts, the bounds every kernel is measured against, and the
// statistic the report reads.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tilesweep {

// Bytes that have been written once, so that timing sees no first-touch page faults.
class TouchedBytes {
public:
    explicit TouchedBytes(size_t bytes) : bytes_(bytes, 1) {}
    unsigned char *data() { return bytes_.data(); }
    double *doubles() { return reinterpret_cast<double *>(bytes_.data()); }
    size_t size() const { return bytes_.size(); }

private:
    std::vector<unsigned char> bytes_;
};

// Every benchmark runs a few times and reports its fastest run besides the
// median: on a shared machine the fastest is the least disturbed.
benchmark::internal::Benchmark *withRepetitions(benchmark::internal::Benchmark *bench);

// One memcpy of bytes into memory already touched.
void registerMemcpyBound(const char *name, size_t bytes);
// One memcpy of copyBytes, then one read pass and one read-and-write pass over
// the first passBytes of the copy.
void registerCopyReadWriteBound(const char *name, size_t copyBytes, size_t passBytes);

}  // namespace tilesweep

namespace tilesweep {

// In the order they run, so that each kernel runs beside its bounds.
void registerPeakBenchmarks();
void registerChainsweepBenchmarks();
void registerTilearrayBenchmarks();
void registerUnitsumBenchmarks();

}  // namespace tilesweep
