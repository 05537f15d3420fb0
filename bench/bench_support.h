// Shared pieces of the kernel benchmarks: buffers that are touched before
// timing starts, the bounds every kernel is measured against, and the
// statistic the report reads.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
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

// Benchmarks run one after another, each through all its repetitions, so one
// fixture alive at a time suffices: the first run of the next benchmark
// replaces it. The largest rows need a gigabyte; all of them together, many.
struct FixtureSlot {
    std::string owner;
    std::shared_ptr<void> fixture;
};
FixtureSlot &fixtureSlot();

template <typename T, typename Make> T &currentFixture(const std::string &owner, Make make)
{
    FixtureSlot &slot = fixtureSlot();
    if (slot.owner != owner) {
        slot.fixture.reset();
        slot.fixture = std::shared_ptr<T>(make());
        slot.owner = owner;
    }
    return *static_cast<T *>(slot.fixture.get());
}

// A source and a destination of the same size.
struct BytePair {
    TouchedBytes from, to;
    explicit BytePair(size_t bytes) : from(bytes), to(bytes) {}
};

// Every benchmark runs a few times and reports its fastest run besides the
// median: on a shared machine the fastest is the least disturbed.
benchmark::internal::Benchmark *withRepetitions(benchmark::internal::Benchmark *bench);

// One memcpy of bytes into memory already touched.
void registerMemcpyBound(const char *name, size_t bytes);
// One read pass over bytes, then one memcpy of them.
void registerReadThenMemcpyBound(const char *name, size_t bytes);
// One memcpy of copyBytes (none when 0), then one read pass over the first
// passBytes of the source and one pass that writes them, scaled, to the
// destination.
void registerCopyReadScaleBound(const char *name, size_t copyBytes, size_t passBytes);

}  // namespace tilesweep

namespace tilesweep {

// In the order they run, so that each kernel runs beside its bounds.
void registerPeakBenchmarks();
void registerChainsweepBenchmarks();
void registerChainpathBenchmarks();
void registerTilearrayBenchmarks();
void registerUnitsumBenchmarks();
void registerChainsweepCallBenchmarks();

}  // namespace tilesweep
