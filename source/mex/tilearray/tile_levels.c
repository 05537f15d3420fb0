/* tileArray: tileBlock and the replication of the extra dimensions, shared
 * out among threads for large results. Every part of the team walks the same
 * levels in the same order and meets the others at a barrier wherever it is
 * about to read bytes another part may have written: before each
 * replication, which reads its level's first block. */
#include "block_replication.h"

#include "parallel.h"

#include <stdint.h>
#include <string.h>

enum {
    /* Less than a few hundred microseconds of copying is not worth starting a thread. */
    minBytesPerPart = 4 << 20,
    /* Pieces begin on cache lines, so that no two parts write one line (no false sharing). */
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

/* block[begin..end) = block[j mod blockBytes] for every j in it, reading only
 * the first block and what this call writes: one period from the first block,
 * starting at the right phase, then doubling within the range. Every copy
 * goes behind its source, whose length is a whole number of periods. */
static void fillPeriodic(unsigned char *block, int32_t blockBytes, int32_t begin, int32_t end)
{
    unsigned char *to = block + begin;
    int32_t length = end - begin, phase = begin % blockBytes;
    int32_t filled = length < blockBytes - phase ? length : blockBytes - phase;
    memcpy(to, block + phase, (size_t)filled);
    if (filled < length) {
        int32_t rest = length - filled < phase ? length - filled : phase;
        memcpy(to + filled, block, (size_t)rest);
        filled += rest;
    }
    while (filled < length) {
        int32_t copied = length - filled < filled ? length - filled : filled;
        memcpy(to + filled, to, (size_t)copied);
        filled += copied;
    }
}

/* replicateInPlace by the whole team, once every part has reached it (the
 * first block is then complete and seen by all): the copies behind the first
 * block are split into one range per part, each filled from the first block
 * alone, so no part waits on another's range. */
static void replicateInParts(unsigned char *block, int32_t blockBytes, int32_t count, int32_t part, int32_t parts,
                             ParallelTeam *team)
{
    if (count == 1 || blockBytes == 0)
        return;
    parallelBarrier(team);
    unsigned char *copies = block + blockBytes;
    int32_t copiesBytes = blockBytes * (count - 1);
    int32_t begin = pieceStart(copies, copiesBytes, part, parts), end = pieceStart(copies, copiesBytes, part + 1, parts);
    if (end > begin)
        fillPeriodic(block, blockBytes, blockBytes + begin, blockBytes + end);
}

/* tileBlock by the whole team. A level with at least as many slices as parts
 * gives each part consecutive slices to tile alone; one with fewer tiles its
 * slices one after another, each by the whole team. Every part has written
 * its share of the level's block when it returns; a replication that reads
 * the block waits for all of them first. */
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
