/* The forward pass: its steps on one thread, and a step's share of
 * to-states for a thread of the forward group. Included through
 * forward_backward_passes-inl.h into each copy of the loops. */
#ifndef TILESWEEP_FORWARD_BACKWARD_FORWARD_INL_H
#define TILESWEEP_FORWARD_BACKWARD_FORWARD_INL_H

#include "forward_backward_vectors-inl.h"

/* u(j) = e(j) * (the sum over from-states i of slice(i, j) * previous(i),
 * from 0.0 in increasing i) for to-states j0 .. j1-1. Eight to-states are
 * summed side by side, each in its own order, so that eight chains of adds
 * overlap while the slice is read in memory order. Meanwhile the group at
 * ahead + K * (j - j0) is fetched, where the hardware would not look on its
 * own: aheadCount doubles from ahead may be fetched. */
static inlinedIntoEachCopy void sumIntoToStates(double *restrict u, const double *restrict slice,
                                                const double *restrict previous, const double *restrict e, int32_t K,
                                                int32_t j0, int32_t j1, const double *ahead, int64_t aheadCount)
{
    int32_t j = j0;
    for (; j + COLUMN_GROUP <= j1; j += COLUMN_GROUP) {
        const double *into = slice + (int64_t)K * j;
        int64_t groupCount = (int64_t)K * COLUMN_GROUP, aheadAt = (int64_t)K * (j - j0);
        const double *following = aheadCount - aheadAt >= groupCount ? ahead + aheadAt : NULL;
        double sum[COLUMN_GROUP] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        for (int32_t i = 0; i < K; ++i) {
            double weight = previous[i];
            for (int k = 0; k < COLUMN_GROUP; ++k)
                sum[k] += into[i + (int64_t)K * k] * weight;
            if (following)
                prefetchForRead(following + (int64_t)COLUMN_GROUP * i);
        }
        for (int k = 0; k < COLUMN_GROUP; ++k)
            u[j + k] = sum[k] * e[j + k];
    }
    for (; j < j1; ++j) {
        const double *into = slice + (int64_t)K * j;
        double sum = 0.0;
        for (int32_t i = 0; i < K; ++i)
            sum += into[i] * previous[i];
        u[j] = sum * e[j];
    }
}

/* u(j) for the VECTORS * LANES to-states from j on, their sums side by side
 * in registers, one copy for each count of vectors. */
#define SUM_ROW_VECTORS(VECTORS)                                                                                       \
    static inlinedIntoEachCopy void sumRowVectors##VECTORS(double *restrict u, const double *restrict rows,           \
                                                           const double *restrict previous,                          \
                                                           const double *restrict e, int32_t K, int32_t j)           \
    {                                                                                                                  \
        Lanes sum[VECTORS];                                                                                            \
        for (int v = 0; v < VECTORS; ++v)                                                                              \
            sum[v] = (Lanes){0.0};                                                                                     \
        for (int32_t i = 0; i < K; ++i) {                                                                              \
            const double *row = rows + (int64_t)K * i + j;                                                             \
            double weight = previous[i];                                                                               \
            for (int v = 0; v < VECTORS; ++v)                                                                          \
                sum[v] = sum[v] + loadLanes(row + LANES * v) * weight;                                                 \
        }                                                                                                              \
        for (int v = 0; v < VECTORS; ++v)                                                                              \
            storeLanes(u + j + LANES * v, sum[v] * loadLanes(e + j + LANES * v));                                      \
    }
SUM_ROW_VECTORS(8)
SUM_ROW_VECTORS(4)
SUM_ROW_VECTORS(2)
SUM_ROW_VECTORS(1)
#undef SUM_ROW_VECTORS

/* The same sums as sumIntoToStates from the one matrix laid out by rows
 * (entry (i, j) at j + K * i): row i adds its terms to the sums of the
 * to-states j0 .. j1-1, which lie side by side in the vectors, each sum still
 * taking its terms in increasing i from 0.0. The to-states go in blocks of
 * eight vectors, enough chains of adds to fill the vector units, then in
 * narrower ones, the last few one at a time. */
static inlinedIntoEachCopy void sumRowsIntoToStates(double *restrict u, const double *restrict rows,
                                                    const double *restrict previous, const double *restrict e,
                                                    int32_t K, int32_t j0, int32_t j1)
{
    int32_t j = j0;
    for (; j + 8 * LANES <= j1; j += 8 * LANES)
        sumRowVectors8(u, rows, previous, e, K, j);
    if (j + 4 * LANES <= j1) {
        sumRowVectors4(u, rows, previous, e, K, j);
        j += 4 * LANES;
    }
    if (j + 2 * LANES <= j1) {
        sumRowVectors2(u, rows, previous, e, K, j);
        j += 2 * LANES;
    }
    if (j + LANES <= j1) {
        sumRowVectors1(u, rows, previous, e, K, j);
        j += LANES;
    }
    for (; j < j1; ++j) {
        double sum = 0.0;
        for (int32_t i = 0; i < K; ++i)
            sum = sum + rows[(int64_t)K * i + j] * previous[i];
        u[j] = sum * e[j];
    }
}

/* Step 0 of the forward pass; the scale goes to forwardScale[0] when that is wanted. */
static inlinedIntoEachCopy void forwardStart(const ChainCall *c, int32_t K, double *u, double *previous)
{
    double *alpha = c->results->alpha, *forwardScale = c->results->forwardScale;
    for (int32_t i = 0; i < K; ++i)
        u[i] = c->prior[i] * c->emission[i];
    double scale = sumInOrder(u, K);
    if (forwardScale)
        forwardScale[0] = scale;
    for (int32_t i = 0; i < K; ++i)
        previous[i] = alpha[i] = u[i] / scale;
}

/* Step t >= 1; previous holds column t-1 of alpha on entry and column t on
 * return. A slice of its own for each move is read where it lies (a working
 * copy would only add a pass over it), fetching the group after each, which
 * runs on into the next slice; one matrix for every move is read by rows
 * from its copy, when the call made one. */
static inlinedIntoEachCopy void forwardStep(const ChainCall *c, int32_t K, int32_t t, double *u, double *previous)
{
    const double *slice = transitionSlice(c->transition, c->sliceStride, t - 1);
    double *alphaT = c->results->alpha + (int64_t)K * t, *forwardScale = c->results->forwardScale;
    if (c->transitionRows)
        sumRowsIntoToStates(u, c->transitionRows, previous, c->emission + (int64_t)K * t, K, 0, K);
    else if (K >= COLUMN_GROUP)
        sumIntoToStates(u, slice, previous, c->emission + (int64_t)K * t, K, 0, K, slice + (int64_t)K * COLUMN_GROUP,
                        (int64_t)K * (K - COLUMN_GROUP) + c->sliceStride * (c->T - 1 - t));
    else
        sumIntoToStates(u, slice, previous, c->emission + (int64_t)K * t, K, 0, K, NULL, 0);
    double scale = sumInOrder(u, K);
    if (forwardScale)
        forwardScale[t] = scale;
    for (int32_t j = 0; j < K; ++j)
        previous[j] = alphaT[j] = u[j] / scale;
}

static inlinedIntoEachCopy void forwardSteps(const ChainCall *c, int32_t K, int32_t first, int32_t end, double *u,
                                             double *previous)
{
    if (first == 0 && end > 0)
        forwardStart(c, K, u, previous);
    for (int32_t t = first > 1 ? first : 1; t < end; ++t)
        forwardStep(c, K, t, u, previous);
}

/* Step t of the forward pass for to-states j0 .. j1-1, unscaled, into
 * alpha(., t), from previous for t >= 1; step 0 takes the prior. The same to-states of the next slice
 * are fetched meanwhile. */
static void forwardShare(const ChainCall *c, int32_t t, int32_t j0, int32_t j1, const double *previous)
{
    int32_t K = c->K;
    double *alphaT = c->results->alpha + (int64_t)K * t;
    const double *e = c->emission + (int64_t)K * t;
    if (t == 0) {
        for (int32_t j = j0; j < j1; ++j)
            alphaT[j] = c->prior[j] * e[j];
        return;
    }
    if (c->transitionRows) {
        sumRowsIntoToStates(alphaT, c->transitionRows, previous, e, K, j0, j1);
        return;
    }
    const double *slice = transitionSlice(c->transition, c->sliceStride, t - 1);
    int hasNext = c->sliceStride != 0 && t < c->T - 1;
    sumIntoToStates(alphaT, slice, previous, e, K, j0, j1, hasNext ? slice + c->sliceStride + (int64_t)K * j0 : NULL,
                    hasNext ? (int64_t)K * (j1 - j0) : 0);
}

#endif
