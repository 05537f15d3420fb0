// The forward-backward recursion written again from its formulas, as an
// oracle: no working buffers, no copies, every quantity indexed as in the
// definitions, each sum in the stated order so that results agree to the bit.
#pragma once

#include <cstddef>
using std::size_t;
#include <cstdint>
#include <vector>

namespace tilesweep {

struct ForwardBackwardResult {
    std::vector<double> alpha, forwardScale, beta, backwardScale, gamma, xi;
};

inline ForwardBackwardResult referenceForwardBackward(const std::vector<double> &prior,
                                                      const std::vector<double> &transition,
                                                      const std::vector<double> &emission, int K, int T)
{
    auto A = [&](int i, int j, int s) { return transition[i + (size_t)K * j + (size_t)K * K * s]; };
    auto e = [&](int i, int t) { return emission[i + (size_t)K * t]; };
    ForwardBackwardResult r;
    r.alpha.resize((size_t)K * T);
    r.beta.resize((size_t)K * T);
    r.gamma.resize((size_t)K * T);
    r.forwardScale.resize(T);
    r.backwardScale.resize(T);
    r.xi.resize((size_t)K * K * (T - 1));
    auto alpha = [&](int i, int t) -> double & { return r.alpha[i + (size_t)K * t]; };
    auto beta = [&](int i, int t) -> double & { return r.beta[i + (size_t)K * t]; };

    std::vector<double> u(K);
    for (int t = 0; t < T; ++t) {
        for (int j = 0; j < K; ++j) {
            if (t == 0) {
                u[j] = prior[j] * e(j, 0);
            } else {
                double total = 0.0;
                for (int i = 0; i < K; ++i)
                    total = total + A(i, j, t - 1) * alpha(i, t - 1);
                u[j] = total * e(j, t);
            }
        }
        double c = 0.0;
        for (int j = 0; j < K; ++j)
            c = c + u[j];
        r.forwardScale[t] = c;
        for (int j = 0; j < K; ++j)
            alpha(j, t) = u[j] / c;
    }

    r.backwardScale[T - 1] = 1.0;
    for (int i = 0; i < K; ++i)
        beta(i, T - 1) = 1.0 / 1.0;
    for (int t = T - 2; t >= 0; --t) {
        std::vector<double> v(K);
        for (int i = 0; i < K; ++i) {
            double total = 0.0;
            for (int j = 0; j < K; ++j)
                total = total + A(i, j, t) * (beta(j, t + 1) * e(j, t + 1));
            v[i] = total;
        }
        double d = 0.0;
        for (int i = 0; i < K; ++i)
            d = d + v[i];
        r.backwardScale[t] = d;
        for (int i = 0; i < K; ++i)
            beta(i, t) = v[i] / d;
    }

    for (int t = 0; t < T; ++t) {
        double s = 0.0;
        for (int i = 0; i < K; ++i)
            s = s + alpha(i, t) * beta(i, t);
        for (int i = 0; i < K; ++i)
            r.gamma[i + (size_t)K * t] = (alpha(i, t) * beta(i, t)) / s;
    }

    for (int t = 0; t + 1 < T; ++t) {
        double s = 0.0;
        for (int i = 0; i < K; ++i)
            for (int j = 0; j < K; ++j)
                s = s + ((alpha(i, t) * A(i, j, t)) * e(j, t + 1)) * beta(j, t + 1);
        for (int i = 0; i < K; ++i)
            for (int j = 0; j < K; ++j)
                r.xi[i + (size_t)K * j + (size_t)K * K * t] =
                    (((alpha(i, t) * A(i, j, t)) * e(j, t + 1)) * beta(j, t + 1)) / s;
    }
    return r;
}

// The long form of one K x K matrix serving every move: the matrix repeated
// for each of the T - 1 moves, K x K x (T-1).
inline std::vector<double> repeatedForEachMove(const std::vector<double> &matrix, int K, int T)
{
    std::vector<double> slices;
    for (int s = 0; s + 1 < T; ++s)
        slices.insert(slices.end(), matrix.begin(), matrix.begin() + (size_t)K * K);
    return slices;
}

// xi summed over the steps, K x K: each entry +0.0, then that entry of every
// step added in increasing step order.
inline std::vector<double> summedOverSteps(const std::vector<double> &xi, int K, int T)
{
    std::vector<double> sum((size_t)K * K, 0.0);
    for (int t = 0; t + 1 < T; ++t)
        for (size_t k = 0; k < sum.size(); ++k)
            sum[k] = sum[k] + xi[k + (size_t)K * K * t];
    return sum;
}

}  // namespace tilesweep
