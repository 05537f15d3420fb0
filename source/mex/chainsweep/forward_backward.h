/* The scaled forward-backward recursion of a hidden Markov model with one
 * transition matrix per step, on plain column-major buffers of doubles.
 * Knows nothing of the host. */
#ifndef TILESWEEP_FORWARD_BACKWARD_H
#define TILESWEEP_FORWARD_BACKWARD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Working storage; every entry is written before it is read, and no buffer
 * overlaps another. The passes read each transition slice where it lies, so
 * the two K x K matrices both hold unscaled pairwise products, those of the
 * odd and of the even steps, while their sums are formed. */
typedef struct {
    double *transitionWork;      /* K x K: the pairwise products p of the odd steps */
    double *forwardAccumulator;  /* K: unscaled forward values u */
    double *previousForward;     /* K: column t-1 of alpha */
    double *backwardAccumulator; /* K: unscaled backward values v */
    double *nextBackward;        /* K: column t+1 of beta times the emissions of step t+1 (w) */
    double *posterior;           /* K: alpha * beta of one step, then divided by its sum (g) */
    double *pairwise;            /* K x K: the pairwise products p of the even steps */
} ForwardBackwardWork;

/* s = +0.0, then s += values[k] for k = 0 .. n-1 in order; 0.0 for n <= 0. */
double vectorSum(const double *values, int32_t n);

/* values[k] /= vectorSum(values, n) for every k, a true division; returns values. */
double *divideBySum(double *values, int32_t n);

/* Runs the forward pass, the backward pass, the per-step posteriors and the
 * pairwise posteriors, writing every entry of the six results:
 *   prior K, transition K x K x (T-1) with rows as from-states, emission K x T;
 *   alpha, beta, gamma K x T; forwardScale, backwardScale T; xi K x K x (T-1).
 * Requires T >= 1 and K >= 0. Zero sums are divided by all the same. */
void forwardBackward(const double *prior, const double *transition, const double *emission, int32_t K, int32_t T,
                     double *alpha, double *forwardScale, double *beta, double *backwardScale, double *gamma,
                     double *xi, const ForwardBackwardWork *work);

#ifdef __cplusplus
}
#endif

#endif
