#include "block_replication.h"

#include <string.h>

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
        for (int32_t i = 0; i < srcDims[a]; ++i)
            tileBlock(dst + i * dstBlockBytes[a - 1], src + i * srcBlockBytes[a - 1], ndims - 1, dstBlockBytes,
                      srcBlockBytes, srcDims, counts);
        filledBytes = dstBlockBytes[a - 1] * srcDims[a];
    }
    replicateInPlace(dst, filledBytes, counts[a]);
}
