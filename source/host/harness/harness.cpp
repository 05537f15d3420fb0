// The test harness over the standalone host: caller-made arrays on guarded
// pages, the driving of one call (guarded output slots, read-only inputs),
// the call log, fault injection and the post-call queries.
//
// Fault injection wraps the host's allocator from outside: for the length of
// a call the host takes its blocks from a fault layer that counts them, fails
// the n-th, those beyond a size and those beyond a total of live bytes as
// running out of memory does, tracks the most bytes alive at once, and hands
// the rest on to the host's own heap allocator.

#include "address_sanitizer.h"
#include "mexhost.h"
#include "pages.h"
#include "per_thread.h"
#include "standalone.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

using namespace tilesweep;

namespace {

struct LogEntry {
    const char *operation;
    int64_t arguments[3];
};

struct HostFunction {
    MexhostFunction fn;
    void *context;
};

struct FaultLayer {
    int32_t failAllocation = 0;
    int64_t maxBlockBytes = 0;
    int64_t maxTotalBytes = 0;
    int32_t allocations = 0;
    // The blocks this call made that are alive, and their bytes now and at most.
    std::unordered_map<const void *, size_t> callBlocks;
    int64_t liveBytes = 0;
    int64_t peakBytes = 0;
};

// What the harness keeps for one thread's arrays and calls: each thread of
// the process is a host of its own (standalone.h).
struct Harness {
    Harness();
    std::unordered_map<const void *, PagedBlock> pagedBlocks;
    FaultLayer faultLayer;
    std::vector<LogEntry> log;
    std::vector<std::string> faults;
};

Harness &harness()
{
    return standalone::perThread<Harness>();
}

// The host functions mexCallMATLAB finds, the same for every thread.
struct HostFunctions {
    std::mutex lock;
    std::unordered_map<std::string, HostFunction> byName;
};

HostFunctions &hostFunctions()
{
    static HostFunctions instance;
    return instance;
}

// ---- Blocks on pages of their own, for what the caller owns ----

// The alignment of a paged allocator's blocks: 8 for data, 4 for extents, so
// that a table of 32-bit extents ends right at its guard page.
// Under AddressSanitizer the alignment slack between a block's end and its
// guard page is poisoned, so that a read into it is reported too.
void *pagedAllocate(size_t bytes, bool, void *context)
{
    size_t alignment = *static_cast<const size_t *>(context);
    PagedBlock pages;
    if (!pagesMap(bytes, alignment, &pages))
        return nullptr;
    char *end = static_cast<char *>(pages.data) + bytes;
    POISON(end, (size_t)(static_cast<char *>(pages.mapping) + pages.mappingBytes - end));
    harness().pagedBlocks[pages.data] = pages;  // fresh pages are zero
    return pages.data;
}

void pagedRelease(void *block, size_t, void *)
{
    auto found = harness().pagedBlocks.find(block);
    if (found == harness().pagedBlocks.end())
        return;
    PagedBlock pages = found->second;
    harness().pagedBlocks.erase(found);
    UNPOISON(pages.mapping, pages.mappingBytes);  // the address range may be mapped again
    pagesUnmap(&pages);
}

const size_t kDataAlignment = 8, kExtentsAlignment = sizeof(int32_t);
const core::BlockAllocator kPagedData{pagedAllocate, pagedRelease, const_cast<size_t *>(&kDataAlignment)};
const core::BlockAllocator kPagedExtents{pagedAllocate, pagedRelease, const_cast<size_t *>(&kExtentsAlignment)};

// Inputs are read-only while a call runs: every paged block an array holds.
void protectArray(const mxArray *array, bool readOnly)
{
    if (!standaloneIsArray(array))
        return;
    void *blocks[5];
    standaloneArrayBlocks(array, blocks);
    for (void *block : blocks) {
        auto found = harness().pagedBlocks.find(block);
        if (block != nullptr && found != harness().pagedBlocks.end())
            pagesProtect(&found->second, readOnly);
    }
}

// ---- The fault layer ----

void log(const char *operation, int64_t a = 0, int64_t b = 0, int64_t c = 0)
{
    harness().log.push_back(LogEntry{operation, {a, b, c}});
}

void *faultyAllocate(size_t bytes, bool zero, void *)
{
    FaultLayer &layer = harness().faultLayer;
    ++layer.allocations;
    if (layer.allocations == layer.failAllocation) {
        log("allocation failed", layer.allocations);
        return nullptr;
    }
    if (layer.maxBlockBytes > 0 && bytes > (uint64_t)layer.maxBlockBytes) {
        log("allocation refused", (int64_t)bytes);
        return nullptr;
    }
    if (layer.maxTotalBytes > 0 && layer.liveBytes + (int64_t)bytes > layer.maxTotalBytes) {
        log("allocation beyond the total", (int64_t)bytes, layer.liveBytes);
        return nullptr;
    }
    const core::BlockAllocator *heap = standaloneHeapAllocator();
    void *block = heap->allocate(bytes, zero, heap->context);
    if (block != nullptr) {
        layer.callBlocks[block] = bytes;
        layer.liveBytes += (int64_t)bytes;
        layer.peakBytes = layer.liveBytes > layer.peakBytes ? layer.liveBytes : layer.peakBytes;
    }
    return block;
}

// Blocks of an earlier call (results released later) are not this call's.
void faultyRelease(void *block, size_t bytes, void *)
{
    FaultLayer &layer = harness().faultLayer;
    auto found = layer.callBlocks.find(block);
    if (found != layer.callBlocks.end()) {
        layer.liveBytes -= (int64_t)found->second;
        layer.callBlocks.erase(found);
    }
    const core::BlockAllocator *heap = standaloneHeapAllocator();
    heap->release(block, bytes, heap->context);
}

const core::BlockAllocator kFaultLayer{faultyAllocate, faultyRelease, nullptr};

// ---- What the host tells the harness ----

void logOperation(const char *name, int64_t a, int64_t b, int64_t c, void *)
{
    log(name, a, b, c);
}

void recordMisuse(const char *what, void *)
{
    harness().faults.emplace_back(what);
}

// The registry behind mexCallMATLAB. The function runs after the lookup's
// strings are gone: it may end the call by the host's longjmp.
int findFunction(const char *name, int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], void *)
{
    HostFunction function{nullptr, nullptr};
    {
        HostFunctions &functions = hostFunctions();
        std::lock_guard<std::mutex> hold(functions.lock);
        auto found = functions.byName.find(name);
        if (found != functions.byName.end())
            function = found->second;
    }
    if (function.fn == nullptr)
        return 0;
    function.fn(nlhs, plhs, nrhs, prhs, function.context);
    return 1;
}

// The observer and the finder serve every thread: set once, by the first
// thread that uses the harness, before any call of the process.
void watchTheHost()
{
    static const StandaloneObserver observer{logOperation, recordMisuse, nullptr};
    standaloneObserve(&observer);
    standaloneFindFunctionsWith(findFunction, nullptr);
}

Harness::Harness()
{
    static std::once_flag watching;
    std::call_once(watching, watchTheHost);
}

mxArray *callerArray(mxClassID classId, bool complex, bool sparse, int32_t ndims, const int32_t *dims, int32_t nzmax)
{
    harness();
    mxArray *array = standaloneNewArray(classId, complex, sparse, ndims, dims, nzmax, &kPagedData);
    standalonePinExtents(array, &kPagedExtents);
    return array;
}

}  // namespace

extern "C" {

mxArray *mxhostCreateArray(mxClassID classId, int32_t ndims, const int32_t *dims, mxComplexity complexity,
                           const void *real, const void *imag)
{
    mxArray *array = callerArray(classId, complexity == mxCOMPLEX, false, ndims, dims, 0);
    void *blocks[5];
    standaloneArrayBlocks(array, blocks);
    size_t bytes = mxGetNumberOfElements(array) * mxGetElementSize(array);
    if (real != nullptr && blocks[0] != nullptr)
        std::memcpy(blocks[0], real, bytes);
    if (imag != nullptr && blocks[1] != nullptr)
        std::memcpy(blocks[1], imag, bytes);
    return array;
}

mxArray *mxhostCreateSparse(int32_t m, int32_t n, const int32_t *jc, const int32_t *ir, const double *pr,
                            const double *pi)
{
    int32_t dims[2] = {m, n};
    int32_t stored = jc[n];
    mxArray *array = callerArray(mxDOUBLE_CLASS, pi != nullptr, true, 2, dims, stored > 0 ? stored : 1);
    void *blocks[5];
    standaloneArrayBlocks(array, blocks);
    std::memcpy(blocks[2], jc, (n + 1) * sizeof(int32_t));
    // With no stored entries ir, pr and pi may be null (empty vectors' data).
    if (stored > 0) {
        std::memcpy(blocks[3], ir, stored * sizeof(int32_t));
        std::memcpy(blocks[0], pr, stored * sizeof(double));
        if (pi != nullptr)
            std::memcpy(blocks[1], pi, stored * sizeof(double));
    }
    return array;
}

mxArray *mxhostCreateCell(int32_t ndims, const int32_t *dims)
{
    return callerArray(mxCELL_CLASS, false, false, ndims, dims, 0);
}

mxArray *mxhostCreateStruct(int32_t ndims, const int32_t *dims)
{
    return callerArray(mxSTRUCT_CLASS, false, false, ndims, dims, 0);
}

void mxhostDestroyArray(mxArray *array)
{
    standaloneDestroyArray(array);
}

int32_t *mxhostGetIr(const mxArray *array)
{
    void *blocks[5];
    standaloneArrayBlocks(array, blocks);
    return static_cast<int32_t *>(blocks[3]);
}

int64_t mxhostBlockBytes(const void *block)
{
    return standaloneBlockBytes(block);
}

int32_t mxhostLiveBlocks(void)
{
    return standaloneLiveBlocks();
}

int32_t mxhostLiveArrays(void)
{
    return standaloneCallerArrays();
}

void mxhostRegisterFunction(const char *name, MexhostFunction fn, void *context)
{
    harness();
    HostFunctions &functions = hostFunctions();
    std::lock_guard<std::mutex> hold(functions.lock);
    if (fn == nullptr)
        functions.byName.erase(name);
    else
        functions.byName[name] = HostFunction{fn, context};
}

int mxhostCall(MexEntry entry, int nlhs, mxArray **outputs, int nrhs, const mxArray **inputs,
               const MexhostCallOptions *options)
{
    Harness &h = harness();
    h.log.clear();
    h.faults.clear();
    h.faultLayer = FaultLayer{};
    if (options != nullptr) {
        h.faultLayer.failAllocation = options->failAllocation;
        h.faultLayer.maxBlockBytes = options->maxBlockBytes;
        h.faultLayer.maxTotalBytes = options->maxTotalBytes;
    }
    for (int i = 0; i < nrhs; ++i)
        protectArray(inputs[i], true);
    // The slots a host hands over, ending at a guard page.
    int32_t slotCount = outputSlots(nlhs);
    PagedBlock slotPages;
    if (!pagesMap(slotCount * sizeof(mxArray *), sizeof(mxArray *), &slotPages))
        std::abort();
    mxArray **slots = static_cast<mxArray **>(slotPages.data);
    for (int32_t i = 0; i < slotCount; ++i)
        slots[i] = nullptr;

    standaloneUseAllocator(&kFaultLayer);
    standaloneInterruptAfterPolls(options != nullptr ? options->interruptAfterPolls : 0);
    int status = standaloneCall(options != nullptr ? options->functionName : nullptr, entry, nlhs, slots, slotCount,
                                nrhs, inputs);
    standaloneUseAllocator(nullptr);

    // Results become caller-owned, their extents on guarded pages as well.
    for (int32_t i = 0; i < slotCount; ++i) {
        outputs[i] = slots[i];
        if (outputs[i] != nullptr)
            standalonePinExtents(outputs[i], &kPagedExtents);
    }
    for (int i = 0; i < nrhs; ++i)
        protectArray(inputs[i], false);
    pagesUnmap(&slotPages);
    return status == 0 ? MEXHOST_RETURNED : status == 2 ? MEXHOST_INTERRUPTED : MEXHOST_ERROR;
}

void mxhostUnloading(MexEntry entry)
{
    standaloneUnloading(entry);
}

int64_t mxhostInterruptPolls(void)
{
    return standaloneInterruptPolls();
}

const char *mxhostLastError(void)
{
    return standaloneLastCall().error;
}

const char *mxhostLastErrorId(void)
{
    return standaloneLastCall().errorId;
}

int32_t mxhostLogLength(void)
{
    return (int32_t)harness().log.size();
}

const char *mxhostLogOperation(int32_t index)
{
    return harness().log.at(index).operation;
}

int64_t mxhostLogArgument(int32_t index, int32_t which)
{
    return harness().log.at(index).arguments[which];
}

int32_t mxhostFaultCount(void)
{
    return (int32_t)harness().faults.size();
}

const char *mxhostFault(int32_t index)
{
    return harness().faults.at(index).c_str();
}

int32_t mxhostAllocationCount(void)
{
    return harness().faultLayer.allocations;
}

int64_t mxhostPeakBytes(void)
{
    return harness().faultLayer.peakBytes;
}

int32_t mxhostReleasedArrays(void)
{
    return standaloneLastCall().releasedArrays;
}

int32_t mxhostReleasedBlocks(void)
{
    return standaloneLastCall().releasedBlocks;
}

}  // extern "C"
