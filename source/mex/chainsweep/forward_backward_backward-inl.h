/* The backward pass: its steps on one thread, alone, interleaved with the
 * forward pass for few states, or pipelined with the pairwise products for
 * xi at each step; and a step's share of from-states for a thread of the
 * backward group. Included through forward_backward_passes-inl.h into each
 * copy of the loops, after the forward pass. */
#ifndef TILESWEEP_FORWARD_BACKWARD_BACKWARD_INL_H
#define TILESWEEP_FORWARD_BACKWARD_BACKWARD_INL_H

#include "forward_backward_forward-inl.h"

/* Up to this many states, a copy made for K known keeps a step's sums in
 * registers. */
enum { SUMS_IN_REGISTERS = 16 };

/* v(i) = 0.0 plus slice(i, j) * w(j) in increasing j, for up to
 * SUMS_IN_REGISTERS from-states: whole vectors of from-states side by side,
 * each lane its own sum, held in registers across the columns (an array of
 * sums, even with K known, went through memory at every term: the pass took
 * twice as long as the forward pass at K = 16); the last few from-states
 * one at a time. */
static inlinedIntoEachCopy void sumColumnsIntoFromStates(double *restrict v, const double *restrict slice,
                                                         const double *restrict w, int32_t K)
{
    Lanes sums[(SUMS_IN_REGISTERS + LANES - 1) / LANES];
    int32_t vectors = K / LANES;
    for (int32_t q = 0; q < vectors; ++q)
        sums[q] = (Lanes){0.0};
    for (int32_t j = 0; j < K; ++j) {
        const double *into = slice + (int64_t)K * j;
        double wj = w[j];
        for (int32_t q = 0; q < vectors; ++q)
            sums[q] = sums[q] + loadLanes(into + LANES * q) * wj;
    }
    for (int32_t q = 0; q < vectors; ++q)
        storeLanes(v + LANES * q, sums[q]);
    for (int32_t i = vectors * LANES; i < K; ++i) {
        double sum = 0.0;
        for (int32_t j = 0; j < K; ++j)
            sum = sum + slice[i + (int64_t)K * j] * w[j];
        v[i] = sum;
    }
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
static inlinedIntoEachCopy void backwardStart(const ChainCall *c, int32_t K, double *v)
{
    double *betaLast = c->results->beta + (int64_t)K * (c->T - 1);
    for (int32_t i = 0; i < K; ++i)
        v[i] = 1.0;
    if (c->results->backwardScale)
        c->results->backwardScale[c->T - 1] = 1.0;
    for (int32_t i = 0; i < K; ++i)
        betaLast[i] = v[i] / 1.0;
}

/* Step t <= T-2 without the pairwise products. The slice is swept column by
 * column, as it lies: column j adds its terms to every from-state's sum v(i),
 * so the sums over to-states j each keep increasing j while the rows of a
 * column sit side by side in the vectors. The slice of step t-1, read next,
 * is fetched meanwhile: the hardware follows a run of addresses upward, not
 * the jump back to the slice before. */
static inlinedIntoEachCopy void backwardStep(const ChainCall *c, int32_t K, int32_t t, double *v, double *w)
{
    const double *e = c->emission + (int64_t)K * (t + 1);
    const double *betaNext = c->results->beta + (int64_t)K * (t + 1);
    const double *slice = transitionSlice(c->transition, c->sliceStride, t);
    const double *sliceBefore = t > 0 && c->sliceStride ? transitionSlice(c->transition, c->sliceStride, t - 1) : NULL;
    for (int32_t j = 0; j < K; ++j)
        w[j] = betaNext[j] * e[j];
    if (K <= SUMS_IN_REGISTERS) {
        sumColumnsIntoFromStates(v, slice, w, K);
        scaleBackwardColumn(v, K, t, c->results->beta, c->results->backwardScale);
        return;
    }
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
    scaleBackwardColumn(v, K, t, c->results->beta, c->results->backwardScale);
}

static inlinedIntoEachCopy void backwardSteps(const ChainCall *c, int32_t K, int32_t high, int32_t low, double *v,
                                              double *w)
{
    if (high == c->T - 1 && low <= high)
        backwardStart(c, K, v);
    for (int32_t t = high < c->T - 2 ? high : c->T - 2; t >= low; --t)
        backwardStep(c, K, t, v, w);
}

/* With few states each step is a short chain of dependent operations, which
 * leaves the core mostly idle: the forward and the backward pass, which do
 * not depend on each other, take turns step by step, so that the chains of
 * both are in flight at once. */
static inlinedIntoEachCopy void interleavedSteps(const ChainCall *c, int32_t K, int32_t first, int32_t end,
                                                 const OneThreadBuffers *b)
{
    int32_t T = c->T;
    if (first == 0 && end > 0) {
        forwardStart(c, K, b->u, b->previous);
        backwardStart(c, K, b->v);
    }
    for (int32_t t = first > 1 ? first : 1; t < end; ++t) {
        forwardStep(c, K, t, b->u, b->previous);
        backwardStep(c, K, T - 1 - t, b->v, b->w);
    }
}

/* Where pair (i, j) lies in a K x K buffer kept with pairRotation. */
static int64_t pairAt(int32_t i, int32_t j, int32_t K, int32_t rotation)
{
    return (int64_t)K * j + (i + (int64_t)rotation * j) % K;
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
 * read before the entry of step t takes its place. Steps high .. low are one
 * run of the pipeline; the run down to step 0 drains it. */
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

static inlinedIntoEachCopy void backwardPairwiseSteps(const ChainCall *c, int32_t K, int32_t high, int32_t low,
                                                      const OneThreadBuffers *b, double *carried)
{
    const double *alpha = c->results->alpha, *transition = c->transition, *emission = c->emission;
    double *beta = c->results->beta, *backwardScale = c->results->backwardScale, *xi = c->results->xi;
    double *v = b->v, *w = b->w;
    int64_t sliceStride = c->sliceStride;
    int32_t T = c->T;
    if (high == T - 1 && low <= high) {
        backwardStart(c, K, v);
        *carried = 0.0;
    }

    /* The sweeps read each slice where it lies, so both K x K working
     * matrices hold products: steps of the same parity share one. */
    double *pairsOf[2] = {b->evenPairs, b->oddPairs};
    int32_t rotation = pairRotation(K);
    int streaming = xiIsStreamed(c);
    double sumAfterNext = *carried;
    for (int32_t t = high < T - 2 ? high : T - 2; t >= low; --t) {
        const double *e = emission + (int64_t)K * (t + 1);
        const double *betaNext = beta + (int64_t)K * (t + 1);
        /* The copy of column t+1 of beta and its product with the emissions, in one step. */
        for (int32_t j = 0; j < K; ++j)
            w[j] = betaNext[j] * e[j];
        PairwiseSweep sweep = {transitionSlice(transition, sliceStride, t),
                               t > 0 && sliceStride ? transitionSlice(transition, sliceStride, t - 1) : NULL,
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
    *carried = sumAfterNext;
    if (low > 0)
        return;
    /* Step 1's products have their sum; step 0's still need theirs. */
    if (T >= 3)
        dividePairs(xi + (int64_t)K * K, pairsOf[1], sumAfterNext, K, rotation);
    if (T >= 2)
        dividePairs(xi, pairsOf[0], sumPairs(pairsOf[0], K, rotation), K, rotation);
}

/* Step t <= T-2 of the backward pass for from-states i0 .. i1-1, unscaled,
 * into beta(., t). A from-state's sum takes its terms along a row, in
 * increasing j, so the share is a band of rows, taken a line of rows at a
 * time: the line of each column in turn, K apart, with eight sums side by
 * side, while the same line of the slice before is fetched. Sweeping the
 * band's part of each column instead would have the hardware fetch the rest
 * of every column along with it, the other threads' rows included. */
static void backwardShare(const ChainCall *c, int32_t t, int32_t i0, int32_t i1, const double *w)
{
    int32_t K = c->K;
    const double *slice = transitionSlice(c->transition, c->sliceStride, t);
    const double *sliceBefore = t > 0 && c->sliceStride ? transitionSlice(c->transition, c->sliceStride, t - 1) : NULL;
    double *betaT = c->results->beta + (int64_t)K * t;
    for (int32_t ib = i0; ib < i1; ib += LINE_ROWS) {
        int32_t rows = i1 - ib < LINE_ROWS ? i1 - ib : LINE_ROWS;
        double sums[LINE_ROWS] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        if (rows == LINE_ROWS) {
            for (int32_t j = 0; j < K; ++j) {
                const double *restrict into = slice + (int64_t)K * j + ib;
                double wj = w[j];
                if (sliceBefore) {
                    prefetchForRead(sliceBefore + (int64_t)K * j + ib);
                    prefetchForRead(sliceBefore + (int64_t)K * j + ib + LINE_ROWS - 1);
                }
                for (int r = 0; r < LINE_ROWS; ++r)
                    sums[r] = sums[r] + into[r] * wj;
            }
        } else {
            for (int32_t j = 0; j < K; ++j) {
                const double *restrict into = slice + (int64_t)K * j + ib;
                double wj = w[j];
                for (int32_t r = 0; r < rows; ++r)
                    sums[r] = sums[r] + into[r] * wj;
            }
        }
        for (int32_t r = 0; r < rows; ++r)
            betaT[ib + r] = sums[r];
    }
}

#endif
