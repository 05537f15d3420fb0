/* The blocks of many short sequences in vector lanes: one double of each
 * lane's sequence side by side, a cursor that gives a lane whose sequence
 * ends the next one nobody has taken, and a block of steps of every lane,
 * gathered from the sequences' columns and scattered back by turns of
 * lanes x lanes doubles at a time (a small transpose), never element by
 * element inside the arithmetic. The passes over a block are in
 * forward_backward_lanes-inl.h; the per-variant file sets SEQUENCE_LANES to
 * the doubles of its widest vector. */
#ifndef TILESWEEP_FORWARD_BACKWARD_LANE_BLOCKS_INL_H
#define TILESWEEP_FORWARD_BACKWARD_LANE_BLOCKS_INL_H

#include "forward_backward_vectors-inl.h"

#ifndef SEQUENCE_LANES
#define SEQUENCE_LANES 2
#endif

/* One double for each sequence side by side; a scalar beside it stands for
 * that scalar in every lane, and its arithmetic is that of each lane alone. */
typedef double SequenceLanes __attribute__((vector_size(SEQUENCE_LANES * sizeof(double))));
typedef long long SequenceLaneBits __attribute__((vector_size(SEQUENCE_LANES * sizeof(double))));

/* The steps of each lane a block gathers, runs and scatters at a time. */
enum { LANE_BLOCK_STEPS = 8 };

/* Where a lane stands: its sequence of the batch (-1: none is left for
 * it), the sequence's first column and length, and the steps it has run. */
typedef struct {
    int32_t sequence, length, done;
    int64_t firstColumn;
} LanePlace;

typedef struct {
    const LaneBatch *batch;
    LanePlace place[SEQUENCE_LANES];
    int32_t next;       /* the batch's first sequence nobody has taken */
    int64_t nextColumn; /* its first column */
} LaneCursor;

/* A block of steps of every lane, entry (g, i, l) of the lanes' columns at
 * (g * K + i) * SEQUENCE_LANES + l: what the steps read (emission, and the
 * prior where a step starts its sequence) and what they make. Slot g holds
 * a lane's g-th step of the block in the forward pass, its
 * (LANE_BLOCK_STEPS-1-g)-th in the backward pass, so that the slots follow
 * the columns upward in both. column is each slot's column of the call, -1
 * where the lane has no sequence. */
typedef struct {
    int64_t column[LANE_BLOCK_STEPS][SEQUENCE_LANES];
    /* Whole runs: every lane's steps are LANE_BLOCK_STEPS columns of one
     * sequence from runStart[l] on, in increasing order, slot by slot. */
    int whole;
    int64_t runStart[SEQUENCE_LANES];
    _Alignas(64) double in[LANE_BLOCK_STEPS * LANE_MOST_STATES * SEQUENCE_LANES];
    _Alignas(64) double prior[LANE_BLOCK_STEPS * LANE_MOST_STATES * SEQUENCE_LANES];
    _Alignas(64) double out[LANE_BLOCK_STEPS * LANE_MOST_STATES * SEQUENCE_LANES];
    _Alignas(64) double scale[LANE_BLOCK_STEPS * SEQUENCE_LANES];
    /* With the posteriors in the backward pass: alpha(., t) of each slot's
     * step t, the gamma made of it, and the step's sum of pairwise products
     * with the index of its move (-1: the sequence's last step has none). */
    int fused;
    int64_t move[LANE_BLOCK_STEPS][SEQUENCE_LANES];
    int64_t moveRunStart[SEQUENCE_LANES];
    _Alignas(64) double alpha[LANE_BLOCK_STEPS * LANE_MOST_STATES * SEQUENCE_LANES];
    _Alignas(64) double gamma[LANE_BLOCK_STEPS * LANE_MOST_STATES * SEQUENCE_LANES];
    _Alignas(64) double pairSum[LANE_BLOCK_STEPS * SEQUENCE_LANES];
    /* With a slice for each move, each slot's slice, entry (i, j) of slot g
     * at (g * K * K + i + K * j) * lanes + l (ones where a step has none). */
    _Alignas(64) double slices[LANE_BLOCK_STEPS * LANE_SLICE_STATES * LANE_SLICE_STATES * SEQUENCE_LANES];
    _Alignas(64) long long starts[LANE_BLOCK_STEPS * SEQUENCE_LANES];
} LaneBlock;

_Static_assert(sizeof(LaneBlock) <= LANE_BLOCK_DOUBLES * sizeof(double), "the lanes' block fits its room");

static inlinedIntoEachCopy SequenceLanes loadSequenceLanes(const double *from)
{
    SequenceLanes lanes;
    memcpy(&lanes, from, sizeof lanes);
    return lanes;
}

static inlinedIntoEachCopy void storeSequenceLanes(double *to, SequenceLanes lanes)
{
    memcpy(to, &lanes, sizeof lanes);
}

/* where's lanes of whereSet, the others of otherwise: no arithmetic. */
static inlinedIntoEachCopy SequenceLanes chooseLanes(const long long *where, SequenceLanes whereSet,
                                                     SequenceLanes otherwise)
{
    SequenceLaneBits mask, set, other;
    memcpy(&mask, where, sizeof mask);
    memcpy(&set, &whereSet, sizeof set);
    memcpy(&other, &otherwise, sizeof other);
    SequenceLaneBits chosen = (set & mask) | (other & ~mask);
    SequenceLanes lanes;
    memcpy(&lanes, &chosen, sizeof lanes);
    return lanes;
}

/* Lanes x lanes doubles turned: rows[k] then holds entry k of every row as
 * it was. Each stage swaps the off-diagonal halves of blocks of 2h rows. */
#if defined(__has_builtin)
#if __has_builtin(__builtin_shufflevector)
#define LANES_TURN_BY_SHUFFLES 1
#endif
#endif

static inlinedIntoEachCopy void turnLanes(SequenceLanes *rows)
{
#if !defined(LANES_TURN_BY_SHUFFLES)
    double from[SEQUENCE_LANES][SEQUENCE_LANES], to[SEQUENCE_LANES][SEQUENCE_LANES];
    memcpy(from, rows, sizeof from);
    for (int r = 0; r < SEQUENCE_LANES; ++r)
        for (int k = 0; k < SEQUENCE_LANES; ++k)
            to[k][r] = from[r][k];
    memcpy(rows, to, sizeof to);
#elif SEQUENCE_LANES == 8
    SequenceLanes x, y;
    for (int r = 0; r < 4; ++r) {
        x = rows[r], y = rows[r + 4];
        rows[r] = __builtin_shufflevector(x, y, 0, 1, 2, 3, 8, 9, 10, 11);
        rows[r + 4] = __builtin_shufflevector(x, y, 4, 5, 6, 7, 12, 13, 14, 15);
    }
    static const int pairedWithTwoOn[4] = {0, 1, 4, 5};
    for (int q = 0; q < 4; ++q) {
        int r = pairedWithTwoOn[q];
        x = rows[r], y = rows[r + 2];
        rows[r] = __builtin_shufflevector(x, y, 0, 1, 8, 9, 4, 5, 12, 13);
        rows[r + 2] = __builtin_shufflevector(x, y, 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int r = 0; r < 8; r += 2) {
        x = rows[r], y = rows[r + 1];
        rows[r] = __builtin_shufflevector(x, y, 0, 8, 2, 10, 4, 12, 6, 14);
        rows[r + 1] = __builtin_shufflevector(x, y, 1, 9, 3, 11, 5, 13, 7, 15);
    }
#elif SEQUENCE_LANES == 4
    SequenceLanes x, y;
    for (int r = 0; r < 2; ++r) {
        x = rows[r], y = rows[r + 2];
        rows[r] = __builtin_shufflevector(x, y, 0, 1, 4, 5);
        rows[r + 2] = __builtin_shufflevector(x, y, 2, 3, 6, 7);
    }
    for (int r = 0; r < 4; r += 2) {
        x = rows[r], y = rows[r + 1];
        rows[r] = __builtin_shufflevector(x, y, 0, 4, 2, 6);
        rows[r + 1] = __builtin_shufflevector(x, y, 1, 5, 3, 7);
    }
#else
    SequenceLanes x = rows[0], y = rows[1];
    rows[0] = __builtin_shufflevector(x, y, 0, 2);
    rows[1] = __builtin_shufflevector(x, y, 1, 3);
#endif
}

/* Runs of count doubles (a multiple of the lanes) from each lane's from[l]
 * into the block's layout at to (entry k of lane l at k * lanes + l), and
 * back: a turn of lanes x lanes doubles at a time. */
static inlinedIntoEachCopy void turnRunsIn(const double *const *from, double *to, int64_t count)
{
    for (int64_t k = 0; k < count; k += SEQUENCE_LANES) {
        SequenceLanes rows[SEQUENCE_LANES];
        for (int32_t l = 0; l < SEQUENCE_LANES; ++l)
            rows[l] = loadSequenceLanes(from[l] + k);
        turnLanes(rows);
        for (int32_t r = 0; r < SEQUENCE_LANES; ++r)
            storeSequenceLanes(to + (k + r) * SEQUENCE_LANES, rows[r]);
    }
}

static inlinedIntoEachCopy void turnRunsOut(const double *from, double *const *to, int64_t count)
{
    for (int64_t k = 0; k < count; k += SEQUENCE_LANES) {
        SequenceLanes rows[SEQUENCE_LANES];
        for (int32_t r = 0; r < SEQUENCE_LANES; ++r)
            rows[r] = loadSequenceLanes(from + (k + r) * SEQUENCE_LANES);
        turnLanes(rows);
        for (int32_t l = 0; l < SEQUENCE_LANES; ++l)
            storeSequenceLanes(to[l] + k, rows[l]);
    }
}

/* A lane whose sequence has ended takes the next one nobody has taken; -1
 * when none is left. */
static inlinedIntoEachCopy void laneTakesNext(LaneCursor *cursor, LanePlace *place)
{
    const LaneBatch *b = cursor->batch;
    if (cursor->next >= b->count) {
        place->sequence = -1;
        place->done = place->length = 0;
        return;
    }
    place->sequence = cursor->next++;
    place->length = b->lengths[b->first + place->sequence];
    place->firstColumn = cursor->nextColumn;
    place->done = 0;
    cursor->nextColumn += place->length;
}

/* Lane l's next step's column, or -1 when no sequence is left for it: the
 * next step of its sequence (upward for the forward pass, downward for the
 * backward pass), or once that has ended the first of the next sequence.
 * *starts says whether the step starts its sequence's pass. */
static inlinedIntoEachCopy int64_t laneNextStep(LaneCursor *cursor, int32_t l, int backward, int *starts)
{
    LanePlace *place = &cursor->place[l];
    if (place->sequence < 0 || place->done == place->length) {
        laneTakesNext(cursor, place);
        if (place->sequence < 0) {
            *starts = 1;
            return -1;
        }
    }
    *starts = place->done == 0;
    int32_t step = backward ? place->length - 1 - place->done : place->done;
    ++place->done;
    return place->firstColumn + step;
}

/* The next block's steps of every lane, its columns turned into the
 * block's: the forward pass reads e(., t) and, where a sequence starts, its
 * prior; the backward pass e(., t+1), but at a sequence's last step. A lane
 * without a sequence reads ones. Returns whether any lane has a step. */
static inlinedIntoEachCopy int gatherWholeRuns(LaneCursor *cursor, LaneBlock *block, int32_t K, int backward,
                                               int perStep)
{
    const LaneBatch *b = cursor->batch;
    for (int32_t l = 0; l < SEQUENCE_LANES; ++l) {
        LanePlace *place = &cursor->place[l];
        if (place->sequence < 0 || place->done == place->length)
            laneTakesNext(cursor, place);
        /* The backward pass's last step reads no emission after it, and a
         * sequence's first step in either pass no slice. */
        if (place->sequence < 0 || place->length - place->done < LANE_BLOCK_STEPS ||
            ((backward || perStep) && place->done == 0))
            return 0;
    }
    const double *from[SEQUENCE_LANES];
    for (int32_t l = 0; l < SEQUENCE_LANES; ++l) {
        LanePlace *place = &cursor->place[l];
        int64_t runStart = backward ? place->firstColumn + place->length - place->done - LANE_BLOCK_STEPS
                                    : place->firstColumn + place->done;
        block->runStart[l] = runStart;
        from[l] = b->emission + (int64_t)K * (runStart + backward);
        for (int32_t g = 0; g < LANE_BLOCK_STEPS; ++g) {
            block->column[g][l] = runStart + g;
            block->starts[g * SEQUENCE_LANES + l] = 0;
        }
        if (!backward && place->done == 0) {
            block->starts[l] = -1LL;
            const double *prior = b->prior + b->priorStride * (b->first + place->sequence);
            for (int32_t i = 0; i < K; ++i)
                block->prior[i * SEQUENCE_LANES + l] = prior[i];
        }
        if (block->fused) {
            int64_t moveStart = runStart - (b->first + place->sequence);
            block->moveRunStart[l] = moveStart;
            for (int32_t g = 0; g < LANE_BLOCK_STEPS; ++g)
                block->move[g][l] = moveStart + g;
        }
        place->done += LANE_BLOCK_STEPS;
    }
    turnRunsIn(from, block->in, (int64_t)LANE_BLOCK_STEPS * K);
    if (perStep) {
        /* Forward step t takes the slice of move t-1, backward step t that of move t. */
        for (int32_t l = 0; l < SEQUENCE_LANES; ++l)
            from[l] = b->transition + b->sliceStride * (block->runStart[l] - (b->first + cursor->place[l].sequence) -
                                                        (backward ? 0 : 1));
        turnRunsIn(from, block->slices, (int64_t)LANE_BLOCK_STEPS * K * K);
    }
    if (block->fused) {
        for (int32_t l = 0; l < SEQUENCE_LANES; ++l)
            from[l] = b->results->alpha + (int64_t)K * block->runStart[l];
        turnRunsIn(from, block->alpha, (int64_t)LANE_BLOCK_STEPS * K);
    }
    block->whole = 1;
    return 1;
}

static inlinedIntoEachCopy int gatherLaneBlock(LaneCursor *cursor, LaneBlock *block, int32_t K, int backward,
                                               int perStep)
{
    if (gatherWholeRuns(cursor, block, K, backward, perStep))
        return 1;
    const LaneBatch *b = cursor->batch;
    int any = 0;
    block->whole = 0;
    for (int32_t l = 0; l < SEQUENCE_LANES; ++l)
        for (int32_t step = 0; step < LANE_BLOCK_STEPS; ++step) {
            int starts;
            int32_t g = backward ? LANE_BLOCK_STEPS - 1 - step : step;
            int64_t column = laneNextStep(cursor, l, backward, &starts);
            block->column[g][l] = column;
            block->starts[g * SEQUENCE_LANES + l] = starts ? -1LL : 0;
            double *in = block->in + (int64_t)g * K * SEQUENCE_LANES + l;
            if (block->fused) {
                double *alphaIn = block->alpha + (int64_t)g * K * SEQUENCE_LANES + l;
                const double *alphaT = column >= 0 ? b->results->alpha + (int64_t)K * column : NULL;
                for (int32_t i = 0; i < K; ++i)
                    alphaIn[i * SEQUENCE_LANES] = alphaT ? alphaT[i] : 1.0;
                block->move[g][l] = column < 0 || starts ? -1 : column - (b->first + cursor->place[l].sequence);
            }
            if (perStep) {
                double *slice = block->slices + (int64_t)g * K * K * SEQUENCE_LANES + l;
                const double *from = column >= 0 && !starts
                                         ? b->transition + b->sliceStride * (column - (b->first + cursor->place[l].sequence) -
                                                                             (backward ? 0 : 1))
                                         : NULL;
                for (int32_t k = 0; k < K * K; ++k)
                    slice[k * SEQUENCE_LANES] = from ? from[k] : 1.0;
            }
            if (column < 0 || (backward && starts)) {
                for (int32_t i = 0; i < K; ++i)
                    in[i * SEQUENCE_LANES] = 1.0;
                any |= column >= 0;
                continue;
            }
            any = 1;
            const double *e = b->emission + (int64_t)K * (column + backward);
            for (int32_t i = 0; i < K; ++i)
                in[i * SEQUENCE_LANES] = e[i];
            if (starts && !backward) {
                const double *prior = b->prior + b->priorStride * (b->first + cursor->place[l].sequence);
                double *to = block->prior + (int64_t)g * K * SEQUENCE_LANES + l;
                for (int32_t i = 0; i < K; ++i)
                    to[i * SEQUENCE_LANES] = prior[i];
            }
        }
    return any;
}

/* A block's results turned back into each lane's columns: K values a step
 * from from into columns, and one value a step from fromOne into ones, at
 * index oneAt[g][l] of slot g's step (-1: the step has none), lane l's run
 * of them starting at oneRunStart[l] in a whole block. columns or ones may
 * be NULL where that result is not kept. The scales go with alpha or beta
 * at their columns, the steps' sums of products with gamma at their moves. */
static inlinedIntoEachCopy void scatterLaneResults(const LaneBlock *block, int32_t K, const double *from,
                                                   double *columns, const double *fromOne, double *ones,
                                                   const int64_t (*oneAt)[SEQUENCE_LANES],
                                                   const int64_t *oneRunStart)
{
    if (block->whole) {
        double *to[SEQUENCE_LANES];
        if (columns) {
            for (int32_t l = 0; l < SEQUENCE_LANES; ++l)
                to[l] = columns + (int64_t)K * block->runStart[l];
            turnRunsOut(from, to, (int64_t)LANE_BLOCK_STEPS * K);
        }
        if (ones) {
            for (int32_t l = 0; l < SEQUENCE_LANES; ++l)
                to[l] = ones + oneRunStart[l];
            turnRunsOut(fromOne, to, LANE_BLOCK_STEPS);
        }
        return;
    }
    for (int32_t l = 0; l < SEQUENCE_LANES; ++l)
        for (int32_t g = 0; g < LANE_BLOCK_STEPS; ++g) {
            int64_t column = block->column[g][l], one = oneAt[g][l];
            if (column < 0)
                continue;
            if (columns) {
                const double *lane = from + (int64_t)g * K * SEQUENCE_LANES + l;
                double *to = columns + (int64_t)K * column;
                for (int32_t i = 0; i < K; ++i)
                    to[i] = lane[i * SEQUENCE_LANES];
            }
            if (ones && one >= 0)
                ones[one] = fromOne[g * SEQUENCE_LANES + l];
        }
}

/* alpha or beta and their scales. */
static inlinedIntoEachCopy void scatterLaneBlock(const LaneBlock *block, int32_t K, double *columns, double *scales)
{
    scatterLaneResults(block, K, block->out, columns, block->scale, scales, block->column, block->runStart);
}

/* gamma and the steps' sums of products. */
static inlinedIntoEachCopy void scatterLanePosteriors(const LaneBlock *block, int32_t K, double *gamma,
                                                      double *pairSums)
{
    scatterLaneResults(block, K, block->gamma, gamma, block->pairSum, pairSums, block->move, block->moveRunStart);
}

#endif
