/* The Viterbi steps compiled for AVX2 (256-bit vectors), without FMA. The
 * file sets its own target (vector_target.h); a compiler that cannot leaves
 * it empty, and the run-time choice then knows the baseline. */
#include "vector_target.h"

#if VECTOR_TARGETS_BUILT
#include "viterbi_sequence.h"
#include "viterbi.h"

#include <immintrin.h>
VECTOR_TARGET_BEGIN("avx2,no-fma")
#define VITERBI_STEPS viterbiStepsAvx2
#define VITERBI_LANE_BYTES 32
#include "viterbi_steps-inl.h"
VECTOR_TARGET_END
#else
typedef int viterbiStepsAvx2IsNotBuilt;
#endif
