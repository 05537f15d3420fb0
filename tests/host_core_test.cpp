// The host core on its own, with an allocator of the test's as a host other
// than the standalone one brings (blocks from operator new[], some of them
// adopted by the host's values): the ledger's account of a call, and the
// shape rules against values worked out by hand.
#include "class_bytes.h"
#include "host_core.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace tilesweep;
using namespace tilesweep::core;

namespace {

struct Blocks {
    int live = 0;
    std::vector<size_t> releasedBytes;  // in the order of release
    bool exhausted = false;
};

void *newBlock(size_t bytes, bool zero, void *context)
{
    Blocks *blocks = static_cast<Blocks *>(context);
    if (blocks->exhausted)
        return nullptr;
    ++blocks->live;
    return zero ? new char[bytes + 1]() : new char[bytes + 1];
}

void deleteBlock(void *block, size_t bytes, void *context)
{
    Blocks *blocks = static_cast<Blocks *>(context);
    --blocks->live;
    blocks->releasedBytes.push_back(bytes);
    delete[] static_cast<char *>(block);
}

// What the test's arrays hold, so that destroying one releases its block as a host's would.
struct Arrays {
    Ledger *ledger;
    std::map<const void *, void *> heldBlock;
    std::vector<const void *> destroyed;
};

void destroyArray(const void *array, void *context)
{
    Arrays *arrays = static_cast<Arrays *>(context);
    ledgerReleaseHeld(*arrays->ledger, arrays->heldBlock[array], array);
    ledgerRemoveArray(*arrays->ledger, array);
    arrays->destroyed.push_back(array);
}

}  // namespace

TEST(HostCore, EndOfCallReleasesWhatTheCallDidNotHandBack)
{
    Blocks blocks;
    const BlockAllocator allocator{newBlock, deleteBlock, &blocks};
    Ledger ledger;
    Arrays arrays{&ledger, {}, {}};
    int input = 0, result = 0, scratch = 0;  // the arrays' handles

    ledgerAddArray(ledger, &input);  // made outside a call: the caller's
    void *inputData = ledgerAllocate(ledger, allocator, 8, true);
    ledgerAttach(ledger, inputData, &input);
    arrays.heldBlock[&input] = inputData;

    ledgerBeginCall(ledger);
    ledgerAddArray(ledger, &result);
    void *resultData = ledgerAllocate(ledger, allocator, 16, false);
    ledgerAttach(ledger, resultData, &result);
    ledgerAddArray(ledger, &scratch);
    void *scratchData = ledgerAllocate(ledger, allocator, 24, false);
    ledgerAttach(ledger, scratchData, &scratch);
    arrays.heldBlock[&scratch] = scratchData;
    ledgerAllocate(ledger, allocator, 32, false);  // a loose block
    void *adopted = ledgerAllocate(ledger, allocator, 40, false);
    ledgerForget(ledger, adopted);  // a host value owns it now
    EXPECT_TRUE(ledgerArrayCallScoped(ledger, &result));
    EXPECT_FALSE(ledgerArrayCallScoped(ledger, &input));
    const void *held[] = {resultData, nullptr};
    ledgerKeepArray(ledger, &result, held, 2);

    CallRelease released = ledgerEndCall(ledger, destroyArray, &arrays);
    EXPECT_EQ(released.arrays, 1);
    EXPECT_EQ(released.blocks, 1);
    EXPECT_EQ(arrays.destroyed, std::vector<const void *>{&scratch});
    EXPECT_EQ(blocks.releasedBytes, (std::vector<size_t>{24, 32}));
    EXPECT_TRUE(ledgerHasArray(ledger, &result));
    EXPECT_FALSE(ledgerArrayCallScoped(ledger, &result));
    EXPECT_EQ(ledgerKeptArrays(ledger), 2);
    EXPECT_EQ(ledgerLiveBlocks(ledger), 2);  // the input's and the result's
    EXPECT_EQ(ledgerFind(ledger, resultData)->holder, &result);
    EXPECT_FALSE(ledgerFind(ledger, resultData)->callScoped);
    EXPECT_EQ(ledgerFind(ledger, adopted), nullptr);
    EXPECT_EQ(blocks.live, 3);  // the input's, the result's and the adopted one

    // A later call releases none of them.
    ledgerBeginCall(ledger);
    released = ledgerEndCall(ledger, destroyArray, &arrays);
    EXPECT_EQ(released.arrays + released.blocks, 0);
    EXPECT_EQ(blocks.live, 3);

    ledgerRelease(ledger, inputData);
    ledgerRelease(ledger, resultData);
    deleteBlock(adopted, 40, &blocks);
    EXPECT_EQ(blocks.live, 0);
}

TEST(HostCore, BlocksLetGoStayWithTheCallOrGoAtOnce)
{
    Blocks blocks;
    const BlockAllocator allocator{newBlock, deleteBlock, &blocks};
    Ledger ledger;
    Arrays arrays{&ledger, {}, {}};
    int kept = 0;
    ledgerAddArray(ledger, &kept);

    void *outside = ledgerAllocate(ledger, allocator, 4, false);
    ledgerAttach(ledger, outside, &kept);
    ledgerDetach(ledger, outside);  // no call to leave it with
    EXPECT_EQ(blocks.releasedBytes, std::vector<size_t>{4});

    void *during = ledgerAllocate(ledger, allocator, 12, false);
    ledgerAttach(ledger, during, &kept);
    ledgerBeginCall(ledger);
    ledgerDetach(ledger, during);
    EXPECT_EQ(blocks.releasedBytes.size(), 1u);
    void *freed = ledgerAllocate(ledger, allocator, 20, false);
    EXPECT_TRUE(ledgerRelease(ledger, freed));
    EXPECT_FALSE(ledgerRelease(ledger, freed));
    EXPECT_TRUE(ledgerReleasedThisCall(ledger, freed));
    EXPECT_EQ(ledgerEndCall(ledger, destroyArray, &arrays).blocks, 1);
    EXPECT_EQ(blocks.releasedBytes, (std::vector<size_t>{4, 20, 12}));

    ledgerBeginCall(ledger);  // a new call forgets what the last one freed
    EXPECT_FALSE(ledgerReleasedThisCall(ledger, freed));
    ledgerEndCall(ledger, destroyArray, &arrays);

    blocks.exhausted = true;
    EXPECT_EQ(ledgerAllocate(ledger, allocator, 8, true), nullptr);
    EXPECT_EQ(ledgerLiveBlocks(ledger), 0);
    EXPECT_EQ(blocks.live, 0);
}

TEST(HostCore, ShapeRules)
{
    struct Case {
        std::vector<int32_t> given;
        std::vector<int32_t> kept;
    };
    const Case normalised[] = {
        {{}, {1, 1}},         {{3}, {3, 1}},         {{1, 1, 1}, {1, 1}},
        {{2, 3, 1, 1}, {2, 3}}, {{0, 1, 4, 1}, {0, 1, 4}}, {{2, 1, 1, 5}, {2, 1, 1, 5}},
    };
    for (const Case &c : normalised)
        EXPECT_EQ(normaliseExtents((int32_t)c.given.size(), c.given.data()), c.kept) << c.given.size() << " extents";
    EXPECT_EQ(normaliseExtents(-1, nullptr), (std::vector<int32_t>{1, 1}));

    const int32_t extents[] = {2, 3, 4}, withNegative[] = {2, -3}, withZero[] = {5, 0, 7};
    EXPECT_EQ(elementCount(extents, 3), 24u);
    EXPECT_EQ(elementCount(withNegative, 2), 0u);
    EXPECT_EQ(elementCount(extents, 0), 1u);
    EXPECT_EQ(columnCount(extents, 3), 12u);
    EXPECT_EQ(columnCount(withZero, 3), 0u);
    EXPECT_EQ(columnCount(extents, 1), 1u);
    EXPECT_TRUE(extentsNonNegative(3, withZero));
    EXPECT_FALSE(extentsNonNegative(2, withNegative));

    // At most 2^31 - 1 elements, and at most 2^32 - 1 bytes.
    EXPECT_TRUE(withinInterfaceLimits(2147483647u, 1));
    EXPECT_FALSE(withinInterfaceLimits(2147483648u, 1));
    EXPECT_TRUE(withinInterfaceLimits(536870911u, 8));
    EXPECT_FALSE(withinInterfaceLimits(536870912u, 8));
    EXPECT_TRUE(withinInterfaceLimits(1073741823u, 4));
    EXPECT_FALSE(withinInterfaceLimits(1073741824u, 4));
}

TEST(HostCore, ClassTable)
{
    const mxClassID numeric[] = {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS,   mxUINT8_CLASS,  mxINT16_CLASS,
                                 mxUINT16_CLASS, mxINT32_CLASS,  mxUINT32_CLASS, mxINT64_CLASS,  mxUINT64_CLASS,
                                 mxLOGICAL_CLASS, mxCHAR_CLASS};
    for (mxClassID classId : numeric) {
        EXPECT_EQ(elementBytes(classId), classElementBytes(classId)) << className(classId);
        EXPECT_TRUE(isNumericOrText(classId)) << className(classId);
        EXPECT_TRUE(holdsDataBlock(classId)) << className(classId);
    }
    for (mxClassID classId : {mxCELL_CLASS, mxSTRUCT_CLASS, mxFUNCTION_CLASS, mxUNKNOWN_CLASS, mxVOID_CLASS})
        EXPECT_FALSE(isNumericOrText(classId)) << className(classId);
    EXPECT_FALSE(holdsDataBlock(mxCELL_CLASS));
    EXPECT_STREQ(className(mxUINT16_CLASS), "uint16");
    EXPECT_STREQ(className(static_cast<mxClassID>(99)), "unknown");

    // The first element as mxGetScalar reads it: the value itself, whatever the class.
    const int8_t int8Value = -7;
    const uint16_t charValue = 'A';
    const uint64_t largeValue = (uint64_t(1) << 63) + 2048;
    const float singleValue = 0.1f;
    EXPECT_EQ(firstValueAsDouble(mxINT8_CLASS, &int8Value), -7.0);
    EXPECT_EQ(firstValueAsDouble(mxCHAR_CLASS, &charValue), 65.0);
    EXPECT_EQ(firstValueAsDouble(mxUINT64_CLASS, &largeValue), 9223372036854777856.0);
    EXPECT_EQ(firstValueAsDouble(mxSINGLE_CLASS, &singleValue), (double)0.1f);
}
