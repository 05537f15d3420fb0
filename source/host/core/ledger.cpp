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
    if (ledger.callRunning && ledger.remembersReleases)
        ledger.releasedThisCall.insert(block);
    return true;
}

void ledgerForget(Ledger &ledger, const void *block)
{
    ledger.blocks.erase(block);
}

void ledgerAttach(Ledger &ledger, const void *block, HeldBlocks *array)
{
    if (block == nullptr)
        return;
    auto found = ledger.blocks.find(block);
    if (found == ledger.blocks.end())
        return;
    found->second.holder = array;
    found->second.callScoped = ledgerArrayCallScoped(ledger, array);
}

void ledgerDetach(Ledger &ledger, const void *block)
{
    if (block == nullptr)
        return;
    auto found = ledger.blocks.find(block);
    if (found == ledger.blocks.end())
        return;
    found->second.holder = nullptr;
    if (ledger.callRunning)
        found->second.callScoped = true;
    else
        ledgerRelease(ledger, block);
}

void ledgerAddArray(Ledger &ledger, const HeldBlocks *array)
{
    ledger.arrays[array] = ledger.callRunning;
}

bool ledgerHasArray(const Ledger &ledger, const HeldBlocks *array)
{
    return ledger.arrays.count(array) != 0;
}

bool ledgerArrayCallScoped(const Ledger &ledger, const HeldBlocks *array)
{
    auto found = ledger.arrays.find(array);
    return found != ledger.arrays.end() && found->second;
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

CallRelease ledgerEndCall(Ledger &ledger, void (*destroyArray)(HeldBlocks *array, void *context), void *context)
{
    ledger.callRunning = false;
    CallRelease released{0, 0};
    std::pmr::vector<const void *> &leftOver = ledger.leftOver;
    leftOver.clear();
    for (const auto &entry : ledger.arrays)
        if (entry.second)
            leftOver.push_back(entry.first);
    for (const void *array : leftOver) {
        destroyArray(static_cast<HeldBlocks *>(const_cast<void *>(array)), context);
        ++released.arrays;
    }
    leftOver.clear();
    for (const auto &entry : ledger.blocks)
        if (entry.second.callScoped && entry.second.holder == nullptr)
            leftOver.push_back(entry.first);
    for (const void *block : leftOver) {
        ledgerRelease(ledger, block);
        ++released.blocks;
    }
    leftOver.clear();
    return released;
}

}  // namespace core
}  // namespace tilesweep
