/* The passes compiled for AVX-512F (512-bit vectors), built with -mavx512f and without FMA. */
#define PASSES_ENTRY forwardBackwardAvx512
#include "forward_backward_passes.h"
