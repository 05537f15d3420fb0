// The scaled Viterbi recursion from chainpath's stated rules, one to-state
// and one from-state at a time, for the fuzz target: each step's best
// product in increasing from-state order (a later one only when larger),
// times the emission, divided by the step's largest value (the lowest state
// among equals), the log-probability the sum of the logs of those values in
// step order with the plug-in's own log; a sequence with a NaN, an infinity
// or a negative value gets NaN and NaN, one with a step whose every value is
// 0 NaN and -Inf, one whose largest value overflows NaN and +Inf.
#pragma once

#include "viterbi.h"

#include <cfloat>
#include <cmath>
#include <vector>

namespace tilesweep {

struct ViterbiResult {
    std::vector<double> path;
    double logProbability;
};

// One sequence of T steps: transition holds the K*K*(T-1) slices.
inline ViterbiResult referenceViterbi(const double *prior, const double *transition, const double *emission, int K, int T)
{
    const double nan = std::nan("");
    ViterbiResult r{std::vector<double>((size_t)T, nan), -INFINITY};
    if (K == 0)
        return r;
    auto weights = [](const double *values, size_t count) {
        for (size_t k = 0; k < count; ++k)
            if (!(values[k] >= 0.0 && values[k] <= DBL_MAX))
                return false;
        return true;
    };
    if (!weights(prior, K) || !weights(transition, (size_t)K * K * (T - 1)) || !weights(emission, (size_t)K * T)) {
        r.logProbability = nan;
        return r;
    }
    std::vector<double> d(K), u(K);
    std::vector<int> from((size_t)K * T, 0);
    for (int j = 0; j < K; ++j)
        d[j] = prior[j] * emission[j];
    double sum = 0.0;
    int top = 0;
    for (int t = 0; t < T; ++t) {
        if (t > 0) {
            const double *A = transition + (size_t)K * K * (t - 1);
            for (int j = 0; j < K; ++j) {
                double best = d[0] * A[(size_t)K * j];
                int at = 0;
                for (int i = 1; i < K; ++i) {
                    double product = d[i] * A[i + (size_t)K * j];
                    if (product > best) {
                        best = product;
                        at = i;
                    }
                }
                u[j] = best * emission[j + (size_t)K * t];
                from[j + (size_t)K * t] = at;
            }
            d = u;
        }
        double scale = d[0];
        top = 0;
        for (int j = 1; j < K; ++j)
            if (d[j] > scale) {
                scale = d[j];
                top = j;
            }
        if (scale == 0.0)
            return r;
        if (scale > DBL_MAX) {
            r.logProbability = INFINITY;
            return r;
        }
        for (int j = 0; j < K; ++j)
            d[j] = d[j] / scale;
        sum = sum + viterbiLog(scale);
    }
    r.path[T - 1] = top + 1;
    for (int t = T - 1; t > 0; --t) {
        top = from[top + (size_t)K * t];
        r.path[t - 1] = top + 1;
    }
    r.logProbability = sum;
    return r;
}

}  // namespace tilesweep
