/* The passes compiled for AVX2 (256-bit vectors), without FMA. The file sets
 * its own target (vector_target.h), so every build makes it; a compiler that
 * cannot leaves it empty, and the run-time choice then knows the baseline. */
#include "vector_target.h"

#if VECTOR_TARGETS_BUILT
#include "forward_backward_passes_headers.h"
VECTOR_TARGET_BEGIN("avx2,no-fma")
/* Sequences side by side: the doubles of a 256-bit vector. */
#define SEQUENCE_LANES 4
#define PASSES_KERNELS forwardBackwardAvx2Kernels
#include "forward_backward_passes-inl.h"
VECTOR_TARGET_END
#else
typedef int forwardBackwardAvx2IsNotBuilt;
#endif
