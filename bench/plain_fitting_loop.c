/* The fitting form's work written as a plain loop, as a user would write it
 * without the library: one matrix for every move, the forward pass, the
 * backward pass, the per-step posteriors and xi summed over the steps, each
 * step's pairwise products kept in one K x K buffer for their sum and their
 * quotients. Built at -O2 with the project's arithmetic flags; the benchmark
 * times it beside the fitting form as the external row. It makes the same
 * bits as the fitting form, which the benchmark checks. */
#include "plain_fitting_loop.h"

void plainFittingLoop(const double *prior, const double *A, const double *e, int K, int T, double *alpha,
                      double *c, double *beta, double *d, double *gamma, double *xiSum, double *pairs)
{
    /* Forward. */
    double total = 0.0;
    for (int i = 0; i < K; ++i) {
        alpha[i] = prior[i] * e[i];
        total += alpha[i];
    }
    c[0] = total;
    for (int i = 0; i < K; ++i)
        alpha[i] /= total;
    for (int t = 1; t < T; ++t) {
        double *now = alpha + (long)K * t;
        const double *before = now - K;
        total = 0.0;
        for (int j = 0; j < K; ++j) {
            double u = 0.0;
            for (int i = 0; i < K; ++i)
                u += A[i + (long)K * j] * before[i];
            now[j] = u * e[j + (long)K * t];
            total += now[j];
        }
        c[t] = total;
        for (int j = 0; j < K; ++j)
            now[j] /= total;
    }
    /* Backward. */
    for (int i = 0; i < K; ++i)
        beta[i + (long)K * (T - 1)] = 1.0;
    d[T - 1] = 1.0;
    for (int t = T - 2; t >= 0; --t) {
        double *now = beta + (long)K * t;
        const double *after = now + K, *eAfter = e + (long)K * (t + 1);
        total = 0.0;
        for (int i = 0; i < K; ++i) {
            double v = 0.0;
            for (int j = 0; j < K; ++j)
                v += A[i + (long)K * j] * (after[j] * eAfter[j]);
            now[i] = v;
            total += v;
        }
        d[t] = total;
        for (int i = 0; i < K; ++i)
            now[i] /= total;
    }
    /* Per-step posteriors. */
    for (int t = 0; t < T; ++t) {
        const double *a = alpha + (long)K * t, *b = beta + (long)K * t;
        double *g = gamma + (long)K * t;
        total = 0.0;
        for (int i = 0; i < K; ++i) {
            g[i] = a[i] * b[i];
            total += g[i];
        }
        for (int i = 0; i < K; ++i)
            g[i] /= total;
    }
    /* xi summed over the steps. */
    for (int k = 0; k < K * K; ++k)
        xiSum[k] = 0.0;
    for (int t = 0; t + 1 < T; ++t) {
        const double *a = alpha + (long)K * t, *b = beta + (long)K * (t + 1), *eNext = e + (long)K * (t + 1);
        total = 0.0;
        for (int i = 0; i < K; ++i)
            for (int j = 0; j < K; ++j) {
                double p = ((a[i] * A[i + (long)K * j]) * eNext[j]) * b[j];
                pairs[i + (long)K * j] = p;
                total += p;
            }
        for (int k = 0; k < K * K; ++k)
            xiSum[k] += pairs[k] / total;
    }
}
