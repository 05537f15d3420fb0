// What every tilesweep host stands on, written once: the class table, the
// shape rules of the 32-bit interface, the ledger of what a call made, and the
// handling of the blocks an array holds (reallocation, copies, replacement).
//
// The core has a vocabulary of its own (class numbers, complexities) and sees
// no host's declarations, so that a host whose own headers cannot meet mex.h
// (Octave's) can read it. Each host checks at compile time that it numbers
// the classes as the core does (class_numbering.h).
//
// A host keeps its own arrays (the standalone host's records, the native
// Octave host's wrapped values), each built on the core's table of the
// blocks it holds, and chooses where blocks come from. The ledger knows every
// block by its pointer, with its size, the allocator that made it and the
// array that holds it, and every array by its table; when a call ends it
// releases what the call made and did not hand back.
//
// Nothing here raises an error: each check answers, and the host ends the
// call in its own way (a longjmp, an Octave error). Nothing here is global:
// a host owns its ledger.
#ifndef TILESWEEP_HOST_CORE_H
#define TILESWEEP_HOST_CORE_H

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tilesweep {
namespace core {

// ---- Classes ----

// The class numbers of the host interface, as MATLAB and Octave number them.
enum ClassNumber : int32_t {
    kUnknownClass = 0,
    kCellClass,
    kStructClass,
    kLogicalClass,
    kCharClass,
    kVoidClass,
    kDoubleClass,
    kSingleClass,
    kInt8Class,
    kUint8Class,
    kInt16Class,
    kUint16Class,
    kInt32Class,
    kUint32Class,
    kInt64Class,
    kUint64Class,
    kFunctionClass
};
enum Complexity : int32_t { kReal = 0, kComplex = 1 };

// Bytes per element as the host stores them; cells and structs hold one
// pointer per element, and classes without elements 0.
size_t elementBytes(int32_t classId);
// The class's name as the host's users write it ("double", "int8"...).
const char *className(int32_t classId);
// Numeric, logical or char: the classes a numeric array may have.
bool isNumericOrText(int32_t classId);
// Cells, structs and function handles keep no data block of their own.
bool holdsDataBlock(int32_t classId);
// The first element of a block of the class as a double, as mxGetScalar reads it.
double firstValueAsDouble(int32_t classId, const void *data);

// ---- Shapes ----

// The host keeps at least two extents and drops trailing singletons beyond
// them; the second form writes them into kept, reusing its room.
std::vector<int32_t> normaliseExtents(int32_t ndims, const int32_t *dims);
void normaliseExtents(int32_t ndims, const int32_t *dims, std::vector<int32_t> &kept);
bool extentsNonNegative(int32_t ndims, const int32_t *dims);
// The product of the extents, negative ones counted as 0; 1 for none. The
// 64-bit forms take the extents of a host whose own extents are wider.
uint64_t elementCount(const int32_t *dims, size_t ndims);
uint64_t elementCount(const int64_t *dims, size_t ndims);
// The product of every extent beyond the first (mxGetN).
uint64_t columnCount(const int32_t *dims, size_t ndims);
uint64_t columnCount(const int64_t *dims, size_t ndims);
// A 32-bit host's limits: at most 2^31 - 1 elements, whose bytes fit in 32 bits.
bool withinInterfaceLimits(uint64_t elements, size_t elementBytes);

// ---- Blocks and arrays of a call ----

// Where a host's blocks come from. allocate returns nullptr when there is no
// memory (bytes may be 0: the block is still a distinct pointer); zero asks
// for zero bytes. release gets the bytes the block was made with.
struct BlockAllocator {
    void *(*allocate)(size_t bytes, bool zero, void *context);
    void (*release)(void *block, size_t bytes, void *context);
    void *context;
};

// The blocks an array holds, by what they hold: every host's array is built
// on this table, and the ledger knows arrays by it. An entry may also point
// at storage the ledger does not know (an input's, lent by the host's caller).
struct HeldBlocks {
    void *real = nullptr;             // the real part, or the data of a class without parts
    void *imag = nullptr;             // the imaginary part
    void *columnStarts = nullptr;     // a sparse array's 32-bit column starts, as the plug-ins read them
    void *rowIndices = nullptr;       // its row indices, in the host's own layout
    void *hostColumnStarts = nullptr; // its column starts in the host's own layout, where that differs
};

struct LedgerBlock {
    size_t bytes;
    const BlockAllocator *allocator;  // must outlive the block
    HeldBlocks *holder;               // the array the block is attached to, or nullptr
    bool callScoped;                  // released when the call ends unless an array handed back holds it
};

// The ledger's tables take their entries from a pool of their own, so that a
// ledger that serves call after call stops asking the heap for them. They are
// the core's alone: a host reaches them only through the operations below.
class Ledger {
public:
    // remembersReleases: whether the ledger keeps what the running call
    // released, for a host that tells a double free from a stray pointer.
    explicit Ledger(bool remembersReleases = true) : tables_(remembersReleases) {}

private:
    friend struct LedgerTables;  // the core's own access (ledger.cpp)
    struct Tables {
        explicit Tables(bool remembers) : remembersReleases(remembers) {}
        std::pmr::unsynchronized_pool_resource entries;
        std::pmr::unordered_map<const void *, LedgerBlock> blocks{&entries};
        // array -> made by the running call and not handed back
        std::pmr::unordered_map<const HeldBlocks *, bool> arrays{&entries};
        // What the running call released, where the ledger remembers it.
        std::pmr::unordered_set<const void *> releasedThisCall{&entries};
        bool remembersReleases;
        // What the end of a call releases, gathered before it is released.
        std::pmr::vector<const void *> leftOver{&entries};
        bool callRunning = false;
    };
    Tables tables_;
};

// A block from allocator, made by the running call when one runs (and then
// released at its end unless kept) or else owned by the host's caller.
// nullptr when the allocator has no memory; the host decides what follows.
void *ledgerAllocate(Ledger &ledger, const BlockAllocator &allocator, size_t bytes, bool zero);
const LedgerBlock *ledgerFind(const Ledger &ledger, const void *block);
// Whether the running call released this block (a second release is a double free).
bool ledgerReleasedThisCall(const Ledger &ledger, const void *block);
// Gives the block back to its allocator; false when the ledger does not know it.
bool ledgerRelease(Ledger &ledger, const void *block);
// Forgets the block without releasing it: something else (an Octave array
// that adopted it) owns it now.
void ledgerForget(Ledger &ledger, const void *block);
// The array holds the block now, and the block goes where the array goes.
void ledgerAttach(Ledger &ledger, const void *block, HeldBlocks *array);
// The array lets go of the block: it stays with the running call, which
// releases it at its end; outside a call it is released at once.
void ledgerDetach(Ledger &ledger, const void *block);

void ledgerAddArray(Ledger &ledger, const HeldBlocks *array);
bool ledgerHasArray(const Ledger &ledger, const HeldBlocks *array);
// Made by the running call and not handed back.
bool ledgerArrayCallScoped(const Ledger &ledger, const HeldBlocks *array);
int32_t ledgerLiveBlocks(const Ledger &ledger);
// Arrays that outlive calls (caller-owned).
int32_t ledgerKeptArrays(const Ledger &ledger);
// The array is being destroyed: releaseHeldBlocks, and the ledger forgets it.
void releaseArray(Ledger &ledger, HeldBlocks *array);
// The array and the blocks it holds are handed back: they outlive the call,
// owned by the host's caller.
void keepArray(Ledger &ledger, HeldBlocks *array);

void ledgerBeginCall(Ledger &ledger);
bool ledgerCallRunning(const Ledger &ledger);
struct CallRelease {
    int32_t arrays;  // destroyed by the host's destroyArray
    int32_t blocks;  // held by no array
};
// Ends the call: every array the call made and did not hand back goes to
// destroyArray (which releases it through releaseArray and frees the host's
// record of it), then every block of the call that no array holds is released.
CallRelease ledgerEndCall(Ledger &ledger, void (*destroyArray)(HeldBlocks *array, void *context), void *context);
// Ends the call of a ledger that serves that one call alone (a host that
// gives each call a ledger of its own): every array the ledger knows goes to
// destroyArray, which must release it through releaseArray, and every block
// it knows is released, whoever holds it. It asks for no memory, so it also
// ends a call whose memory has run out.
void ledgerReleaseAll(Ledger &ledger, void (*destroyArray)(HeldBlocks *array, void *context), void *context) noexcept;

// ---- The blocks an array holds ----

// The array holds every block of its table that the ledger knows.
void holdBlocks(Ledger &ledger, HeldBlocks *array);
// The blocks the array holds are released, and the entries of its table that
// named them emptied; entries it does not hold are left alone.
void releaseHeldBlocks(Ledger &ledger, HeldBlocks *array);
// Copies every entry of from's table that the ledger knows, whole, into a
// new block from allocator that copy holds in the same entry. false when the
// allocator has no memory: what was copied by then is copy's, and goes with it.
bool copyBlocks(Ledger &ledger, const BlockAllocator &allocator, const HeldBlocks &from, HeldBlocks *copy);
// The array that holds the block lets go of it: the entries of its table
// that name it are emptied, and the block stays with the running call
// (ledgerDetach).
void dropFromHolder(Ledger &ledger, const void *block);
// mxFree: the block's holder lets go of it, and it is released. false when
// the ledger does not know the block.
bool freeBlock(Ledger &ledger, const void *block);
// mxRealloc of a block the ledger knows: a block of bytes from allocator
// that starts with the old one's bytes (as many as both hold), in its place.
// The old block is released, and the array that held it holds nothing in its
// place until the plug-in attaches one. nullptr when the allocator has no
// memory: the old block is left as it was.
void *reallocateBlock(Ledger &ledger, const BlockAllocator &allocator, void *block, size_t bytes);
// mxSetData and mxSetPi: the array's real or imaginary part becomes block,
// which it holds from now on (when the ledger knows it). The block the part
// held before, if another, is let go of (ledgerDetach).
void setPart(Ledger &ledger, HeldBlocks *array, void *HeldBlocks::*part, void *block);

}  // namespace core
}  // namespace tilesweep

#endif
