// What every tilesweep host stands on, written once: the class table, the
// shape rules of the 32-bit interface, and the ledger of what a call made.
//
// A host keeps its own arrays (the standalone host's records, the native
// Octave host's wrapped values) and chooses where blocks come from. The
// ledger knows every block by its pointer, with its size, the allocator that
// made it and the array that holds it, and every array by its handle; when a
// call ends it releases what the call made and did not hand back.
//
// Nothing here raises an error: each check answers, and the host ends the
// call in its own way (a longjmp, an Octave error). Nothing here is global:
// a host owns its ledger.
#ifndef TILESWEEP_HOST_CORE_H
#define TILESWEEP_HOST_CORE_H

#include "mex.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tilesweep {
namespace core {

// ---- Classes ----

// Bytes per element as the host stores them; cells and structs hold one
// pointer per element, and classes without elements 0.
size_t elementBytes(mxClassID classId);
// The class's name as the host's users write it ("double", "int8"...).
const char *className(mxClassID classId);
// Numeric, logical or char: the classes a numeric array may have.
bool isNumericOrText(mxClassID classId);
// Cells, structs and function handles keep no data block of their own.
bool holdsDataBlock(mxClassID classId);
// The first element of a block of the class as a double, as mxGetScalar reads it.
double firstValueAsDouble(mxClassID classId, const void *data);

// ---- Shapes ----

// The host keeps at least two extents and drops trailing singletons beyond them.
std::vector<int32_t> normaliseExtents(int32_t ndims, const int32_t *dims);
bool extentsNonNegative(int32_t ndims, const int32_t *dims);
// The product of the extents, negative ones counted as 0; 1 for none.
uint64_t elementCount(const int32_t *dims, size_t ndims);
// The product of every extent beyond the first (mxGetN).
uint64_t columnCount(const int32_t *dims, size_t ndims);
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

struct LedgerBlock {
    size_t bytes;
    const BlockAllocator *allocator;  // must outlive the block
    const void *holder;               // the array the block is attached to, or nullptr
    bool callScoped;                  // released when the call ends unless an array handed back holds it
};

// Arrays are opaque handles here (const void *): each host has its own kind.
struct Ledger {
    std::unordered_map<const void *, LedgerBlock> blocks;
    std::unordered_map<const void *, bool> arrays;  // handle -> made by the running call and not handed back
    std::unordered_set<const void *> releasedThisCall;
    bool callRunning = false;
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
void ledgerAttach(Ledger &ledger, const void *block, const void *array);
// The array lets go of the block: it stays with the running call, which
// releases it at its end; outside a call it is released at once.
void ledgerDetach(Ledger &ledger, const void *block);
// Releases the block if array holds it (the array is being destroyed).
void ledgerReleaseHeld(Ledger &ledger, const void *block, const void *array);

void ledgerAddArray(Ledger &ledger, const void *array);
void ledgerRemoveArray(Ledger &ledger, const void *array);
bool ledgerHasArray(const Ledger &ledger, const void *array);
// Made by the running call and not handed back.
bool ledgerArrayCallScoped(const Ledger &ledger, const void *array);
// The array and the given blocks it holds (nullptr entries skipped) are
// handed back: they outlive the call, owned by the host's caller.
void ledgerKeepArray(Ledger &ledger, const void *array, const void *const *heldBlocks, size_t blockCount);
int32_t ledgerLiveBlocks(const Ledger &ledger);
// Arrays that outlive calls (caller-owned).
int32_t ledgerKeptArrays(const Ledger &ledger);

void ledgerBeginCall(Ledger &ledger);
struct CallRelease {
    int32_t arrays;  // destroyed by the host's destroyArray
    int32_t blocks;  // held by no array
};
// Ends the call: every array the call made and did not hand back goes to
// destroyArray (which releases what it holds through ledgerReleaseHeld and
// calls ledgerRemoveArray), then every block of the call that no array holds
// is released.
CallRelease ledgerEndCall(Ledger &ledger, void (*destroyArray)(const void *array, void *context), void *context);

}  // namespace core
}  // namespace tilesweep

#endif
