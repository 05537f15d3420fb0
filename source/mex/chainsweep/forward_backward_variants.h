/* The instruction sets the passes are compiled for: the one list that the
 * variant enum, the names, the table of each variant and the run-time choice
 * read, and from which CMake takes the per-variant files
 * (forward_backward_<name>.c, each of which sets its own compiler target).
 *
 * FORWARD_BACKWARD_VARIANT(ENUM, name, vector bits, CPU feature, table)
 * in increasing width: the run-time choice takes the last one the CPU and
 * the operating system run. The first, the baseline, runs everywhere. */
#ifndef TILESWEEP_FORWARD_BACKWARD_VARIANTS_H
#define TILESWEEP_FORWARD_BACKWARD_VARIANTS_H

#define FORWARD_BACKWARD_VARIANT_LIST(FORWARD_BACKWARD_VARIANT)                                   \
    FORWARD_BACKWARD_VARIANT(SSE2, "sse2", 128, "sse2", forwardBackwardSse2Kernels)               \
    FORWARD_BACKWARD_VARIANT(AVX2, "avx2", 256, "avx2", forwardBackwardAvx2Kernels)               \
    FORWARD_BACKWARD_VARIANT(AVX512, "avx512", 512, "avx512f", forwardBackwardAvx512Kernels)

#endif
