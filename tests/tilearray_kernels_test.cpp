// The block replication kernels on plain byte buffers: the copies they make,
// the bytes they write, and their layouts against a naive element-by-element
// tiling.
#include "block_replication.h"
#include "naive_tiling.h"
#include "parallel.h"
#include "threads_variable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Copy {
    const unsigned char *from;
    unsigned char *to;
    size_t bytes;
};

std::vector<Copy> recordedCopies;

void *recordCopy(void *to, const void *from, size_t bytes)
{
    recordedCopies.push_back(Copy{static_cast<const unsigned char *>(from), static_cast<unsigned char *>(to), bytes});
    return std::memmove(to, from, bytes);
}

}  // namespace

// The kernels once more, compiled here with every memcpy recorded.
#define memcpy recordCopy
#define replicateInPlace recordedReplicateInPlace
#define tileBlock recordedTileBlock
#define tileSlices recordedTileSlices
#define tileArray recordedTileArray
// Their declarations under the recorded names.
#undef TILESWEEP_BLOCK_REPLICATION_H
#include "block_replication.h"
#include "replicate_in_place.c"
#include "tile_block.c"
#undef tileArray
#undef tileSlices
#undef tileBlock
#undef replicateInPlace
#undef memcpy

using tilesweep::naiveTiling;
using tilesweep::setThreadsVariable;
using tilesweep::ThreadsVariable;

namespace {

using Bytes = std::vector<unsigned char>;

const unsigned char untouched = 0xEE;

int floorLog2(int64_t n)
{
    int log = 0;
    while (n >>= 1)
        ++log;
    return log;
}

int setBits(int64_t n)
{
    int bits = 0;
    for (; n != 0; n >>= 1)
        bits += (int)(n & 1);
    return bits;
}

// One block of blockBytes distinct bytes, followed by room for count - 1 more and a guard.
Bytes blockWithRoom(int32_t blockBytes, int32_t count, int32_t guardBytes)
{
    Bytes buffer((size_t)blockBytes * count + guardBytes, untouched);
    for (int32_t i = 0; i < blockBytes; ++i)
        buffer[i] = (unsigned char)(i + 1);
    return buffer;
}

// The shape of a tiling: the four tables the caller prepares.
struct Tables {
    std::vector<int32_t> srcDims, counts, srcBlockBytes, dstBlockBytes;
};

Tables tablesFor(const std::vector<int32_t> &srcDims, const std::vector<int32_t> &counts, int32_t elementBytes)
{
    Tables t{srcDims, counts, {}, {}};
    int32_t src = elementBytes, dst = elementBytes;
    for (size_t i = 0; i < srcDims.size(); ++i) {
        src *= srcDims[i];
        dst *= srcDims[i] * counts[i];
        t.srcBlockBytes.push_back(src);
        t.dstBlockBytes.push_back(dst);
    }
    return t;
}

}  // namespace

// Copies in units of blockBytes from the block's start: (from, to, length).
TEST(ReplicateInPlace, MakesTheCopiesOfEachPass)
{
    struct Case {
        int32_t count;
        std::vector<std::vector<int>> copies;
    };
    const Case cases[] = {
        {1, {}},
        {2, {{0, 1, 1}}},
        {6, {{0, 1, 1}, {0, 2, 2}, {2, 4, 2}}},
        {7, {{0, 1, 1}, {1, 2, 1}, {1, 3, 2}, {3, 5, 2}}},
        {8, {{0, 1, 1}, {0, 2, 2}, {0, 4, 4}}},
    };
    const int32_t blockBytes = 3;
    for (const Case &c : cases) {
        Bytes buffer = blockWithRoom(blockBytes, c.count, 0);
        recordedCopies.clear();
        recordedReplicateInPlace(buffer.data(), blockBytes, c.count);
        std::vector<std::vector<int>> copies;
        for (const Copy &copy : recordedCopies)
            copies.push_back({(int)(copy.from - buffer.data()) / blockBytes, (int)(copy.to - buffer.data()) / blockBytes,
                              (int)copy.bytes / blockBytes});
        EXPECT_EQ(copies, c.copies) << "count " << c.count;
    }
}

// Each copy extends the filled prefix from the range directly before it, so
// every byte after the first block is written once and none beyond the last.
TEST(ReplicateInPlace, EveryCountGivesExactlyThatManyCopies)
{
    const int32_t blockBytes = 5, guardBytes = 16;
    for (int32_t count = 1; count <= 64; ++count) {
        Bytes buffer = blockWithRoom(blockBytes, count, guardBytes);
        replicateInPlace(buffer.data(), blockBytes, count);
        for (int32_t i = 0; i < blockBytes * count; ++i)
            ASSERT_EQ(buffer[i], i % blockBytes + 1) << "count " << count << " byte " << i;
        for (int32_t i = blockBytes * count; i < blockBytes * count + guardBytes; ++i)
            ASSERT_EQ(buffer[i], untouched) << "count " << count << " wrote byte " << i;

        Bytes recorded = blockWithRoom(blockBytes, count, guardBytes);
        recordedCopies.clear();
        recordedReplicateInPlace(recorded.data(), blockBytes, count);
        EXPECT_EQ(recorded, buffer) << "count " << count;
        const unsigned char *filledEnd = recorded.data() + blockBytes;
        for (const Copy &copy : recordedCopies) {
            EXPECT_EQ(copy.from + copy.bytes, copy.to) << "count " << count;
            EXPECT_EQ(copy.to, filledEnd) << "count " << count;
            filledEnd = copy.to + copy.bytes;
        }
        EXPECT_EQ(filledEnd, recorded.data() + blockBytes * count) << "count " << count;
        EXPECT_EQ((int)recordedCopies.size(), floorLog2(count) + setBits(count) - 1) << "count " << count;
    }
}

// Zero-length copies only, one or two per pass and floor(log2 count) + 1 passes.
TEST(ReplicateInPlace, EmptyBlockChangesNothing)
{
    for (int32_t count : {1, 2, 3, 7, 64, 1000, INT32_MAX}) {
        Bytes buffer(16, untouched);
        recordedCopies.clear();
        recordedReplicateInPlace(buffer.data(), 0, count);
        EXPECT_EQ(buffer, Bytes(16, untouched)) << "count " << count;
        EXPECT_EQ((int)recordedCopies.size(), floorLog2(count) + setBits(count) - 1) << "count " << count;
        for (const Copy &copy : recordedCopies)
            EXPECT_EQ(copy.bytes, 0u) << "count " << count;
    }
}

// Against the naive tiling, for element sizes 1 and 8; every source byte is
// read once, every destination byte written once, nothing beyond it.
TEST(TileBlock, MatchesTheNaiveTiling)
{
    struct Case {
        std::vector<int32_t> srcDims, counts;
    };
    const Case cases[] = {
        {{2, 3}, {2, 2}},
        {{2, 2}, {3, 1}},
        {{5}, {3}},
        {{7}, {1}},
        {{4, 3}, {1, 1}},
        {{3, 1, 2}, {1, 1, 1}},
        {{0, 3}, {2, 2}},
        {{3, 0}, {2, 2}},
        {{2, 0, 2}, {1, 2, 3}},
        {{2, 3, 2}, {2, 1, 3}},
        {{1, 2, 1, 2, 2}, {2, 1, 3, 1, 2}},
        {{3, 2, 2, 1}, {1, 3, 1, 4}},
    };
    const int32_t guardBytes = 16;
    for (const Case &c : cases) {
        std::vector<Bytes> layouts;
        for (int32_t elementBytes : {1, 8}) {
            Tables t = tablesFor(c.srcDims, c.counts, elementBytes);
            int32_t ndims = (int32_t)c.srcDims.size();
            int32_t srcBytes = t.srcBlockBytes.back(), dstBytes = t.dstBlockBytes.back();
            // Element k holds the byte k + 1 in each of its bytes.
            // At least one byte, so that even an empty source has a real address.
            Bytes src(std::max(srcBytes, 1));
            for (int32_t i = 0; i < srcBytes; ++i)
                src[i] = (unsigned char)(i / elementBytes + 1);
            Bytes dst(dstBytes + guardBytes, untouched);
            recordedCopies.clear();
            recordedTileBlock(dst.data(), src.data(), ndims, t.dstBlockBytes.data(), t.srcBlockBytes.data(),
                              t.srcDims.data(), t.counts.data());

            std::string label = ::testing::PrintToString(c.srcDims) + " by " + ::testing::PrintToString(c.counts) +
                                ", element size " + std::to_string(elementBytes);
            EXPECT_EQ(Bytes(dst.begin(), dst.begin() + dstBytes), naiveTiling(src, c.srcDims, c.counts, elementBytes))
                << label;
            EXPECT_EQ(Bytes(dst.begin() + dstBytes, dst.end()), Bytes(guardBytes, untouched)) << label;
            size_t readFromSource = 0, written = 0;
            for (const Copy &copy : recordedCopies) {
                if (copy.from >= src.data() && copy.from < src.data() + src.size())
                    readFromSource += copy.bytes;
                written += copy.bytes;
            }
            EXPECT_EQ(readFromSource, (size_t)srcBytes) << label;
            EXPECT_EQ(written, (size_t)dstBytes) << label;
            bool allOnes = true;
            for (int32_t count : c.counts)
                allOnes = allOnes && count == 1;
            if (allOnes) {
                EXPECT_EQ(Bytes(dst.begin(), dst.begin() + dstBytes), Bytes(src.begin(), src.begin() + srcBytes))
                    << label << ": not a byte copy";
            }
            layouts.push_back(Bytes(dst.begin(), dst.begin() + dstBytes));
        }
        // The 8-byte layout is the 1-byte one with every byte widened to eight.
        Bytes widened;
        for (unsigned char b : layouts[0])
            widened.insert(widened.end(), 8, b);
        EXPECT_EQ(layouts[1], widened) << ::testing::PrintToString(c.srcDims);
    }
}

// Depth first: each source column lands and is replicated before the next,
// and a dimension's block is replicated once all its slices are in place.
TEST(TileBlock, PlacesAndReplicatesDepthFirst)
{
    Tables t = tablesFor({2, 3}, {2, 2}, 1);
    Bytes src = {1, 2, 3, 4, 5, 6}, dst(24, untouched);
    recordedCopies.clear();
    recordedTileBlock(dst.data(), src.data(), 2, t.dstBlockBytes.data(), t.srcBlockBytes.data(), t.srcDims.data(),
                      t.counts.data());
    // (from source?, from offset, to offset, length)
    std::vector<std::vector<int>> copies;
    for (const Copy &copy : recordedCopies) {
        bool fromSource = copy.from >= src.data() && copy.from < src.data() + src.size();
        int from = (int)(copy.from - (fromSource ? src.data() : dst.data()));
        copies.push_back({fromSource, from, (int)(copy.to - dst.data()), (int)copy.bytes});
    }
    const std::vector<std::vector<int>> expected = {{1, 0, 0, 2}, {0, 0, 2, 2}, {1, 2, 4, 2}, {0, 4, 6, 2},
                                                    {1, 4, 8, 2}, {0, 8, 10, 2}, {0, 0, 12, 12}};
    EXPECT_EQ(copies, expected);
}

// A million dimensions, nearly all of extent 1 and count 1: the same layout
// as the two that tile, without a million levels of recursion on the stack.
TEST(TileBlock, ManyDimensionsOfOne)
{
    const int32_t ndims = 1000000;
    std::vector<int32_t> srcDims(ndims, 1), counts(ndims, 1);
    srcDims[0] = 2;
    srcDims[ndims - 1] = 3;
    counts[0] = 2;
    counts[ndims - 1] = 2;
    Tables t = tablesFor(srcDims, counts, 1);
    Bytes src = {1, 2, 3, 4, 5, 6}, dst(24 + 16, untouched);
    tileBlock(dst.data(), src.data(), ndims, t.dstBlockBytes.data(), t.srcBlockBytes.data(), t.srcDims.data(),
              t.counts.data());
    EXPECT_EQ(Bytes(dst.begin(), dst.begin() + 24), naiveTiling(src, {2, 3}, {2, 2}, 1));
    EXPECT_EQ(Bytes(dst.begin() + 24, dst.end()), Bytes(16, untouched));
}

// Dimensions beyond the source's: the tiled block, then one replication by the product of their counts.
TEST(TileBlock, ExtraDimensionsByOneReplication)
{
    Tables t = tablesFor({2, 2}, {1, 1}, 8);
    Bytes src(32);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = (unsigned char)(i + 1);
    Bytes dst(96 + 16, untouched);
    tileBlock(dst.data(), src.data(), 2, t.dstBlockBytes.data(), t.srcBlockBytes.data(), t.srcDims.data(),
              t.counts.data());
    EXPECT_EQ(Bytes(dst.begin() + 32, dst.end()), Bytes(96 - 32 + 16, untouched));
    replicateInPlace(dst.data(), t.dstBlockBytes[1], 3);
    EXPECT_EQ(Bytes(dst.begin(), dst.begin() + 96), naiveTiling(src, {2, 2}, {1, 1, 3}, 8));
    EXPECT_EQ(Bytes(dst.begin() + 96, dst.end()), Bytes(16, untouched));
}

namespace {

// The tiling with the highest dimension's count taken as 1: what placing its
// slices alone lays out.
Bytes naiveSlices(const Bytes &src, const std::vector<int32_t> &srcDims, std::vector<int32_t> counts,
                  int32_t elementBytes)
{
    counts[srcDims.size() - 1] = 1;
    return naiveTiling(src, srcDims, counts, elementBytes);
}

int32_t copiesToTileOneSlice(const Tables &t, int32_t ndims)
{
    Bytes src(t.srcBlockBytes[ndims - 2]), dst(t.dstBlockBytes[ndims - 2]);
    recordedCopies.clear();
    recordedTileBlock(dst.data(), src.data(), ndims - 1, t.dstBlockBytes.data(), t.srcBlockBytes.data(),
                      t.srcDims.data(), t.counts.data());
    return (int32_t)recordedCopies.size();
}

}  // namespace

// Many slices under a cache line, by shuffles and by unit loads and stores,
// over all of them and over a range in the middle: the naive tiling's bytes,
// nothing written outside the range, and no copy per slice (only those that
// tile one slice, for the table of where each byte comes from).
TEST(TileSlices, ManySmallSlicesWithoutACopyEach)
{
    struct Case {
        std::vector<int32_t> srcDims, counts;
    };
    const Case cases[] = {
        {{1, 1000}, {3, 1}},    {{1, 17}, {3, 1}},      {{1, 500}, {1, 1}},     {{2, 999}, {5, 2}},
        {{3, 500}, {2, 1}},     {{7, 300}, {1, 1}},     {{4, 100}, {4, 3}},     {{1, 2, 600}, {2, 3, 1}},
        {{1, 1, 400}, {1, 1, 2}}, {{2, 1, 2, 200}, {1, 3, 2, 1}},
    };
    const int32_t guardBytes = 64;
    for (const Case &c : cases) {
        const int32_t ndims = (int32_t)c.srcDims.size(), slices = c.srcDims.back();
        for (int32_t elementBytes : {1, 2, 4, 8}) {
            Tables t = tablesFor(c.srcDims, c.counts, elementBytes);
            const int32_t sliceBytes = t.dstBlockBytes[ndims - 2];
            if (sliceBytes >= smallSliceBytes)
                continue;
            // Exactly the source's bytes, so that a sanitizer sees any load beyond them.
            Bytes src(t.srcBlockBytes.back());
            for (size_t i = 0; i < src.size(); ++i)
                src[i] = (unsigned char)(i * 13 + i / 256 + 1);
            const Bytes expected = naiveSlices(src, c.srcDims, c.counts, elementBytes);
            const int32_t copiesForOneSlice = copiesToTileOneSlice(t, ndims);
            for (int useShuffles : {1, 0}) {
                for (auto range : {std::pair<int32_t, int32_t>{0, slices}, {slices / 4, slices - slices / 3}}) {
                    std::string label = ::testing::PrintToString(c.srcDims) + " by " +
                                        ::testing::PrintToString(c.counts) + ", element size " +
                                        std::to_string(elementBytes) + (useShuffles ? ", shuffles" : ", unit moves") +
                                        ", slices " + std::to_string(range.first) + " to " +
                                        std::to_string(range.second);
                    Bytes dst(guardBytes + expected.size() + guardBytes, untouched);
                    unsigned char *out = dst.data() + guardBytes;
                    recordedCopies.clear();
                    tileSmallSlices(out, src.data(), ndims, t.dstBlockBytes.data(), t.srcBlockBytes.data(),
                                    t.srcDims.data(), t.counts.data(), range.first, range.second, useShuffles);
                    EXPECT_EQ((int32_t)recordedCopies.size(), copiesForOneSlice) << label;
                    const size_t from = (size_t)range.first * sliceBytes, to = (size_t)range.second * sliceBytes;
                    Bytes wanted(dst.size(), untouched);
                    std::copy(expected.begin() + from, expected.begin() + to, wanted.begin() + guardBytes + from);
                    EXPECT_EQ(dst, wanted) << label;
                }
            }
        }
    }
}

// Large results shared out among threads: the same bytes as one thread for
// every thread count, and nothing written beyond the result.
TEST(TileArray, SameBytesForEveryThreadCount)
{
    struct Case {
        const char *label;
        std::vector<int32_t> srcDims, counts;
    };
    const Case cases[] = {
        {"square by [3 2]: slices shared out, large copies in pieces", {1500, 1500}, {3, 2}},
        {"row by [3 1]: small slices shared out", {1, 3000000}, {3, 1}},
        {"two columns by [5 2]: fewer slices than threads", {1000000, 2}, {5, 2}},
        {"column by [1 1 6]: the extra dimensions' copies in pieces", {2000000, 1}, {1, 1, 6}},
        {"3-d by [1 1 1 300]: small first copies, then large", {300, 1, 100}, {1, 1, 1, 300}},
        {"two short columns by [1 1 10^6]: pieces of a few bytes each", {10, 2}, {1, 1, 1000000}},
    };
    ThreadsVariable restore;
    setThreadsVariable(nullptr);
    const int32_t cores = parallelThreadCount();
    const int32_t guardBytes = 64;
    for (const Case &c : cases) {
        Tables t = tablesFor(c.srcDims, std::vector<int32_t>(c.counts.begin(), c.counts.begin() + c.srcDims.size()), 1);
        const int32_t ndims = (int32_t)c.srcDims.size();
        int32_t extraCopies = 1;
        for (size_t i = c.srcDims.size(); i < c.counts.size(); ++i)
            extraCopies *= c.counts[i];
        const size_t outBytes = (size_t)t.dstBlockBytes.back() * extraCopies;
        Bytes src(t.srcBlockBytes.back());
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = (unsigned char)(i * 7 + i / 251);
        Bytes oneThread(outBytes + guardBytes, untouched);
        tileBlock(oneThread.data(), src.data(), ndims, t.dstBlockBytes.data(), t.srcBlockBytes.data(),
                  t.srcDims.data(), t.counts.data());
        if (extraCopies > 1)
            replicateInPlace(oneThread.data(), t.dstBlockBytes.back(), extraCopies);
        for (int32_t threads : {1, 2, 3, cores}) {
            Bytes dst(outBytes + guardBytes, untouched);
            tileArray(dst.data(), src.data(), ndims, t.dstBlockBytes.data(), t.srcBlockBytes.data(), t.srcDims.data(),
                      t.counts.data(), extraCopies, threads);
            if (std::memcmp(dst.data(), oneThread.data(), dst.size()) != 0) {
                auto differ = std::mismatch(dst.begin(), dst.end(), oneThread.begin());
                ADD_FAILURE() << c.label << ", " << threads << " threads: first differing byte "
                              << (differ.first - dst.begin());
            }
        }
    }
}
