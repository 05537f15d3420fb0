/* The instruction sets of vector_variants.h: which this build has, which the
 * CPU runs, and their names. */
#include "vector_variants.h"

#include "vector_target.h"

/* Whether the CPU and the operating system run code that uses feature
 * (GCC's and clang's check reads CPUID and, for the wide registers, whether
 * the system saves them: XGETBV). */
#if VECTOR_TARGETS_BUILT
#define CPU_RUNS(feature) (__builtin_cpu_supports(feature) != 0)
#else
#define CPU_RUNS(feature) 0
#endif

int vectorVariantBuilt(VectorVariant variant)
{
    return variant == VECTOR_SSE2 || (VECTOR_TARGETS_BUILT && variant > VECTOR_SSE2 && variant < VECTOR_VARIANTS);
}

int vectorVariantRuns(VectorVariant variant)
{
    if (variant == VECTOR_SSE2)
        return 1;
    if (!vectorVariantBuilt(variant))
        return 0;
    switch (variant) {
#define VARIANT_RUNS(ENUM, Name, name, bits, feature) \
    case VECTOR_##ENUM: return CPU_RUNS(feature);
        VECTOR_VARIANT_LIST(VARIANT_RUNS)
#undef VARIANT_RUNS
    default: return 0;
    }
}

VectorVariant vectorVariantChosen(void)
{
    int widest = VECTOR_SSE2;
    for (int variant = VECTOR_SSE2 + 1; variant < VECTOR_VARIANTS; ++variant)
        if (vectorVariantRuns((VectorVariant)variant))
            widest = variant;
    return (VectorVariant)widest;
}

const char *vectorVariantName(VectorVariant variant)
{
#define VARIANT_NAME(ENUM, Name, name, bits, feature) name,
    static const char *const names[VECTOR_VARIANTS] = {VECTOR_VARIANT_LIST(VARIANT_NAME)};
#undef VARIANT_NAME
    return variant >= 0 && variant < VECTOR_VARIANTS ? names[variant] : "none";
}

int32_t vectorVariantBits(VectorVariant variant)
{
#define VARIANT_BITS(ENUM, Name, name, bits, feature) bits,
    static const int32_t widths[VECTOR_VARIANTS] = {VECTOR_VARIANT_LIST(VARIANT_BITS)};
#undef VARIANT_BITS
    return variant >= 0 && variant < VECTOR_VARIANTS ? widths[variant] : 0;
}
