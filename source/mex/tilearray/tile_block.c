/* tileBlock: the source laid out along its own dimensions, one level of
 * slices per dimension, each level replicated once its slices are in place. */
#include "block_replication.h"

#include <stdint.h>
#include <string.h>

/* Slices below a cache line are laid out through a table once there are
 * this many of them; fewer cost less through copies. */
enum { smallSliceBytes = 64, minSmallSlices = 16 };

/* One level per dimension, from the highest down: every slice along
 * dimension a is placed (depth first) before that level's block is
 * replicated, so each replication copies finished data. Offsets are 32-bit
 * products that stay below dstBlockBytes[a]. */
void tileBlock(unsigned char *dst, const unsigned char *src, int32_t ndims, const int32_t *dstBlockBytes,
               const int32_t *srcBlockBytes, const int32_t *srcDims, const int32_t *counts)
{
    /* A level with one slice and one copy places that slice where it stands and
     * replicates nothing: it is passed through without a level of recursion,
     * so the depth is bounded by the dimensions that tile (a source can have
     * any number of extents of 1). */
    while (ndims > 1 && srcDims[ndims - 1] == 1 && counts[ndims - 1] == 1)
        --ndims;
    int32_t a = ndims - 1;
    int32_t filledBytes;
    if (ndims == 1) {
        memcpy(dst, src, (size_t)srcBlockBytes[0]);
        filledBytes = srcBlockBytes[0];
    } else {
        tileSlices(dst, src, ndims, dstBlockBytes, srcBlockBytes, srcDims, counts, 0, srcDims[a]);
        filledBytes = dstBlockBytes[a - 1] * srcDims[a];
    }
    replicateInPlace(dst, filledBytes, counts[a]);
}

/* The widest of 8, 4, 2 and 1 bytes that divides a source column: every copy
 * tileBlock makes starts and ends on a multiple of it, in source and result. */
static int32_t unitBytesOf(int32_t columnBytes)
{
    int32_t unit = 8;
    while (columnBytes % unit != 0)
        unit >>= 1;
    return unit;
}

/* Slice i of the result is sliceUnits units, unit k of which is unit
 * fromUnit[k] of source slice i (srcSliceUnits units). Loads and stores of
 * unitBytes through a fixed-size memcpy, which the compiler makes single
 * moves of any alignment. */
#define GATHER_SLICES(name, Unit)                                                                                 \
    static void name(unsigned char *dst, const unsigned char *src, int32_t sliceUnits, int32_t srcSliceUnits,    \
                     const unsigned char *fromUnit, int32_t begin, int32_t end)                                   \
    {                                                                                                              \
        for (int32_t i = begin; i < end; ++i) {                                                                   \
            unsigned char *to = dst + (size_t)i * sliceUnits * sizeof(Unit);                                      \
            const unsigned char *from = src + (size_t)i * srcSliceUnits * sizeof(Unit);                           \
            for (int32_t k = 0; k < sliceUnits; ++k) {                                                            \
                Unit unit;                                                                                         \
                __builtin_memcpy(&unit, from + fromUnit[k] * sizeof(Unit), sizeof(Unit));                         \
                __builtin_memcpy(to + k * sizeof(Unit), &unit, sizeof(Unit));                                     \
            }                                                                                                      \
        }                                                                                                          \
    }
GATHER_SLICES(gatherSlices8, uint64_t)
GATHER_SLICES(gatherSlices4, uint32_t)
GATHER_SLICES(gatherSlices2, uint16_t)
GATHER_SLICES(gatherSlices1, uint8_t)
#undef GATHER_SLICES

#if defined(__i386__) || defined(__x86_64__)
#include <tmmintrin.h>

/* Byte shuffles of 16 bytes (SSSE3, chosen at run time; the baseline is
 * SSE2). A group of slices whose result is a whole number of 16-byte chunks
 * is laid out chunk by chunk: one load of the 16 source bytes the chunk
 * draws on, one shuffle, one store. */
enum { maxChunks = smallSliceBytes, chunkBytes = 16 };

typedef struct {
    int32_t slices, chunks, srcBytes, lastWindowEnd;
    int32_t windowStart[maxChunks];
    unsigned char pick[maxChunks][chunkBytes];
} ShufflePlan;

static int32_t greatestCommonDivisor(int32_t a, int32_t b)
{
    while (b != 0) {
        int32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

/* False when some chunk draws on bytes more than 16 apart. */
static int planShuffles(ShufflePlan *plan, int32_t sliceBytes, int32_t srcSliceBytes, const unsigned char *fromByte)
{
    plan->slices = chunkBytes / greatestCommonDivisor(sliceBytes, chunkBytes);
    plan->chunks = plan->slices * sliceBytes / chunkBytes;
    plan->srcBytes = plan->slices * srcSliceBytes;
    plan->lastWindowEnd = 0;
    for (int32_t c = 0; c < plan->chunks; ++c) {
        int32_t from[chunkBytes], lowest = INT32_MAX;
        for (int32_t b = 0; b < chunkBytes; ++b) {
            int32_t at = c * chunkBytes + b;
            from[b] = at / sliceBytes * srcSliceBytes + fromByte[at % sliceBytes];
            lowest = from[b] < lowest ? from[b] : lowest;
        }
        for (int32_t b = 0; b < chunkBytes; ++b) {
            if (from[b] - lowest >= chunkBytes)
                return 0;
            plan->pick[c][b] = (unsigned char)(from[b] - lowest);
        }
        plan->windowStart[c] = lowest;
        if (lowest + chunkBytes > plan->lastWindowEnd)
            plan->lastWindowEnd = lowest + chunkBytes;
    }
    return 1;
}

/* Groups of plan->slices slices from begin on, as long as every load stays
 * within the source slices up to end; returns the first slice not laid out. */
__attribute__((target("ssse3"))) static int32_t shuffleSlices(unsigned char *dst, const unsigned char *src,
                                                               int32_t sliceBytes, int32_t srcSliceBytes,
                                                               const ShufflePlan *plan, int32_t begin, int32_t end)
{
    /* The plan in locals: the stores through bytes could otherwise alias it. */
    __m128i picks[maxChunks];
    int32_t windowStart[maxChunks];
    int32_t chunks = plan->chunks, slices = plan->slices, lastWindowEnd = plan->lastWindowEnd;
    for (int32_t c = 0; c < chunks; ++c) {
        picks[c] = _mm_loadu_si128((const __m128i *)plan->pick[c]);
        windowStart[c] = plan->windowStart[c];
    }
    int32_t i = begin;
    const unsigned char *srcEnd = src + (size_t)end * srcSliceBytes;
    for (; end - i >= slices; i += slices) {
        const unsigned char *from = src + (size_t)i * srcSliceBytes;
        if (lastWindowEnd > srcEnd - from)
            break;
        unsigned char *to = dst + (size_t)i * sliceBytes;
        for (int32_t c = 0; c < chunks; ++c) {
            __m128i window = _mm_loadu_si128((const __m128i *)(from + windowStart[c]));
            _mm_storeu_si128((__m128i *)(to + c * chunkBytes), _mm_shuffle_epi8(window, picks[c]));
        }
    }
    return i;
}

/* The CPU's features are read by the compiler's runtime as the library
 * loads, before any call, so this is safe on any thread. */
static int canShuffle(void)
{
    return __builtin_cpu_supports("ssse3");
}
#else
static int canShuffle(void)
{
    return 0;
}
#endif

/* Slices of sliceBytes < smallSliceBytes through the table of where each of
 * their bytes comes from, by shuffles when useShuffles is set and the
 * machine has them, by unit loads and stores otherwise. */
static void tileSmallSlices(unsigned char *dst, const unsigned char *src, int32_t ndims, const int32_t *dstBlockBytes,
                            const int32_t *srcBlockBytes, const int32_t *srcDims, const int32_t *counts, int32_t begin,
                            int32_t end, int useShuffles)
{
    int32_t a = ndims - 1;
    int32_t sliceBytes = dstBlockBytes[a - 1], srcSliceBytes = srcBlockBytes[a - 1];
    /* Where each byte of a slice comes from: one slice tiled from a source
     * whose bytes are their own offsets (a source slice is no larger than a
     * result slice, so every offset fits in a byte). */
    unsigned char offsets[smallSliceBytes], fromByte[smallSliceBytes], fromUnit[smallSliceBytes];
    for (int32_t k = 0; k < srcSliceBytes; ++k)
        offsets[k] = (unsigned char)k;
    tileBlock(fromByte, offsets, ndims - 1, dstBlockBytes, srcBlockBytes, srcDims, counts);
#if defined(__i386__) || defined(__x86_64__)
    ShufflePlan plan;
    if (useShuffles && canShuffle() && planShuffles(&plan, sliceBytes, srcSliceBytes, fromByte))
        begin = shuffleSlices(dst, src, sliceBytes, srcSliceBytes, &plan, begin, end);
#else
    (void)useShuffles;
#endif
    int32_t unitBytes = unitBytesOf(srcBlockBytes[0]);
    int32_t sliceUnits = sliceBytes / unitBytes, srcSliceUnits = srcSliceBytes / unitBytes;
    for (int32_t k = 0; k < sliceUnits; ++k)
        fromUnit[k] = (unsigned char)(fromByte[k * unitBytes] / unitBytes);
    switch (unitBytes) {
    case 8: gatherSlices8(dst, src, sliceUnits, srcSliceUnits, fromUnit, begin, end); break;
    case 4: gatherSlices4(dst, src, sliceUnits, srcSliceUnits, fromUnit, begin, end); break;
    case 2: gatherSlices2(dst, src, sliceUnits, srcSliceUnits, fromUnit, begin, end); break;
    default: gatherSlices1(dst, src, sliceUnits, srcSliceUnits, fromUnit, begin, end); break;
    }
}

void tileSlices(unsigned char *dst, const unsigned char *src, int32_t ndims, const int32_t *dstBlockBytes,
                const int32_t *srcBlockBytes, const int32_t *srcDims, const int32_t *counts, int32_t begin,
                int32_t end)
{
    int32_t a = ndims - 1;
    int32_t sliceBytes = dstBlockBytes[a - 1], srcSliceBytes = srcBlockBytes[a - 1];
    if (sliceBytes == 0 || sliceBytes >= smallSliceBytes || end - begin < minSmallSlices) {
        for (int32_t i = begin; i < end; ++i)
            tileBlock(dst + i * sliceBytes, src + i * srcSliceBytes, ndims - 1, dstBlockBytes, srcBlockBytes, srcDims,
                      counts);
        return;
    }
    tileSmallSlices(dst, src, ndims, dstBlockBytes, srcBlockBytes, srcDims, counts, begin, end, 1);
}
