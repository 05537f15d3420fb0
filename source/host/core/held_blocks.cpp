// The blocks an array holds, handled alike in every host: holding and
// releasing them with the array, copying them, replacing a part, and the
// reallocation and freeing of a block an array may hold.
#include "host_core.h"

#include <cstring>

namespace tilesweep {
namespace core {

namespace {

// Every entry of an array's table, in one order.
constexpr void *HeldBlocks::*kEntries[] = {&HeldBlocks::real, &HeldBlocks::imag, &HeldBlocks::columnStarts,
                                           &HeldBlocks::rowIndices, &HeldBlocks::hostColumnStarts};

// The entries of the block's holder that name it are emptied; the ledger still has it held.
void emptyHolderEntries(const LedgerBlock *entry, const void *block)
{
    if (entry == nullptr || entry->holder == nullptr)
        return;
    for (void *HeldBlocks::*held : kEntries)
        if (entry->holder->*held == block)
            entry->holder->*held = nullptr;
}

}  // namespace

void holdBlocks(Ledger &ledger, HeldBlocks *array)
{
    for (void *HeldBlocks::*entry : kEntries)
        ledgerAttach(ledger, array->*entry, array);
}

void releaseHeldBlocks(Ledger &ledger, HeldBlocks *array)
{
    for (void *HeldBlocks::*entry : kEntries) {
        const LedgerBlock *found = array->*entry != nullptr ? ledgerFind(ledger, array->*entry) : nullptr;
        if (found != nullptr && found->holder == array) {
            ledgerRelease(ledger, array->*entry);
            array->*entry = nullptr;
        }
    }
}

bool copyBlocks(Ledger &ledger, const BlockAllocator &allocator, const HeldBlocks &from, HeldBlocks *copy)
{
    for (void *HeldBlocks::*entry : kEntries) {
        const LedgerBlock *found = from.*entry != nullptr ? ledgerFind(ledger, from.*entry) : nullptr;
        if (found == nullptr)
            continue;
        size_t bytes = found->bytes;
        void *to = ledgerAllocate(ledger, allocator, bytes, false);
        if (to == nullptr)
            return false;
        if (bytes > 0)
            std::memcpy(to, from.*entry, bytes);
        copy->*entry = to;
        ledgerAttach(ledger, to, copy);
    }
    return true;
}

void dropFromHolder(Ledger &ledger, const void *block)
{
    const LedgerBlock *found = block != nullptr ? ledgerFind(ledger, block) : nullptr;
    if (found == nullptr || found->holder == nullptr)
        return;
    emptyHolderEntries(found, block);
    ledgerDetach(ledger, block);
}

bool freeBlock(Ledger &ledger, const void *block)
{
    emptyHolderEntries(block != nullptr ? ledgerFind(ledger, block) : nullptr, block);
    return ledgerRelease(ledger, block);
}

void *reallocateBlock(Ledger &ledger, const BlockAllocator &allocator, void *block, size_t bytes)
{
    const LedgerBlock *found = ledgerFind(ledger, block);
    size_t kept = found != nullptr && found->bytes < bytes ? found->bytes : bytes;
    void *moved = ledgerAllocate(ledger, allocator, bytes, false);
    if (moved == nullptr)
        return nullptr;
    if (kept > 0)
        std::memcpy(moved, block, kept);
    freeBlock(ledger, block);
    return moved;
}

void setPart(Ledger &ledger, HeldBlocks *array, void *HeldBlocks::*part, void *block)
{
    if (array->*part != block)
        ledgerDetach(ledger, array->*part);
    array->*part = block;
    ledgerAttach(ledger, block, array);
}

}  // namespace core
}  // namespace tilesweep
