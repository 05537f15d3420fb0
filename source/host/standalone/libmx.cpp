// The standalone host's libmx: arrays, host memory and the bookkeeping of one
// call. Built for testing: every operation of a call is logged, every block is
// tracked so that what the plug-in leaves behind is released and misuse is
// reported, and the n-th allocation can be made to fail.
//
// A call can end inside any of these functions (mexErrMsgTxt, a failed
// allocation) by a longjmp back to mxhostCall. So every function that may
// raise does so before it builds anything with a destructor.

#include "mexhost.h"
#include "pages.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Under AddressSanitizer a read or write past a host block is reported where
// it happens: heap blocks carry no canary, so the sanitizer's own redzone lies
// behind them, and the alignment slack of paged blocks is poisoned.
#if defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define TILESWEEP_ASAN 1
#  endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#  define TILESWEEP_ASAN 1
#endif
#if defined(TILESWEEP_ASAN)
#  include <sanitizer/asan_interface.h>
#  define POISON(start, bytes) ASAN_POISON_MEMORY_REGION(start, bytes)
#  define UNPOISON(start, bytes) ASAN_UNPOISON_MEMORY_REGION(start, bytes)
#else
#  define POISON(start, bytes) ((void)(start), (void)(bytes))
#  define UNPOISON(start, bytes) ((void)(start), (void)(bytes))
#endif

struct mxArray_tag {
    mxClassID classId;
    bool complex;
    bool sparse;
    bool callScoped;  // made during the running call and not handed back (yet)
    bool isInput;     // an input of the running call: never to be changed
    std::vector<int32_t> dims;
    PagedBlock dimsPages;  // caller-owned arrays keep their extents here, read-only during a call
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

struct BlockInfo {
    size_t bytes;
    bool paged;
    PagedBlock pages;
    mxArray *holder;  // the array this block is attached to, if any
    bool callScoped;  // released when the call ends unless an array handed back holds it
};

struct LogEntry {
    const char *operation;
    int64_t arguments[3];
};

struct HostFunction {
    MexhostFunction fn;
    void *context;
};

struct Host {
    std::unordered_map<const void *, BlockInfo> blocks;
    std::unordered_set<mxArray *> arrays;
    std::unordered_map<std::string, HostFunction> functions;

    bool active = false;
    std::jmp_buf *escape = nullptr;
    PagedBlock slotPages{};
    mxArray **slots = nullptr;
    int32_t slotCount = 0;
    const mxArray **inputs = nullptr;
    int32_t inputCount = 0;
    int32_t failAllocation = 0;
    int64_t maxBlockBytes = 0;
    int32_t allocations = 0;
    int32_t releasedArrays = 0;
    int32_t releasedBlocks = 0;
    std::unordered_set<const void *> freed;
    std::vector<LogEntry> log;
    std::vector<std::string> faults;
    std::string functionName = "mexFunction";
    char error[1024] = "";
    char errorId[256] = "";
};

Host &host()
{
    static Host instance;
    return instance;
}

void logOperation(const char *operation, int64_t a = 0, int64_t b = 0, int64_t c = 0)
{
    Host &h = host();
    if (h.active)
        h.log.push_back(LogEntry{operation, {a, b, c}});
}

void fault(const char *what, const char *detail = "")
{
    Host &h = host();
    h.faults.push_back(std::string(what) + detail);
}

// Ends the running call in the host's error, as the real host does.
[[noreturn]] void raiseWithId(const char *identifier, const char *message)
{
    Host &h = host();
    if (!h.active || h.escape == nullptr) {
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

// Counts one allocation of the running call, failing it when asked to; and
// refuses blocks beyond the configured limit as running out of memory would.
void admitAllocation(uint64_t bytes)
{
    Host &h = host();
    if (!h.active)
        return;
    ++h.allocations;
    if (h.allocations == h.failAllocation) {
        logOperation("allocation failed", h.allocations);
        raise("outOfMemory", "Out of memory.");
    }
    if (h.maxBlockBytes > 0 && bytes > (uint64_t)h.maxBlockBytes) {
        logOperation("allocation refused", (int64_t)bytes);
        raise("outOfMemory", "Out of memory.");
    }
}

bool checkCanary(const void *data, size_t bytes)
{
    const unsigned char *tail = static_cast<const unsigned char *>(data) + bytes;
    for (size_t i = 0; i < kCanaryBytes; ++i)
        if (tail[i] != kCanary)
            return false;
    return true;
}

void *newBlock(size_t bytes, bool zero, bool paged, bool callScoped)
{
    BlockInfo info{bytes, paged, PagedBlock{}, nullptr, callScoped};
    void *data;
    if (paged) {
        if (!pagesMap(bytes, 8, &info.pages)) {
            std::fprintf(stderr, "mxhost: cannot map %zu bytes\n", bytes);
            std::abort();
        }
        data = info.pages.data;  // fresh pages are zero
        // The alignment slack between the block's end and the guard page.
        char *pagesEnd = static_cast<char *>(info.pages.mapping) + info.pages.mappingBytes;
        POISON(static_cast<char *>(data) + bytes, (size_t)(pagesEnd - (static_cast<char *>(data) + bytes)));
    } else {
        data = std::malloc(bytes + kCanaryBytes);
        if (data == nullptr) {
            if (host().active)
                raise("outOfMemory", "Out of memory.");
            std::abort();
        }
        if (zero)
            std::memset(data, 0, bytes);
        std::memset(static_cast<unsigned char *>(data) + bytes, kCanary, kCanaryBytes);
    }
    host().blocks.emplace(data, info);
    return data;
}

void releaseBlock(const void *data)
{
    Host &h = host();
    auto found = h.blocks.find(data);
    if (found == h.blocks.end())
        return;
    BlockInfo info = found->second;
    h.blocks.erase(found);
    if (info.paged) {
        UNPOISON(info.pages.mapping, info.pages.mappingBytes);  // the address range may be mapped again
        pagesUnmap(&info.pages);
    } else {
        if (!checkCanary(data, info.bytes))
            fault("write past the end of a host block of ", std::to_string(info.bytes).append(" bytes").c_str());
        std::free(const_cast<void *>(data));
    }
    if (h.active)
        h.freed.insert(data);
}

void attach(const void *data, mxArray *array)
{
    if (data == nullptr)
        return;
    auto found = host().blocks.find(data);
    if (found != host().blocks.end()) {
        found->second.holder = array;
        found->second.callScoped = array->callScoped;
    }
}

// A block an array lets go of stays with the call, which releases it at its end.
void detach(const void *data)
{
    if (data == nullptr)
        return;
    Host &h = host();
    auto found = h.blocks.find(data);
    if (found == h.blocks.end())
        return;
    found->second.holder = nullptr;
    if (h.active)
        found->second.callScoped = true;
    else
        releaseBlock(data);
}

void releaseHeldBlock(mxArray *array, void *data)
{
    if (data == nullptr)
        return;
    auto found = host().blocks.find(data);
    if (found != host().blocks.end() && found->second.holder == array)
        releaseBlock(data);
}

void destroyArray(mxArray *array)
{
    releaseHeldBlock(array, array->real);
    releaseHeldBlock(array, array->imag);
    releaseHeldBlock(array, array->jc);
    releaseHeldBlock(array, array->ir);
    pagesUnmap(&array->dimsPages);
    host().arrays.erase(array);
    delete array;
}

bool isNumericOrText(mxClassID classId)
{
    return classId == mxLOGICAL_CLASS || classId == mxCHAR_CLASS || (classId >= mxDOUBLE_CLASS && classId <= mxUINT64_CLASS);
}

size_t elementBytes(mxClassID classId)
{
    switch (classId) {
    case mxDOUBLE_CLASS:
    case mxINT64_CLASS:
    case mxUINT64_CLASS:
        return 8;
    case mxSINGLE_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS:
        return 4;
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
    case mxCHAR_CLASS:
        return 2;
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
    case mxLOGICAL_CLASS:
        return 1;
    case mxCELL_CLASS:
    case mxSTRUCT_CLASS:
        return sizeof(mxArray *);
    default:
        return 0;
    }
}

const char *className(mxClassID classId)
{
    static const char *const names[] = {"unknown", "cell",  "struct", "logical", "char",   "void",
                                        "double",  "single", "int8",  "uint8",   "int16",  "uint16",
                                        "int32",   "uint32", "int64", "uint64",  "function"};
    return classId >= 0 && classId <= mxFUNCTION_CLASS ? names[classId] : "unknown";
}

// The host keeps at least two extents and drops trailing singletons beyond them.
std::vector<int32_t> normaliseDims(int32_t ndims, const int32_t *dims)
{
    std::vector<int32_t> kept(dims, dims + (ndims > 0 ? ndims : 0));
    while (kept.size() < 2)
        kept.push_back(1);
    while (kept.size() > 2 && kept.back() == 1)
        kept.pop_back();
    return kept;
}

uint64_t elementCount(const std::vector<int32_t> &dims)
{
    uint64_t count = 1;
    for (int32_t extent : dims)
        count *= (uint64_t)(extent > 0 ? extent : 0);
    return count;
}

bool extentsValid(int32_t ndims, const int32_t *dims)
{
    for (int32_t i = 0; i < ndims; ++i)
        if (dims[i] < 0)
            return false;
    return true;
}

// Elements of a 32-bit host: at most 2^31 - 1, with a byte size that fits in 32 bits.
void admitShape(uint64_t elements, size_t elementSize)
{
    if (elements > 0x7FFFFFFFu || elements * elementSize > 0xFFFFFFFFu)
        raise("range", "Maximum variable size allowed by the program is exceeded.");
}

mxArray *newArray(mxClassID classId, bool complex, bool sparse, std::vector<int32_t> dims, bool callerOwned)
{
    mxArray *array = new mxArray_tag{};
    array->classId = classId;
    array->complex = complex;
    array->sparse = sparse;
    array->callScoped = !callerOwned && host().active;
    array->dims = std::move(dims);
    if (callerOwned) {
        size_t bytes = array->dims.size() * sizeof(int32_t);
        if (!pagesMap(bytes, sizeof(int32_t), &array->dimsPages))
            std::abort();
        std::memcpy(array->dimsPages.data, array->dims.data(), bytes);
    }
    host().arrays.insert(array);
    return array;
}

void allocateData(mxArray *array, bool paged)
{
    if (array->classId == mxCELL_CLASS || array->classId == mxSTRUCT_CLASS || array->classId == mxFUNCTION_CLASS)
        return;
    size_t bytes = (size_t)elementCount(array->dims) * elementBytes(array->classId);
    if (array->sparse)
        bytes = (size_t)array->nzmax * sizeof(double);
    array->real = newBlock(bytes, true, paged, array->callScoped);
    attach(array->real, array);
    if (array->complex) {
        array->imag = newBlock(bytes, true, paged, array->callScoped);
        attach(array->imag, array);
    }
    if (array->sparse) {
        array->jc = static_cast<int32_t *>(newBlock((array->dims[1] + 1) * sizeof(int32_t), true, paged, array->callScoped));
        array->ir = static_cast<int32_t *>(newBlock(array->nzmax * sizeof(int32_t), true, paged, array->callScoped));
        attach(array->jc, array);
        attach(array->ir, array);
    }
}

void protectArray(mxArray *array, bool readOnly)
{
    Host &h = host();
    for (void *data : {array->real, array->imag, static_cast<void *>(array->jc), static_cast<void *>(array->ir)}) {
        auto found = h.blocks.find(data);
        if (data != nullptr && found != h.blocks.end() && found->second.paged)
            pagesProtect(&found->second.pages, readOnly);
    }
    if (array->dimsPages.mapping != nullptr)
        pagesProtect(&array->dimsPages, readOnly);
}

bool isKnownArray(const mxArray *array)
{
    return host().arrays.count(const_cast<mxArray *>(array)) != 0;
}

// Every operation on an array checks that it is one; a stray pointer is the plug-in's fault.
const mxArray *checked(const mxArray *array, const char *operation)
{
    if (array == nullptr || !isKnownArray(array)) {
        fault(operation, " of something that is not a host array");
        raise("invalidArray", "Invalid mxArray handed to the host.");
    }
    return array;
}

mxArray *checkedWritable(mxArray *array, const char *operation)
{
    checked(array, operation);
    if (array->isInput) {
        fault(operation, " on an input of the call");
        raise("inputChanged", "An input of the call may not be changed.");
    }
    return array;
}

}  // namespace

extern "C" {

// Internal to libmx: the half of mxhostCall around the plug-in's entry.
mxArray **mxhostBeginCall(int nlhs, int nrhs, const mxArray **inputs, const MexhostCallOptions *options,
                          std::jmp_buf *escape);
int mxhostEndCall(int status, int nlhs, mxArray **outputs);

// ---- Inspect ----

bool mxIsSparse(const mxArray *array)
{
    logOperation("mxIsSparse");
    return checked(array, "mxIsSparse")->sparse;
}

bool mxIsCell(const mxArray *array)
{
    logOperation("mxIsCell");
    return checked(array, "mxIsCell")->classId == mxCELL_CLASS;
}

bool mxIsStruct(const mxArray *array)
{
    logOperation("mxIsStruct");
    return checked(array, "mxIsStruct")->classId == mxSTRUCT_CLASS;
}

bool mxIsComplex(const mxArray *array)
{
    logOperation("mxIsComplex");
    return checked(array, "mxIsComplex")->complex;
}

mxClassID mxGetClassID(const mxArray *array)
{
    logOperation("mxGetClassID");
    return checked(array, "mxGetClassID")->classId;
}

int32_t mxGetNumberOfDimensions_700(const mxArray *array)
{
    logOperation("mxGetNumberOfDimensions_700");
    return (int32_t)checked(array, "mxGetNumberOfDimensions_700")->dims.size();
}

const int32_t *mxGetDimensions_700(const mxArray *array)
{
    logOperation("mxGetDimensions_700");
    checked(array, "mxGetDimensions_700");
    if (array->dimsPages.mapping != nullptr)
        return static_cast<const int32_t *>(array->dimsPages.data);
    return array->dims.data();
}

size_t mxGetN(const mxArray *array)
{
    logOperation("mxGetN");
    checked(array, "mxGetN");
    uint64_t columns = 1;
    for (size_t i = 1; i < array->dims.size(); ++i)
        columns *= (uint64_t)array->dims[i];
    return (size_t)columns;
}

size_t mxGetNumberOfElements(const mxArray *array)
{
    logOperation("mxGetNumberOfElements");
    return (size_t)elementCount(checked(array, "mxGetNumberOfElements")->dims);
}

size_t mxGetElementSize(const mxArray *array)
{
    logOperation("mxGetElementSize");
    return elementBytes(checked(array, "mxGetElementSize")->classId);
}

int32_t *mxGetJc_700(const mxArray *array)
{
    logOperation("mxGetJc_700");
    return checked(array, "mxGetJc_700")->jc;
}

// ---- Access data ----

double *mxGetPr(const mxArray *array)
{
    logOperation("mxGetPr");
    checked(array, "mxGetPr");
    if (array->classId != mxDOUBLE_CLASS)
        fault("mxGetPr of a ", (std::string(className(array->classId)) + " array").c_str());
    return static_cast<double *>(array->real);
}

double *mxGetPi(const mxArray *array)
{
    logOperation("mxGetPi");
    checked(array, "mxGetPi");
    // The start of the imaginary block of any class: the interface's one way to reach it.
    return static_cast<double *>(array->imag);
}

void *mxGetData(const mxArray *array)
{
    logOperation("mxGetData");
    return checked(array, "mxGetData")->real;
}

double mxGetScalar(const mxArray *array)
{
    logOperation("mxGetScalar");
    checked(array, "mxGetScalar");
    if (array->real == nullptr)
        return 0.0;
    if (array->sparse)
        return array->jc[array->dims[1]] > 0 ? static_cast<const double *>(array->real)[0] : 0.0;
    if (elementCount(array->dims) == 0)
        return 0.0;
    const void *data = array->real;
    switch (array->classId) {
    case mxDOUBLE_CLASS: return *static_cast<const double *>(data);
    case mxSINGLE_CLASS: return *static_cast<const float *>(data);
    case mxINT8_CLASS: return *static_cast<const int8_t *>(data);
    case mxUINT8_CLASS: return *static_cast<const uint8_t *>(data);
    case mxLOGICAL_CLASS: return *static_cast<const uint8_t *>(data);
    case mxINT16_CLASS: return *static_cast<const int16_t *>(data);
    case mxUINT16_CLASS: return *static_cast<const uint16_t *>(data);
    case mxCHAR_CLASS: return *static_cast<const uint16_t *>(data);
    case mxINT32_CLASS: return *static_cast<const int32_t *>(data);
    case mxUINT32_CLASS: return *static_cast<const uint32_t *>(data);
    case mxINT64_CLASS: return (double)*static_cast<const int64_t *>(data);
    case mxUINT64_CLASS: return (double)*static_cast<const uint64_t *>(data);
    default: return 0.0;
    }
}

// ---- Create and resize ----

mxArray *mxCreateDoubleMatrix_700(int32_t m, int32_t n, mxComplexity complexity)
{
    logOperation("mxCreateDoubleMatrix_700", m, n, complexity);
    if (m < 0 || n < 0) {
        fault("mxCreateDoubleMatrix_700 with a negative extent");
        raise("negativeExtent", "Negative extents are not allowed.");
    }
    uint64_t elements = (uint64_t)m * (uint64_t)n;
    admitShape(elements, 8);
    admitAllocation(elements * 8);
    int32_t dims[2] = {m, n};
    mxArray *array = newArray(mxDOUBLE_CLASS, complexity == mxCOMPLEX, false, normaliseDims(2, dims), false);
    allocateData(array, false);
    return array;
}

mxArray *mxCreateNumericArray_700(int32_t ndims, const int32_t *dims, mxClassID classId, mxComplexity complexity)
{
    logOperation("mxCreateNumericArray_700", ndims, classId, complexity);
    if (ndims > 0 && !extentsValid(ndims, dims)) {
        fault("mxCreateNumericArray_700 with a negative extent");
        raise("negativeExtent", "Negative extents are not allowed.");
    }
    if (!isNumericOrText(classId)) {
        fault("mxCreateNumericArray_700 of class ", className(classId));
        raise("notNumeric", "mxCreateNumericArray: the class is not numeric.");
    }
    uint64_t elements = 1;
    for (int32_t i = 0; i < ndims; ++i)
        elements *= (uint64_t)dims[i];
    admitShape(elements, elementBytes(classId));
    admitAllocation(elements * elementBytes(classId));
    mxArray *array = newArray(classId, complexity == mxCOMPLEX, false, normaliseDims(ndims, dims), false);
    allocateData(array, false);
    return array;
}

mxArray *mxDuplicateArray(const mxArray *source)
{
    logOperation("mxDuplicateArray");
    checked(source, "mxDuplicateArray");
    admitAllocation(0);
    mxArray *copy = newArray(source->classId, source->complex, source->sparse, source->dims, false);
    copy->nzmax = source->nzmax;
    auto copyBlock = [copy](const void *from) -> void * {
        if (from == nullptr)
            return nullptr;
        size_t bytes = (size_t)mxhostBlockBytes(from);
        void *to = newBlock(bytes, false, false, copy->callScoped);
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
    logOperation("mxSetDimensions_700", ndims);
    checkedWritable(array, "mxSetDimensions_700");
    if (ndims > 0 && !extentsValid(ndims, dims)) {
        fault("mxSetDimensions_700 with a negative extent");
        raise("negativeExtent", "Negative extents are not allowed.");
    }
    array->dims = normaliseDims(ndims, dims);
    return 0;
}

void mxSetData(mxArray *array, void *block)
{
    logOperation("mxSetData", mxhostBlockBytes(block));
    checkedWritable(array, "mxSetData");
    if (block != nullptr && host().blocks.count(block) == 0)
        fault("mxSetData with a block the host never gave out");
    if (array->real != block)
        detach(array->real);
    array->real = block;
    attach(block, array);
}

void mxSetPi(mxArray *array, double *block)
{
    logOperation("mxSetPi", mxhostBlockBytes(block));
    checkedWritable(array, "mxSetPi");
    if (block != nullptr && host().blocks.count(block) == 0)
        fault("mxSetPi with a block the host never gave out");
    if (array->imag != block)
        detach(array->imag);
    array->imag = block;
    array->complex = block != nullptr;
    attach(block, array);
}

// ---- Host memory ----

void *mxCalloc(size_t count, size_t entryBytes)
{
    logOperation("mxCalloc", (int64_t)count, (int64_t)entryBytes);
    uint64_t bytes = (uint64_t)count * (uint64_t)entryBytes;
    if (entryBytes != 0 && bytes / entryBytes != count)
        raise("outOfMemory", "Out of memory.");
    admitAllocation(bytes);
    return newBlock((size_t)bytes, true, false, host().active);
}

void *mxMalloc(size_t bytes)
{
    logOperation("mxMalloc", (int64_t)bytes);
    admitAllocation(bytes);
    return newBlock(bytes, false, false, host().active);
}

void *mxRealloc(void *block, size_t bytes)
{
    logOperation("mxRealloc", (int64_t)bytes);
    if (block == nullptr)
        return mxMalloc(bytes);
    auto found = host().blocks.find(block);
    if (found == host().blocks.end()) {
        fault(host().freed.count(block) ? "mxRealloc of a freed block" : "mxRealloc of a block the host never gave out");
        raise("invalidBlock", "mxRealloc of a block the host never gave out.");
    }
    admitAllocation(bytes);
    size_t keep = found->second.bytes < bytes ? found->second.bytes : bytes;
    void *moved = newBlock(bytes, false, false, host().active);
    std::memcpy(moved, block, keep);
    // The array that held the old block holds nothing until the plug-in attaches the new one.
    if (mxArray *holder = host().blocks.at(block).holder) {
        if (holder->real == block)
            holder->real = nullptr;
        if (holder->imag == block)
            holder->imag = nullptr;
    }
    releaseBlock(block);
    return moved;
}

void mxFree(void *block)
{
    logOperation("mxFree");
    if (block == nullptr)
        return;
    Host &h = host();
    auto found = h.blocks.find(block);
    if (found == h.blocks.end()) {
        fault(h.freed.count(block) ? "double free of a host block" : "mxFree of a block the host never gave out");
        return;
    }
    if (mxArray *holder = found->second.holder) {
        fault("mxFree of a block that an array holds");
        if (holder->real == block)
            holder->real = nullptr;
        if (holder->imag == block)
            holder->imag = nullptr;
    }
    releaseBlock(block);
}

// ---- The host's own side ----

mxArray *mxhostCreateArray(mxClassID classId, int32_t ndims, const int32_t *dims, mxComplexity complexity,
                           const void *real, const void *imag)
{
    mxArray *array = newArray(classId, complexity == mxCOMPLEX, false, normaliseDims(ndims, dims), true);
    allocateData(array, true);
    size_t bytes = (size_t)elementCount(array->dims) * elementBytes(classId);
    if (real != nullptr && array->real != nullptr)
        std::memcpy(array->real, real, bytes);
    if (imag != nullptr && array->imag != nullptr)
        std::memcpy(array->imag, imag, bytes);
    return array;
}

mxArray *mxhostCreateSparse(int32_t m, int32_t n, const int32_t *jc, const int32_t *ir, const double *pr,
                            const double *pi)
{
    int32_t dims[2] = {m, n};
    mxArray *array = newArray(mxDOUBLE_CLASS, pi != nullptr, true, normaliseDims(2, dims), true);
    int32_t stored = jc[n];
    array->nzmax = stored > 0 ? stored : 1;
    allocateData(array, true);
    std::memcpy(array->jc, jc, (n + 1) * sizeof(int32_t));
    // With no stored entries ir, pr and pi may be null (empty vectors' data).
    if (stored > 0) {
        std::memcpy(array->ir, ir, stored * sizeof(int32_t));
        std::memcpy(array->real, pr, stored * sizeof(double));
        if (pi != nullptr)
            std::memcpy(array->imag, pi, stored * sizeof(double));
    }
    return array;
}

mxArray *mxhostCreateCell(int32_t ndims, const int32_t *dims)
{
    return newArray(mxCELL_CLASS, false, false, normaliseDims(ndims, dims), true);
}

mxArray *mxhostCreateStruct(int32_t ndims, const int32_t *dims)
{
    return newArray(mxSTRUCT_CLASS, false, false, normaliseDims(ndims, dims), true);
}

void mxhostDestroyArray(mxArray *array)
{
    if (array != nullptr && isKnownArray(array))
        destroyArray(array);
}

int32_t *mxhostGetIr(const mxArray *array)
{
    return array->ir;
}

int64_t mxhostBlockBytes(const void *block)
{
    auto found = host().blocks.find(block);
    return found == host().blocks.end() ? -1 : (int64_t)found->second.bytes;
}

int32_t mxhostLiveBlocks(void)
{
    return (int32_t)host().blocks.size();
}

int32_t mxhostLiveArrays(void)
{
    int32_t live = 0;
    for (mxArray *array : host().arrays)
        live += array->callScoped ? 0 : 1;
    return live;
}

void mxhostRegisterFunction(const char *name, MexhostFunction fn, void *context)
{
    if (fn == nullptr)
        host().functions.erase(name);
    else
        host().functions[name] = HostFunction{fn, context};
}

void mxhostRaiseError(const char *operation, const char *identifier, const char *message)
{
    logOperation(operation);
    raiseWithId(identifier, message);
}

int mxhostInvokeFunction(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], const char *name)
{
    logOperation("mexCallMATLAB", nlhs, nrhs);
    Host &h = host();
    auto found = h.functions.find(name);
    if (found == h.functions.end()) {
        static char message[300];
        std::snprintf(message, sizeof message, "Undefined function '%s'.", name);
        raise("undefinedFunction", message);
    }
    HostFunction function = found->second;
    function.fn(nlhs, plhs, nrhs, prhs, function.context);
    return 0;
}

mxArray **mxhostBeginCall(int nlhs, int nrhs, const mxArray **inputs, const MexhostCallOptions *options,
                          std::jmp_buf *escape)
{
    Host &h = host();
    if (h.active) {
        std::fprintf(stderr, "mxhost: a call is already running\n");
        std::abort();
    }
    h.log.clear();
    h.faults.clear();
    h.freed.clear();
    h.error[0] = '\0';
    h.errorId[0] = '\0';
    h.functionName = options && options->functionName ? options->functionName : "mexFunction";
    h.allocations = 0;
    h.releasedArrays = 0;
    h.releasedBlocks = 0;
    h.failAllocation = options ? options->failAllocation : 0;
    h.maxBlockBytes = options ? options->maxBlockBytes : 0;
    h.inputs = inputs;
    h.inputCount = nrhs;
    for (int i = 0; i < nrhs; ++i) {
        mxArray *input = const_cast<mxArray *>(inputs[i]);
        if (input != nullptr && isKnownArray(input)) {
            input->isInput = true;
            protectArray(input, true);
        }
    }
    // Exactly max(nlhs, 1) slots, ending at a guard page.
    h.slotCount = nlhs > 1 ? nlhs : 1;
    if (!pagesMap(h.slotCount * sizeof(mxArray *), sizeof(mxArray *), &h.slotPages))
        std::abort();
    h.slots = static_cast<mxArray **>(h.slotPages.data);
    for (int32_t i = 0; i < h.slotCount; ++i)
        h.slots[i] = nullptr;
    h.escape = escape;
    h.active = true;
    return h.slots;
}

int mxhostEndCall(int status, int nlhs, mxArray **outputs)
{
    Host &h = host();
    h.active = false;
    h.escape = nullptr;
    (void)nlhs;
    std::vector<mxArray *> handedBack;
    for (int32_t i = 0; i < h.slotCount; ++i) {
        mxArray *result = h.slots[i];
        outputs[i] = nullptr;
        if (status != MEXHOST_RETURNED || result == nullptr)
            continue;
        if (!isKnownArray(result)) {
            fault("an output slot holds something that is not a host array");
            continue;
        }
        if (!result->callScoped) {
            fault(result->isInput ? "an input was handed back as a result" : "a result was handed back twice");
            continue;
        }
        handedBack.push_back(result);
        outputs[i] = result;
    }
    for (mxArray *result : handedBack) {
        result->callScoped = false;
        if (!result->sparse && result->real != nullptr) {
            int64_t needed = (int64_t)(elementCount(result->dims) * elementBytes(result->classId));
            if (mxhostBlockBytes(result->real) < needed || (result->complex && mxhostBlockBytes(result->imag) < needed))
                fault("a result's data block is smaller than its extents claim");
        }
        for (const void *data : {static_cast<const void *>(result->real), static_cast<const void *>(result->imag),
                                 static_cast<const void *>(result->jc), static_cast<const void *>(result->ir)})
            attach(data, result);
        size_t bytes = result->dims.size() * sizeof(int32_t);
        if (pagesMap(bytes, sizeof(int32_t), &result->dimsPages))
            std::memcpy(result->dimsPages.data, result->dims.data(), bytes);
    }
    std::vector<mxArray *> leftOver;
    for (mxArray *array : h.arrays)
        if (array->callScoped)
            leftOver.push_back(array);
    for (mxArray *array : leftOver) {
        destroyArray(array);
        ++h.releasedArrays;
    }
    std::vector<const void *> looseBlocks;
    for (auto &entry : h.blocks)
        if (entry.second.callScoped && entry.second.holder == nullptr)
            looseBlocks.push_back(entry.first);
    for (const void *data : looseBlocks) {
        releaseBlock(data);
        ++h.releasedBlocks;
    }
    for (int i = 0; i < h.inputCount; ++i) {
        mxArray *input = const_cast<mxArray *>(h.inputs[i]);
        if (input != nullptr && isKnownArray(input)) {
            input->isInput = false;
            protectArray(input, false);
        }
    }
    pagesUnmap(&h.slotPages);
    h.slots = nullptr;
    return status;
}

const char *mxhostLastError(void)
{
    return host().error;
}

const char *mxhostLastErrorId(void)
{
    return host().errorId;
}

int32_t mxhostLogLength(void)
{
    return (int32_t)host().log.size();
}

const char *mxhostLogOperation(int32_t index)
{
    return host().log.at(index).operation;
}

int64_t mxhostLogArgument(int32_t index, int32_t which)
{
    return host().log.at(index).arguments[which];
}

int32_t mxhostFaultCount(void)
{
    return (int32_t)host().faults.size();
}

const char *mxhostFault(int32_t index)
{
    return host().faults.at(index).c_str();
}

int32_t mxhostAllocationCount(void)
{
    return host().allocations;
}

int32_t mxhostReleasedArrays(void)
{
    return host().releasedArrays;
}

int32_t mxhostReleasedBlocks(void)
{
    return host().releasedBlocks;
}

}  // extern "C"
