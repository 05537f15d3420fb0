/* The passes compiled for AVX2 (256-bit vectors), built with -mavx2 and without FMA.
 * A build that compiles every file alike (the in-host builds) leaves this
 * one empty: forward_backward.c then knows only the baseline. */
#if defined(__AVX2__)
#define PASSES_KERNELS forwardBackwardAvx2Kernels
#include "forward_backward_passes-inl.h"
#else
typedef int forwardBackwardAvx2IsNotBuilt;
#endif
