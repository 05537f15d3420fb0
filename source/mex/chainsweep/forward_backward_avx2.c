/* The passes compiled for AVX2 (256-bit vectors), built with -mavx2 and without FMA. */
#define PASSES_ENTRY forwardBackwardAvx2
#include "forward_backward_passes.h"
