/* The table of the passes' copy built for each instruction set of
 * vector_variants.h, by variant. How a call is planned is in
 * forward_backward_plan.c, how the plan is run in forward_backward_run.c. */
#include "forward_backward_kernels.h"
#include "vector_target.h"

const ForwardBackwardKernels *forwardBackwardKernelsOf(VectorVariant variant)
{
    if (!vectorVariantRuns(variant))
        return &forwardBackwardSse2Kernels;
#if VECTOR_TARGETS_BUILT
#define VARIANT_TABLE(ENUM, Name, name, bits, feature) &forwardBackward##Name##Kernels,
    static const ForwardBackwardKernels *const tables[VECTOR_VARIANTS] = {VECTOR_VARIANT_LIST(VARIANT_TABLE)};
#undef VARIANT_TABLE
    return tables[variant];
#else
    return &forwardBackwardSse2Kernels;
#endif
}
