/* The scaled forward-backward recursion of a hidden Markov model with one
 * transition matrix per step, on plain column-major buffers of doubles: the
 * results a call may want, the layouts of its transitions and the
 * instruction sets of its kernels. A call is planned and run through
 * forward_backward_plan.h. Knows nothing of the host. */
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

/* The instruction sets the passes are compiled for. Every variant gives the
 * same bits: each sum keeps its order whatever the vector width, and no
 * variant forms a fused multiply-add. */
typedef enum {
    FORWARD_BACKWARD_SSE2,   /* the baseline: every x86-64 and the 32-bit build */
    FORWARD_BACKWARD_AVX2,   /* x86-64 only, chosen when the CPU has it */
    FORWARD_BACKWARD_AVX512, /* x86-64 only, AVX-512F */
    FORWARD_BACKWARD_VARIANTS
} ForwardBackwardVariant;

/* Whether this build has the variant and this CPU runs it; the baseline always. */
int forwardBackwardVariantRuns(ForwardBackwardVariant variant);

/* The variant a plan runs unless told otherwise: AVX2 where the CPU has it, else the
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
