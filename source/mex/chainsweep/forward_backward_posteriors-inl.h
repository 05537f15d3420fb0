/* The posteriors once both passes are final: gamma, xi for each step, and
 * the steps' sums of pairwise products that xi summed divides by. Included
 * through forward_backward_passes-inl.h into each copy of the loops. */
#ifndef TILESWEEP_FORWARD_BACKWARD_POSTERIORS_INL_H
#define TILESWEEP_FORWARD_BACKWARD_POSTERIORS_INL_H

#include "forward_backward_vectors-inl.h"

/* xi for steps first .. end-1 with few states, two steps at a time: the
 * row-major sum of each step is a strict chain of K*K adds, so the chains of
 * two steps run side by side, each in its own order. The products wait in
 * two small arrays of the thread's own. */
static inlinedIntoEachCopy void fewStatesPairwiseSteps(const ChainCall *c, int32_t K, int32_t first, int32_t end)
{
    const double *alpha = c->results->alpha, *beta = c->results->beta;
    int streaming = xiIsStreamed(c);
    /* Cleared only so that no compiler takes an entry for unset. */
    double pairs[2][FEW_STATES * FEW_STATES] = {{0.0}};
    for (int32_t t = first; t < end; t += 2) {
        int steps = t + 2 <= end ? 2 : 1;
        for (int s = 0; s < steps; ++s) {
            const double *slice = transitionSlice(c->transition, c->sliceStride, t + s);
            const double *alphaT = alpha + (int64_t)K * (t + s);
            const double *e = c->emission + (int64_t)K * (t + s + 1);
            const double *betaNext = beta + (int64_t)K * (t + s + 1);
            for (int32_t j = 0; j < K; ++j)
                for (int32_t i = 0; i < K; ++i)
                    pairs[s][i + K * j] = ((alphaT[i] * slice[i + K * j]) * e[j]) * betaNext[j];
        }
        double sums[2] = {0.0, 0.0};
        if (steps == 2)
            for (int32_t i = 0; i < K; ++i)
                for (int32_t j = 0; j < K; ++j) {
                    sums[0] += pairs[0][i + K * j];
                    sums[1] += pairs[1][i + K * j];
                }
        else
            for (int32_t i = 0; i < K; ++i)
                for (int32_t j = 0; j < K; ++j)
                    sums[0] += pairs[0][i + K * j];
        for (int s = 0; s < steps; ++s) {
            double *xiT = c->results->xi + (int64_t)K * K * (t + s);
            if (streaming)
                for (int32_t k = 0; k < K * K; ++k)
                    storeStreaming(xiT + k, pairs[s][k] / sums[s]);
            else
                for (int32_t k = 0; k < K * K; ++k)
                    xiT[k] = pairs[s][k] / sums[s];
        }
    }
    if (streaming)
        finishStreaming();
}

/* gamma for steps first .. end-1: each column holds the products alpha *
 * beta, then is divided by their sum in place. */
static inlinedIntoEachCopy void posteriorSteps(const ChainCall *c, int32_t K, int32_t first, int32_t end)
{
    for (int32_t t = first; t < end; ++t) {
        const double *alphaT = c->results->alpha + (int64_t)K * t;
        const double *betaT = c->results->beta + (int64_t)K * t;
        double *gammaT = c->results->gamma + (int64_t)K * t;
        for (int32_t i = 0; i < K; ++i)
            gammaT[i] = alphaT[i] * betaT[i];
        double sum = sumInOrder(gammaT, K);
        for (int32_t i = 0; i < K; ++i)
            gammaT[i] = gammaT[i] / sum;
    }
}

/* One step's pairwise products, formed wherever they are needed and kept
 * nowhere: p(i, j) = ((alpha(i, t) * A_t(i, j)) * e(j, t+1)) * beta(j, t+1). */
typedef struct {
    const double *slice, *alphaT, *e, *betaNext;
} StepPairs;

static inlinedIntoEachCopy StepPairs stepPairs(const ChainCall *c, int32_t K, int32_t t)
{
    StepPairs p = {transitionSlice(c->transition, c->sliceStride, t), c->results->alpha + (int64_t)K * t,
                   c->emission + (int64_t)K * (t + 1), c->results->beta + (int64_t)K * (t + 1)};
    return p;
}

/* Rows ib .. ib+rows-1 of one step's products into gathered[r * stride + j],
 * a line of each column of the slice at a time: the sums then walk rows in
 * memory order, where the slice itself would be read K apart. */
static inlinedIntoEachCopy void gatherRows(const StepPairs *p, int32_t K, int32_t ib, int32_t rows,
                                           double *restrict gathered, int64_t stride)
{
    for (int32_t j = 0; j < K; ++j) {
        const double *restrict into = p->slice + (int64_t)K * j + ib;
        const double *restrict alphaRows = p->alphaT + ib;
        double ej = p->e[j], betaJ = p->betaNext[j];
        for (int32_t r = 0; r < rows; ++r)
            gathered[r * stride + j] = ((alphaRows[r] * into[r]) * ej) * betaJ;
    }
}

/* With one matrix for every move, the steps' sums side by side in vector
 * lanes, one step to a lane: STEP_LANES steps, as many vectors of them as
 * keep the units busy while each lane's chain of adds waits on itself. */
enum { STEP_LANES = FIXED_MATRIX_STEPS, STEP_VECTORS = STEP_LANES / LANES };

/* The columns of e and beta that steps t .. t+count-1 read, laid out with
 * the step fastest (entry (j, s) at j * STEP_LANES + s), so that one load
 * gives a state's value at every step of the block. Lanes past count repeat
 * step t: their sums are formed and dropped. */
static inlinedIntoEachCopy void stepLanesOf(const ChainCall *c, int32_t K, int32_t t, int32_t count,
                                            double *restrict eLanes, double *restrict betaLanes)
{
    for (int32_t s = 0; s < STEP_LANES; ++s) {
        int32_t q = t + (s < count ? s : 0);
        const double *eQ = c->emission + (int64_t)K * (q + 1), *betaQ = c->results->beta + (int64_t)K * (q + 1);
        for (int32_t j = 0; j < K; ++j) {
            eLanes[(int64_t)STEP_LANES * j + s] = eQ[j];
            betaLanes[(int64_t)STEP_LANES * j + s] = betaQ[j];
        }
    }
}

/* pairSumSteps with one matrix: each lane takes its step's products in the
 * order (0, 0), (0, 1), ..., (0, K-1), (1, 0), ..., the matrix entry the
 * same in every lane. Entry (i, j) is read from the copy by rows when the
 * call made one, else K apart from the matrix, whose lines the next rows
 * read again. lanes holds 2 * STEP_LANES * K doubles. */
static inlinedIntoEachCopy void fixedPairSumSteps(const ChainCall *c, int32_t K, int32_t first, int32_t end,
                                                  double *sums, double *lanes)
{
    double *eLanes = lanes, *betaLanes = lanes + (int64_t)STEP_LANES * K;
    /* Entry (i, j) at i * rowStride + j * columnStride. */
    const double *matrix = c->transitionRows ? c->transitionRows : c->transition;
    int64_t rowStride = c->transitionRows ? K : 1, columnStride = c->transitionRows ? 1 : K;
    for (int32_t t = first; t < end; t += STEP_LANES) {
        int32_t count = end - t < STEP_LANES ? end - t : STEP_LANES;
        stepLanesOf(c, K, t, count, eLanes, betaLanes);
        Lanes sum[STEP_VECTORS];
        for (int v = 0; v < STEP_VECTORS; ++v)
            sum[v] = (Lanes){0.0};
        for (int32_t i = 0; i < K; ++i) {
            double alphaI[STEP_LANES];
            for (int32_t s = 0; s < STEP_LANES; ++s)
                alphaI[s] = c->results->alpha[(int64_t)K * (t + (s < count ? s : 0)) + i];
            Lanes a[STEP_VECTORS];
            for (int v = 0; v < STEP_VECTORS; ++v)
                a[v] = loadLanes(alphaI + LANES * v);
            const double *matrixRow = matrix + rowStride * i;
            for (int32_t j = 0; j < K; ++j) {
                double entry = matrixRow[columnStride * j];
                const double *eJ = eLanes + (int64_t)STEP_LANES * j, *betaJ = betaLanes + (int64_t)STEP_LANES * j;
                for (int v = 0; v < STEP_VECTORS; ++v)
                    sum[v] = sum[v] + ((a[v] * entry) * loadLanes(eJ + LANES * v)) * loadLanes(betaJ + LANES * v);
            }
        }
        double done[STEP_LANES];
        for (int v = 0; v < STEP_VECTORS; ++v)
            storeLanes(done + LANES * v, sum[v]);
        for (int32_t s = 0; s < count; ++s)
            sums[t - first + s] = done[s];
    }
}

/* The sums of the products of steps first .. end-1 into sums[t - first], in
 * the order (0, 0), (0, 1), ..., (0, K-1), (1, 0), ...: each sum is one
 * strict chain of adds, so the chains of CHAIN_STEPS steps run side by side,
 * each in its own order, over rows gathered CHAIN_ROWS at a time. */
static inlinedIntoEachCopy void pairSumSteps(const ChainCall *c, int32_t K, int32_t first, int32_t end, double *sums,
                                             double *gather)
{
    double fewStatesGather[CHAIN_STEPS * CHAIN_ROWS * FEW_STATES];
    if (K <= FEW_STATES)
        gather = fewStatesGather;
    if (c->sliceStride == 0) {
        fixedPairSumSteps(c, K, first, end, sums, gather);
        return;
    }
    int64_t stride = chainGatherStride(K), perStep = CHAIN_ROWS * stride;
    for (int32_t t = first; t < end; t += CHAIN_STEPS) {
        int32_t count = end - t < CHAIN_STEPS ? end - t : CHAIN_STEPS;
        StepPairs p[CHAIN_STEPS];
        for (int32_t s = 0; s < count; ++s)
            p[s] = stepPairs(c, K, t + s);
        double chain[CHAIN_STEPS] = {0.0, 0.0, 0.0, 0.0};
        /* The gathering reads each slice K apart, a line at a time, which
         * from memory is slow: the slices are fetched first, as they lie. */
        if (c->sliceStride != 0 && K > SLICES_IN_FIRST_CACHE)
            for (int32_t s = 0; s < count; ++s)
                for (int64_t k = 0; k < (int64_t)K * K; k += LINE_ROWS)
                    prefetchIntoSecondCache(p[s].slice + k);
        for (int32_t ib = 0; ib < K; ib += CHAIN_ROWS) {
            int32_t rows = K - ib < CHAIN_ROWS ? K - ib : CHAIN_ROWS;
            for (int32_t s = 0; s < count; ++s)
                gatherRows(&p[s], K, ib, rows, gather + perStep * s, stride);
            for (int32_t r = 0; r < rows; ++r) {
                const double *row = gather + r * stride;
                if (count == CHAIN_STEPS) {
                    double s0 = chain[0], s1 = chain[1], s2 = chain[2], s3 = chain[3];
                    for (int32_t j = 0; j < K; ++j) {
                        s0 += row[j];
                        s1 += row[perStep + j];
                        s2 += row[2 * perStep + j];
                        s3 += row[3 * perStep + j];
                    }
                    chain[0] = s0;
                    chain[1] = s1;
                    chain[2] = s2;
                    chain[3] = s3;
                } else {
                    for (int32_t s = 0; s < count; ++s) {
                        double sum = chain[s];
                        for (int32_t j = 0; j < K; ++j)
                            sum += row[perStep * s + j];
                        chain[s] = sum;
                    }
                }
            }
        }
        for (int32_t s = 0; s < count; ++s)
            sums[t - first + s] = chain[s];
    }
}

/* xi(., ., t) = each product divided by the step's sum, column by column as
 * the slice lies; a large xi goes around the cache through column, K
 * doubles, so that the quotients are formed in whole vectors. */
static inlinedIntoEachCopy void dividePairsInto(double *xiT, const StepPairs *p, double sum, int32_t K, int streaming,
                                                double *restrict column)
{
    for (int32_t j = 0; j < K; ++j) {
        const double *restrict into = p->slice + (int64_t)K * j;
        const double *restrict alphaT = p->alphaT;
        double *restrict xiColumn = xiT + (int64_t)K * j;
        double ej = p->e[j], betaJ = p->betaNext[j];
        if (streaming) {
            for (int32_t i = 0; i < K; ++i)
                column[i] = (((alphaT[i] * into[i]) * ej) * betaJ) / sum;
            streamValues(xiColumn, column, K);
        } else {
            for (int32_t i = 0; i < K; ++i)
                xiColumn[i] = (((alphaT[i] * into[i]) * ej) * betaJ) / sum;
        }
    }
}

/* xi for steps first .. end-1 in a team, needing no K x K buffer: the sums
 * of the steps formed side by side (CHAIN_STEPS, or FIXED_MATRIX_STEPS with
 * one matrix), then those steps' quotients, the products formed again from
 * the slices just read. */
static inlinedIntoEachCopy void pairwiseSteps(const ChainCall *c, int32_t K, int32_t first, int32_t end,
                                              double *gather)
{
    if (K <= FEW_STATES) {
        fewStatesPairwiseSteps(c, K, first, end);
        return;
    }
    int streaming = xiIsStreamed(c);
    int32_t together = c->sliceStride == 0 ? FIXED_MATRIX_STEPS : CHAIN_STEPS;
    for (int32_t t = first; t < end; t += together) {
        int32_t count = end - t < together ? end - t : together;
        double sums[(int)FIXED_MATRIX_STEPS > (int)CHAIN_STEPS ? (int)FIXED_MATRIX_STEPS : (int)CHAIN_STEPS];
        pairSumSteps(c, K, t, t + count, sums, gather);
        for (int32_t s = 0; s < count; ++s) {
            StepPairs p = stepPairs(c, K, t + s);
            dividePairsInto(c->results->xi + (int64_t)K * K * (t + s), &p, sums[s], K, streaming, gather);
        }
    }
    if (streaming)
        finishStreaming();
}

#endif
