#include "forward_backward.h"

#include <string.h>

/* memcpy of zero doubles from an empty input, whose data pointer may be NULL, is still undefined. */
static void copyDoubles(double *to, const double *from, int64_t count)
{
    if (count > 0)
        memcpy(to, from, sizeof(double) * (size_t)count);
}

/* Offsets are formed in 64 bits: K * K * (T - 1) may pass 2^31 on a 64-bit build. */
static const double *transitionSlice(const double *transition, int32_t K, int32_t s)
{
    return transition + (int64_t)K * K * s;
}

static void forwardPass(const double *prior, const double *transition, const double *emission, int32_t K, int32_t T,
                        double *alpha, double *forwardScale, const ForwardBackwardWork *work)
{
    double *u = work->forwardAccumulator;
    for (int32_t i = 0; i < K; ++i)
        u[i] = prior[i] * emission[i];
    forwardScale[0] = vectorSum(u, K);
    for (int32_t i = 0; i < K; ++i)
        alpha[i] = u[i] / forwardScale[0];

    for (int32_t t = 1; t < T; ++t) {
        double *A = work->transitionWork;
        double *previous = work->previousForward;
        const double *e = emission + (int64_t)K * t;
        double *alphaT = alpha + (int64_t)K * t;
        copyDoubles(A, transitionSlice(transition, K, t - 1), (int64_t)K * K);
        copyDoubles(previous, alpha + (int64_t)K * (t - 1), K);
        for (int32_t j = 0; j < K; ++j) {
            /* Column j of the slice: the moves into to-state j, summed in from-state order. */
            const double *into = A + (int64_t)K * j;
            double sum = 0.0;
            for (int32_t i = 0; i < K; ++i)
                sum += into[i] * previous[i];
            u[j] = sum;
        }
        for (int32_t j = 0; j < K; ++j)
            u[j] = u[j] * e[j];
        forwardScale[t] = vectorSum(u, K);
        for (int32_t j = 0; j < K; ++j)
            alphaT[j] = u[j] / forwardScale[t];
    }
}

static void backwardPass(const double *transition, const double *emission, int32_t K, int32_t T, double *beta,
                         double *backwardScale, const ForwardBackwardWork *work)
{
    double *v = work->backwardAccumulator;
    double *w = work->nextBackward;
    double *betaLast = beta + (int64_t)K * (T - 1);
    for (int32_t i = 0; i < K; ++i)
        v[i] = 1.0;
    backwardScale[T - 1] = 1.0;
    for (int32_t i = 0; i < K; ++i)
        betaLast[i] = v[i] / backwardScale[T - 1];

    for (int32_t t = T - 2; t >= 0; --t) {
        double *A = work->transitionWork;
        const double *e = emission + (int64_t)K * (t + 1);
        double *betaT = beta + (int64_t)K * t;
        copyDoubles(A, transitionSlice(transition, K, t), (int64_t)K * K);
        copyDoubles(w, beta + (int64_t)K * (t + 1), K);
        for (int32_t j = 0; j < K; ++j)
            w[j] = w[j] * e[j];
        for (int32_t i = 0; i < K; ++i) {
            /* Row i of the slice: the moves out of from-state i, summed in to-state order. */
            double sum = 0.0;
            for (int32_t j = 0; j < K; ++j)
                sum += A[i + (int64_t)K * j] * w[j];
            v[i] = sum;
        }
        backwardScale[t] = vectorSum(v, K);
        for (int32_t i = 0; i < K; ++i)
            betaT[i] = v[i] / backwardScale[t];
    }
}

static void posteriorPass(const double *alpha, const double *beta, int32_t K, int32_t T, double *gamma,
                          const ForwardBackwardWork *work)
{
    double *g = work->posterior;
    for (int32_t t = 0; t < T; ++t) {
        const double *alphaT = alpha + (int64_t)K * t;
        const double *betaT = beta + (int64_t)K * t;
        for (int32_t i = 0; i < K; ++i)
            g[i] = alphaT[i] * betaT[i];
        divideBySum(g, K);
        copyDoubles(gamma + (int64_t)K * t, g, K);
    }
}

static void pairwisePass(const double *alpha, const double *transition, const double *emission, const double *beta,
                         int32_t K, int32_t T, double *xi, const ForwardBackwardWork *work)
{
    double *A = work->transitionWork;
    double *p = work->pairwise;
    for (int32_t t = 0; t + 1 < T; ++t) {
        const double *slice = transitionSlice(transition, K, t);
        const double *alphaT = alpha + (int64_t)K * t;
        const double *e = emission + (int64_t)K * (t + 1);
        const double *betaNext = beta + (int64_t)K * (t + 1);
        double *xiT = xi + (int64_t)K * K * t;
        /* The sum takes the pairs row by row: (0, 0), (0, 1), ..., (K-1, K-1). */
        double sum = 0.0;
        for (int32_t i = 0; i < K; ++i) {
            for (int32_t j = 0; j < K; ++j) {
                int64_t at = i + (int64_t)K * j;
                A[at] = slice[at];
                p[at] = ((alphaT[i] * A[at]) * e[j]) * betaNext[j];
                sum += p[at];
            }
        }
        for (int64_t at = 0; at < (int64_t)K * K; ++at)
            xiT[at] = p[at] / sum;
    }
}

void forwardBackward(const double *prior, const double *transition, const double *emission, int32_t K, int32_t T,
                     double *alpha, double *forwardScale, double *beta, double *backwardScale, double *gamma,
                     double *xi, const ForwardBackwardWork *work)
{
    forwardPass(prior, transition, emission, K, T, alpha, forwardScale, work);
    backwardPass(transition, emission, K, T, beta, backwardScale, work);
    posteriorPass(alpha, beta, K, T, gamma, work);
    pairwisePass(alpha, transition, emission, beta, K, T, xi, work);
}
