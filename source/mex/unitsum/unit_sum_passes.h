/* The two passes of unitsum over a plain run of doubles. */
#ifndef TILESWEEP_UNIT_SUM_PASSES_H
#define TILESWEEP_UNIT_SUM_PASSES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The sum of values[0..count-1], from +0.0, one term at a time in increasing
 * index order; +0.0 when count is 0 or less. */
double sumValues(const double *values, int32_t count);

/* quotients[i] = values[i] / divisor for i = 0..count-1 in increasing order:
 * a true division, never a multiplication by the reciprocal. quotients is
 * either values itself or a run that does not overlap it. */
void divideValues(double *quotients, const double *values, int32_t count, double divisor);

/* divideValues with the run split into consecutive parts across up to
 * threads threads, or PARALLEL_THREADS_FROM_ENVIRONMENT (runs too short to
 * pay for a thread stay on the calling thread). Each quotient is
 * independent, so the values are the same for any number of threads. */
void divideValuesInParts(double *quotients, const double *values, int32_t count, double divisor, int32_t threads);

#ifdef __cplusplus
}
#endif

#endif
