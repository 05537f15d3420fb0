/* The passes compiled for the baseline: SSE2, which every x86-64 has and the 32-bit build is held to. */
#define PASSES_ENTRY forwardBackwardSse2
#include "forward_backward_passes.h"
