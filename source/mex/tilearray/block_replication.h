/* Tiling by whole-block byte copies. Both operations see only bytes: the
 * element type enters through the byte-size tables the caller prepares, so one
 * implementation serves every class and both the real and the imaginary data.
 * Every size is a 32-bit signed integer. Knows nothing of the host. */
#ifndef TILESWEEP_BLOCK_REPLICATION_H
#define TILESWEEP_BLOCK_REPLICATION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Turns the one copy of blockBytes bytes at block into count consecutive
 * copies by repeated doubling. Requires count >= 1, blockBytes >= 0 and room
 * for count * blockBytes bytes from block on; writes nothing beyond them. */
void replicateInPlace(unsigned char *block, int32_t blockBytes, int32_t count);

/* Lays the source out in dst tiled along the source's own ndims dimensions:
 * the element at (k0, k1, ...) is the source element at (k0 mod srcDims[0],
 * k1 mod srcDims[1], ...). Fills exactly dstBlockBytes[ndims-1] bytes.
 *   srcBlockBytes[i] = element size * srcDims[0] * ... * srcDims[i]
 *   dstBlockBytes[i] = element size * srcDims[0]*counts[0] * ... * srcDims[i]*counts[i]
 * Requires ndims >= 1, counts[i] >= 1 and srcDims[i] >= 0 below ndims, and
 * blocks that do not overlap. */
void tileBlock(unsigned char *dst, const unsigned char *src, int32_t ndims, const int32_t *dstBlockBytes,
               const int32_t *srcBlockBytes, const int32_t *srcDims, const int32_t *counts);

/* Step 2 of tileBlock alone, for the slices begin to end - 1 along the
 * highest of ndims >= 2 dimensions: each placed at its offset and tiled over
 * the lower dimensions, nothing replicated along the highest. Many slices of
 * fewer bytes than a cache line are laid out by loads and stores through a
 * table of where each byte of a slice comes from, not by copies per slice;
 * the bytes are the same. Requires 0 <= begin <= end <= srcDims[ndims-1]. */
void tileSlices(unsigned char *dst, const unsigned char *src, int32_t ndims, const int32_t *dstBlockBytes,
                const int32_t *srcBlockBytes, const int32_t *srcDims, const int32_t *counts, int32_t begin,
                int32_t end);

/* What the entry point does with a data block: tileBlock, then, when
 * extraCopies > 1, replicateInPlace of the tiled block extraCopies times, for
 * the dimensions beyond the source's. Large results are shared out among up
 * to threads threads (or PARALLEL_THREADS_FROM_ENVIRONMENT): consecutive
 * pieces of each large copy, consecutive slices of a level. The bytes are the same for any number of threads. */
void tileArray(unsigned char *dst, const unsigned char *src, int32_t ndims, const int32_t *dstBlockBytes,
               const int32_t *srcBlockBytes, const int32_t *srcDims, const int32_t *counts, int32_t extraCopies,
               int32_t threads);

#ifdef __cplusplus
}
#endif

#endif
