/* The ordered sum every plug-in forms: +0.0, then each value in increasing
 * index order, every partial sum rounded to double. Written once here and
 * inlined wherever it is used, so that a kernel compiled for a fixed K or a
 * wider vector unit unrolls it in place. Knows nothing of the host. */
#ifndef TILESWEEP_ORDERED_SUM_H
#define TILESWEEP_ORDERED_SUM_H

#include <stdint.h>

#if defined(__GNUC__)
#define ORDERED_SUM_INLINE static inline __attribute__((always_inline))
#else
#define ORDERED_SUM_INLINE static inline
#endif

/* s = +0.0, then s += values[k] for k = 0 .. count-1; +0.0 for count <= 0.
 * The +0.0 start makes a run of negative zeros sum to +0.0. */
ORDERED_SUM_INLINE double sumInOrder(const double *values, int32_t count)
{
    double sum = 0.0;
    for (int32_t k = 0; k < count; ++k)
        sum += values[k];
    return sum;
}

#endif
