/* The passes compiled for the baseline: SSE2, which every x86-64 has and the
 * 32-bit build is held to (and plain C elsewhere). */
#include "forward_backward_passes_headers.h"
/* Sequences side by side: the doubles of a 128-bit vector. */
#define SEQUENCE_LANES 2
#define PASSES_KERNELS forwardBackwardSse2Kernels
#include "forward_backward_passes-inl.h"
