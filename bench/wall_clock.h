// Timing for the benchmarks that are plain programs: the wall clock in
// seconds, and the median of a run's timings.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace tilesweep {

inline double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

} // namespace tilesweep
