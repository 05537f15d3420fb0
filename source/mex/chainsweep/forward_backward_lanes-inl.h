/* Many short sequences in the lanes of the widest vectors: with few states a
 * step of one sequence is a short chain of dependent operations, which
 * leaves most of a core idle, while the steps of different sequences do not
 * depend on each other. Each lane runs one sequence's forward pass, and then
 * its backward pass, in that sequence's own order of every sum; a lane whose
 * sequence ends takes the next one nobody has taken, starting it in the
 * middle of a block. The lanes read and write the sequences' columns a
 * block of steps at a time, turned so that a state's values of every lane
 * lie side by side (a small transpose for each block), never element by
 * element inside the arithmetic. Included through
 * forward_backward_passes-inl.h into each copy of the loops; the per-variant
 * file sets SEQUENCE_LANES to the doubles of its widest vector. */
#ifndef TILESWEEP_FORWARD_BACKWARD_LANES_INL_H
#define TILESWEEP_FORWARD_BACKWARD_LANES_INL_H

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
 * prior where a step starts its sequence) and what they make. column is
 * each step's column of the call, -1 where the lane has no sequence. */
typedef struct {
    int64_t column[LANE_BLOCK_STEPS][SEQUENCE_LANES];
    _Alignas(64) double in[LANE_BLOCK_STEPS * LANE_MOST_STATES * SEQUENCE_LANES];
    _Alignas(64) double prior[LANE_BLOCK_STEPS * LANE_MOST_STATES * SEQUENCE_LANES];
    _Alignas(64) double out[LANE_BLOCK_STEPS * LANE_MOST_STATES * SEQUENCE_LANES];
    _Alignas(64) double scale[LANE_BLOCK_STEPS * SEQUENCE_LANES];
    _Alignas(64) long long starts[LANE_BLOCK_STEPS * SEQUENCE_LANES];
} LaneBlock;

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

/* Lane l's next step's column, or -1 when no sequence is left for it: the
 * next step of its sequence (upward for the forward pass, downward for the
 * backward pass), or once that has ended the first of the next sequence.
 * *starts says whether the step starts its sequence's pass. */
static int64_t laneNextStep(LaneCursor *cursor, int32_t l, int backward, int *starts)
{
    LanePlace *place = &cursor->place[l];
    if (place->sequence < 0 || place->done == place->length) {
        const LaneBatch *b = cursor->batch;
        if (cursor->next >= b->count) {
            place->sequence = -1;
            place->done = place->length = 0;
            *starts = 1;
            return -1;
        }
        place->sequence = cursor->next++;
        place->length = b->lengths[b->first + place->sequence];
        place->firstColumn = cursor->nextColumn;
        place->done = 0;
        cursor->nextColumn += place->length;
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
static inlinedIntoEachCopy int gatherLaneBlock(LaneCursor *cursor, LaneBlock *block, int32_t K, int backward)
{
    const LaneBatch *b = cursor->batch;
    int any = 0;
    for (int32_t l = 0; l < SEQUENCE_LANES; ++l)
        for (int32_t g = 0; g < LANE_BLOCK_STEPS; ++g) {
            int starts;
            int64_t column = laneNextStep(cursor, l, backward, &starts);
            block->column[g][l] = column;
            block->starts[g * SEQUENCE_LANES + l] = starts ? -1LL : 0;
            double *in = block->in + (int64_t)g * K * SEQUENCE_LANES + l;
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

/* The block's results turned back into each lane's columns, and the scales
 * where they are kept. */
static inlinedIntoEachCopy void scatterLaneBlock(const LaneBlock *block, int32_t K, double *columns, double *scales)
{
    for (int32_t l = 0; l < SEQUENCE_LANES; ++l)
        for (int32_t g = 0; g < LANE_BLOCK_STEPS; ++g) {
            int64_t column = block->column[g][l];
            if (column < 0)
                continue;
            const double *from = block->out + (int64_t)g * K * SEQUENCE_LANES + l;
            double *to = columns + (int64_t)K * column;
            for (int32_t i = 0; i < K; ++i)
                to[i] = from[i * SEQUENCE_LANES];
            if (scales)
                scales[column] = block->scale[g * SEQUENCE_LANES + l];
        }
}

/* The forward steps of a block, previous holding each lane's alpha(., t-1):
 * u(j) = (0.0 + the sum over i of A(i, j) * alpha(i, t-1) in increasing i)
 * * e(j, t), or prior(j) * e(j, t) where the step starts its sequence; the
 * scale, 0.0 plus u in increasing j; alpha = u / scale. */
static inlinedIntoEachCopy void forwardLaneBlock(LaneBlock *block, const double *matrix, int32_t K,
                                                 SequenceLanes *previous)
{
    for (int32_t g = 0; g < LANE_BLOCK_STEPS; ++g) {
        const double *e = block->in + (int64_t)g * K * SEQUENCE_LANES;
        const double *prior = block->prior + (int64_t)g * K * SEQUENCE_LANES;
        const long long *starts = block->starts + g * SEQUENCE_LANES;
        double *out = block->out + (int64_t)g * K * SEQUENCE_LANES;
        SequenceLanes u[LANE_MOST_STATES];
        for (int32_t j = 0; j < K; ++j) {
            SequenceLanes sum = {0.0};
            for (int32_t i = 0; i < K; ++i)
                sum = sum + matrix[i + (int64_t)K * j] * previous[i];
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
                                                  SequenceLanes *next)
{
    const SequenceLanes ones = (SequenceLanes){0.0} + 1.0;
    for (int32_t g = 0; g < LANE_BLOCK_STEPS; ++g) {
        const double *e = block->in + (int64_t)g * K * SEQUENCE_LANES;
        const long long *starts = block->starts + g * SEQUENCE_LANES;
        double *out = block->out + (int64_t)g * K * SEQUENCE_LANES;
        SequenceLanes w[LANE_MOST_STATES], v[LANE_MOST_STATES];
        for (int32_t j = 0; j < K; ++j)
            w[j] = next[j] * loadSequenceLanes(e + j * SEQUENCE_LANES);
        for (int32_t i = 0; i < K; ++i) {
            SequenceLanes sum = {0.0};
            for (int32_t j = 0; j < K; ++j)
                sum = sum + matrix[i + (int64_t)K * j] * w[j];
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
    }
}

static inlinedIntoEachCopy void lanePasses(const LaneBatch *b, int32_t K, int backward)
{
    LaneBlock block;
    /* Where no sequence starts the prior is read and not chosen: ones keep it defined. */
    for (int64_t k = 0; k < (int64_t)LANE_BLOCK_STEPS * K * SEQUENCE_LANES; ++k)
        block.prior[k] = 1.0;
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
        while (gatherLaneBlock(&cursor, &block, K, pass)) {
            if (pass == 0) {
                forwardLaneBlock(&block, b->transition, K, carried);
                scatterLaneBlock(&block, K, r->alpha, r->forwardScale);
            } else {
                backwardLaneBlock(&block, b->transition, K, carried);
                scatterLaneBlock(&block, K, r->beta, r->backwardScale);
            }
        }
    }
}

#endif
