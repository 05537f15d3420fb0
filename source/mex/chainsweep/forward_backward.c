/* The copies of the passes built for each instruction set, and the one chosen
 * for this CPU, all read from the list of forward_backward_variants.h. How a
 * call is planned is in forward_backward_plan.c, how the plan is run in
 * forward_backward_team.c. */
#include "forward_backward_kernels.h"
#include "vector_target.h"

#include <stddef.h>

/* Whether the CPU and the operating system run code that uses feature
 * (GCC's and clang's check reads CPUID and, for the wide registers, whether
 * the system saves them: XGETBV). */
#if VECTOR_TARGETS_BUILT
#define CPU_RUNS(feature) __builtin_cpu_supports(feature)
#else
#define CPU_RUNS(feature) 0
#endif

int forwardBackwardVariantBuilt(ForwardBackwardVariant variant)
{
    return variant == FORWARD_BACKWARD_SSE2 || (VECTOR_TARGETS_BUILT && variant > 0 && variant < FORWARD_BACKWARD_VARIANTS);
}

int forwardBackwardVariantRuns(ForwardBackwardVariant variant)
{
    if (variant == FORWARD_BACKWARD_SSE2)
        return 1;
    if (!forwardBackwardVariantBuilt(variant))
        return 0;
    switch (variant) {
#define VARIANT_RUNS(name, text, bits, feature, table) \
    case FORWARD_BACKWARD_##name: return CPU_RUNS(feature) != 0;
        FORWARD_BACKWARD_VARIANT_LIST(VARIANT_RUNS)
#undef VARIANT_RUNS
    default: return 0;
    }
}

ForwardBackwardVariant forwardBackwardChosenVariant(void)
{
    int widest = FORWARD_BACKWARD_SSE2;
    for (int variant = 1; variant < FORWARD_BACKWARD_VARIANTS; ++variant)
        if (forwardBackwardVariantRuns((ForwardBackwardVariant)variant))
            widest = variant;
    return (ForwardBackwardVariant)widest;
}

const char *forwardBackwardVariantName(ForwardBackwardVariant variant)
{
#define VARIANT_NAME(name, text, bits, feature, table) text,
    static const char *const names[FORWARD_BACKWARD_VARIANTS] = {FORWARD_BACKWARD_VARIANT_LIST(VARIANT_NAME)};
#undef VARIANT_NAME
    return variant >= 0 && variant < FORWARD_BACKWARD_VARIANTS ? names[variant] : "none";
}

int32_t forwardBackwardVariantBits(ForwardBackwardVariant variant)
{
#define VARIANT_BITS(name, text, bits, feature, table) bits,
    static const int32_t widths[FORWARD_BACKWARD_VARIANTS] = {FORWARD_BACKWARD_VARIANT_LIST(VARIANT_BITS)};
#undef VARIANT_BITS
    return variant >= 0 && variant < FORWARD_BACKWARD_VARIANTS ? widths[variant] : 0;
}

const ForwardBackwardKernels *forwardBackwardKernelsOf(ForwardBackwardVariant variant)
{
    if (!forwardBackwardVariantRuns(variant))
        return &forwardBackwardSse2Kernels;
#if VECTOR_TARGETS_BUILT
#define VARIANT_TABLE(name, text, bits, feature, table) &table,
    static const ForwardBackwardKernels *const tables[FORWARD_BACKWARD_VARIANTS] = {
        FORWARD_BACKWARD_VARIANT_LIST(VARIANT_TABLE)};
#undef VARIANT_TABLE
    return tables[variant];
#else
    return &forwardBackwardSse2Kernels;
#endif
}
