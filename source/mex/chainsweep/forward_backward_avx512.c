/* The passes compiled for AVX-512F (512-bit vectors), built with -mavx512f;
 * contraction is off, so no fused multiply-add is formed.
 * A build that compiles every file alike (the in-host builds) leaves this
 * one empty: forward_backward.c then knows only the baseline. */
#if defined(__AVX512F__)
#define PASSES_KERNELS forwardBackwardAvx512Kernels
#include "forward_backward_passes-inl.h"
#else
typedef int forwardBackwardAvx512IsNotBuilt;
#endif
