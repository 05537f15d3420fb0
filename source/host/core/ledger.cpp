// The ledger of a host's blocks and arrays: who made them, who holds them,
// and what a call leaves behind for the host to release. Only this file
// reaches the ledger's tables; every other file, the core's own included,
// goes through its operations.
#include "host_core.h"

namespace tilesweep {
namespace core {

// Ledger names this struct as its friend, so its private tables are reached through these two
// overloads; the const one keeps queries such as ledgerFind from changing them.
struct LedgerTables {
    static Ledger::Tables &of(Ledger &ledger) { return ledger.tables_; }
    static const Ledger::Tables &of(const Ledger &ledger) { return ledger.tables_; }
};

void *ledgerAllocate(Ledger &ledger, const BlockAllocator &allocator, size_t bytes, bool zero)
{
    auto &tables = LedgerTables::of(ledger);
    void *block = allocator.allocate(bytes, zero, allocator.context);
    // The entry keeps the allocator's address, not a copy, and starts with no holder. Made outside
    // a call, the block is not callScoped, so ledgerEndCall leaves it alone.
    if (block != nullptr)
        tables.blocks[block] = LedgerBlock{bytes, &allocator, nullptr, tables.callRunning};
    return block;
}

// The pointer stays good while other blocks are added, but not once this block is released or
// forgotten.
const LedgerBlock *ledgerFind(const Ledger &ledger, const void *block)
{
    const auto &blocks = LedgerTables::of(ledger).blocks;
    auto found = blocks.find(block);
    return found == blocks.end() ? nullptr : &found->second;
}

// Ask this about a pointer ledgerFind does not know: an address released and handed out again in
// the same call is in both tables.
bool ledgerReleasedThisCall(const Ledger &ledger, const void *block)
{
    return LedgerTables::of(ledger).releasedThisCall.count(block) != 0;
}

bool ledgerRelease(Ledger &ledger, const void *block)
{
    auto &tables = LedgerTables::of(ledger);
    auto found = tables.blocks.find(block);
    if (found == tables.blocks.end())
        return false;
    // Copied out because the erase destroys the entry, while the allocator still needs its size
    // and context.
    LedgerBlock entry = found->second;
    tables.blocks.erase(found);
    entry.allocator->release(const_cast<void *>(block), entry.bytes, entry.allocator->context);
    if (tables.callRunning && tables.remembersReleases)
        tables.releasedThisCall.insert(block);
    return true;
}

void ledgerForget(Ledger &ledger, const void *block)
{
    LedgerTables::of(ledger).blocks.erase(block);
}

void ledgerAttach(Ledger &ledger, const void *block, HeldBlocks *array)
{
    if (block == nullptr)
        return;
    auto &blocks = LedgerTables::of(ledger).blocks;
    auto found = blocks.find(block);
    if (found == blocks.end())
        return;
    found->second.holder = array;
    // The block takes the array's scope: one made by the call but attached to a caller-owned array
    // stops being callScoped. An array the ledger does not know counts as caller-owned.
    found->second.callScoped = ledgerArrayCallScoped(ledger, array);
}

void ledgerDetach(Ledger &ledger, const void *block)
{
    if (block == nullptr)
        return;
    auto &tables = LedgerTables::of(ledger);
    auto found = tables.blocks.find(block);
    if (found == tables.blocks.end())
        return;
    // Only the ledger's side changes here; the array's own table still names the block until the
    // caller empties or overwrites that entry, as dropFromHolder and setPart do.
    found->second.holder = nullptr;
    if (tables.callRunning)
        found->second.callScoped = true;
    else
        ledgerRelease(ledger, block);
}

void ledgerAddArray(Ledger &ledger, const HeldBlocks *array)
{
    auto &tables = LedgerTables::of(ledger);
    tables.arrays[array] = tables.callRunning;
}

bool ledgerHasArray(const Ledger &ledger, const HeldBlocks *array)
{
    return LedgerTables::of(ledger).arrays.count(array) != 0;
}

bool ledgerArrayCallScoped(const Ledger &ledger, const HeldBlocks *array)
{
    const auto &arrays = LedgerTables::of(ledger).arrays;
    auto found = arrays.find(array);
    return found != arrays.end() && found->second;
}

int32_t ledgerLiveBlocks(const Ledger &ledger)
{
    return (int32_t)LedgerTables::of(ledger).blocks.size();
}

int32_t ledgerKeptArrays(const Ledger &ledger)
{
    int32_t kept = 0;
    for (const auto &entry : LedgerTables::of(ledger).arrays)
        kept += entry.second ? 0 : 1;
    return kept;
}

void releaseArray(Ledger &ledger, HeldBlocks *array)
{
    releaseHeldBlocks(ledger, array);
    LedgerTables::of(ledger).arrays.erase(array);
}

void keepArray(Ledger &ledger, HeldBlocks *array)
{
    auto &arrays = LedgerTables::of(ledger).arrays;
    auto found = arrays.find(array);
    // Cleared before holdBlocks, because ledgerAttach copies this flag into each block it
    // attaches.
    if (found != arrays.end())
        found->second = false;
    holdBlocks(ledger, array);
}

void ledgerBeginCall(Ledger &ledger)
{
    auto &tables = LedgerTables::of(ledger);
    tables.releasedThisCall.clear();
    tables.callRunning = true;
}

bool ledgerCallRunning(const Ledger &ledger)
{
    return LedgerTables::of(ledger).callRunning;
}

CallRelease ledgerEndCall(Ledger &ledger, void (*destroyArray)(HeldBlocks *array, void *context), void *context)
{
    auto &tables = LedgerTables::of(ledger);
    // Cleared first, so that a block detached while arrays are being destroyed is released at
    // once, and releases are no longer remembered.
    tables.callRunning = false;
    CallRelease released{0, 0};
    std::pmr::vector<const void *> &leftOver = tables.leftOver;
    leftOver.clear();
    // Gathered first, since destroyArray erases from this table through releaseArray and would
    // upset the iteration.
    for (const auto &entry : tables.arrays)
        if (entry.second)
            leftOver.push_back(entry.first);
    for (const void *array : leftOver) {
        destroyArray(static_cast<HeldBlocks *>(const_cast<void *>(array)), context);
        ++released.arrays;
    }
    leftOver.clear();
    // Runs after the arrays are gone, so their blocks are not counted: one left array with two
    // blocks and one loose block gives {1, 1}.
    for (const auto &entry : tables.blocks)
        if (entry.second.callScoped && entry.second.holder == nullptr)
            leftOver.push_back(entry.first);
    for (const void *block : leftOver) {
        ledgerRelease(ledger, block);
        ++released.blocks;
    }
    leftOver.clear();
    return released;
}

void ledgerReleaseAll(Ledger &ledger, void (*destroyArray)(HeldBlocks *array, void *context), void *context) noexcept
{
    auto &tables = LedgerTables::of(ledger);
    // With no call running, ledgerRelease does not add to releasedThisCall, which could ask for
    // memory.
    tables.callRunning = false;
    // Each array destroyed leaves the table, so the first entry is always the next one.
    while (!tables.arrays.empty())
        destroyArray(const_cast<HeldBlocks *>(tables.arrays.begin()->first), context);
    // Goes straight to each allocator, because ledgerRelease would erase entries under this loop;
    // the table is emptied afterwards.
    for (auto &entry : tables.blocks)
        entry.second.allocator->release(const_cast<void *>(entry.first), entry.second.bytes,
                                        entry.second.allocator->context);
    tables.blocks.clear();
    tables.leftOver.clear();
}

}  // namespace core
}  // namespace tilesweep
