/* The Viterbi steps compiled for AVX-512F (512-bit vectors). Contraction is
 * off, so no fused multiply-add is formed. The file sets its own target
 * (vector_target.h); a compiler that cannot leaves it empty. */
#include "vector_target.h"

#if VECTOR_TARGETS_BUILT
#include "viterbi_sequence.h"
#include "viterbi.h"

#include <immintrin.h>
VECTOR_TARGET_BEGIN("avx512f")
#define VITERBI_STEPS viterbiStepsAvx512
#define VITERBI_LANE_BYTES 64
#include "viterbi_steps-inl.h"
VECTOR_TARGET_END
#else
typedef int viterbiStepsAvx512IsNotBuilt;
#endif
