/* forwardBackward: sizes its working block and runs the copy of the passes
 * built for the widest instruction set the CPU has. */
#include "forward_backward.h"

#include <stddef.h>

typedef void (*PassesEntry)(const double *prior, const double *transition, const double *emission, int32_t K,
                            int32_t T, const ForwardBackwardResults *results, double *work);

void forwardBackwardSse2(const double *, const double *, const double *, int32_t, int32_t,
                         const ForwardBackwardResults *, double *);
#ifdef TILESWEEP_WIDE_VECTORS
void forwardBackwardAvx2(const double *, const double *, const double *, int32_t, int32_t,
                         const ForwardBackwardResults *, double *);
void forwardBackwardAvx512(const double *, const double *, const double *, int32_t, int32_t,
                           const ForwardBackwardResults *, double *);
#endif

/* Few states keep their pairwise products on the stack (see pairwisePass). */
enum { FEW_STATES = 8 };

int32_t forwardBackwardWorkColumns(int32_t K, const ForwardBackwardResults *results)
{
    int32_t columns = 2; /* u and the previous column of alpha */
    if (results->wanted & WANT_BETA)
        columns += 2; /* v and w */
    if (results->wanted & WANT_GAMMA)
        columns += 1; /* g */
    if ((results->wanted & WANT_XI) && K > FEW_STATES)
        columns += 2 * K; /* the pairwise products of the even and of the odd steps */
    return K > 0 ? columns : 0;
}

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

ForwardBackwardVariant forwardBackwardWidestVariant(void)
{
    for (int variant = FORWARD_BACKWARD_VARIANTS - 1; variant > FORWARD_BACKWARD_SSE2; --variant)
        if (forwardBackwardVariantRuns((ForwardBackwardVariant)variant))
            return (ForwardBackwardVariant)variant;
    return FORWARD_BACKWARD_SSE2;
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

static PassesEntry passesOf(ForwardBackwardVariant variant)
{
    if (!forwardBackwardVariantRuns(variant))
        return forwardBackwardSse2;
    switch (variant) {
#ifdef TILESWEEP_WIDE_VECTORS
    case FORWARD_BACKWARD_AVX2: return forwardBackwardAvx2;
    case FORWARD_BACKWARD_AVX512: return forwardBackwardAvx512;
#endif
    default: return forwardBackwardSse2;
    }
}

void forwardBackwardUsing(ForwardBackwardVariant variant, const double *prior, const double *transition,
                          const double *emission, int32_t K, int32_t T, const ForwardBackwardResults *results,
                          double *work)
{
    passesOf(variant)(prior, transition, emission, K, T, results, work);
}

void forwardBackward(const double *prior, const double *transition, const double *emission, int32_t K, int32_t T,
                     const ForwardBackwardResults *results, double *work)
{
    forwardBackwardUsing(forwardBackwardWidestVariant(), prior, transition, emission, K, T, results, work);
}
