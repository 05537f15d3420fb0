/* tileArray: tileBlock and the replication of the extra dimensions, shared
 * out among threads for large results. Every part of the team walks the same
 * levels and passes in the same order and meets the others at a barrier
 * wherever it is about to read bytes another part may have written. */
#include "block_replication.h"

#include "parallel.h"

#include <stdint.h>
#include <string.h>

enum {
    /* Less than a few hundred microseconds of copying is not worth starting a thread. */
    minBytesPerPart = 4 << 20,
    /* A copy is split only when each part's piece is worth a barrier. */
    minSplitPieceBytes = 1 << 16,
    /* Pieces begin on cache lines, so that no two parts write one line. */
    pieceAlignment = 64,
};

typedef struct {
    unsigned char *dst;
    const unsigned char *src;
    int32_t ndims;
    const int32_t *dstBlockBytes, *srcBlockBytes, *srcDims, *counts;
    int32_t extraCopies;
} Tiling;

/* Where part's piece of a copy of bytes to `to` begins: an equal share,
 * moved back to the start of its cache line in the result. */
static int32_t pieceStart(const unsigned char *to, int32_t bytes, int32_t part, int32_t parts)
{
    if (part == 0 || part == parts)
        return parallelPartStart(bytes, part, parts);
    int32_t share = parallelPartStart(bytes, part, parts);
    int32_t misalignment = (int32_t)((uintptr_t)(to + share) % pieceAlignment);
    /* Moving back keeps the starts in order; none goes before the copy. */
    return share > misalignment ? share - misalignment : 0;
}

/* This part's piece of one copy. */
static void copyPiece(unsigned char *to, const unsigned char *from, int32_t bytes, int32_t part, int32_t parts)
{
    int32_t begin = pieceStart(to, bytes, part, parts), end = pieceStart(to, bytes, part + 1, parts);
    if (end > begin)
        memcpy(to + begin, from + begin, (size_t)(end - begin));
}

/* replicateInPlace by the whole team: its passes in order, the small ones by
 * part 0 alone, each large copy in pieces. Both copies of a pass are split
 * alike, so the second reads only what the same part wrote in the first.
 * Ends with the block complete and seen by every part. */
static void replicateInParts(unsigned char *block, int32_t blockBytes, int32_t count, int32_t part, int32_t parts,
                             ParallelTeam *team)
{
    unsigned char *start = block;
    int32_t length = blockBytes;
    int32_t remaining = count;
    int part0Wrote = 0;
    while (remaining != 1) {
        if ((int64_t)length < (int64_t)parts * minSplitPieceBytes) {
            if (part == 0) {
                memcpy(start + length, start, (size_t)length);
                if (remaining & 1)
                    memcpy(start + 2 * length, start + length, (size_t)length);
            }
            part0Wrote = 1;
        } else {
            if (part0Wrote)
                parallelBarrier(team);
            part0Wrote = 0;
            copyPiece(start + length, start, length, part, parts);
            if (remaining & 1)
                copyPiece(start + 2 * length, start + length, length, part, parts);
            parallelBarrier(team);
        }
        if (remaining & 1)
            start += length;
        length = 2 * length;
        remaining >>= 1;
    }
    if (part0Wrote)
        parallelBarrier(team);
}

/* tileBlock by the whole team. A level with at least as many slices as parts
 * gives each part consecutive slices to tile alone; one with fewer tiles its
 * slices one after another, each by the whole team. Ends with the level's
 * block complete and seen by every part. */
static void tileLevelInParts(const Tiling *tiling, unsigned char *dst, const unsigned char *src, int32_t ndims,
                             int32_t part, int32_t parts, ParallelTeam *team)
{
    const int32_t *dstBlockBytes = tiling->dstBlockBytes, *srcBlockBytes = tiling->srcBlockBytes;
    const int32_t *srcDims = tiling->srcDims, *counts = tiling->counts;
    while (ndims > 1 && srcDims[ndims - 1] == 1 && counts[ndims - 1] == 1)
        --ndims;
    int32_t a = ndims - 1;
    int32_t filledBytes;
    if (ndims == 1) {
        copyPiece(dst, src, srcBlockBytes[0], part, parts);
        filledBytes = srcBlockBytes[0];
    } else {
        int32_t slices = srcDims[a];
        if (slices >= parts) {
            tileSlices(dst, src, ndims, dstBlockBytes, srcBlockBytes, srcDims, counts,
                       parallelPartStart(slices, part, parts), parallelPartStart(slices, part + 1, parts));
        } else {
            for (int32_t i = 0; i < slices; ++i)
                tileLevelInParts(tiling, dst + i * dstBlockBytes[a - 1], src + i * srcBlockBytes[a - 1], ndims - 1,
                                 part, parts, team);
        }
        filledBytes = dstBlockBytes[a - 1] * slices;
    }
    parallelBarrier(team);
    replicateInParts(dst, filledBytes, counts[a], part, parts, team);
}

static void tileOnePart(void *context, int32_t part, int32_t parts, ParallelTeam *team)
{
    const Tiling *tiling = context;
    tileLevelInParts(tiling, tiling->dst, tiling->src, tiling->ndims, part, parts, team);
    int32_t tiledBytes = tiling->dstBlockBytes[tiling->ndims - 1];
    replicateInParts(tiling->dst, tiledBytes, tiling->extraCopies, part, parts, team);
}

void tileArray(unsigned char *dst, const unsigned char *src, int32_t ndims, const int32_t *dstBlockBytes,
               const int32_t *srcBlockBytes, const int32_t *srcDims, const int32_t *counts, int32_t extraCopies,
               int32_t threads)
{
    int64_t outBytes = (int64_t)dstBlockBytes[ndims - 1] * extraCopies;
    int32_t parts = parallelPartsFor(threads, outBytes, minBytesPerPart);
    if (parts == 1) {
        tileBlock(dst, src, ndims, dstBlockBytes, srcBlockBytes, srcDims, counts);
        if (extraCopies > 1)
            replicateInPlace(dst, dstBlockBytes[ndims - 1], extraCopies);
        return;
    }
    Tiling tiling = {dst, src, ndims, dstBlockBytes, srcBlockBytes, srcDims, counts, extraCopies};
    parallelRun(tileOnePart, &tiling, parts);
}
