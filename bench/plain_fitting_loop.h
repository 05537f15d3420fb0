/* The fitting form's work as a plain loop (plain_fitting_loop.c): alpha, c,
 * beta, d and gamma as forwardBackward writes them, xiSum K x K, pairs K x K
 * scratch; A is the one K x K matrix for every move. */
#ifndef TILESWEEP_PLAIN_FITTING_LOOP_H
#define TILESWEEP_PLAIN_FITTING_LOOP_H

#ifdef __cplusplus
extern "C" {
#endif

void plainFittingLoop(const double *prior, const double *A, const double *e, int K, int T, double *alpha,
                      double *c, double *beta, double *d, double *gamma, double *xiSum, double *pairs);

#ifdef __cplusplus
}
#endif

#endif
