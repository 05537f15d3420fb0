/* The passes compiled for AVX-512F (512-bit vectors). The file sets its own
 * target (vector_target.h), so every build makes it; a compiler that cannot
 * leaves it empty, and the run-time choice then knows the baseline.
 * Contraction is off, so no fused multiply-add is formed (clang's AVX-512F
 * includes FMA, and turning FMA off would turn AVX-512F off with it). */
#include "vector_target.h"

#if VECTOR_TARGETS_BUILT
#include "forward_backward_passes_headers.h"
VECTOR_TARGET_BEGIN("avx512f")
/* Sequences side by side: the doubles of a 512-bit vector. */
#define SEQUENCE_LANES 8
#define PASSES_KERNELS forwardBackwardAvx512Kernels
#include "forward_backward_passes-inl.h"
VECTOR_TARGET_END
#else
typedef int forwardBackwardAvx512IsNotBuilt;
#endif
