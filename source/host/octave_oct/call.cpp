// The call and its ledger: the storage a call runs in, kept from one call to
// the next (its ledger's tables, the records of its inputs and arrays), the
// making of its blocks and arrays, and their release when the call ends.
//
// A call made from inside another (a plug-in that mexCallMATLAB reaches)
// runs in storage of its own, so that each ledger holds one call's blocks.
#include "call.h"

#include "page_advice.h"
#include "output_slots.h"
#include "shapes.h"

#include <cstdarg>
#include <cstdio>
#include <new>

namespace tilesweep {
namespace native {

namespace {

// The ledger's blocks come from operator new (page_advice.h); no memory is a null block.
void *allocateBlock(size_t bytes, bool zero, void *)
{
    try {
        return newBlock(bytes, zero);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void releaseBlock(void *block, size_t bytes, void *)
{
    deleteBlock(block, bytes);
}

const core::BlockAllocator kBlockAllocator{allocateBlock, releaseBlock, nullptr};

Call *runningCall = nullptr;

}  // namespace

// What a call runs in. The records of inputs and arrays keep the room their
// vectors have, and the ledger its tables' entries, for the next call.
struct CallStorage {
    // Nothing here asks what a call released.
    core::Ledger ledger{false};
    // Grown only as a call starts, before the plug-in holds their addresses.
    std::vector<mxArray_tag> inputs;
    std::vector<const mxArray_tag *> inputPointers;
    std::vector<mxArray_tag *> slots;
    std::vector<mxArray_tag *> spareArrays;
    bool inUse = false;

    ~CallStorage()
    {
        for (mxArray_tag *array : spareArrays)
            delete array;
    }
};

namespace {

// The outermost call's storage, made once and kept for the process's life:
// never destroyed, since Octave's own statics may be gone by then.
CallStorage *outermostStorage()
{
    static CallStorage *const storage = new CallStorage;
    return storage;
}

CallStorage *takeStorage()
{
    CallStorage *storage = outermostStorage()->inUse ? new CallStorage : outermostStorage();
    storage->inUse = true;
    return storage;
}

void returnStorage(CallStorage *storage)
{
    if (storage == outermostStorage())
        storage->inUse = false;
    else
        delete storage;
}

}  // namespace

void resetArray(mxArray_tag *array)
{
    static_cast<core::HeldBlocks &>(*array) = core::HeldBlocks{};
    array->classId = mxUNKNOWN_CLASS;
    array->complex = array->sparse = array->input = array->hasValue = false;
    array->viewTaken = array->dimsTaken = array->wideDimsTaken = false;
    array->value = octave_value();
    array->lent = std::monostate();
    array->dims.clear();
    array->wideDims.clear();
    array->stored = 0;
}

Call::Call(const char *name, const octave_value_list &args, int nargout)
    : name_(name), outer_(runningCall), storage_(takeStorage())
{
    try {
        int32_t count = static_cast<int32_t>(args.length());
        if (storage_->inputs.size() < static_cast<size_t>(count))
            storage_->inputs.resize(count);
        storage_->inputPointers.clear();
        for (int32_t i = 0; i < count; ++i) {
            mxArray_tag &input = storage_->inputs[i];
            input.value = args(i);
            input.input = true;
            input.hasValue = true;
            describeValue(&input);
            storage_->inputPointers.push_back(&input);
            inputCount_ = i + 1;
        }
        nlhs_ = nargout > 0 ? nargout : 0;
        storage_->slots.assign(outputSlots(nargout), nullptr);
    } catch (...) {
        release();
        throw;
    }
    core::ledgerBeginCall(storage_->ledger);
    runningCall = this;
}

Call::~Call()
{
    release();
}

void Call::release() noexcept
{
    runningCall = outer_;
    // The ledger is this call's alone: whatever it knows, the call made.
    core::ledgerReleaseAll(storage_->ledger, destroyArray, this);
    // The inputs keep no value of the caller's alive past the call.
    for (int32_t i = 0; i < inputCount_; ++i)
        resetArray(&storage_->inputs[i]);
    returnStorage(storage_);
}

void Call::destroyArray(core::HeldBlocks *held, void *context)
{
    Call *call = static_cast<Call *>(context);
    mxArray_tag *array = static_cast<mxArray_tag *>(held);
    core::releaseArray(call->storage_->ledger, array);
    resetArray(array);
    try {
        call->storage_->spareArrays.push_back(array);
    } catch (const std::bad_alloc &) {
        delete array;
    }
}

void Call::run(MexEntry entry)
{
    entry(nlhs_, storage_->slots.data(), inputCount_, storage_->inputPointers.data());
}

int32_t Call::slotCount() const
{
    return static_cast<int32_t>(storage_->slots.size());
}

mxArray_tag *Call::slot(int32_t index) const
{
    return storage_->slots[index];
}

core::Ledger &Call::ledger()
{
    return storage_->ledger;
}

const core::BlockAllocator *Call::allocator() const
{
    return &kBlockAllocator;
}

void *Call::allocate(size_t bytes, bool zero)
{
    void *block = core::ledgerAllocate(storage_->ledger, kBlockAllocator, bytes, zero);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void *Call::reallocate(void *block, size_t bytes)
{
    void *moved = core::reallocateBlock(storage_->ledger, kBlockAllocator, block, bytes);
    if (moved == nullptr)
        throw std::bad_alloc();
    return moved;
}

int64_t Call::blockBytes(const void *block) const
{
    const core::LedgerBlock *entry = block != nullptr ? core::ledgerFind(storage_->ledger, block) : nullptr;
    return entry != nullptr ? static_cast<int64_t>(entry->bytes) : -1;
}

mxArray_tag *Call::newArray()
{
    std::vector<mxArray_tag *> &spare = storage_->spareArrays;
    mxArray_tag *array = nullptr;
    if (spare.empty()) {
        array = new mxArray_tag;
    } else {
        array = spare.back();
        spare.pop_back();
    }
    try {
        core::ledgerAddArray(storage_->ledger, array);
    } catch (...) {
        delete array;
        throw;
    }
    return array;
}

mxArray_tag *Call::checked(const mxArray_tag *array, const char *what)
{
    uintptr_t at = reinterpret_cast<uintptr_t>(array);
    uintptr_t inputs = reinterpret_cast<uintptr_t>(storage_->inputs.data());
    if (at >= inputs && at < inputs + inputCount_ * sizeof(mxArray_tag) && (at - inputs) % sizeof(mxArray_tag) == 0)
        return const_cast<mxArray_tag *>(array);
    if (core::ledgerHasArray(storage_->ledger, array))
        return const_cast<mxArray_tag *>(array);
    fail(*this, "host", "%s holds something that is not an array of this call", what);
}

Call &Call::running()
{
    // Only a plug-in's mexFunction calls the host, and only while Octave runs it.
    if (runningCall == nullptr)
        error("tilesweep: a host operation was called outside a plug-in's call");
    return *runningCall;
}

void fail(const Call &call, const char *reason, const char *format, ...)
{
    char message[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    char identifier[128];
    std::snprintf(identifier, sizeof identifier, "%s:%s", call.name(), reason);
    error_with_id(identifier, "%s: %s", call.name(), message);
}

}  // namespace native
}  // namespace tilesweep
