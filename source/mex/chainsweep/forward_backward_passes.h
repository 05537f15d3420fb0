/* The passes of the recursion, written once and compiled once for each
 * instruction set: forward_backward_<variant>.c includes this file after
 * defining PASSES_ENTRY as the name of its entry. Everything here is static,
 * so that no copy built for wide vectors can stand in for the baseline's.
 * The order of every sum is that of the recursion's definition; a wider
 * vector only puts independent sums side by side. */
#include "forward_backward.h"

#include "ordered_sum.h"
#include "parallel.h"

#include <stdatomic.h>
#include <stddef.h>
#include <string.h>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <emmintrin.h>
#endif
#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

/* Slice s of the transitions: sliceStride is K * K for one slice per move,
 * 0 for one matrix that serves every move. Offsets are formed in 64 bits:
 * K * K * (T - 1) may pass 2^31 on a 64-bit build. */
static const double *transitionSlice(const double *transition, int64_t sliceStride, int32_t s)
{
    return transition + sliceStride * s;
}

/* Inlined into each copy of the passes that forwardBackward makes for a fixed K. */
#if defined(__GNUC__)
#define inlinedIntoEachCopy inline __attribute__((always_inline))
#else
#define inlinedIntoEachCopy inline
#endif

/* A hint that the line at address will be read soon; it changes no result. */
#if defined(__GNUC__)
#define prefetchForRead(address) __builtin_prefetch(address)
#else
#define prefetchForRead(address) ((void)(address))
#endif

enum { COLUMN_GROUP = 8 };

/* The passes are copied for each K up to this, with K known. */
enum { FEW_STATES = 8 };

/* u(j) = sum over from-states i of slice(i, j) * previous(i), from 0.0 in
 * increasing i. Eight to-states are summed side by side, each in its own
 * order, so that eight chains of adds overlap while the slice is read in
 * memory order; the next group's columns are fetched meanwhile, which the
 * hardware does not do on its own for short columns. aheadCount is how many
 * doubles follow the slice in the transition array. */
static inlinedIntoEachCopy void sumIntoToStates(double *restrict u, const double *restrict slice,
                                                const double *restrict previous, int32_t K, int64_t aheadCount)
{
    int32_t j = 0;
    for (; j + COLUMN_GROUP <= K; j += COLUMN_GROUP) {
        const double *into = slice + (int64_t)K * j;
        /* The group after this one starts where this one ends. */
        int64_t groupCount = (int64_t)K * COLUMN_GROUP;
        int64_t followingCount = (int64_t)K * (K - j - COLUMN_GROUP) + aheadCount;
        const double *following = followingCount >= groupCount ? into + groupCount : NULL;
        double sum[COLUMN_GROUP] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        for (int32_t i = 0; i < K; ++i) {
            double weight = previous[i];
            for (int k = 0; k < COLUMN_GROUP; ++k)
                sum[k] += into[i + (int64_t)K * k] * weight;
            if (following)
                prefetchForRead(following + (int64_t)COLUMN_GROUP * i);
        }
        for (int k = 0; k < COLUMN_GROUP; ++k)
            u[j + k] = sum[k];
    }
    for (; j < K; ++j) {
        const double *into = slice + (int64_t)K * j;
        double sum = 0.0;
        for (int32_t i = 0; i < K; ++i)
            sum += into[i] * previous[i];
        u[j] = sum;
    }
}

/* A result stored around the cache: xi is written once and not read again
 * by the passes, so a large one need not first be read in for ownership. */
static inlinedIntoEachCopy void storeStreaming(double *to, double value)
{
#if defined(__x86_64__) || defined(_M_X64)
    long long bits;
    memcpy(&bits, &value, sizeof bits);
    _mm_stream_si64((long long *)to, bits);
#else
    *to = value;
#endif
}

static void finishStreaming(void)
{
#if defined(__x86_64__) || defined(_M_X64)
    _mm_sfence();
#endif
}

/* xi beyond this many bytes goes around the cache; a smaller one is likely
 * read by the caller while it is still there. */
enum { STREAMING_BYTES = 8 << 20 };

/* Step 0 of the forward pass; the scale goes to forwardScale[0] when that is wanted. */
static inlinedIntoEachCopy void forwardStart(const double *prior, const double *emission, int32_t K, double *alpha,
                                             double *forwardScale, double *u, double *previous)
{
    for (int32_t i = 0; i < K; ++i)
        u[i] = prior[i] * emission[i];
    double scale = sumInOrder(u, K);
    if (forwardScale)
        forwardScale[0] = scale;
    for (int32_t i = 0; i < K; ++i)
        previous[i] = alpha[i] = u[i] / scale;
}

/* Step t >= 1; previous holds column t-1 of alpha on entry and column t on return. */
static inlinedIntoEachCopy void forwardStep(const double *transition, int64_t sliceStride, const double *emission,
                                            int32_t K, int32_t T, int32_t t, double *alpha, double *forwardScale,
                                            double *u, double *previous)
{
    const double *e = emission + (int64_t)K * t;
    double *alphaT = alpha + (int64_t)K * t;
    /* The sums read the slice where it lies: a working copy would only add a pass over it. */
    sumIntoToStates(u, transitionSlice(transition, sliceStride, t - 1), previous, K, sliceStride * (T - 1 - t));
    for (int32_t j = 0; j < K; ++j)
        u[j] = u[j] * e[j];
    double scale = sumInOrder(u, K);
    if (forwardScale)
        forwardScale[t] = scale;
    for (int32_t j = 0; j < K; ++j)
        previous[j] = alphaT[j] = u[j] / scale;
}

static inlinedIntoEachCopy void forwardPass(const double *prior, const double *transition, int64_t sliceStride,
                                            const double *emission, int32_t K, int32_t T, double *alpha,
                                            double *forwardScale, double *u, double *previous)
{
    forwardStart(prior, emission, K, alpha, forwardScale, u, previous);
    for (int32_t t = 1; t < T; ++t)
        forwardStep(transition, sliceStride, emission, K, T, t, alpha, forwardScale, u, previous);
}

/* d(t) = the sum of v in increasing i, stored when asked for; beta(., t) = v / d(t). */
static inlinedIntoEachCopy void scaleBackwardColumn(const double *v, int32_t K, int32_t t, double *beta,
                                                    double *backwardScale)
{
    double scale = sumInOrder(v, K);
    if (backwardScale)
        backwardScale[t] = scale;
    double *betaT = beta + (int64_t)K * t;
    for (int32_t i = 0; i < K; ++i)
        betaT[i] = v[i] / scale;
}

/* Step T-1 of the backward pass: all ones, divided by a scale of one. */
static inlinedIntoEachCopy void backwardStart(int32_t K, int32_t T, double *beta, double *backwardScale, double *v)
{
    double *betaLast = beta + (int64_t)K * (T - 1);
    for (int32_t i = 0; i < K; ++i)
        v[i] = 1.0;
    if (backwardScale)
        backwardScale[T - 1] = 1.0;
    for (int32_t i = 0; i < K; ++i)
        betaLast[i] = v[i] / 1.0;
}

/* Step t <= T-2 without the pairwise products. The slice is swept column by
 * column, as it lies: column j adds its terms to every from-state's sum v(i),
 * so the sums over to-states j each keep increasing j while the rows of a
 * column sit side by side in the vectors. The slice of step t-1, read next,
 * is fetched meanwhile: the hardware follows a run of addresses upward, not
 * the jump back to the slice before. */
static inlinedIntoEachCopy void backwardStep(const double *transition, int64_t sliceStride, const double *emission,
                                             int32_t K, int32_t t, double *beta, double *backwardScale, double *v,
                                             double *w)
{
    const double *e = emission + (int64_t)K * (t + 1);
    const double *betaNext = beta + (int64_t)K * (t + 1);
    const double *slice = transitionSlice(transition, sliceStride, t);
    const double *sliceBefore = t > 0 ? transitionSlice(transition, sliceStride, t - 1) : NULL;
    for (int32_t j = 0; j < K; ++j)
        w[j] = betaNext[j] * e[j];
    for (int32_t i = 0; i < K; ++i)
        v[i] = 0.0;
    for (int32_t j = 0; j < K; ++j) {
        const double *restrict into = slice + (int64_t)K * j;
        double *restrict sums = v;
        double wj = w[j];
        if (sliceBefore)
            for (int32_t i = 0; i < K; i += 8)
                prefetchForRead(sliceBefore + (int64_t)K * j + i);
        for (int32_t i = 0; i < K; ++i)
            sums[i] = sums[i] + into[i] * wj;
    }
    scaleBackwardColumn(v, K, t, beta, backwardScale);
}

static inlinedIntoEachCopy void backwardPass(const double *transition, int64_t sliceStride, const double *emission,
                                             int32_t K, int32_t T, double *beta, double *backwardScale, double *v,
                                             double *w)
{
    backwardStart(K, T, beta, backwardScale, v);
    for (int32_t t = T - 2; t >= 0; --t)
        backwardStep(transition, sliceStride, emission, K, t, beta, backwardScale, v, w);
}

/* With few states each step is a short chain of dependent operations, which
 * leaves the core mostly idle: the forward and the backward pass, which do
 * not depend on each other, take turns step by step, so that the chains of
 * both are in flight at once. */
static inlinedIntoEachCopy void interleavedPasses(const double *prior, const double *transition, int64_t sliceStride,
                                                  const double *emission, int32_t K, int32_t T, double *alpha,
                                                  double *forwardScale, double *beta, double *backwardScale, double *u,
                                                  double *previous, double *v, double *w)
{
    forwardStart(prior, emission, K, alpha, forwardScale, u, previous);
    backwardStart(K, T, beta, backwardScale, v);
    for (int32_t t = 1; t < T; ++t) {
        forwardStep(transition, sliceStride, emission, K, T, t, alpha, forwardScale, u, previous);
        backwardStep(transition, sliceStride, emission, K, T - 1 - t, beta, backwardScale, v, w);
    }
}

/* Pair (i, j) of a step is kept at j*K + (i + rotation*j) mod K. Rotated, column
 * j is one block turned by j, so the sweep down it stays contiguous, and row
 * i's entries lie K + 1 apart instead of K: walking a long row then spreads
 * over the cache sets, where a stride of K (a power of two, say) crowds a few.
 * Short rows fit the cache either way and are kept plain. */
enum { ROTATE_FROM_STATES = 64 };
static int64_t pairAt(int32_t i, int32_t j, int32_t K, int32_t rotation)
{
    return (int64_t)K * j + (i + (int64_t)rotation * j) % K;
}

/* The pairwise posteriors of steps t0 .. t1-1, one step after another, once
 * alpha and beta are complete: the products of a step column by column, their
 * row-major sum, and the divisions. Steps are independent of each other, so
 * the sum of one step overlaps the divisions of the one before, and steps may
 * be shared out among threads. pairs holds K x K. When summed, xi is one
 * K x K matrix and each quotient is added to its entry instead of stored, so
 * that, taken in increasing steps, every entry sums its steps in order. */
static inlinedIntoEachCopy void pairwiseSteps(const double *alpha, const double *transition, int64_t sliceStride,
                                              const double *emission, const double *beta, int32_t K, int32_t t0,
                                              int32_t t1, double *xi, double *pairs, int32_t rotation, int streaming,
                                              int summed)
{
    int64_t stride = (int64_t)K + rotation;
    for (int32_t t = t0; t < t1; ++t) {
        const double *slice = transitionSlice(transition, sliceStride, t);
        const double *restrict alphaT = alpha + (int64_t)K * t;
        const double *e = emission + (int64_t)K * (t + 1);
        const double *betaNext = beta + (int64_t)K * (t + 1);
        /* Rows below K - turn sit at column start + turn + i, the rest wrap
         * around to column start + turn + i - K. */
        for (int32_t j = 0; j < K; ++j) {
            const double *restrict into = slice + (int64_t)K * j;
            double *restrict column = pairs + (int64_t)K * j;
            int32_t turn = rotation * j;
            double ej = e[j], betaJ = betaNext[j];
            for (int32_t i = 0; i < K - turn; ++i)
                column[turn + i] = ((alphaT[i] * into[i]) * ej) * betaJ;
            for (int32_t i = K - turn; i < K; ++i)
                column[turn + i - K] = ((alphaT[i] * into[i]) * ej) * betaJ;
        }
        /* Row i runs K + rotation apart until, rotated, it wraps at column K - i. */
        double sum = 0.0;
        for (int32_t i = 0; i < K; ++i) {
            int32_t wrap = rotation ? K - i : K;
            int64_t at = i;
            int32_t j = 0;
            for (; j < wrap; ++j, at += stride)
                sum += pairs[at];
            at -= K;
            for (; j < K; ++j, at += stride)
                sum += pairs[at];
        }
        double *xiT = summed ? xi : xi + (int64_t)K * K * t;
        for (int32_t j = 0; j < K; ++j) {
            const double *restrict column = pairs + (int64_t)K * j;
            double *restrict xiColumn = xiT + (int64_t)K * j;
            int32_t turn = rotation * j;
            if (summed) {
                for (int32_t i = 0; i < K - turn; ++i)
                    xiColumn[i] = xiColumn[i] + column[turn + i] / sum;
                for (int32_t i = K - turn; i < K; ++i)
                    xiColumn[i] = xiColumn[i] + column[turn + i - K] / sum;
            } else if (streaming) {
                for (int32_t i = 0; i < K - turn; ++i)
                    storeStreaming(xiColumn + i, column[turn + i] / sum);
                for (int32_t i = K - turn; i < K; ++i)
                    storeStreaming(xiColumn + i, column[turn + i - K] / sum);
            } else {
                for (int32_t i = 0; i < K - turn; ++i)
                    xiColumn[i] = column[turn + i] / sum;
                for (int32_t i = K - turn; i < K; ++i)
                    xiColumn[i] = column[turn + i - K] / sum;
            }
        }
    }
}

/* The backward pass and the pairwise pass share one read of each slice, in a
 * pipeline over the backward steps. The sweep of slice t, column by column,
 *   - adds column j's terms into the backward sums v(i) of step t,
 *   - forms the unscaled pairwise products p(i, j) of step t,
 *   - takes the next terms of the row-major sum of step t+1's products, a
 *     strict chain of adds that would otherwise leave the core idle,
 *   - and divides step t+2's products, whose sum is complete, into xi
 *     (around the cache when xi is large).
 * The products of steps t+2 and t share one buffer: each entry of step t+2 is
 * read before the entry of step t takes its place. */
typedef struct {
    const double *slice;       /* A_t, column-major */
    const double *sliceBefore; /* A_(t-1), read next, or NULL */
    const double *alphaT;      /* alpha(., t) */
    const double *w;           /* beta(., t+1) * e(., t+1) */
    const double *e;           /* e(., t+1) */
    const double *betaNext;    /* beta(., t+1) */
    double *v;                 /* the backward sums of step t */
    double *pairs;             /* in: step t+2's products; out: step t's */
    const double *pairsNext;   /* step t+1's products, or NULL */
    double *xiAfterNext;       /* xi slice of step t+2, or NULL */
    double sumAfterNext;       /* the sum of step t+2's products */
    int32_t rotation;          /* 1 when the products are kept rotated, else 0 */
} PairwiseSweep;

/* Rows i0 .. i1-1 of column j; their products sit at pairs[at + i] and the
 * chain's terms at pairsNext[chainAt + (K + rotation) * i]. Two rows per turn,
 * so the compiler can put the independent work of both into one vector. */
static inlinedIntoEachCopy double sweepRows(const PairwiseSweep *sweep, int32_t K, int32_t j, int32_t i0, int32_t i1,
                                            int64_t at, int64_t chainAt, double chainSum, int streaming)
{
    const double *restrict into = sweep->slice + (int64_t)K * j;
    const double *restrict alphaT = sweep->alphaT;
    double *restrict v = sweep->v;
    double *restrict pairs = sweep->pairs;
    const double *restrict chain = sweep->pairsNext;
    double *restrict xiColumn = sweep->xiAfterNext ? sweep->xiAfterNext + (int64_t)K * j : NULL;
    const double *ahead = sweep->sliceBefore ? sweep->sliceBefore + (int64_t)K * j : NULL;
    double wj = sweep->w[j], ej = sweep->e[j], betaJ = sweep->betaNext[j], done = sweep->sumAfterNext;
    int64_t stride = (int64_t)K + sweep->rotation;
    int32_t i = i0;
    for (; i + 2 <= i1; i += 2) {
        if (ahead && (i & 7) == 0)
            prefetchForRead(ahead + i);
        double a0 = into[i], a1 = into[i + 1];
        double v0 = v[i] + a0 * wj, v1 = v[i + 1] + a1 * wj;
        v[i] = v0;
        v[i + 1] = v1;
        if (xiColumn) {
            double q0 = pairs[at + i] / done, q1 = pairs[at + i + 1] / done;
            if (streaming) {
                storeStreaming(xiColumn + i, q0);
                storeStreaming(xiColumn + i + 1, q1);
            } else {
                xiColumn[i] = q0;
                xiColumn[i + 1] = q1;
            }
        }
        double p0 = ((alphaT[i] * a0) * ej) * betaJ, p1 = ((alphaT[i + 1] * a1) * ej) * betaJ;
        pairs[at + i] = p0;
        pairs[at + i + 1] = p1;
        if (chain) {
            chainSum += chain[chainAt + stride * i];
            chainSum += chain[chainAt + stride * (i + 1)];
        }
    }
    for (; i < i1; ++i) {
        double a = into[i];
        v[i] = v[i] + a * wj;
        if (xiColumn) {
            double q = pairs[at + i] / done;
            if (streaming)
                storeStreaming(xiColumn + i, q);
            else
                xiColumn[i] = q;
        }
        pairs[at + i] = ((alphaT[i] * a) * ej) * betaJ;
        if (chain)
            chainSum += chain[chainAt + stride * i];
    }
    return chainSum;
}

/* Returns the sum of step t+1's products. */
static inlinedIntoEachCopy double sweepSlice(const PairwiseSweep *sweep, int32_t K, int streaming)
{
    double chainSum = 0.0;
    for (int32_t i = 0; i < K; ++i)
        sweep->v[i] = 0.0;
    for (int32_t j = 0; j < K; ++j) {
        /* Rows below K - turn sit at column start + turn + i, the rest wrap
         * around to column start + turn + i - K; the chain's terms wrap alike. */
        int32_t turn = sweep->rotation * j;
        int64_t column = (int64_t)K * j;
        chainSum = sweepRows(sweep, K, j, 0, K - turn, column + turn, j, chainSum, streaming);
        chainSum = sweepRows(sweep, K, j, K - turn, K, column + turn - K, (int64_t)j - K, chainSum, streaming);
    }
    return chainSum;
}

/* The pipeline's last two stages for the first steps, which no later sweep serves. */
static double sumPairs(const double *pairs, int32_t K, int32_t rotation)
{
    double sum = 0.0;
    for (int32_t i = 0; i < K; ++i)
        for (int32_t j = 0; j < K; ++j)
            sum += pairs[pairAt(i, j, K, rotation)];
    return sum;
}

static void dividePairs(double *xiT, const double *pairs, double sum, int32_t K, int32_t rotation)
{
    for (int32_t j = 0; j < K; ++j)
        for (int32_t i = 0; i < K; ++i)
            xiT[i + (int64_t)K * j] = pairs[pairAt(i, j, K, rotation)] / sum;
}

static inlinedIntoEachCopy void backwardAndPairwisePass(const double *alpha, const double *transition,
                                                        int64_t sliceStride, const double *emission, int32_t K,
                                                        int32_t T, double *beta, double *backwardScale, double *xi,
                                                        double *v, double *w, double *evenPairs, double *oddPairs)
{
    backwardStart(K, T, beta, backwardScale, v);

    /* The sweeps read each slice where it lies, so both K x K working
     * matrices hold products: steps of the same parity share one. */
    double *pairsOf[2] = {evenPairs, oddPairs};
    int32_t rotation = K >= ROTATE_FROM_STATES ? 1 : 0;
    int streaming = (double)K * K * (T - 1) * sizeof(double) > STREAMING_BYTES;
    double sumAfterNext = 0.0;
    for (int32_t t = T - 2; t >= 0; --t) {
        const double *e = emission + (int64_t)K * (t + 1);
        const double *betaNext = beta + (int64_t)K * (t + 1);
        /* The copy of column t+1 of beta and its product with the emissions, in one step. */
        for (int32_t j = 0; j < K; ++j)
            w[j] = betaNext[j] * e[j];
        PairwiseSweep sweep = {transitionSlice(transition, sliceStride, t),
                               t > 0 ? transitionSlice(transition, sliceStride, t - 1) : NULL,
                               alpha + (int64_t)K * t,
                               w,
                               e,
                               betaNext,
                               v,
                               pairsOf[t & 1],
                               t + 1 <= T - 2 ? pairsOf[(t + 1) & 1] : NULL,
                               t + 2 <= T - 2 ? xi + (int64_t)K * K * (t + 2) : NULL,
                               sumAfterNext,
                               rotation};
        sumAfterNext = streaming ? sweepSlice(&sweep, K, 1) : sweepSlice(&sweep, K, 0);
        scaleBackwardColumn(v, K, t, beta, backwardScale);
    }
    if (streaming)
        finishStreaming();
    /* Step 1's products have their sum; step 0's still need theirs. */
    if (T >= 3)
        dividePairs(xi + (int64_t)K * K, pairsOf[1], sumAfterNext, K, rotation);
    if (T >= 2)
        dividePairs(xi, pairsOf[0], sumPairs(pairsOf[0], K, rotation), K, rotation);
}

/* pairwiseSteps for a few states, two steps at a time: the row-major sum of
 * each step is a strict chain of K*K adds, so the chains of two steps run
 * side by side, each in its own order. */
static inlinedIntoEachCopy void fewStatesPairwiseSteps(const double *alpha, const double *transition,
                                                       int64_t sliceStride, const double *emission, const double *beta,
                                                       int32_t K, int32_t t0, int32_t t1, double *xi, int streaming)
{
    double pairs[2][FEW_STATES * FEW_STATES];
    int32_t t = t0;
    for (; t + 2 <= t1; t += 2) {
        for (int s = 0; s < 2; ++s) {
            const double *slice = transitionSlice(transition, sliceStride, t + s);
            const double *alphaT = alpha + (int64_t)K * (t + s);
            const double *e = emission + (int64_t)K * (t + s + 1);
            const double *betaNext = beta + (int64_t)K * (t + s + 1);
            for (int32_t j = 0; j < K; ++j)
                for (int32_t i = 0; i < K; ++i)
                    pairs[s][i + K * j] = ((alphaT[i] * slice[i + K * j]) * e[j]) * betaNext[j];
        }
        double sum0 = 0.0, sum1 = 0.0;
        for (int32_t i = 0; i < K; ++i)
            for (int32_t j = 0; j < K; ++j) {
                sum0 += pairs[0][i + K * j];
                sum1 += pairs[1][i + K * j];
            }
        double *xiT = xi + (int64_t)K * K * t;
        if (streaming) {
            for (int32_t k = 0; k < K * K; ++k)
                storeStreaming(xiT + k, pairs[0][k] / sum0);
            for (int32_t k = 0; k < K * K; ++k)
                storeStreaming(xiT + K * K + k, pairs[1][k] / sum1);
        } else {
            for (int32_t k = 0; k < K * K; ++k)
                xiT[k] = pairs[0][k] / sum0;
            for (int32_t k = 0; k < K * K; ++k)
                xiT[K * K + k] = pairs[1][k] / sum1;
        }
    }
    if (t < t1)
        pairwiseSteps(alpha, transition, sliceStride, emission, beta, K, t, t1, xi, pairs[0], 0, streaming, 0);
}

/* The per-step posteriors of steps t0 .. t1-1. */
static inlinedIntoEachCopy void posteriorSteps(const double *alpha, const double *beta, int32_t K, int32_t t0,
                                               int32_t t1, double *gamma, double *g)
{
    for (int32_t t = t0; t < t1; ++t) {
        const double *alphaT = alpha + (int64_t)K * t;
        const double *betaT = beta + (int64_t)K * t;
        for (int32_t i = 0; i < K; ++i)
            g[i] = alphaT[i] * betaT[i];
        double sum = sumInOrder(g, K);
        double *gammaT = gamma + (int64_t)K * t;
        for (int32_t i = 0; i < K; ++i)
            gammaT[i] = g[i] / sum;
    }
}

/* The working block as K-long columns. Every plan starts with u, the previous
 * column of alpha, v and w; one thread then takes g and the two K x K buffers
 * of the pipelined pairwise pass, a team one g and one K x K buffer for each
 * part. forwardBackwardWorkColumns counts the larger of the two. */
typedef struct {
    double *u, *previous, *v, *w, *shared;
} PassBuffers;

static PassBuffers carveBuffers(int32_t K, double *work)
{
    PassBuffers b;
    b.u = work;
    b.previous = work + K;
    b.v = work + 2 * (int64_t)K;
    b.w = work + 3 * (int64_t)K;
    b.shared = work + 4 * (int64_t)K;
    return b;
}

static inlinedIntoEachCopy void runPasses(const double *prior, const double *transition, int64_t sliceStride,
                                          const double *emission, int32_t K, int32_t T, const ForwardBackwardResults *r,
                                          const PassBuffers *b, int fewStates)
{
    int streaming = (double)K * K * (T - 1) * sizeof(double) > STREAMING_BYTES;
    double *g = b->shared;
    double *pairs = b->shared + K;
    if (!(r->wanted & WANT_BETA)) {
        forwardPass(prior, transition, sliceStride, emission, K, T, r->alpha, r->forwardScale, b->u, b->previous);
    } else if (r->wanted & WANT_XI_SUM) {
        /* The sum over steps goes in increasing steps, so it cannot ride on
         * the backward sweep: it follows both passes. */
        if (fewStates)
            interleavedPasses(prior, transition, sliceStride, emission, K, T, r->alpha, r->forwardScale, r->beta,
                              r->backwardScale, b->u, b->previous, b->v, b->w);
        else {
            forwardPass(prior, transition, sliceStride, emission, K, T, r->alpha, r->forwardScale, b->u, b->previous);
            backwardPass(transition, sliceStride, emission, K, T, r->beta, r->backwardScale, b->v, b->w);
        }
        for (int64_t k = 0; k < (int64_t)K * K; ++k)
            r->xi[k] = 0.0;
        pairwiseSteps(r->alpha, transition, sliceStride, emission, r->beta, K, 0, T - 1, r->xi, pairs,
                      K >= ROTATE_FROM_STATES ? 1 : 0, 0, 1);
    } else if (fewStates) {
        interleavedPasses(prior, transition, sliceStride, emission, K, T, r->alpha, r->forwardScale, r->beta,
                          r->backwardScale, b->u, b->previous, b->v, b->w);
        if (r->wanted & WANT_XI) {
            fewStatesPairwiseSteps(r->alpha, transition, sliceStride, emission, r->beta, K, 0, T - 1, r->xi, streaming);
            if (streaming)
                finishStreaming();
        }
    } else {
        forwardPass(prior, transition, sliceStride, emission, K, T, r->alpha, r->forwardScale, b->u, b->previous);
        if (r->wanted & WANT_XI)
            backwardAndPairwisePass(r->alpha, transition, sliceStride, emission, K, T, r->beta, r->backwardScale, r->xi,
                                    b->v, b->w, pairs, pairs + (int64_t)K * K);
        else
            backwardPass(transition, sliceStride, emission, K, T, r->beta, r->backwardScale, b->v, b->w);
    }
    /* The per-step posteriors depend on no pairwise product, so they may come last. */
    if (r->wanted & WANT_GAMMA)
        posteriorSteps(r->alpha, r->beta, K, 0, T, r->gamma, g);
}

/* A call shared out among a team. The forward and the backward pass depend
 * on each other nowhere, so two parts run them side by side, each telling
 * how far it has come. The posteriors of a step are possible once both
 * passes have passed it, which happens first in the middle and then outward:
 * the other parts, and the two passes' parts when they are done, take runs
 * of steps in that order, each the next run nobody has taken, so that a
 * slice is mostly read again while it is still in the shared cache. Each sum
 * is the one a single thread forms. */

/* Each counter on a line of its own (two, for the neighbour a core fetches
 * along), so that the two passes, which write theirs at every step, do not
 * take lines from each other. */
typedef struct {
    atomic_int value;
    char apart[128 - sizeof(atomic_int)];
} Counter;

typedef struct {
    const double *prior, *transition, *emission;
    int64_t sliceStride;
    int32_t K, T;
    const ForwardBackwardResults *results;
    double *work;
    Counter forwardDone;  /* alpha is complete up to this step */
    Counter backwardDone; /* beta is complete from this step on */
    Counter nextTicket;   /* the next run of steps to be taken, in the order ticketRun gives */
} TeamCall;

/* Few states' steps are short: their passes tell their progress every so
 * many steps, which keeps the readers' requests for the line rare. */
enum { FEW_STATES_TELL_EVERY = 32 };

/* Tickets 0, 1, 2, 3, 4 ... are runs c, c+1, c-1, c+2, c-2 ... of steps
 * around the middle run c of count; those beyond 0 .. count-1 are passed over. */
static int32_t ticketRun(int32_t ticket, int32_t count)
{
    int32_t middle = (count - 1) / 2;
    return ticket == 0 ? middle : (ticket & 1) ? middle + (ticket + 1) / 2 : middle - ticket / 2;
}

/* A short wait for another thread's progress: a pause for the core, and after
 * a while the processor for someone else, since a team may hold more threads
 * than there are free cores. */
static void waitAWhile(int32_t *spins)
{
    if (++*spins < 64) {
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
        _mm_pause();
#endif
    } else {
#ifdef _WIN32
        SwitchToThread();
#else
        sched_yield();
#endif
        *spins = 0;
    }
}

/* A ticket takes a run of steps of about this many transition entries (64 KiB),
 * so that few states do not pay for a ticket at every step. */
enum { ENTRIES_PER_TICKET = 1 << 13 };

static inlinedIntoEachCopy void takeSteps(TeamCall *call, int32_t K, double *own)
{
    const ForwardBackwardResults *r = call->results;
    int32_t T = call->T;
    int wantsGamma = (r->wanted & WANT_GAMMA) != 0, wantsXi = (r->wanted & WANT_XI) != 0;
    int32_t rotation = K >= ROTATE_FROM_STATES ? 1 : 0;
    int streaming = (double)K * K * (T - 1) * sizeof(double) > STREAMING_BYTES;
    double *g = own, *pairs = own + (wantsGamma ? K : 0);
    int64_t runSteps64 = ENTRIES_PER_TICKET / ((int64_t)K * K + 1) + 1;
    int32_t runSteps = runSteps64 < T ? (int32_t)runSteps64 : T;
    int32_t runs = (int32_t)(((int64_t)T + runSteps - 1) / runSteps);
    for (;;) {
        int32_t ticket = atomic_fetch_add_explicit(&call->nextTicket.value, 1, memory_order_relaxed);
        if (ticket >= 2 * runs)
            break;
        int32_t run = ticketRun(ticket, runs);
        if (run < 0 || run >= runs)
            continue;
        int32_t first = run * runSteps, end = first + runSteps < T ? first + runSteps : T;
        /* Step q's posteriors need alpha(q), beta(q) and, for the pairs, beta(q+1). */
        int32_t spins = 0;
        while (atomic_load_explicit(&call->forwardDone.value, memory_order_acquire) < end - 1 ||
               atomic_load_explicit(&call->backwardDone.value, memory_order_acquire) > first)
            waitAWhile(&spins);
        if (wantsGamma)
            posteriorSteps(r->alpha, r->beta, K, first, end, r->gamma, g);
        if (wantsXi)
            pairwiseSteps(r->alpha, call->transition, call->sliceStride, call->emission, r->beta, K, first,
                          end < T - 1 ? end : T - 1, r->xi, pairs, rotation, streaming, 0);
    }
    if (streaming)
        finishStreaming();
}

static inlinedIntoEachCopy void runPart(TeamCall *call, int32_t K, int32_t part, int32_t parts, int fewStates)
{
    const ForwardBackwardResults *r = call->results;
    int32_t T = call->T;
    PassBuffers b = carveBuffers(K, call->work);
    if (parts < 2) {
        runPasses(call->prior, call->transition, call->sliceStride, call->emission, K, T, r, &b, fewStates);
        return;
    }
    int32_t tellEvery = fewStates ? FEW_STATES_TELL_EVERY : 1;
    if (part == 0) {
        forwardStart(call->prior, call->emission, K, r->alpha, r->forwardScale, b.u, b.previous);
        atomic_store_explicit(&call->forwardDone.value, 0, memory_order_release);
        for (int32_t t = 1; t < T; ++t) {
            forwardStep(call->transition, call->sliceStride, call->emission, K, T, t, r->alpha, r->forwardScale, b.u,
                        b.previous);
            if (t % tellEvery == 0)
                atomic_store_explicit(&call->forwardDone.value, t, memory_order_release);
        }
        atomic_store_explicit(&call->forwardDone.value, T - 1, memory_order_release);
    } else if (part == 1) {
        /* A few states' v and w would share cache lines with u and the
         * previous column, which the other thread writes at every step. */
        double ownV[FEW_STATES], ownW[FEW_STATES];
        double *v = fewStates ? ownV : b.v, *w = fewStates ? ownW : b.w;
        backwardStart(K, T, r->beta, r->backwardScale, v);
        atomic_store_explicit(&call->backwardDone.value, T - 1, memory_order_release);
        for (int32_t t = T - 2; t >= 0; --t) {
            backwardStep(call->transition, call->sliceStride, call->emission, K, t, r->beta, r->backwardScale, v, w);
            if (t % tellEvery == 0)
                atomic_store_explicit(&call->backwardDone.value, t, memory_order_release);
        }
        atomic_store_explicit(&call->backwardDone.value, 0, memory_order_release);
    }
    if (r->wanted & (WANT_GAMMA | WANT_XI)) {
        int64_t partColumns = ((r->wanted & WANT_GAMMA) ? 1 : 0) + ((r->wanted & WANT_XI) ? (int64_t)K : 0);
        takeSteps(call, K, b.shared + partColumns * K * part);
    }
}

/* With few states every step is a short chain of dependent operations, and
 * loop overhead is most of the work: each such K gets its own copy of the
 * passes, in which the compiler knows K and unrolls the loops. */
static void runTeamPart(void *context, int32_t part, int32_t parts, ParallelTeam *team)
{
    TeamCall *call = (TeamCall *)context;
    (void)team;
#define RUN_PART(states, few) runPart(call, states, part, parts, few)
    switch (call->K) {
    case 1: RUN_PART(1, 1); break;
    case 2: RUN_PART(2, 1); break;
    case 3: RUN_PART(3, 1); break;
    case 4: RUN_PART(4, 1); break;
    case 5: RUN_PART(5, 1); break;
    case 6: RUN_PART(6, 1); break;
    case 7: RUN_PART(7, 1); break;
    case 8: RUN_PART(8, 1); break;
    default: RUN_PART(call->K, 0); break;
    }
#undef RUN_PART
}

void PASSES_ENTRY(const double *prior, const double *transition, int64_t sliceStride, const double *emission, int32_t K,
                  int32_t T, const ForwardBackwardResults *results, int32_t parts, double *work);

void PASSES_ENTRY(const double *prior, const double *transition, int64_t sliceStride, const double *emission, int32_t K,
                  int32_t T, const ForwardBackwardResults *results, int32_t parts, double *work)
{
    /* No states: every sum is 0.0 but the backward start's 1.0, and there is
     * nothing to divide. Only the scales asked for are written, so a call
     * that wants none takes no time at all, however many steps it names. */
    if (K == 0) {
        for (int32_t t = 0; results->forwardScale && t < T; ++t)
            results->forwardScale[t] = 0.0;
        for (int32_t t = 0; (results->wanted & WANT_BETA) && results->backwardScale && t < T; ++t)
            results->backwardScale[t] = t == T - 1 ? 1.0 : 0.0;
        return;
    }
    TeamCall call;
    call.prior = prior;
    call.transition = transition;
    call.sliceStride = sliceStride;
    call.emission = emission;
    call.K = K;
    call.T = T;
    call.results = results;
    call.work = work;
    atomic_init(&call.forwardDone.value, -1); /* no step yet */
    atomic_init(&call.backwardDone.value, T);
    atomic_init(&call.nextTicket.value, 0);
    if (parts < 2)
        runTeamPart(&call, 0, 1, NULL);
    else
        parallelRun(runTeamPart, &call, parts);
}
