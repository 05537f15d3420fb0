/* The instruction sets that kernels are compiled for, and the one this CPU
 * runs: the one list that every plug-in's per-variant files, its tables, the
 * names and the run-time choice read, and from which CMake takes each
 * plug-in's per-variant files (<prefix>_<name>.c, each of which sets its own
 * compiler target, vector_target.h).
 *
 * VECTOR_VARIANT(ENUM, Name, name, vector bits, CPU feature), in increasing
 * width: the run-time choice takes the last one the CPU and the operating
 * system run. The first, the baseline, runs everywhere (plain C off x86).
 *
 * Knows nothing of the host; no global state. */
#ifndef TILESWEEP_VECTOR_VARIANTS_H
#define TILESWEEP_VECTOR_VARIANTS_H

#include <stdint.h>

#define VECTOR_VARIANT_LIST(VECTOR_VARIANT)                  \
    VECTOR_VARIANT(SSE2, Sse2, "sse2", 128, "sse2")          \
    VECTOR_VARIANT(AVX2, Avx2, "avx2", 256, "avx2")          \
    VECTOR_VARIANT(AVX512, Avx512, "avx512", 512, "avx512f")

#ifdef __cplusplus
extern "C" {
#endif

#define VECTOR_VARIANT_ENUM(ENUM, Name, name, bits, feature) VECTOR_##ENUM,
typedef enum { VECTOR_VARIANT_LIST(VECTOR_VARIANT_ENUM) VECTOR_VARIANTS } VectorVariant;
#undef VECTOR_VARIANT_ENUM

/* Whether this build has the variant: a compiler that cannot target wider
 * vectors from inside a file (vector_target.h) builds the baseline alone. */
int vectorVariantBuilt(VectorVariant variant);

/* Whether this build has the variant and this CPU and operating system run
 * it; the baseline always. */
int vectorVariantRuns(VectorVariant variant);

/* The variant kernels run: the widest that runs. */
VectorVariant vectorVariantChosen(void);

/* "sse2", "avx2", "avx512", and the width of its vectors in bits; "none" and
 * 0 for a value that names no variant. */
const char *vectorVariantName(VectorVariant variant);
int32_t vectorVariantBits(VectorVariant variant);

#ifdef __cplusplus
}
#endif

#endif
