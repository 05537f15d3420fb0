/* The loops of the recursion, written once and compiled once for each
 * instruction set: forward_backward_<variant>.c includes this file after
 * defining PASSES_KERNELS as the name of its table. Each pass lies in a file
 * of its own: forward_backward_forward-inl.h, _backward-inl.h (with the
 * pairwise products it pipelines), _posteriors-inl.h (gamma and xi for each
 * step), _summed_xi-inl.h and _lanes-inl.h (both passes of many short
 * sequences side by side, one to each lane), on what they share in
 * _vectors-inl.h. This
 * file gives each K up to FEW_STATES a copy of its own and fills the table.
 * Everything else is static, so that no copy built for wide vectors can
 * stand in for the baseline's. Which thread runs which loop, and where its
 * buffers lie, is decided once, in forward_backward_plan.c. The order of
 * every sum is that of the recursion's definition; a wider vector only puts
 * independent sums side by side. A per-variant file includes
 * forward_backward_passes_headers.h first, before its target region, so that
 * no header is compiled for a wider target than the build's. */
#include "forward_backward_passes_headers.h"

#include "forward_backward_backward-inl.h"
#include "forward_backward_forward-inl.h"
#include "forward_backward_lanes-inl.h"
#include "forward_backward_posteriors-inl.h"
#include "forward_backward_summed_xi-inl.h"
#include "forward_backward_vectors-inl.h"

/* With few states every step is a short chain of dependent operations, and
 * loop overhead is most of the work: each such K gets its own copy of a
 * loop, in which the compiler knows K and unrolls it. */
#define WITH_STATES_KNOWN(K, RUN)                                                                                      \
    switch (K) {                                                                                                       \
    case 1: RUN(1); break;                                                                                             \
    case 2: RUN(2); break;                                                                                             \
    case 3: RUN(3); break;                                                                                             \
    case 4: RUN(4); break;                                                                                             \
    case 5: RUN(5); break;                                                                                             \
    case 6: RUN(6); break;                                                                                             \
    case 7: RUN(7); break;                                                                                             \
    case 8: RUN(8); break;                                                                                             \
    default: RUN(K); break;                                                                                            \
    }

/* The summed xi's loops walk whole columns of K at every step, K = 16 too;
 * so do the passes on one thread, whose sums with K unknown go through
 * memory at every term (measured at K = 16, 50 sequences of 1000 steps, one
 * thread: the backward pass 2.6 times as long as the forward pass). */
#define WITH_SUMMED_STATES_KNOWN(K, RUN)                                                                               \
    switch (K) {                                                                                                       \
    case 16: RUN(16); break;                                                                                           \
    default: WITH_STATES_KNOWN(K, RUN) break;                                                                          \
    }

static void interleavedStepsOfK(const ChainCall *c, int32_t first, int32_t end, const OneThreadBuffers *b)
{
#define RUN(states) interleavedSteps(c, states, first, end, b)
    WITH_SUMMED_STATES_KNOWN(c->K, RUN)
#undef RUN
}

static void backwardPairwiseStepsOfK(const ChainCall *c, int32_t high, int32_t low, const OneThreadBuffers *b,
                                     double *sumAfterNext)
{
#define RUN(states) backwardPairwiseSteps(c, states, high, low, b, sumAfterNext)
    WITH_STATES_KNOWN(c->K, RUN)
#undef RUN
}

static void forwardStepsOfK(const ChainCall *c, int32_t first, int32_t end, double *u, double *previous)
{
#define RUN(states) forwardSteps(c, states, first, end, u, previous)
    WITH_SUMMED_STATES_KNOWN(c->K, RUN)
#undef RUN
}

static void backwardStepsOfK(const ChainCall *c, int32_t high, int32_t low, double *v, double *w)
{
#define RUN(states) backwardSteps(c, states, high, low, v, w)
    WITH_SUMMED_STATES_KNOWN(c->K, RUN)
#undef RUN
}

static void posteriorStepsOfK(const ChainCall *c, int32_t first, int32_t end)
{
#define RUN(states) posteriorSteps(c, states, first, end)
    WITH_SUMMED_STATES_KNOWN(c->K, RUN)
#undef RUN
}

static void pairwiseStepsOfK(const ChainCall *c, int32_t first, int32_t end, double *gather)
{
#define RUN(states) pairwiseSteps(c, states, first, end, gather)
    WITH_STATES_KNOWN(c->K, RUN)
#undef RUN
}

static void pairSumStepsOfK(const ChainCall *c, int32_t first, int32_t end, double *pairSums, double *gather)
{
#define RUN(states) pairSumSteps(c, states, first, end, pairSums + first, gather)
    WITH_SUMMED_STATES_KNOWN(c->K, RUN)
#undef RUN
}

/* Every entry at once, the one thread's case, has its block known too. */
static void summedEntriesOfK(const ChainCall *c, int64_t k0, int64_t k1, const double *pairSums, int continuing)
{
#define RUN(states)                                                                                                    \
    do {                                                                                                               \
        if (k0 == 0 && k1 == (int64_t)(states) * (states))                                                             \
            summedEntries(c, states, 0, (int64_t)(states) * (states), pairSums, continuing);                           \
        else                                                                                                           \
            summedEntries(c, states, k0, k1, pairSums, continuing);                                                    \
    } while (0)
    WITH_SUMMED_STATES_KNOWN(c->K, RUN)
#undef RUN
}

/* The lanes' steps are short chains whatever K up to LANE_MOST_STATES: each
 * K has its copy, its sums and columns held in registers. */
static void lanePassesOfK(const LaneBatch *b, int backward)
{
#define RUN(states) lanePasses(b, states, backward)
    switch (b->K) {
    case 9: RUN(9); break;
    case 10: RUN(10); break;
    case 11: RUN(11); break;
    case 12: RUN(12); break;
    case 13: RUN(13); break;
    case 14: RUN(14); break;
    case 15: RUN(15); break;
    default: WITH_SUMMED_STATES_KNOWN(b->K, RUN) break;
    }
#undef RUN
}

const ForwardBackwardKernels PASSES_KERNELS = {
    .interleavedSteps = interleavedStepsOfK,
    .backwardPairwiseSteps = backwardPairwiseStepsOfK,
    .forwardSteps = forwardStepsOfK,
    .backwardSteps = backwardStepsOfK,
    .forwardShare = forwardShare,
    .backwardShare = backwardShare,
    .posteriorSteps = posteriorStepsOfK,
    .pairwiseSteps = pairwiseStepsOfK,
    .pairSumSteps = pairSumStepsOfK,
    .summedEntries = summedEntriesOfK,
    .lanePasses = lanePassesOfK,
    .sequenceLanes = SEQUENCE_LANES,
};
