/* The kernels' contract: what the copies of the passes built for each
 * instruction set share with the plain code that plans a call and runs its
 * team: one sequence's call, the buffers of a thread that runs a sequence
 * alone, the table of loops each copy provides, and the facts both sides
 * read. Private to the chainsweep kernels; knows nothing of the host. */
#ifndef TILESWEEP_FORWARD_BACKWARD_KERNELS_H
#define TILESWEEP_FORWARD_BACKWARD_KERNELS_H

#include "forward_backward.h"

#include <stdint.h>

/* The passes are copied for each K up to this, with K known, and a call with
 * this few states keeps each pass on one thread: a step is a short chain of
 * dependent operations, far shorter than any exchange between threads. */
enum { FEW_STATES = 8 };

/* Entries of xi summed over the steps are formed this many at a time,
 * small enough to stay in the first-level cache while every step adds to
 * them: a team hands them out in whole blocks of this many. */
enum { SUMMED_ENTRY_BLOCK = 2048 };

/* One sequence of a call: its inputs, its results and how its transitions
 * are laid out (a call of several sequences is run as one of these for each,
 * on offset pointers).
 * sliceStride is K * K between the slices of the moves, or 0 when one matrix
 * serves them all. transitionRows, when not NULL, is that one matrix again
 * with its rows laid out as columns (entry (i, j) at j + K * i), in the
 * working block: the forward pass then reads each from-state's terms for
 * every to-state in a run. */
typedef struct {
    const double *prior, *transition, *emission;
    int64_t sliceStride;
    int32_t K, T;
    const ForwardBackwardResults *results;
    const double *transitionRows;
} ChainCall;

/* A xi of more than this many bytes for each step is written around the
 * cache: it is not read again by the passes, and a smaller one is likely
 * read by the caller while it is still there. A summed xi is never streamed. */
static inline int xiIsStreamed(const ChainCall *call)
{
    const uint32_t summed = WANT_XI | WANT_XI_SUM;
    return (call->results->wanted & summed) != summed &&
           (double)call->K * call->K * (call->T - 1) * sizeof(double) > (double)(8 << 20);
}

/* Pair (i, j) of a step is kept in a K x K buffer of the calling thread at
 * j*K + (i + rotation*j) mod K. Rotated, column j is one block turned by j,
 * so the sweep down it stays contiguous, and row i's entries lie K + 1 apart
 * instead of K: walking a long row then spreads over the cache sets, where a
 * stride of K (a power of two, say) crowds a few. Short rows fit the cache
 * either way and are kept plain (rotation 0). */
static inline int32_t pairRotation(int32_t K)
{
    return K >= 64 ? 1 : 0;
}

/* The sums of the pairwise products of steps are formed CHAIN_STEPS steps at
 * a time, each a chain of adds in row-major order, and the products they add
 * are gathered CHAIN_ROWS rows at a time, a line of each column of the slice,
 * into a thread's own buffer of this many doubles (few states keep theirs on
 * the stack). */
enum { CHAIN_STEPS = 4, CHAIN_ROWS = 8 };
/* With one matrix for every move, the sums of this many steps are formed
 * side by side instead, a step to each vector lane, their columns of e and
 * beta laid out in the same gathering buffer (2 * K of them). */
enum { FIXED_MATRIX_STEPS = 16 };
/* A gathered row takes K doubles, and a line more, so that rows K apart (a
 * power of two, say) do not crowd a few cache sets. */
static inline int64_t chainGatherStride(int32_t K)
{
    return K <= FEW_STATES ? K : ((int64_t)K + 7) / 8 * 8 + 8;
}
static inline int64_t chainGatherDoubles(int32_t K)
{
    return K <= FEW_STATES ? 0 : (int64_t)CHAIN_STEPS * CHAIN_ROWS * chainGatherStride(K);
}

/* The buffers of a call run on the calling thread alone: u, the previous
 * column of alpha, v and w, K each; with xi for each step the two K x K
 * buffers of the pipelined pairwise pass; with xi summed, the T - 1 sums of
 * the steps' pairwise products and the buffer their chains gather into;
 * with lanes, their block of steps. Buffers a call does not need are NULL. */
typedef struct {
    double *u, *previous, *v, *w;
    double *evenPairs, *oddPairs;
    double *pairSums, *gather;
    double *laneBlock; /* with lanes, LANE_BLOCK_DOUBLES on a whole line */
} OneThreadBuffers;

/* A run of consecutive sequences of a call whose forward and backward passes
 * go in vector lanes (forward_backward_lanes-inl.h): the call's transitions
 * (one matrix for every move, or with few states a slice for each move, each
 * sequence's side by side), emission and results (each sequence's columns after those
 * of the sequences before it), and sequences first .. first+count-1, the
 * first of them starting at column firstColumn. priorStride is K where each
 * sequence has its own prior (column n for sequence n), else 0. */
typedef struct {
    const double *prior, *transition, *emission;
    int64_t priorStride;
    int64_t sliceStride; /* 0: one matrix for every move; K * K: a slice for each (K <= LANE_SLICE_STATES) */
    const ForwardBackwardResults *results;
    int32_t K;
    const int32_t *lengths;
    int32_t first, count;
    int64_t firstColumn;
    /* With posteriors, the backward pass makes gamma (when wanted) and, when
     * pairSums is not NULL, each step's sum of pairwise products into
     * pairSums[column - sequence] (the call's T - N sums) as it goes. */
    int posteriors;
    double *pairSums;
    /* The lanes' block of steps: LANE_BLOCK_DOUBLES of the thread's own,
     * starting on a cache line (a worker's stack is too small for it). */
    double *block;
} LaneBatch;

/* Lanes take sequences of up to this many states: beyond, one step's work
 * is wide enough to fill a vector on its own. */
enum { LANE_MOST_STATES = 16 };
/* The room of the lanes' block of steps, enough for the widest vector's
 * (each copy checks its own against it). */
enum { LANE_BLOCK_DOUBLES = 7168 };
/* A slice for each move goes in the lanes up to this many states: each lane
 * reads its own slices, turned into the block with its columns. */
enum { LANE_SLICE_STATES = 4 };

/* The loops, compiled once for each instruction set. Every sum keeps the
 * order of the recursion's definition whatever the vector width, and none
 * forms a fused multiply-add, so every copy gives the same bits. Unscaled
 * columns are the sums before their division by the step's scale. */
typedef struct {
    /* Steps first .. end-1 of both passes with few states, taking turns step
     * by step: forward step t, then backward step T-1-t; step 0 starts both. */
    void (*interleavedSteps)(const ChainCall *call, int32_t first, int32_t end, const OneThreadBuffers *buffers);
    /* Backward steps from high down to low with xi for each step, pipelined
     * through the two K x K buffers: each step's products, and the quotients
     * of the step two above. *sumAfterNext carries the pipeline's sum from
     * one run of steps to the next; the run that ends at step 0 drains it. */
    void (*backwardPairwiseSteps)(const ChainCall *call, int32_t high, int32_t low, const OneThreadBuffers *buffers,
                                  double *sumAfterNext);

    /* Forward steps first .. end-1, each column final as it is made; step 0
     * starts the pass. previous holds alpha(., first-1) on entry and alpha(., end-1)
     * on return; u is scratch. K each. */
    void (*forwardSteps)(const ChainCall *call, int32_t first, int32_t end, double *u, double *previous);
    /* Backward steps from high down to low, each column final as it is made;
     * step T-1 starts the pass. v and w are scratch, K each. */
    void (*backwardSteps)(const ChainCall *call, int32_t high, int32_t low, double *v, double *w);

    /* Step t of the forward pass for to-states j0 .. j1-1 alone: their
     * unscaled u(j), into alpha(., t); from alpha(., t-1) as previous holds
     * it for t >= 1, from the prior for t = 0 (previous unread). */
    void (*forwardShare)(const ChainCall *call, int32_t t, int32_t j0, int32_t j1, const double *previous);
    /* Step t <= T-2 of the backward pass for from-states i0 .. i1-1 alone:
     * their unscaled v(i), from w(j) = beta(j, t+1) * e(j, t+1), into beta(., t). */
    void (*backwardShare)(const ChainCall *call, int32_t t, int32_t i0, int32_t i1, const double *w);

    /* gamma for steps first .. end-1, once alpha and beta are final there. */
    void (*posteriorSteps)(const ChainCall *call, int32_t first, int32_t end);
    /* xi for steps first .. end-1 (end <= T-1), once alpha and beta are final
     * there and at end: each step's sum of products first, then its
     * quotients. gather holds chainGatherDoubles(K). */
    void (*pairwiseSteps)(const ChainCall *call, int32_t first, int32_t end, double *gather);
    /* The sums of the pairwise products of steps first .. end-1 into pairSums[t]. */
    void (*pairSumSteps)(const ChainCall *call, int32_t first, int32_t end, double *pairSums, double *gather);
    /* Entries k0 .. k1-1 (column-major) of xi summed: +0.0, or with
     * continuing the sum xi holds there already, then each step's quotient
     * in increasing step order, with the steps' sums in pairSums; a block of
     * SUMMED_ENTRY_BLOCK at a time. */
    void (*summedEntries)(const ChainCall *call, int64_t k0, int64_t k1, const double *pairSums, int continuing);

    /* The forward pass of every sequence of a batch (K <= LANE_MOST_STATES),
     * sequenceLanes of them at a time, one to each lane of the copy's widest
     * vectors; with backward, the backward pass after it in the same way.
     * Each lane keeps its sequence's order of every sum, so alpha, beta and
     * their scales are the bits of one sequence at a time. */
    void (*lanePasses)(const LaneBatch *batch, int backward);
    int32_t sequenceLanes;
} ForwardBackwardKernels;

/* The table of each variant of vector_variants.h, forwardBackward<Name>Kernels,
 * built in forward_backward_<name>.c; only the baseline's where the build
 * makes no other (vector_target.h). */
#define FORWARD_BACKWARD_VARIANT_TABLE(ENUM, Name, name, bits, feature) \
    extern const ForwardBackwardKernels forwardBackward##Name##Kernels;
VECTOR_VARIANT_LIST(FORWARD_BACKWARD_VARIANT_TABLE)
#undef FORWARD_BACKWARD_VARIANT_TABLE

/* Each thread's own buffers start on a cache line of their own, so that
 * threads that write theirs at every step suffer no false sharing. */
enum { LINE_DOUBLES = 8 };

/* The table of a variant; one the CPU does not run gives the baseline's. */
const ForwardBackwardKernels *forwardBackwardKernelsOf(VectorVariant variant);

#endif
