/* The scaled forward-backward recursion of a hidden Markov model with one
 * transition matrix per step, on plain column-major buffers of doubles: the
 * results a call may want, the layouts of its transitions and the
 * instruction sets of its kernels. Knows nothing of the host. */
#ifndef TILESWEEP_FORWARD_BACKWARD_H
#define TILESWEEP_FORWARD_BACKWARD_H

#include "forward_backward_variants.h"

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
 * s the move from step s to step s+1 (K x K x (T-1) for one sequence), or a
 * single K x K matrix that serves every move. Both give the same bits as the slices would
 * if the one matrix were repeated. */
typedef enum { TRANSITION_PER_STEP, TRANSITION_FIXED } TransitionLayout;

/* Where the results go (forwardBackwardRun says what each holds); results
 * not wanted are neither computed nor written. */
typedef struct {
    uint32_t wanted;
    double *alpha;
    double *forwardScale;
    double *beta;
    double *backwardScale;
    double *gamma;
    double *xi;
} ForwardBackwardResults;

/* The instruction sets the passes are compiled for, as
 * forward_backward_variants.h lists them. Every variant gives the same bits:
 * each sum keeps its order whatever the vector width, and no variant forms a
 * fused multiply-add. */
#define FORWARD_BACKWARD_VARIANT_ENUM(name, text, bits, feature, table) FORWARD_BACKWARD_##name,
typedef enum {
    FORWARD_BACKWARD_VARIANT_LIST(FORWARD_BACKWARD_VARIANT_ENUM)
    FORWARD_BACKWARD_VARIANTS
} ForwardBackwardVariant;
#undef FORWARD_BACKWARD_VARIANT_ENUM

/* Whether this build has the variant: a compiler that cannot target wider
 * vectors from inside a file builds the baseline alone. */
int forwardBackwardVariantBuilt(ForwardBackwardVariant variant);

/* Whether this build has the variant and this CPU and operating system run
 * it; the baseline always. */
int forwardBackwardVariantRuns(ForwardBackwardVariant variant);

/* The variant a plan runs: the widest that runs. */
ForwardBackwardVariant forwardBackwardChosenVariant(void);

/* "sse2", "avx2", "avx512", and the width of its vectors in bits; "none" and
 * 0 for a value that names no variant. */
const char *forwardBackwardVariantName(ForwardBackwardVariant variant);
int32_t forwardBackwardVariantBits(ForwardBackwardVariant variant);

#ifdef __cplusplus
}
#endif

/* The request, the plan and its run, for callers that include this header alone. */
#include "forward_backward_plan.h"

#endif
