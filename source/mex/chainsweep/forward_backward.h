/* The scaled forward-backward recursion of a hidden Markov model with one
 * transition matrix per step, on plain column-major buffers of doubles: the
 * results a call may want, the layouts of its transitions and the
 * instruction sets of its kernels. A call is planned and run through
 * forward_backward_plan.h. Knows nothing of the host. */
#ifndef TILESWEEP_FORWARD_BACKWARD_H
#define TILESWEEP_FORWARD_BACKWARD_H

#include "vector_variants.h"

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

/* The instruction sets the passes are compiled for are those of
 * vector_variants.h. Every variant gives the same bits: each sum keeps its
 * order whatever the vector width, and no variant forms a fused
 * multiply-add. */

#ifdef __cplusplus
}
#endif

#endif
