// The host core on its own, with an allocator of the test's as a host other
// than the standalone one brings (blocks from operator new[], some of them
// adopted by the host's values): the ledger's account of a call, the blocks
// an array holds as every host handles them, and the shape rules against
// values worked out by hand.
#include "class_bytes.h"
#include "host_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

// The test's arrays are bare tables of blocks; destroying one releases what
// it holds, as a host's destroyArray does.
struct Destroyed {
    Ledger *ledger;
    std::vector<const HeldBlocks *> arrays;
};

void destroyArray(HeldBlocks *array, void *context)
{
    Destroyed *destroyed = static_cast<Destroyed *>(context);
    releaseArray(*destroyed->ledger, array);
    destroyed->arrays.push_back(array);
}

// A ledger with the test's allocator and arrays, as a host sets one up.
struct TestLedger {
    Blocks blocks;
    const BlockAllocator allocator{newBlock, deleteBlock, &blocks};
    Ledger ledger;
    Destroyed destroyed{&ledger, {}};
};

class HostCoreLedger : public testing::Test, protected TestLedger {};

std::vector<size_t> sorted(std::vector<size_t> sizes)
{
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

}  // namespace

TEST_F(HostCoreLedger, EndOfCallReleasesWhatTheCallDidNotHandBack)
{
    HeldBlocks input, result, scratch;

    ledgerAddArray(ledger, &input);  // made outside a call: the caller's
    input.real = ledgerAllocate(ledger, allocator, 8, true);
    holdBlocks(ledger, &input);

    ledgerBeginCall(ledger);
    ledgerAddArray(ledger, &result);
    result.real = ledgerAllocate(ledger, allocator, 16, false);
    holdBlocks(ledger, &result);
    ledgerAddArray(ledger, &scratch);
    scratch.real = ledgerAllocate(ledger, allocator, 24, false);
    holdBlocks(ledger, &scratch);
    ledgerAllocate(ledger, allocator, 32, false);  // a loose block
    void *adopted = ledgerAllocate(ledger, allocator, 40, false);
    ledgerForget(ledger, adopted);  // a host value owns it now
    EXPECT_TRUE(ledgerArrayCallScoped(ledger, &result));
    EXPECT_FALSE(ledgerArrayCallScoped(ledger, &input));
    keepArray(ledger, &result);

    CallRelease released = ledgerEndCall(ledger, destroyArray, &destroyed);
    EXPECT_EQ(released.arrays, 1);
    EXPECT_EQ(released.blocks, 1);
    EXPECT_EQ(destroyed.arrays, std::vector<const HeldBlocks *>{&scratch});
    EXPECT_EQ(blocks.releasedBytes, (std::vector<size_t>{24, 32}));
    EXPECT_TRUE(ledgerHasArray(ledger, &result));
    EXPECT_FALSE(ledgerArrayCallScoped(ledger, &result));
    EXPECT_EQ(ledgerKeptArrays(ledger), 2);
    EXPECT_EQ(ledgerLiveBlocks(ledger), 2);  // the input's and the result's
    EXPECT_EQ(ledgerFind(ledger, result.real)->holder, &result);
    EXPECT_FALSE(ledgerFind(ledger, result.real)->callScoped);
    EXPECT_EQ(ledgerFind(ledger, adopted), nullptr);
    EXPECT_EQ(blocks.live, 3);  // the input's, the result's and the adopted one

    // A later call releases none of them.
    ledgerBeginCall(ledger);
    released = ledgerEndCall(ledger, destroyArray, &destroyed);
    EXPECT_EQ(released.arrays + released.blocks, 0);
    EXPECT_EQ(blocks.live, 3);

    releaseArray(ledger, &input);
    releaseArray(ledger, &result);
    deleteBlock(adopted, 40, &blocks);
    EXPECT_EQ(blocks.live, 0);
    EXPECT_EQ(ledgerKeptArrays(ledger), 0);
}

// A host that gives each call a ledger of its own (the .oct host) ends the
// call with everything the ledger knows released: arrays handed back or not,
// blocks held or loose, and one whose holder no longer names it. The ledger
// then serves the next call empty, and remembers no release where told not to.
TEST(HostCore, LedgerOfOneCallReleasesEverythingItKnows)
{
    Blocks blocks;
    const BlockAllocator allocator{newBlock, deleteBlock, &blocks};
    Ledger ledger(false);
    Destroyed destroyed{&ledger, {}};
    HeldBlocks result, scratch;

    ledgerBeginCall(ledger);
    EXPECT_TRUE(ledgerCallRunning(ledger));
    ledgerAddArray(ledger, &result);
    result.real = ledgerAllocate(ledger, allocator, 16, false);
    holdBlocks(ledger, &result);
    keepArray(ledger, &result);
    ledgerAddArray(ledger, &scratch);
    void *stale = ledgerAllocate(ledger, allocator, 24, false);
    ledgerAttach(ledger, stale, &scratch);  // held, though no entry of scratch names it
    ledgerAllocate(ledger, allocator, 32, false);  // a loose block
    void *freed = ledgerAllocate(ledger, allocator, 8, false);
    ledgerRelease(ledger, freed);
    EXPECT_FALSE(ledgerReleasedThisCall(ledger, freed));

    ledgerReleaseAll(ledger, destroyArray, &destroyed);
    EXPECT_FALSE(ledgerCallRunning(ledger));
    EXPECT_EQ(destroyed.arrays.size(), 2u);
    EXPECT_FALSE(ledgerHasArray(ledger, &result));
    EXPECT_FALSE(ledgerHasArray(ledger, &scratch));
    EXPECT_EQ(ledgerLiveBlocks(ledger), 0);
    EXPECT_EQ(blocks.live, 0);
    EXPECT_EQ(sorted(blocks.releasedBytes), (std::vector<size_t>{8, 16, 24, 32}));

    ledgerBeginCall(ledger);
    EXPECT_EQ(ledgerEndCall(ledger, destroyArray, &destroyed).blocks, 0);
}

TEST_F(HostCoreLedger, BlocksLetGoStayWithTheCallOrGoAtOnce)
{
    HeldBlocks kept;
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
    EXPECT_EQ(ledgerEndCall(ledger, destroyArray, &destroyed).blocks, 1);
    EXPECT_EQ(blocks.releasedBytes, (std::vector<size_t>{4, 20, 12}));

    ledgerBeginCall(ledger);  // a new call forgets what the last one freed
    EXPECT_FALSE(ledgerReleasedThisCall(ledger, freed));
    ledgerEndCall(ledger, destroyArray, &destroyed);

    blocks.exhausted = true;
    EXPECT_EQ(ledgerAllocate(ledger, allocator, 8, true), nullptr);
    EXPECT_EQ(ledgerLiveBlocks(ledger), 0);
    EXPECT_EQ(blocks.live, 0);
}

// A 16-byte block, held by an array or loose, made inside or outside a call,
// reallocated to 24 bytes or copied with the array that names it: what is
// live after the operation, who holds the new block and what the array
// names, and what the end of the call releases.
TEST(HostCore, ReallocationAndCopiesOfHeldAndLooseBlocks)
{
    enum Operation { kReallocate, kCopy };
    struct Row {
        bool held;
        bool inCall;
        Operation operation;
        int32_t liveAfter;
        bool newBlockHeldByCopy;          // else held by no array
        bool ownerStillNamesBlock;        // the array's real entry after the operation
        std::vector<size_t> releasedAtEnd;  // sizes, when the call (or a later one) ends
        int32_t liveAtEnd;
    };
    const Row rows[] = {
        {true, true, kReallocate, 1, false, false, {24}, 0},
        {true, false, kReallocate, 1, false, false, {}, 1},
        {false, true, kReallocate, 1, false, false, {24}, 0},
        {false, false, kReallocate, 1, false, false, {}, 1},
        {true, true, kCopy, 2, true, true, {16, 16}, 0},
        {true, false, kCopy, 2, true, true, {}, 2},
        {false, true, kCopy, 2, true, true, {16, 16}, 0},
        {false, false, kCopy, 2, true, true, {}, 2},
    };
    const unsigned char pattern[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << (row.held ? "held" : "loose") << ", " << (row.inCall ? "inside" : "outside")
                                        << " a call, " << (row.operation == kReallocate ? "reallocate" : "copy"));
        TestLedger test;
        Blocks &blocks = test.blocks;
        const BlockAllocator &allocator = test.allocator;
        Ledger &ledger = test.ledger;
        HeldBlocks owner, copy;
        if (row.inCall)
            ledgerBeginCall(ledger);
        ledgerAddArray(ledger, &owner);
        void *block = ledgerAllocate(ledger, allocator, 16, false);
        std::memcpy(block, pattern, 16);
        // A loose block may still be named by an array (an input's converted part).
        if (row.held || row.operation == kCopy)
            owner.real = block;
        if (row.held)
            holdBlocks(ledger, &owner);

        void *made = nullptr;
        if (row.operation == kReallocate) {
            made = reallocateBlock(ledger, allocator, block, 24);
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(blocks.releasedBytes, std::vector<size_t>{16}) << "the old block goes at once";
            EXPECT_EQ(ledgerFind(ledger, block), nullptr);
        } else {
            ledgerAddArray(ledger, &copy);
            ASSERT_TRUE(copyBlocks(ledger, allocator, owner, &copy));
            made = copy.real;
            EXPECT_NE(made, block);
            EXPECT_EQ(ledgerFind(ledger, block)->holder, row.held ? &owner : nullptr);
        }
        EXPECT_EQ(std::memcmp(made, pattern, 16), 0);
        EXPECT_EQ(ledgerLiveBlocks(ledger), row.liveAfter);
        EXPECT_EQ(ledgerFind(ledger, made)->holder, row.newBlockHeldByCopy ? &copy : nullptr);
        EXPECT_EQ(owner.real, row.ownerStillNamesBlock ? block : nullptr);

        size_t releasedBefore = blocks.releasedBytes.size();
        if (!row.inCall)
            ledgerBeginCall(ledger);  // a later call, which must leave the caller's blocks alone
        ledgerEndCall(ledger, destroyArray, &test.destroyed);
        std::vector<size_t> releasedAtEnd(blocks.releasedBytes.begin() + releasedBefore, blocks.releasedBytes.end());
        EXPECT_EQ(sorted(releasedAtEnd), row.releasedAtEnd);
        EXPECT_EQ(ledgerLiveBlocks(ledger), row.liveAtEnd);
        EXPECT_EQ(blocks.live, row.liveAtEnd);

        for (HeldBlocks *array : {&owner, &copy})
            releaseArray(ledger, array);
        ledgerReleaseAll(ledger, destroyArray, &test.destroyed);
        EXPECT_EQ(blocks.live, 0);
    }
}

// mxSetData and mxSetPi on the core: the replaced part stays with the call or
// goes at once; mxFree of a held block empties its holder's entry.
TEST_F(HostCoreLedger, PartsReplacedAndBlocksFreed)
{
    HeldBlocks caller;
    ledgerAddArray(ledger, &caller);
    caller.real = ledgerAllocate(ledger, allocator, 8, true);
    holdBlocks(ledger, &caller);
    setPart(ledger, &caller, &HeldBlocks::real, ledgerAllocate(ledger, allocator, 12, false));
    EXPECT_EQ(blocks.releasedBytes, std::vector<size_t>{8}) << "outside a call the replaced part goes at once";
    EXPECT_EQ(ledgerFind(ledger, caller.real)->holder, &caller);

    ledgerBeginCall(ledger);
    HeldBlocks made;
    ledgerAddArray(ledger, &made);
    made.real = ledgerAllocate(ledger, allocator, 16, false);
    holdBlocks(ledger, &made);
    void *replaced = made.real;
    setPart(ledger, &made, &HeldBlocks::real, ledgerAllocate(ledger, allocator, 20, false));
    setPart(ledger, &made, &HeldBlocks::imag, ledgerAllocate(ledger, allocator, 20, false));
    EXPECT_EQ(blocks.releasedBytes.size(), 1u) << "inside a call it stays with the call";
    EXPECT_EQ(ledgerFind(ledger, replaced)->holder, nullptr);
    EXPECT_EQ(ledgerFind(ledger, made.imag)->holder, &made);

    void *imag = made.imag;
    EXPECT_TRUE(freeBlock(ledger, imag));
    EXPECT_EQ(made.imag, nullptr);
    EXPECT_FALSE(freeBlock(ledger, imag));
    dropFromHolder(ledger, made.real);
    EXPECT_EQ(made.real, nullptr);

    CallRelease released = ledgerEndCall(ledger, destroyArray, &destroyed);
    EXPECT_EQ(released.arrays, 1);
    EXPECT_EQ(released.blocks, 2);  // the replaced part and the dropped one
    EXPECT_EQ(ledgerLiveBlocks(ledger), 1);  // the caller's array's part
    releaseArray(ledger, &caller);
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
