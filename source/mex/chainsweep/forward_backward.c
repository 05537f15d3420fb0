/* The copies of the loops built for each instruction set, and the one chosen
 * for this CPU. How a call is planned is in forward_backward_plan.c, how the
 * plan is run in forward_backward_team.c. */
#include "forward_backward_kernels.h"

#include <stddef.h>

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

const ForwardBackwardKernels *forwardBackwardKernelsOf(ForwardBackwardVariant variant)
{
    if (!forwardBackwardVariantRuns(variant))
        return &forwardBackwardSse2Kernels;
    switch (variant) {
#ifdef TILESWEEP_WIDE_VECTORS
    case FORWARD_BACKWARD_AVX2: return &forwardBackwardAvx2Kernels;
    case FORWARD_BACKWARD_AVX512: return &forwardBackwardAvx512Kernels;
#endif
    default: return &forwardBackwardSse2Kernels;
    }
}
