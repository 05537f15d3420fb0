// The standalone host's state, its errors, its heap allocator, and the
// records of its arrays and their blocks on the host core's ledger.
#include "address_sanitizer.h"
#include "host_state.h"
#include "per_thread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tilesweep {
namespace standalone {

Host &host()
{
    return perThread<Host>();
}

Process &process()
{
    static Process instance;
    return instance;
}

bool callRunning()
{
    return core::ledgerCallRunning(host().ledger);
}

void note(const char *operation, int64_t a, int64_t b, int64_t c)
{
    const StandaloneObserver &observer = process().observer;
    if (callRunning() && observer.operation != nullptr)
        observer.operation(operation, a, b, c, observer.context);
}

void misuse(const std::string &what)
{
    const StandaloneObserver &observer = process().observer;
    if (observer.misuse != nullptr)
        observer.misuse(what.c_str(), observer.context);
}

// Ends the running call in the host's error, as the real host does.
[[noreturn]] void raiseWithId(const char *identifier, const char *message)
{
    Host &h = host();
    if (!core::ledgerCallRunning(h.ledger) || h.escape == nullptr) {
        std::fprintf(stderr, "mxhost: error outside a call: %s\n", message);
        std::abort();
    }
    std::snprintf(h.error, sizeof h.error, "%s", message);
    std::snprintf(h.errorId, sizeof h.errorId, "%s", identifier != nullptr ? identifier : "");
    std::longjmp(*h.escape, 1);
}

// An error of the host's own, identified as "<function called>:<reason>".
[[noreturn]] void raise(const char *reason, const char *message)
{
    char identifier[256];
    std::snprintf(identifier, sizeof identifier, "%s:%s", host().functionName.c_str(), reason);
    raiseWithId(identifier, message);
}

// ---- The heap allocator ----

namespace {

// Under AddressSanitizer a read or write past a heap block is reported where it
// happens: the blocks carry no canary, so the sanitizer's redzone lies behind them.
#if defined(TILESWEEP_ASAN)
constexpr size_t kCanaryBytes = 0;
#else
constexpr size_t kCanaryBytes = 16;
#endif
constexpr unsigned char kCanary = 0xFD;

bool canaryIntact(const void *data, size_t bytes)
{
    const unsigned char *tail = static_cast<const unsigned char *>(data) + bytes;
    for (size_t i = 0; i < kCanaryBytes; ++i)
        if (tail[i] != kCanary)
            return false;
    return true;
}

void *heapAllocate(size_t bytes, bool zero, void *)
{
    unsigned char *data = static_cast<unsigned char *>(std::malloc(bytes + kCanaryBytes));
    if (data == nullptr)
        return nullptr;
    if (zero)
        std::memset(data, 0, bytes);
    std::memset(data + bytes, kCanary, kCanaryBytes);
    return data;
}

void heapRelease(void *block, size_t bytes, void *)
{
    if (!canaryIntact(block, bytes))
        misuse("write past the end of a host block of " + std::to_string(bytes) + " bytes");
    std::free(block);
}

const core::BlockAllocator kHeapAllocator{heapAllocate, heapRelease, nullptr};

}  // namespace

const core::BlockAllocator &heapAllocator()
{
    return kHeapAllocator;
}

// ---- Blocks and arrays ----

// What follows when there is no memory for bytes: the call's error, or outside a call the end.
[[noreturn]] void outOfMemory(size_t bytes)
{
    if (callRunning())
        raise("outOfMemory", "Out of memory.");
    std::fprintf(stderr, "mxhost: no memory for %zu bytes\n", bytes);
    std::abort();
}

// A block from allocator; a call that finds no memory ends in the host's error.
void *newBlock(const core::BlockAllocator &allocator, size_t bytes, bool zero)
{
    void *block = core::ledgerAllocate(host().ledger, allocator, bytes, zero);
    if (block == nullptr)
        outOfMemory(bytes);
    return block;
}

// Where the blocks that calls make come from.
const core::BlockAllocator &callAllocator()
{
    const core::BlockAllocator *allocator = host().callAllocator;
    return allocator != nullptr ? *allocator : kHeapAllocator;
}

void unpinExtents(mxArray *array)
{
    if (array->pinnedDims == nullptr)
        return;
    const core::BlockAllocator *allocator = array->pinnedDimsAllocator;
    allocator->release(array->pinnedDims, array->dims.size() * sizeof(int32_t), allocator->context);
    array->pinnedDims = nullptr;
    array->pinnedDimsAllocator = nullptr;
}

void destroyArray(mxArray *array)
{
    core::releaseArray(host().ledger, array);
    unpinExtents(array);
    delete array;
}

mxArray *newArray(mxClassID classId, bool complex, bool sparse, std::vector<int32_t> dims)
{
    mxArray *array = new mxArray_tag{};
    array->classId = classId;
    array->complex = complex;
    array->sparse = sparse;
    array->dims = std::move(dims);
    core::ledgerAddArray(host().ledger, array);
    return array;
}

// Zeroed blocks for the array's data (nzmax values when sparse), attached to it.
void allocateData(mxArray *array, const core::BlockAllocator &allocator)
{
    if (!core::holdsDataBlock(array->classId))
        return;
    size_t bytes = (size_t)core::elementCount(array->dims.data(), array->dims.size()) * core::elementBytes(array->classId);
    if (array->sparse)
        bytes = (size_t)array->nzmax * sizeof(double);
    array->real = newBlock(allocator, bytes, true);
    if (array->complex)
        array->imag = newBlock(allocator, bytes, true);
    if (array->sparse) {
        array->columnStarts = newBlock(allocator, (array->dims[1] + 1) * sizeof(int32_t), true);
        array->rowIndices = newBlock(allocator, array->nzmax * sizeof(int32_t), true);
    }
    core::holdBlocks(host().ledger, array);
}

bool isKnownArray(const mxArray *array)
{
    return core::ledgerHasArray(host().ledger, array);
}

// Every operation on an array checks that it is one; a stray pointer is the plug-in's fault.
const mxArray *checked(const mxArray *array, const char *operation)
{
    if (array == nullptr || !isKnownArray(array)) {
        misuse(std::string(operation) + " of something that is not a host array");
        raise("invalidArray", "Invalid mxArray handed to the host.");
    }
    return array;
}

mxArray *checkedWritable(mxArray *array, const char *operation)
{
    checked(array, operation);
    if (array->isInput) {
        misuse(std::string(operation) + " on an input of the call");
        raise("inputChanged", "An input of the call may not be changed.");
    }
    return array;
}

// A shape the 32-bit host can make.
void admitShape(uint64_t elements, size_t elementBytes)
{
    if (!core::withinInterfaceLimits(elements, elementBytes))
        raise("range", "Maximum variable size allowed by the program is exceeded.");
}

}  // namespace standalone
}  // namespace tilesweep

using namespace tilesweep;
using namespace tilesweep::standalone;

extern "C" {

const core::BlockAllocator *standaloneHeapAllocator(void)
{
    return &heapAllocator();
}

bool standaloneIsArray(const mxArray *array)
{
    return array != nullptr && isKnownArray(array);
}

void standaloneDestroyArray(mxArray *array)
{
    if (standaloneIsArray(array))
        destroyArray(array);
}

void standaloneArrayBlocks(const mxArray *array, void *blocks[5])
{
    blocks[0] = array->real;
    blocks[1] = array->imag;
    blocks[2] = array->columnStarts;
    blocks[3] = array->rowIndices;
    blocks[4] = array->pinnedDims;
}

const int32_t *standalonePinExtents(mxArray *array, const core::BlockAllocator *allocator)
{
    unpinExtents(array);
    size_t bytes = array->dims.size() * sizeof(int32_t);
    void *block = allocator->allocate(bytes, false, allocator->context);
    if (block == nullptr)
        return array->dims.data();
    std::memcpy(block, array->dims.data(), bytes);
    array->pinnedDims = static_cast<int32_t *>(block);
    array->pinnedDimsAllocator = allocator;
    return array->pinnedDims;
}

int64_t standaloneBlockBytes(const void *block)
{
    const core::LedgerBlock *entry = core::ledgerFind(host().ledger, block);
    return entry == nullptr ? -1 : (int64_t)entry->bytes;
}

int32_t standaloneLiveBlocks(void)
{
    return core::ledgerLiveBlocks(host().ledger);
}

int32_t standaloneCallerArrays(void)
{
    return core::ledgerKeptArrays(host().ledger);
}

}  // extern "C"
