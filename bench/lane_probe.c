/* The lanes' floor: the forward pass with one matrix, one sequence to each
 * lane of the widest vector, each lane's sums in its own order, and nothing
 * else: its emission is laid out lane by lane already, and alpha is kept
 * only in the lanes, so no block is turned, no result written and no lane
 * takes a new sequence. What chainsweep's lanes add to this is their
 * gathering, scattering and bookkeeping. */
#include "lane_probe.h"

#include "vector_target.h"
#include "vector_variants.h"

#include <string.h>

#if defined(__GNUC__)
#define PROBE_INLINE inline __attribute__((always_inline))
#else
#define PROBE_INLINE inline
#endif

/* The pass for one width, with K known in each copy. */
#define LANE_PROBE(NAME, WIDTH)                                                                                        \
    typedef double NAME##Lanes __attribute__((vector_size(WIDTH * sizeof(double))));                                  \
    static PROBE_INLINE double NAME##Pass(const double *matrix, const double *e, int32_t K, int32_t steps)           \
    {                                                                                                                  \
        NAME##Lanes previous[32], u[32], scale = {0.0};                                                               \
        for (int32_t i = 0; i < K; ++i)                                                                                \
            previous[i] = (NAME##Lanes){0.0} + 1.0 / K;                                                               \
        for (int32_t t = 0; t < steps; ++t) {                                                                          \
            const double *eT = e + (int64_t)t * K * WIDTH;                                                             \
            for (int32_t j = 0; j < K; ++j) {                                                                          \
                NAME##Lanes sum = {0.0}, eJ;                                                                           \
                for (int32_t i = 0; i < K; ++i)                                                                        \
                    sum = sum + matrix[i + K * j] * previous[i];                                                       \
                memcpy(&eJ, eT + j * WIDTH, sizeof eJ);                                                                \
                u[j] = sum * eJ;                                                                                       \
            }                                                                                                          \
            scale = (NAME##Lanes){0.0};                                                                                \
            for (int32_t j = 0; j < K; ++j)                                                                            \
                scale = scale + u[j];                                                                                  \
            for (int32_t j = 0; j < K; ++j)                                                                            \
                previous[j] = u[j] / scale;                                                                            \
        }                                                                                                              \
        double total = 0.0;                                                                                            \
        for (int l = 0; l < WIDTH; ++l)                                                                                \
            total += scale[l];                                                                                         \
        return total;                                                                                                  \
    }                                                                                                                  \
    static double NAME##Forward(const double *matrix, const double *e, int32_t K, int32_t steps)                      \
    {                                                                                                                  \
        switch (K) {                                                                                                   \
        case 2: return NAME##Pass(matrix, e, 2, steps);                                                                \
        case 4: return NAME##Pass(matrix, e, 4, steps);                                                                \
        case 8: return NAME##Pass(matrix, e, 8, steps);                                                                \
        case 16: return NAME##Pass(matrix, e, 16, steps);                                                              \
        default: return NAME##Pass(matrix, e, 32, steps);                                                              \
        }                                                                                                              \
    }

LANE_PROBE(baseline, 2)
#if VECTOR_TARGETS_BUILT
VECTOR_TARGET_BEGIN("avx2,no-fma")
LANE_PROBE(avx2, 4)
VECTOR_TARGET_END
VECTOR_TARGET_BEGIN("avx512f")
LANE_PROBE(avx512, 8)
VECTOR_TARGET_END
#endif

int32_t laneProbeLanes(void)
{
#if VECTOR_TARGETS_BUILT
    if (vectorVariantRuns(VECTOR_AVX512))
        return 8;
    if (vectorVariantRuns(VECTOR_AVX2))
        return 4;
#endif
    return 2;
}

double laneProbeForward(const double *matrix, const double *emissionLanes, int32_t K, int32_t steps)
{
#if VECTOR_TARGETS_BUILT
    switch (laneProbeLanes()) {
    case 8: return avx512Forward(matrix, emissionLanes, K, steps);
    case 4: return avx2Forward(matrix, emissionLanes, K, steps);
    default: break;
    }
#endif
    return baselineForward(matrix, emissionLanes, K, steps);
}
