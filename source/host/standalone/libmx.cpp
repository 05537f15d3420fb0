// The standalone host's libmx: the operations the plug-ins call, on the host
// core's class table, shape rules and ledger, and the running of one call.
// It checks what a plug-in hands it (stray pointers, writes to inputs, frees
// of blocks it never gave out) and tells its observer; who watches, and what
// is done with what it sees, is the test harness's business.
//
// A call can end inside any of these functions (mexErrMsgTxt, a failed
// allocation, misuse) by a longjmp back to standaloneCall. So every function
// that may raise does so before it builds anything with a destructor.

#include "standalone.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace tilesweep;

// Under AddressSanitizer a read or write past a heap block is reported where it
// happens: the blocks carry no canary, so the sanitizer's redzone lies behind them.
#if defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define TILESWEEP_ASAN 1
#  endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#  define TILESWEEP_ASAN 1
#endif

struct mxArray_tag {
    mxClassID classId;
    bool complex;
    bool sparse;
    bool isInput;  // an input of the running call: never to be changed
    std::vector<int32_t> dims;
    // Extents moved into a block of their own (standalonePinExtents), and where it came from.
    int32_t *pinnedDims;
    const core::BlockAllocator *pinnedDimsAllocator;
    void *real;
    void *imag;
    int32_t *jc;
    int32_t *ir;
    int32_t nzmax;
};

namespace {

#if defined(TILESWEEP_ASAN)
constexpr size_t kCanaryBytes = 0;
#else
constexpr size_t kCanaryBytes = 16;
#endif
constexpr unsigned char kCanary = 0xFD;

struct Host {
    core::Ledger ledger;
    const core::BlockAllocator *callAllocator = nullptr;  // nullptr: the heap allocator
    StandaloneObserver observer{};
    StandaloneFunctionFinder finder = nullptr;
    void *finderContext = nullptr;

    std::jmp_buf *escape = nullptr;
    std::string functionName = "mexFunction";
    const mxArray **inputs = nullptr;
    int32_t inputCount = 0;
    int32_t releasedArrays = 0;
    int32_t releasedBlocks = 0;
    char error[1024] = "";
    char errorId[256] = "";
};

Host &host()
{
    static Host instance;
    return instance;
}

bool callRunning()
{
    return host().ledger.callRunning;
}

void note(const char *operation, int64_t a = 0, int64_t b = 0, int64_t c = 0)
{
    Host &h = host();
    if (h.ledger.callRunning && h.observer.operation != nullptr)
        h.observer.operation(operation, a, b, c, h.observer.context);
}

void misuse(const std::string &what)
{
    Host &h = host();
    if (h.observer.misuse != nullptr)
        h.observer.misuse(what.c_str(), h.observer.context);
}

// Ends the running call in the host's error, as the real host does.
[[noreturn]] void raiseWithId(const char *identifier, const char *message)
{
    Host &h = host();
    if (!h.ledger.callRunning || h.escape == nullptr) {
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

// ---- Blocks and arrays ----

// A block from allocator; a call that finds no memory ends in the host's error.
void *newBlock(const core::BlockAllocator &allocator, size_t bytes, bool zero)
{
    void *block = core::ledgerAllocate(host().ledger, allocator, bytes, zero);
    if (block == nullptr) {
        if (callRunning())
            raise("outOfMemory", "Out of memory.");
        std::fprintf(stderr, "mxhost: no memory for %zu bytes\n", bytes);
        std::abort();
    }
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
    core::Ledger &ledger = host().ledger;
    for (const void *block : {array->real, array->imag, static_cast<void *>(array->jc), static_cast<void *>(array->ir)})
        core::ledgerReleaseHeld(ledger, block, array);
    unpinExtents(array);
    core::ledgerRemoveArray(ledger, array);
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

void attach(const void *block, mxArray *array)
{
    core::ledgerAttach(host().ledger, block, array);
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
    attach(array->real, array);
    if (array->complex) {
        array->imag = newBlock(allocator, bytes, true);
        attach(array->imag, array);
    }
    if (array->sparse) {
        array->jc = static_cast<int32_t *>(newBlock(allocator, (array->dims[1] + 1) * sizeof(int32_t), true));
        attach(array->jc, array);
        array->ir = static_cast<int32_t *>(newBlock(allocator, array->nzmax * sizeof(int32_t), true));
        attach(array->ir, array);
    }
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

// The array that held a block gives it up (it was reallocated or freed).
void dropFromHolder(const void *block)
{
    const core::LedgerBlock *entry = core::ledgerFind(host().ledger, block);
    if (entry == nullptr || entry->holder == nullptr)
        return;
    mxArray *holder = static_cast<mxArray *>(const_cast<void *>(entry->holder));
    if (holder->real == block)
        holder->real = nullptr;
    if (holder->imag == block)
        holder->imag = nullptr;
}

// ---- The begin and end of a call ----

void beginCall(const char *functionName, int nrhs, const mxArray **inputs)
{
    Host &h = host();
    if (h.ledger.callRunning) {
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
    for (int i = 0; i < nrhs; ++i)
        if (inputs[i] != nullptr && isKnownArray(inputs[i]))
            const_cast<mxArray *>(inputs[i])->isInput = true;
    core::ledgerBeginCall(h.ledger);
}

// Only trivially destructible locals here and in the entry's frames: the host's
// errors come back by longjmp, which, unlike a C++ exception, also crosses from
// libmx into a 32-bit Windows plug-in DLL that carries its own static runtime.
int runEntry(void (*entry)(int, mxArray **, int, const mxArray **), int nlhs, mxArray **slots, int nrhs,
             const mxArray **inputs)
{
    std::jmp_buf escape;
    host().escape = &escape;
    volatile int status = 1;
    if (setjmp(escape) == 0) {
        entry(nlhs, slots, nrhs, inputs);
        status = 0;
    }
    host().escape = nullptr;
    return status;
}

void destroyLeftOver(const void *array, void *)
{
    destroyArray(static_cast<mxArray *>(const_cast<void *>(array)));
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
        const void *blocks[] = {result->real, result->imag, result->jc, result->ir};
        core::ledgerKeepArray(h.ledger, result, blocks, 4);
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
}

}  // namespace

extern "C" {

// ---- Inspect ----

bool mxIsSparse(const mxArray *array)
{
    note("mxIsSparse");
    return checked(array, "mxIsSparse")->sparse;
}

bool mxIsCell(const mxArray *array)
{
    note("mxIsCell");
    return checked(array, "mxIsCell")->classId == mxCELL_CLASS;
}

bool mxIsStruct(const mxArray *array)
{
    note("mxIsStruct");
    return checked(array, "mxIsStruct")->classId == mxSTRUCT_CLASS;
}

bool mxIsComplex(const mxArray *array)
{
    note("mxIsComplex");
    return checked(array, "mxIsComplex")->complex;
}

mxClassID mxGetClassID(const mxArray *array)
{
    note("mxGetClassID");
    return checked(array, "mxGetClassID")->classId;
}

int32_t mxGetNumberOfDimensions_700(const mxArray *array)
{
    note("mxGetNumberOfDimensions_700");
    return (int32_t)checked(array, "mxGetNumberOfDimensions_700")->dims.size();
}

const int32_t *mxGetDimensions_700(const mxArray *array)
{
    note("mxGetDimensions_700");
    checked(array, "mxGetDimensions_700");
    return array->pinnedDims != nullptr ? array->pinnedDims : array->dims.data();
}

size_t mxGetN(const mxArray *array)
{
    note("mxGetN");
    checked(array, "mxGetN");
    return (size_t)core::columnCount(array->dims.data(), array->dims.size());
}

size_t mxGetNumberOfElements(const mxArray *array)
{
    note("mxGetNumberOfElements");
    checked(array, "mxGetNumberOfElements");
    return (size_t)core::elementCount(array->dims.data(), array->dims.size());
}

size_t mxGetElementSize(const mxArray *array)
{
    note("mxGetElementSize");
    return core::elementBytes(checked(array, "mxGetElementSize")->classId);
}

int32_t *mxGetJc_700(const mxArray *array)
{
    note("mxGetJc_700");
    return checked(array, "mxGetJc_700")->jc;
}

// ---- Access data ----

double *mxGetPr(const mxArray *array)
{
    note("mxGetPr");
    checked(array, "mxGetPr");
    if (array->classId != mxDOUBLE_CLASS)
        misuse(std::string("mxGetPr of a ") + core::className(array->classId) + " array");
    return static_cast<double *>(array->real);
}

double *mxGetPi(const mxArray *array)
{
    note("mxGetPi");
    checked(array, "mxGetPi");
    // The start of the imaginary block of any class: the interface's one way to reach it.
    return static_cast<double *>(array->imag);
}

void *mxGetData(const mxArray *array)
{
    note("mxGetData");
    return checked(array, "mxGetData")->real;
}

double mxGetScalar(const mxArray *array)
{
    note("mxGetScalar");
    checked(array, "mxGetScalar");
    if (array->real == nullptr)
        return 0.0;
    if (array->sparse)
        return array->jc[array->dims[1]] > 0 ? static_cast<const double *>(array->real)[0] : 0.0;
    if (core::elementCount(array->dims.data(), array->dims.size()) == 0)
        return 0.0;
    return core::firstValueAsDouble(array->classId, array->real);
}

// ---- Create and resize ----

mxArray *mxCreateDoubleMatrix_700(int32_t m, int32_t n, mxComplexity complexity)
{
    note("mxCreateDoubleMatrix_700", m, n, complexity);
    if (m < 0 || n < 0) {
        misuse("mxCreateDoubleMatrix_700 with a negative extent");
        raise("negativeExtent", "Negative extents are not allowed.");
    }
    int32_t dims[2] = {m, n};
    admitShape(core::elementCount(dims, 2), 8);
    mxArray *array = newArray(mxDOUBLE_CLASS, complexity == mxCOMPLEX, false, core::normaliseExtents(2, dims));
    allocateData(array, callAllocator());
    return array;
}

mxArray *mxCreateNumericArray_700(int32_t ndims, const int32_t *dims, mxClassID classId, mxComplexity complexity)
{
    note("mxCreateNumericArray_700", ndims, classId, complexity);
    if (ndims > 0 && !core::extentsNonNegative(ndims, dims)) {
        misuse("mxCreateNumericArray_700 with a negative extent");
        raise("negativeExtent", "Negative extents are not allowed.");
    }
    if (!core::isNumericOrText(classId)) {
        misuse(std::string("mxCreateNumericArray_700 of class ") + core::className(classId));
        raise("notNumeric", "mxCreateNumericArray: the class is not numeric.");
    }
    admitShape(core::elementCount(dims, ndims > 0 ? (size_t)ndims : 0), core::elementBytes(classId));
    mxArray *array = newArray(classId, complexity == mxCOMPLEX, false, core::normaliseExtents(ndims, dims));
    allocateData(array, callAllocator());
    return array;
}

mxArray *mxDuplicateArray(const mxArray *source)
{
    note("mxDuplicateArray");
    checked(source, "mxDuplicateArray");
    mxArray *copy = newArray(source->classId, source->complex, source->sparse, source->dims);
    copy->nzmax = source->nzmax;
    auto copyBlock = [copy](const void *from) -> void * {
        if (from == nullptr)
            return nullptr;
        size_t bytes = (size_t)standaloneBlockBytes(from);
        void *to = newBlock(callAllocator(), bytes, false);
        std::memcpy(to, from, bytes);
        attach(to, copy);
        return to;
    };
    copy->real = copyBlock(source->real);
    copy->imag = copyBlock(source->imag);
    copy->jc = static_cast<int32_t *>(copyBlock(source->jc));
    copy->ir = static_cast<int32_t *>(copyBlock(source->ir));
    return copy;
}

int mxSetDimensions_700(mxArray *array, const int32_t *dims, int32_t ndims)
{
    note("mxSetDimensions_700", ndims);
    checkedWritable(array, "mxSetDimensions_700");
    if (ndims > 0 && !core::extentsNonNegative(ndims, dims)) {
        misuse("mxSetDimensions_700 with a negative extent");
        raise("negativeExtent", "Negative extents are not allowed.");
    }
    const core::BlockAllocator *pinnedWith = array->pinnedDimsAllocator;
    unpinExtents(array);
    array->dims = core::normaliseExtents(ndims, dims);
    if (pinnedWith != nullptr)
        standalonePinExtents(array, pinnedWith);
    return 0;
}

void mxSetData(mxArray *array, void *block)
{
    note("mxSetData", standaloneBlockBytes(block));
    checkedWritable(array, "mxSetData");
    if (block != nullptr && core::ledgerFind(host().ledger, block) == nullptr)
        misuse("mxSetData with a block the host never gave out");
    if (array->real != block)
        core::ledgerDetach(host().ledger, array->real);
    array->real = block;
    attach(block, array);
}

void mxSetPi(mxArray *array, double *block)
{
    note("mxSetPi", standaloneBlockBytes(block));
    checkedWritable(array, "mxSetPi");
    if (block != nullptr && core::ledgerFind(host().ledger, block) == nullptr)
        misuse("mxSetPi with a block the host never gave out");
    if (array->imag != block)
        core::ledgerDetach(host().ledger, array->imag);
    array->imag = block;
    array->complex = block != nullptr;
    attach(block, array);
}

// ---- Host memory ----

void *mxCalloc(size_t count, size_t entryBytes)
{
    note("mxCalloc", (int64_t)count, (int64_t)entryBytes);
    uint64_t bytes = (uint64_t)count * (uint64_t)entryBytes;
    if (entryBytes != 0 && bytes / entryBytes != count)
        raise("outOfMemory", "Out of memory.");
    return newBlock(callAllocator(), (size_t)bytes, true);
}

void *mxMalloc(size_t bytes)
{
    note("mxMalloc", (int64_t)bytes);
    return newBlock(callAllocator(), bytes, false);
}

void *mxRealloc(void *block, size_t bytes)
{
    note("mxRealloc", (int64_t)bytes);
    if (block == nullptr)
        return mxMalloc(bytes);
    Host &h = host();
    const core::LedgerBlock *entry = core::ledgerFind(h.ledger, block);
    if (entry == nullptr) {
        misuse(core::ledgerReleasedThisCall(h.ledger, block) ? "mxRealloc of a freed block"
                                                             : "mxRealloc of a block the host never gave out");
        raise("invalidBlock", "mxRealloc of a block the host never gave out.");
    }
    size_t keep = entry->bytes < bytes ? entry->bytes : bytes;
    void *moved = newBlock(callAllocator(), bytes, false);
    std::memcpy(moved, block, keep);
    // The array that held the old block holds nothing until the plug-in attaches the new one.
    dropFromHolder(block);
    core::ledgerRelease(h.ledger, block);
    return moved;
}

void mxFree(void *block)
{
    note("mxFree");
    if (block == nullptr)
        return;
    Host &h = host();
    const core::LedgerBlock *entry = core::ledgerFind(h.ledger, block);
    if (entry == nullptr) {
        misuse(core::ledgerReleasedThisCall(h.ledger, block) ? "double free of a host block"
                                                             : "mxFree of a block the host never gave out");
        return;
    }
    if (entry->holder != nullptr) {
        misuse("mxFree of a block that an array holds");
        dropFromHolder(block);
    }
    core::ledgerRelease(h.ledger, block);
}

// ---- The host's inner side (standalone.h) ----

void standaloneObserve(const StandaloneObserver *observer)
{
    host().observer = observer != nullptr ? *observer : StandaloneObserver{};
}

const core::BlockAllocator *standaloneHeapAllocator(void)
{
    return &kHeapAllocator;
}

void standaloneUseAllocator(const core::BlockAllocator *allocator)
{
    host().callAllocator = allocator;
}

void standaloneFindFunctionsWith(StandaloneFunctionFinder finder, void *context)
{
    host().finder = finder;
    host().finderContext = context;
}

int standaloneCall(const char *functionName, void (*entry)(int, mxArray **, int, const mxArray **), int nlhs,
                   mxArray **slots, int32_t slotCount, int nrhs, const mxArray **inputs)
{
    beginCall(functionName, nrhs, inputs);
    int status = runEntry(entry, nlhs, slots, nrhs, inputs);
    endCall(status, slots, slotCount);
    return status;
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
    core::ledgerKeepArray(host().ledger, array, nullptr, 0);
    allocateData(array, *allocator);
    return array;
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
    blocks[2] = array->jc;
    blocks[3] = array->ir;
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

void standaloneRaise(const char *operation, const char *identifier, const char *message)
{
    note(operation);
    raiseWithId(identifier, message);
}

int standaloneInvoke(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], const char *name)
{
    note("mexCallMATLAB", nlhs, nrhs);
    Host &h = host();
    if (h.finder == nullptr || !h.finder(name, nlhs, plhs, nrhs, prhs, h.finderContext)) {
        static char message[300];
        std::snprintf(message, sizeof message, "Undefined function '%s'.", name);
        raise("undefinedFunction", message);
    }
    return 0;
}

}  // extern "C"
