/* Many short sequences in the lanes of the widest vectors: with few states a
 * step of one sequence is a short chain of dependent operations, which
 * leaves most of a core idle, while the steps of different sequences do not
 * depend on each other. Each lane runs one sequence's forward pass, and then
 * its backward pass, in that sequence's own order of every sum; a lane whose
 * sequence ends takes the next one nobody has taken, starting it in the
 * middle of a block. The lanes read and write the sequences' columns a
 * block of steps at a time (forward_backward_lane_blocks-inl.h). Included through
 * forward_backward_passes-inl.h into each copy of the loops; the per-variant
 * file sets SEQUENCE_LANES to the doubles of its widest vector. */
#ifndef TILESWEEP_FORWARD_BACKWARD_LANES_INL_H
#define TILESWEEP_FORWARD_BACKWARD_LANES_INL_H

#include "forward_backward_lane_blocks-inl.h"

/* The forward steps of a block, previous holding each lane's alpha(., t-1):
 * u(j) = (0.0 + the sum over i of A(i, j) * alpha(i, t-1) in increasing i)
 * * e(j, t), or prior(j) * e(j, t) where the step starts its sequence; the
 * scale, 0.0 plus u in increasing j; alpha = u / scale. */
/* A(i, j) * x, A(i, j) the one matrix's entry or the slot's own slice's in each lane. */
#define LANE_ENTRY_TIMES(i, j, x)                                                                                      \
    (perStep ? loadSequenceLanes(slices + ((int64_t)(i) + (int64_t)K * (j)) * SEQUENCE_LANES) * (x)                    \
             : matrix[(i) + (int64_t)K * (j)] * (x))

static inlinedIntoEachCopy void forwardLaneBlock(LaneBlock *block, const double *matrix, int32_t K,
                                                 SequenceLanes *previous, int perStep)
{
    for (int32_t g = 0; g < LANE_BLOCK_STEPS; ++g) {
        const double *slices = block->slices + (int64_t)g * K * K * SEQUENCE_LANES;
        const double *e = block->in + (int64_t)g * K * SEQUENCE_LANES;
        const double *prior = block->prior + (int64_t)g * K * SEQUENCE_LANES;
        const long long *starts = block->starts + g * SEQUENCE_LANES;
        double *out = block->out + (int64_t)g * K * SEQUENCE_LANES;
        SequenceLanes u[LANE_MOST_STATES];
        for (int32_t j = 0; j < K; ++j) {
            SequenceLanes sum = {0.0};
            for (int32_t i = 0; i < K; ++i)
                sum = sum + LANE_ENTRY_TIMES(i, j, previous[i]);
            SequenceLanes from = chooseLanes(starts, loadSequenceLanes(prior + j * SEQUENCE_LANES), sum);
            u[j] = from * loadSequenceLanes(e + j * SEQUENCE_LANES);
        }
        SequenceLanes scale = {0.0};
        for (int32_t j = 0; j < K; ++j)
            scale = scale + u[j];
        for (int32_t j = 0; j < K; ++j) {
            previous[j] = u[j] / scale;
            storeSequenceLanes(out + j * SEQUENCE_LANES, previous[j]);
        }
        storeSequenceLanes(block->scale + g * SEQUENCE_LANES, scale);
    }
}

/* The backward steps of a block, next holding each lane's beta(., t+1):
 * w(j) = beta(j, t+1) * e(j, t+1); v(i) = 0.0 + the sum over j of A(i, j) *
 * w(j) in increasing j; the scale, 0.0 plus v in increasing i; beta = v /
 * scale. At a sequence's last step v is all ones and the scale one. */
static inlinedIntoEachCopy void backwardLaneBlock(LaneBlock *block, const double *matrix, int32_t K,
                                                  SequenceLanes *next, int gamma, int pairSums, int perStep)
{
    const SequenceLanes ones = (SequenceLanes){0.0} + 1.0;
    for (int32_t g = LANE_BLOCK_STEPS - 1; g >= 0; --g) {
        const double *slices = block->slices + (int64_t)g * K * K * SEQUENCE_LANES;
        const double *e = block->in + (int64_t)g * K * SEQUENCE_LANES;
        const double *alpha = block->alpha + (int64_t)g * K * SEQUENCE_LANES;
        const long long *starts = block->starts + g * SEQUENCE_LANES;
        double *out = block->out + (int64_t)g * K * SEQUENCE_LANES;
        SequenceLanes w[LANE_MOST_STATES], v[LANE_MOST_STATES];
        /* The step's pairwise products, ((alpha(i, t) * A(i, j)) * e(j, t+1)) *
         * beta(j, t+1), summed from 0.0 in the order (0, 0), (0, 1), ...,
         * (0, K-1), (1, 0), ...: the sum xi's quotients of step t divide by. */
        if (pairSums) {
            SequenceLanes sum = {0.0};
            for (int32_t i = 0; i < K; ++i) {
                SequenceLanes alphaI = loadSequenceLanes(alpha + i * SEQUENCE_LANES);
                for (int32_t j = 0; j < K; ++j)
                    sum = sum + (LANE_ENTRY_TIMES(i, j, alphaI) * loadSequenceLanes(e + j * SEQUENCE_LANES)) * next[j];
            }
            storeSequenceLanes(block->pairSum + g * SEQUENCE_LANES, sum);
        }
        for (int32_t j = 0; j < K; ++j)
            w[j] = next[j] * loadSequenceLanes(e + j * SEQUENCE_LANES);
        for (int32_t i = 0; i < K; ++i) {
            SequenceLanes sum = {0.0};
            for (int32_t j = 0; j < K; ++j)
                sum = sum + LANE_ENTRY_TIMES(i, j, w[j]);
            v[i] = chooseLanes(starts, ones, sum);
        }
        SequenceLanes scale = {0.0};
        for (int32_t i = 0; i < K; ++i)
            scale = scale + v[i];
        scale = chooseLanes(starts, ones, scale);
        for (int32_t i = 0; i < K; ++i) {
            next[i] = v[i] / scale;
            storeSequenceLanes(out + i * SEQUENCE_LANES, next[i]);
        }
        storeSequenceLanes(block->scale + g * SEQUENCE_LANES, scale);
        /* gamma(i, t) = alpha(i, t) * beta(i, t), divided by their sum from 0.0 in increasing i. */
        if (gamma) {
            SequenceLanes products[LANE_MOST_STATES], sum = {0.0};
            for (int32_t i = 0; i < K; ++i) {
                products[i] = loadSequenceLanes(alpha + i * SEQUENCE_LANES) * next[i];
                sum = sum + products[i];
            }
            double *gammaOut = block->gamma + (int64_t)g * K * SEQUENCE_LANES;
            for (int32_t i = 0; i < K; ++i)
                storeSequenceLanes(gammaOut + i * SEQUENCE_LANES, products[i] / sum);
        }
    }
}

static inlinedIntoEachCopy void lanePassesOf(const LaneBatch *b, int32_t K, int backward, int perStep)
{
    LaneBlock *block = (LaneBlock *)b->block;
    int gamma = backward && b->posteriors && b->results->gamma != NULL && (b->results->wanted & WANT_GAMMA);
    int pairSums = backward && b->posteriors && b->pairSums != NULL;
    /* Where no sequence starts the prior is read and not chosen: ones keep it defined. */
    for (int64_t k = 0; k < (int64_t)LANE_BLOCK_STEPS * K * SEQUENCE_LANES; ++k)
        block->prior[k] = 1.0;
    const ForwardBackwardResults *r = b->results;
    for (int pass = 0; pass <= (backward ? 1 : 0); ++pass) {
        LaneCursor cursor;
        cursor.batch = b;
        cursor.next = 0;
        cursor.nextColumn = b->firstColumn;
        for (int32_t l = 0; l < SEQUENCE_LANES; ++l) {
            cursor.place[l].sequence = -1;
            cursor.place[l].length = cursor.place[l].done = 0;
            cursor.place[l].firstColumn = 0;
        }
        SequenceLanes carried[LANE_MOST_STATES];
        for (int32_t i = 0; i < K; ++i)
            carried[i] = (SequenceLanes){0.0} + 1.0;
        block->fused = pass == 1 && (gamma || pairSums);
        while (gatherLaneBlock(&cursor, block, K, pass, perStep)) {
            if (pass == 0) {
                forwardLaneBlock(block, b->transition, K, carried, perStep);
                scatterLaneBlock(block, K, r->alpha, r->forwardScale);
            } else {
                backwardLaneBlock(block, b->transition, K, carried, gamma, pairSums, perStep);
                scatterLaneBlock(block, K, r->beta, r->backwardScale);
                if (block->fused)
                    scatterLanePosteriors(block, K, gamma ? r->gamma : NULL, pairSums ? b->pairSums : NULL);
            }
        }
    }
}

#undef LANE_ENTRY_TIMES

/* Each copy for one matrix, and with few states for a slice for each move. */
static inlinedIntoEachCopy void lanePasses(const LaneBatch *b, int32_t K, int backward)
{
    if (K <= LANE_SLICE_STATES && b->sliceStride != 0)
        lanePassesOf(b, K, backward, 1);
    else
        lanePassesOf(b, K, backward, 0);
}

#endif
