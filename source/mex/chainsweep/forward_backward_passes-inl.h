/* The loops of the recursion, written once and compiled once for each
 * instruction set: forward_backward_<variant>.c includes this file after
 * defining PASSES_KERNELS as the name of its table. Everything else here is
 * static, so that no copy built for wide vectors can stand in for the
 * baseline's. Which thread runs which loop, and where its buffers lie, is
 * decided once, in forward_backward_plan.c. The order of every sum is that of
 * the recursion's definition; a wider vector only puts independent sums side
 * by side. */
#include "forward_backward_passes_headers.h"

/* Slice s of the transitions: sliceStride is K * K for one slice per move,
 * 0 for one matrix that serves every move. Offsets are formed in 64 bits:
 * K * K * (T - 1) may pass 2^31 on a 64-bit build. */
static const double *transitionSlice(const double *transition, int64_t sliceStride, int32_t s)
{
    return transition + sliceStride * s;
}

/* Inlined into each copy of the loops that is made for a fixed K. */
#if defined(__GNUC__)
#define inlinedIntoEachCopy inline __attribute__((always_inline))
#else
#define inlinedIntoEachCopy inline
#endif

/* A hint that the line at address will be read soon; it changes no result.
 * The second form leaves the first-level cache alone, for lines fetched
 * well before they are read. */
#if defined(__GNUC__)
#define prefetchForRead(address) __builtin_prefetch(address)
#define prefetchIntoSecondCache(address) __builtin_prefetch(address, 0, 2)
#else
#define prefetchForRead(address) ((void)(address))
#define prefetchIntoSecondCache(address) ((void)(address))
#endif

enum { COLUMN_GROUP = 8, LINE_ROWS = 8 };

/* Up to this many states, a few slices fit the first-level cache. */
enum { SLICES_IN_FIRST_CACHE = 64 };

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

/* A vector of doubles as wide as this copy's instruction set handles well;
 * its arithmetic is that of each lane alone, and a scalar beside a vector
 * stands for that scalar in every lane. */
#if defined(__AVX__)
typedef double Lanes __attribute__((vector_size(32)));
#else
typedef double Lanes __attribute__((vector_size(16)));
#endif
enum { LANES = sizeof(Lanes) / sizeof(double) };

static inlinedIntoEachCopy Lanes loadLanes(const double *from)
{
    Lanes lanes;
    memcpy(&lanes, from, sizeof lanes);
    return lanes;
}

static inlinedIntoEachCopy void storeLanes(double *to, Lanes lanes)
{
    memcpy(to, &lanes, sizeof lanes);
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
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
    _mm_sfence();
#endif
}

/* to[0 .. count-1] = from[0 .. count-1], stored around the cache two at a
 * time once to reaches a 16-byte boundary. */
static inlinedIntoEachCopy void streamValues(double *to, const double *from, int32_t count)
{
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
    int32_t k = 0;
    if (((uintptr_t)to & 15) != 0 && count > 0) {
        to[0] = from[0];
        k = 1;
    }
    for (; k + 2 <= count; k += 2)
        _mm_stream_pd(to + k, _mm_loadu_pd(from + k));
    for (; k < count; ++k)
        to[k] = from[k];
#else
    memcpy(to, from, (size_t)count * sizeof(double));
#endif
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

/* Entries are summed over the steps in blocks of this many, small enough to
 * stay in the first-level cache while every step adds to them. */
enum { SUMMED_ENTRY_BLOCK = 2048 };

/* Entries k0 .. k1-1 of xi summed over the steps: +0.0 (or, continuing, the
 * sum xi holds, that of the sequences before), then each step's quotient in
 * increasing t. Each block of entries walks every step, reading
 * only its part of each slice, and adds into the thread's own copy of the
 * block, stored into xi once at the end: threads whose entries meet within a
 * cache line of xi would otherwise take the line from each other at every
 * step. */
static inlinedIntoEachCopy void summedEntries(const ChainCall *c, int32_t K, int64_t k0, int64_t k1,
                                              const double *pairSums, int continuing)
{
    double block[SUMMED_ENTRY_BLOCK];
    for (int64_t blockStart = k0; blockStart < k1; blockStart += SUMMED_ENTRY_BLOCK) {
        int64_t blockEnd = blockStart + SUMMED_ENTRY_BLOCK < k1 ? blockStart + SUMMED_ENTRY_BLOCK : k1;
        for (int64_t k = blockStart; k < blockEnd; ++k)
            block[k - blockStart] = continuing ? c->results->xi[k] : 0.0;
        int32_t j0 = (int32_t)(blockStart / K), firstRow = (int32_t)(blockStart % K);
        for (int32_t t = 0; t < c->T - 1; ++t) {
            StepPairs p = stepPairs(c, K, t);
            double sum = pairSums[t];
            /* The block as runs down the columns it touches, from column
             * j0's row firstRow on: the same runs at every step. */
            int32_t j = j0, i0 = firstRow;
            for (int64_t k = blockStart; k < blockEnd; ++j, i0 = 0) {
                int32_t rows = blockEnd - k < K - i0 ? (int32_t)(blockEnd - k) : K - i0;
                const double *restrict into = p.slice + (int64_t)K * j + i0;
                const double *restrict alphaRows = p.alphaT + i0;
                double *restrict run = block + (k - blockStart);
                double ej = p.e[j], betaJ = p.betaNext[j];
                for (int32_t r = 0; r < rows; ++r)
                    run[r] = run[r] + (((alphaRows[r] * into[r]) * ej) * betaJ) / sum;
                k += rows;
            }
        }
        memcpy(c->results->xi + blockStart, block, (size_t)(blockEnd - blockStart) * sizeof(double));
    }
}

/* Step t >= 1 of the forward pass for to-states j0 .. j1-1, unscaled, into
 * alpha(., t); step 0 takes the prior. The same to-states of the next slice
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

/* The summed xi's loops walk whole columns of K at every step, K = 16 too,
 * which the other passes do not need known. */
#define WITH_SUMMED_STATES_KNOWN(K, RUN)                                                                               \
    switch (K) {                                                                                                       \
    case 16: RUN(16); break;                                                                                           \
    default: WITH_STATES_KNOWN(K, RUN) break;                                                                          \
    }

static void interleavedStepsOfK(const ChainCall *c, int32_t first, int32_t end, const OneThreadBuffers *b)
{
#define RUN(states) interleavedSteps(c, states, first, end, b)
    WITH_STATES_KNOWN(c->K, RUN)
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
    WITH_STATES_KNOWN(c->K, RUN)
#undef RUN
}

static void backwardStepsOfK(const ChainCall *c, int32_t high, int32_t low, double *v, double *w)
{
#define RUN(states) backwardSteps(c, states, high, low, v, w)
    WITH_STATES_KNOWN(c->K, RUN)
#undef RUN
}

static void posteriorStepsOfK(const ChainCall *c, int32_t first, int32_t end)
{
#define RUN(states) posteriorSteps(c, states, first, end)
    WITH_STATES_KNOWN(c->K, RUN)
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

const ForwardBackwardKernels PASSES_KERNELS = {
    interleavedStepsOfK, backwardPairwiseStepsOfK, forwardStepsOfK,  backwardStepsOfK, forwardShare,
    backwardShare,       posteriorStepsOfK,        pairwiseStepsOfK, pairSumStepsOfK,  summedEntriesOfK,
};
