/* forwardBackward: sizes its working block, decides how many threads a call
 * is worth, and runs the copy of the passes built for the instruction set
 * chosen for this CPU. */
#include "forward_backward.h"
#include "parallel.h"

#include <stddef.h>

/* sliceStride: K * K between the slices of the moves, or 0 when one matrix serves them all. */
typedef void (*PassesEntry)(const double *prior, const double *transition, int64_t sliceStride, const double *emission,
                            int32_t K, int32_t T, const ForwardBackwardResults *results, int32_t parts, double *work);

void forwardBackwardSse2(const double *, const double *, int64_t, const double *, int32_t, int32_t,
                         const ForwardBackwardResults *, int32_t, double *);
#ifdef TILESWEEP_WIDE_VECTORS
void forwardBackwardAvx2(const double *, const double *, int64_t, const double *, int32_t, int32_t,
                         const ForwardBackwardResults *, int32_t, double *);
void forwardBackwardAvx512(const double *, const double *, int64_t, const double *, int32_t, int32_t,
                           const ForwardBackwardResults *, int32_t, double *);
#endif

/* A part of a team takes at least this many transition entries (1 MiB):
 * below it, starting a thread costs more than it saves. */
enum { ENTRIES_PER_PART = 1 << 17 };

/* The passes are copied for each K up to this, with K known. */
enum { FEW_STATES = 8 };

/* How many parts a call is shared out among. Only the backward pass and what
 * follows it can run beside the forward pass, so a call for alpha alone stays
 * on one thread, and one for beta without the posteriors takes two. */
static int32_t partsFor(int32_t K, int32_t T, const ForwardBackwardResults *results, int32_t threads)
{
    /* The sum of xi over the steps runs on the calling thread after both passes. */
    if (!(results->wanted & WANT_BETA) || (results->wanted & WANT_XI_SUM) || threads < 2 || T < 3)
        return 1;
    int32_t parts = parallelPartsFor(threads, (int64_t)K * K * (T - 1), ENTRIES_PER_PART);
    if (!(results->wanted & (WANT_GAMMA | WANT_XI)) && parts > 2)
        parts = 2;
    /* A few states' posteriors are little work beside the chains of the two
     * passes: two parts more take them, and more would only wait. */
    if (K <= FEW_STATES && parts > 4)
        parts = 4;
    if (parts > T - 1)
        parts = T - 1;
    return parts >= 2 ? parts : 1;
}

int32_t forwardBackwardThreads(int32_t K, int32_t T, const ForwardBackwardResults *results)
{
    if (!(results->wanted & WANT_BETA) || (results->wanted & WANT_XI_SUM) || T < 3)
        return 1;
    /* The cores are asked for only when the transitions are worth two parts. */
    return partsFor(K, T, results, parallelPartsFor(PARALLEL_THREADS_FROM_ENVIRONMENT, (int64_t)K * K * (T - 1),
                                                    ENTRIES_PER_PART));
}

int32_t forwardBackwardWorkColumns(int32_t K, int32_t T, const ForwardBackwardResults *results, int32_t threads)
{
    if (K <= 0)
        return 0;
    int wantsGamma = (results->wanted & WANT_GAMMA) != 0, wantsXi = (results->wanted & WANT_XI) != 0;
    int wantsXiSum = wantsXi && (results->wanted & WANT_XI_SUM) != 0;
    /* u, the previous column of alpha, v and w; then g and the two K x K
     * buffers of the pipelined pairwise pass on one thread (one, for the sum
     * over steps) ... */
    int64_t columns = 4 + (wantsGamma || wantsXi ? 1 : 0) + (wantsXi ? (wantsXiSum ? 1 : 2) * (int64_t)K : 0);
    /* ... or, in a team, a g and a K x K buffer for each part. */
    int64_t team = 4 + (int64_t)partsFor(K, T, results, threads) * (wantsGamma + (wantsXi ? (int64_t)K : 0));
    return (int32_t)(team > columns ? team : columns);
}

int forwardBackwardVariantRuns(ForwardBackwardVariant variant)
{
    switch (variant) {
    case FORWARD_BACKWARD_SSE2: return 1;
#ifdef TILESWEEP_WIDE_VECTORS
    case FORWARD_BACKWARD_AVX2: return __builtin_cpu_supports("avx2");
    case FORWARD_BACKWARD_AVX512: return __builtin_cpu_supports("avx512f");
#endif
    default: return 0;
    }
}

ForwardBackwardVariant forwardBackwardChosenVariant(void)
{
    return forwardBackwardVariantRuns(FORWARD_BACKWARD_AVX2) ? FORWARD_BACKWARD_AVX2 : FORWARD_BACKWARD_SSE2;
}

const char *forwardBackwardVariantName(ForwardBackwardVariant variant)
{
    static const char *const names[FORWARD_BACKWARD_VARIANTS] = {"sse2", "avx2", "avx512"};
    return variant >= 0 && variant < FORWARD_BACKWARD_VARIANTS ? names[variant] : "none";
}

int32_t forwardBackwardVariantBits(ForwardBackwardVariant variant)
{
    static const int32_t bits[FORWARD_BACKWARD_VARIANTS] = {128, 256, 512};
    return variant >= 0 && variant < FORWARD_BACKWARD_VARIANTS ? bits[variant] : 0;
}

static PassesEntry passesOf(ForwardBackwardVariant variant)
{
    if (!forwardBackwardVariantRuns(variant))
        return forwardBackwardSse2;
    switch (variant) {
#ifdef TILESWEEP_WIDE_VECTORS
    case FORWARD_BACKWARD_AVX2: return forwardBackwardAvx2;
    case FORWARD_BACKWARD_AVX512: return forwardBackwardAvx512;
#endif
    default: return forwardBackwardSse2;
    }
}

void forwardBackwardUsing(ForwardBackwardVariant variant, const double *prior, const double *transition,
                          TransitionLayout layout, const double *emission, int32_t K, int32_t T,
                          const ForwardBackwardResults *results, int32_t threads, double *work)
{
    int64_t sliceStride = layout == TRANSITION_FIXED ? 0 : (int64_t)K * K;
    passesOf(variant)(prior, transition, sliceStride, emission, K, T, results, partsFor(K, T, results, threads), work);
}

void forwardBackward(const double *prior, const double *transition, TransitionLayout layout, const double *emission,
                     int32_t K, int32_t T, const ForwardBackwardResults *results, int32_t threads, double *work)
{
    forwardBackwardUsing(forwardBackwardChosenVariant(), prior, transition, layout, emission, K, T, results, threads,
                         work);
}
