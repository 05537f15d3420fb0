// The begin and end of one call in the standalone host: the entry runs under
// the host's longjmp escape; when it ends, the results in the slots are handed
// back and the ledger releases everything else the call made.
#include "host_state.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

using namespace tilesweep;
using namespace tilesweep::standalone;

namespace {

void beginCall(const char *functionName, int nrhs, const mxArray **inputs)
{
    Host &h = host();
    if (core::ledgerCallRunning(h.ledger)) {
        std::fprintf(stderr, "mxhost: a call is already running\n");
        std::abort();
    }
    h.error[0] = '\0';
    h.errorId[0] = '\0';
    h.functionName = functionName != nullptr ? functionName : "mexFunction";
    h.releasedArrays = 0;
    h.releasedBlocks = 0;
    h.inputs = inputs;
    h.inputCount = nrhs;
    Process &p = process();
    p.armedInterruptAfterPolls.store(h.interruptAfterPolls);
    h.interruptAfterPolls = 0;
    p.interruptPolls.store(0);
    for (int i = 0; i < nrhs; ++i)
        if (inputs[i] != nullptr && isKnownArray(inputs[i]))
            const_cast<mxArray *>(inputs[i])->isInput = true;
    core::ledgerBeginCall(h.ledger);
    p.callsRunning.fetch_add(1);
}

// Only trivially destructible locals here and in the entry's frames: the host's
// errors come back by longjmp, which, unlike a C++ exception, also crosses from
// libmx into a 32-bit Windows plug-in DLL that carries its own static runtime.
int runEntry(void (*entry)(int, mxArray **, int, const mxArray **), int nlhs, mxArray **slots, int nrhs,
             const mxArray **inputs)
{
    std::jmp_buf escape;
    host().escape = &escape;
    volatile int status = 0;
    // 1: the host's error; 2: interrupted.
    int escaped = setjmp(escape);
    if (escaped == 0)
        entry(nlhs, slots, nrhs, inputs);
    else
        status = escaped;
    host().escape = nullptr;
    return status;
}

// The ledger knows arrays only by their base, HeldBlocks. Those it holds were added by newArray as
// whole mxArray records, so the downcast holds.
void destroyLeftOver(core::HeldBlocks *array, void *)
{
    destroyArray(static_cast<mxArray *>(array));
}

void endCall(int status, mxArray **slots, int32_t slotCount)
{
    Host &h = host();
    std::vector<mxArray *> handedBack;
    for (int32_t i = 0; i < slotCount; ++i) {
        mxArray *result = slots[i];
        slots[i] = nullptr;
        if (status != 0 || result == nullptr)
            continue;
        if (!isKnownArray(result)) {
            misuse("an output slot holds something that is not a host array");
            continue;
        }
        if (!core::ledgerArrayCallScoped(h.ledger, result)) {
            misuse(result->isInput ? "an input was handed back as a result" : "a result was handed back twice");
            continue;
        }
        handedBack.push_back(result);
        slots[i] = result;
    }
    for (mxArray *result : handedBack) {
        core::keepArray(h.ledger, result);
        if (!result->sparse && result->real != nullptr) {
            int64_t needed = (int64_t)(core::elementCount(result->dims.data(), result->dims.size()) *
                                       core::elementBytes(result->classId));
            if (standaloneBlockBytes(result->real) < needed ||
                (result->complex && standaloneBlockBytes(result->imag) < needed))
                misuse("a result's data block is smaller than its extents claim");
        }
    }
    core::CallRelease released = core::ledgerEndCall(h.ledger, destroyLeftOver, nullptr);
    h.releasedArrays = released.arrays;
    h.releasedBlocks = released.blocks;
    for (int i = 0; i < h.inputCount; ++i)
        if (h.inputs[i] != nullptr && isKnownArray(h.inputs[i]))
            const_cast<mxArray *>(h.inputs[i])->isInput = false;
    h.inputs = nullptr;
    h.inputCount = 0;
    process().callsRunning.fetch_sub(1);
}

}  // namespace

extern "C" {

void standaloneObserve(const StandaloneObserver *observer)
{
    process().observer = observer != nullptr ? *observer : StandaloneObserver{};
}

void standaloneUseAllocator(const core::BlockAllocator *allocator)
{
    // Only the pointer is stored, so the allocator must outlive its use. Null goes back to the
    // heap allocator.
    host().callAllocator = allocator;
}

void standaloneFindFunctionsWith(StandaloneFunctionFinder finder, void *context)
{
    process().finder = finder;
    process().finderContext = context;
}

int standaloneCall(const char *functionName, StandaloneEntry entry, int nlhs, mxArray **slots, int32_t slotCount,
                   int nrhs, const mxArray **inputs)
{
    beginCall(functionName, nrhs, inputs);
    host().runningEntry = entry;
    int status = runEntry(entry, nlhs, slots, nrhs, inputs);
    host().runningEntry = nullptr;
    endCall(status, slots, slotCount);
    return status;
}

int standaloneAtExit(void (*exitFunction)(void))
{
    StandaloneEntry entry = host().runningEntry;
    if (entry == nullptr) {
        misuse("mexAtExit outside a call");
        return 1;
    }
    Process &p = process();
    std::lock_guard<std::mutex> hold(p.exitLock);
    for (auto &registered : p.exitFunctions)
        if (registered.first == entry) {
            registered.second = exitFunction;
            return 0;
        }
    p.exitFunctions.emplace_back(entry, exitFunction);
    return 0;
}

void standaloneUnloading(StandaloneEntry entry)
{
    Process &p = process();
    void (*exitFunction)(void) = nullptr;
    {
        std::lock_guard<std::mutex> hold(p.exitLock);
        for (size_t i = 0; i < p.exitFunctions.size(); ++i)
            if (p.exitFunctions[i].first == entry) {
                exitFunction = p.exitFunctions[i].second;
                p.exitFunctions.erase(p.exitFunctions.begin() + (std::ptrdiff_t)i);
                break;
            }
    }
    // Called unlocked: it may wait for calls of other threads to end.
    if (exitFunction != nullptr)
        exitFunction();
}

StandaloneCallEnd standaloneLastCall(void)
{
    Host &h = host();
    return StandaloneCallEnd{h.error, h.errorId, h.releasedArrays, h.releasedBlocks};
}

mxArray *standaloneNewArray(mxClassID classId, bool complex, bool sparse, int32_t ndims, const int32_t *dims,
                            int32_t nzmax, const core::BlockAllocator *allocator)
{
    mxArray *array = newArray(classId, complex, sparse, core::normaliseExtents(ndims, dims));
    array->nzmax = nzmax;
    // Kept at once, so the array belongs to the caller and the end of a call does not release it.
    // nzmax is set before allocateData, which sizes sparse blocks by it: 10 gives 80 bytes of
    // values.
    core::keepArray(host().ledger, array);
    allocateData(array, *allocator);
    return array;
}

void standaloneRaise(const char *operation, const char *identifier, const char *message)
{
    note(operation);
    raiseWithId(identifier, message);
}

void standaloneInterruptAfterPolls(int64_t n)
{
    host().interruptAfterPolls = n;
}

int standalonePollInterrupt(void)
{
    Process &p = process();
    if (p.callsRunning.load(std::memory_order_relaxed) == 0)
        return 0;
    int64_t poll = p.interruptPolls.fetch_add(1, std::memory_order_relaxed) + 1;
    int64_t armed = p.armedInterruptAfterPolls.load(std::memory_order_relaxed);
    return armed > 0 && poll >= armed;
}

int64_t standaloneInterruptPolls(void)
{
    return process().interruptPolls.load();
}

void standaloneEndInterrupted(void)
{
    note("mexEndInterrupted");
    Host &h = host();
    if (!callRunning() || h.escape == nullptr) {
        std::fprintf(stderr, "mxhost: an interrupt ended outside a call\n");
        std::abort();
    }
    std::longjmp(*h.escape, 2);
}

int standaloneInvoke(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], const char *name)
{
    note("mexCallMATLAB", nlhs, nrhs);
    Process &p = process();
    if (p.finder == nullptr || !p.finder(name, nlhs, plhs, nrhs, prhs, p.finderContext)) {
        char message[300];
        std::snprintf(message, sizeof message, "Undefined function '%s'.", name);
        raise("undefinedFunction", message);
    }
    return 0;
}

}  // extern "C"
