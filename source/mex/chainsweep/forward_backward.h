/* The scaled forward-backward recursion of a hidden Markov model with one
 * transition matrix per step, on plain column-major buffers of doubles.
 * Knows nothing of the host. */
#ifndef TILESWEEP_FORWARD_BACKWARD_H
#define TILESWEEP_FORWARD_BACKWARD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The results past the forward pass that a call wants. An empty result has
 * no address to tell it by, so these flags say what is wanted. */
enum {
    WANT_BETA = 1,  /* runs the backward pass */
    WANT_GAMMA = 2, /* the per-step posteriors; needs WANT_BETA */
    WANT_XI = 4,    /* the pairwise posteriors; needs WANT_BETA */
    WANT_XI_SUM = 8 /* with WANT_XI: xi summed over the steps, one K x K matrix */
};

/* How the transition input is laid out: one K x K slice for each move, slice
 * s the move from step s to step s+1 (K x K x (T-1)), or a single K x K
 * matrix that serves every move. Both give the same bits as the slices would
 * if the one matrix were repeated. */
typedef enum { TRANSITION_PER_STEP, TRANSITION_FIXED } TransitionLayout;

/* Where the results go:
 *   alpha K x T, always, as the forward pass runs for every call;
 *   forwardScale T, or NULL when it is not kept;
 *   beta K x T and backwardScale T (or NULL) with WANT_BETA;
 *   gamma K x T with WANT_GAMMA;
 *   xi K x K x (T-1), rows as from-states, with WANT_XI; with WANT_XI_SUM
 *   as well, xi is K x K: entry (i, j) is +0.0 plus xi(i, j, t) of every
 *   step t, added in increasing t.
 * Results not wanted are neither computed nor written. */
typedef struct {
    uint32_t wanted;
    double *alpha;
    double *forwardScale;
    double *beta;
    double *backwardScale;
    double *gamma;
    double *xi;
} ForwardBackwardResults;

/* The instruction sets the passes are compiled for. Every variant gives the
 * same bits: each sum keeps its order whatever the vector width, and no
 * variant forms a fused multiply-add. */
typedef enum {
    FORWARD_BACKWARD_SSE2,   /* the baseline: every x86-64 and the 32-bit build */
    FORWARD_BACKWARD_AVX2,   /* x86-64 only, chosen when the CPU has it */
    FORWARD_BACKWARD_AVX512, /* x86-64 only, AVX-512F */
    FORWARD_BACKWARD_VARIANTS
} ForwardBackwardVariant;

/* How many threads a call for these results is worth, at most as many as
 * TILESWEEP_THREADS or the cores allow (parallelThreadCount); small calls get
 * 1 without the cores being looked up. forwardBackward plans, with the
 * layout, how many of them it uses. */
int32_t forwardBackwardThreads(int32_t K, int32_t T, const ForwardBackwardResults *results);

/* The working storage forwardBackward needs for the wanted results and the
 * layout: a block of K rows by this many columns of doubles (none when K is
 * 0). It is the same for every thread count, threads included, so that a
 * call that fits on one thread fits on any: the calling thread's own buffers
 * (2K doubles for alpha alone, 4K with beta, 2K^2 more with xi for each
 * step, or T - 1 and 32 rows of about K with xi summed) or, for a call large
 * enough to share, room for the team's threads, whichever is more. The room
 * for the team, a few K-long columns per thread, takes no more than a
 * sixteenth of the results' size, or 4 MiB, beyond the calling thread's
 * buffers; the team is as large as its room allows. With one matrix for
 * every move, a copy of it (K^2 doubles) may come on top, within the same
 * share of the results. */
int32_t forwardBackwardWorkColumns(int32_t K, int32_t T, TransitionLayout layout, const ForwardBackwardResults *results,
                                   int32_t threads);

/* Runs the forward pass and, as the results ask, the backward pass, the
 * per-step posteriors and the pairwise posteriors, writing every entry of each
 * result wanted: prior K, transition K x K x (T-1) with rows as from-states
 * (or one K x K matrix, as layout says), emission K x T. work holds
 * K x forwardBackwardWorkColumns(K, T, layout, results, threads) doubles,
 * overlapping nothing else. Requires T >= 1 and K >= 0.
 * Zero sums are divided by all the same. Large calls share their work among
 * up to threads threads (1: none), which end before it returns and call
 * nothing outside; the results are the same for every count. Runs
 * forwardBackwardChosenVariant(). */
void forwardBackward(const double *prior, const double *transition, TransitionLayout layout, const double *emission,
                     int32_t K, int32_t T, const ForwardBackwardResults *results, int32_t threads, double *work);

/* The same with a given variant; one the CPU does not run falls back on the baseline. */
void forwardBackwardUsing(ForwardBackwardVariant variant, const double *prior, const double *transition,
                          TransitionLayout layout, const double *emission, int32_t K, int32_t T,
                          const ForwardBackwardResults *results, int32_t threads, double *work);

/* Whether this build has the variant and this CPU runs it; the baseline always. */
int forwardBackwardVariantRuns(ForwardBackwardVariant variant);

/* The variant forwardBackward runs: AVX2 where the CPU has it, else the
 * baseline. AVX-512 runs only when asked for: on the Xeon it was measured on,
 * it was slower than AVX2, since the core lowers its clock for 512-bit work
 * while this kernel mostly waits on memory and on chains of adds. */
ForwardBackwardVariant forwardBackwardChosenVariant(void);

/* "sse2", "avx2", "avx512", and the width of its vectors in bits. */
const char *forwardBackwardVariantName(ForwardBackwardVariant variant);
int32_t forwardBackwardVariantBits(ForwardBackwardVariant variant);

#ifdef __cplusplus
}
#endif

#endif
