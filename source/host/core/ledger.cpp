// The ledger of a host's blocks and arrays: who made them, who holds them,
// and what a call leaves behind for the host to release.
#include "host_core.h"

namespace tilesweep {
namespace core {

void *ledgerAllocate(Ledger &ledger, const BlockAllocator &allocator, size_t bytes, bool zero)
{
    void *block = allocator.allocate(bytes, zero, allocator.context);
    if (block != nullptr)
        ledger.blocks[block] = LedgerBlock{bytes, &allocator, nullptr, ledger.callRunning};
    return block;
}

const LedgerBlock *ledgerFind(const Ledger &ledger, const void *block)
{
    auto found = ledger.blocks.find(block);
    return found == ledger.blocks.end() ? nullptr : &found->second;
}

bool ledgerReleasedThisCall(const Ledger &ledger, const void *block)
{
    return ledger.releasedThisCall.count(block) != 0;
}

bool ledgerRelease(Ledger &ledger, const void *block)
{
    auto found = ledger.blocks.find(block);
    if (found == ledger.blocks.end())
        return false;
    LedgerBlock entry = found->second;
    ledger.blocks.erase(found);
    entry.allocator->release(const_cast<void *>(block), entry.bytes, entry.allocator->context);
    if (ledger.callRunning)
        ledger.releasedThisCall.insert(block);
    return true;
}

void ledgerForget(Ledger &ledger, const void *block)
{
    ledger.blocks.erase(block);
}

void ledgerAttach(Ledger &ledger, const void *block, const void *array)
{
    auto found = ledger.blocks.find(block);
    if (block == nullptr || found == ledger.blocks.end())
        return;
    found->second.holder = array;
    found->second.callScoped = ledgerArrayCallScoped(ledger, array);
}

void ledgerDetach(Ledger &ledger, const void *block)
{
    auto found = ledger.blocks.find(block);
    if (block == nullptr || found == ledger.blocks.end())
        return;
    found->second.holder = nullptr;
    if (ledger.callRunning)
        found->second.callScoped = true;
    else
        ledgerRelease(ledger, block);
}

void ledgerReleaseHeld(Ledger &ledger, const void *block, const void *array)
{
    const LedgerBlock *entry = block != nullptr ? ledgerFind(ledger, block) : nullptr;
    if (entry != nullptr && entry->holder == array)
        ledgerRelease(ledger, block);
}

void ledgerAddArray(Ledger &ledger, const void *array)
{
    ledger.arrays[array] = ledger.callRunning;
}

void ledgerRemoveArray(Ledger &ledger, const void *array)
{
    ledger.arrays.erase(array);
}

bool ledgerHasArray(const Ledger &ledger, const void *array)
{
    return ledger.arrays.count(array) != 0;
}

bool ledgerArrayCallScoped(const Ledger &ledger, const void *array)
{
    auto found = ledger.arrays.find(array);
    return found != ledger.arrays.end() && found->second;
}

void ledgerKeepArray(Ledger &ledger, const void *array, const void *const *heldBlocks, size_t blockCount)
{
    auto found = ledger.arrays.find(array);
    if (found != ledger.arrays.end())
        found->second = false;
    for (size_t i = 0; i < blockCount; ++i)
        ledgerAttach(ledger, heldBlocks[i], array);
}

int32_t ledgerLiveBlocks(const Ledger &ledger)
{
    return (int32_t)ledger.blocks.size();
}

int32_t ledgerKeptArrays(const Ledger &ledger)
{
    int32_t kept = 0;
    for (const auto &entry : ledger.arrays)
        kept += entry.second ? 0 : 1;
    return kept;
}

void ledgerBeginCall(Ledger &ledger)
{
    ledger.releasedThisCall.clear();
    ledger.callRunning = true;
}

CallRelease ledgerEndCall(Ledger &ledger, void (*destroyArray)(const void *array, void *context), void *context)
{
    ledger.callRunning = false;
    CallRelease released{0, 0};
    std::vector<const void *> leftOver;
    for (const auto &entry : ledger.arrays)
        if (entry.second)
            leftOver.push_back(entry.first);
    for (const void *array : leftOver) {
        destroyArray(array, context);
        ++released.arrays;
    }
    std::vector<const void *> looseBlocks;
    for (const auto &entry : ledger.blocks)
        if (entry.second.callScoped && entry.second.holder == nullptr)
            looseBlocks.push_back(entry.first);
    for (const void *block : looseBlocks) {
        ledgerRelease(ledger, block);
        ++released.blocks;
    }
    return released;
}

}  // namespace core
}  // namespace tilesweep
