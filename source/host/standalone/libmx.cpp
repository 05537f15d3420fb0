// The standalone host's libmx: the operations the plug-ins call, on the host
// core's class table, shape rules and ledger. Each checks what a plug-in hands
// it (stray pointers, writes to inputs, frees of blocks it never gave out) and
// tells the host's observer; who watches, and what is done with what it sees,
// is the test harness's business.
//
// A call can end inside any of these functions (mexErrMsgTxt, a failed
// allocation, misuse) by a longjmp back to standaloneCall. So every function
// that may raise does so before it builds anything with a destructor.
#include "host_state.h"

#include <cstdio>
#include <cstring>

using namespace tilesweep;
using namespace tilesweep::standalone;

extern "C" {

// ---- Inspect ----

bool mxIsSparse(const mxArray *array)
{
    // Here and below, note comes before the check, so the observer hears of an operation even when
    // its argument ends the call. checked returns only for an array on the ledger, so the record
    // is not read through a null or stray pointer.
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
    // Pinned extents take precedence, so the plug-in reads them from the separate block.
    // mxSetDimensions_700 replaces either storage, so a pointer fetched before it must not be used
    // afterwards.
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
    // Taken from the class alone: a complex double counts the same as a real one, since its
    // imaginary parts lie in a block of their own.
    return core::elementBytes(checked(array, "mxGetElementSize")->classId);
}

int32_t *mxGetJc_700(const mxArray *array)
{
    note("mxGetJc_700");
    // Null for a dense array, since allocateData makes column starts only for sparse ones. A
    // sparse array has one entry more than it has columns.
    return static_cast<int32_t *>(checked(array, "mxGetJc_700")->columnStarts);
}

// ---- Access data ----

double *mxGetPr(const mxArray *array)
{
    note("mxGetPr");
    checked(array, "mxGetPr");
    // Only reported: the call goes on and the plug-in gets the pointer, whatever the class.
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
    // An array can be without data, for example after mxSetData with null.
    if (array->real == nullptr)
        return 0.0;
    // The entry after the last column's start is the number of stored values. With three columns
    // and starts {0, 0, 1, 1}, entry 3 is 1, so the first stored value is returned, wherever it
    // lies in the matrix. Sparse values are read as double, the size allocateData gives them.
    if (array->sparse)
        return static_cast<const int32_t *>(array->columnStarts)[array->dims[1]] > 0
                   ? static_cast<const double *>(array->real)[0]
                   : 0.0;
    // An empty array such as 0-by-5 may still have a block that is not null but has no element to
    // read.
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
    // The size is admitted before newArray, so a refused shape leaves no record behind. The 8 is
    // the bytes of a double.
    admitShape(core::elementCount(dims, 2), 8);
    mxArray *array = newArray(mxDOUBLE_CLASS, complexity == mxCOMPLEX, false, core::normaliseExtents(2, dims));
    // The array is already on the ledger, so if memory runs out here the end of the call releases
    // it. The temporary extents are gone by then, and the longjmp skips no destructor.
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
        // The string is a temporary destroyed at the end of this statement, before raise jumps.
        // Building it inside the call to raise would leak it.
        misuse(std::string("mxCreateNumericArray_700 of class ") + core::className(classId));
        raise("notNumeric", "mxCreateNumericArray: the class is not numeric.");
    }
    // A negative ndims counts as no extents; cast directly to size_t, -1 would become a huge
    // length.
    admitShape(core::elementCount(dims, ndims > 0 ? (size_t)ndims : 0), core::elementBytes(classId));
    mxArray *array = newArray(classId, complexity == mxCOMPLEX, false, core::normaliseExtents(ndims, dims));
    allocateData(array, callAllocator());
    return array;
}

mxArray *mxDuplicateArray(const mxArray *source)
{
    note("mxDuplicateArray");
    checked(source, "mxDuplicateArray");
    // The extents were normalised when the source was made, so they are passed on as they stand.
    // The copy starts as a fresh record: not marked as an input, even when the source is one, and
    // without pinned extents.
    mxArray *copy = newArray(source->classId, source->complex, source->sparse, source->dims);
    copy->nzmax = source->nzmax;
    // A copy that runs out of memory holds what it has, released with it.
    if (!core::copyBlocks(host().ledger, callAllocator(), *source, copy))
        outOfMemory(0);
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
    // unpinExtents clears this field, so it is remembered to pin the new extents the same way.
    // Unpinning must also come before dims changes, because it works out the block's size from
    // dims: going from two extents to three, it has to release 8 bytes, not 12.
    const core::BlockAllocator *pinnedWith = array->pinnedDimsAllocator;
    unpinExtents(array);
    array->dims = core::normaliseExtents(ndims, dims);
    if (pinnedWith != nullptr)
        standalonePinExtents(array, pinnedWith);
    return 0;
}

// The block's size is not compared with the extents here, so a plug-in may set data and extents in
// either order. endCall compares them for dense results. The observer gets -1 as the size of a
// block that is not on the ledger.
void mxSetData(mxArray *array, void *block)
{
    note("mxSetData", standaloneBlockBytes(block));
    checkedWritable(array, "mxSetData");
    if (block != nullptr && core::ledgerFind(host().ledger, block) == nullptr)
        misuse("mxSetData with a block the host never gave out");
    core::setPart(host().ledger, array, &core::HeldBlocks::real, block);
}

void mxSetPi(mxArray *array, double *block)
{
    note("mxSetPi", standaloneBlockBytes(block));
    checkedWritable(array, "mxSetPi");
    if (block != nullptr && core::ledgerFind(host().ledger, block) == nullptr)
        misuse("mxSetPi with a block the host never gave out");
    core::setPart(host().ledger, array, &core::HeldBlocks::imag, block);
    // Complexity follows the imaginary block: attaching one makes the array complex, and null
    // makes it real.
    array->complex = block != nullptr;
}

// ---- Host memory ----

void *mxCalloc(size_t count, size_t entryBytes)
{
    note("mxCalloc", (int64_t)count, (int64_t)entryBytes);
    uint64_t bytes = (uint64_t)count * (uint64_t)entryBytes;
    // Dividing back reveals a product that wrapped: 2^61 entries of 8 bytes give 0, and 0 / 8 is
    // not 2^61. Zero-byte entries skip the division and ask for 0 bytes.
    if (entryBytes != 0 && bytes / entryBytes != count)
        raise("outOfMemory", "Out of memory.");
    return newBlock(callAllocator(), (size_t)bytes, true);
}

void *mxMalloc(size_t bytes)
{
    note("mxMalloc", (int64_t)bytes);
    // Not zeroed, unlike mxCalloc. newBlock ends the call when memory runs out, so the plug-in
    // never sees null.
    return newBlock(callAllocator(), bytes, false);
}

void *mxRealloc(void *block, size_t bytes)
{
    note("mxRealloc", (int64_t)bytes);
    // Acts as mxMalloc, so the observer hears of both operations.
    if (block == nullptr)
        return mxMalloc(bytes);
    Host &h = host();
    const core::LedgerBlock *entry = core::ledgerFind(h.ledger, block);
    if (entry == nullptr) {
        misuse(core::ledgerReleasedThisCall(h.ledger, block) ? "mxRealloc of a freed block"
                                                             : "mxRealloc of a block the host never gave out");
        // There is no block to move and no size to copy, so this ends the call, where mxFree only
        // reports.
        raise("invalidBlock", "mxRealloc of a block the host never gave out.");
    }
    // The array that held the old block holds nothing until the plug-in attaches the new one.
    void *moved = core::reallocateBlock(h.ledger, callAllocator(), block, bytes);
    // Running out of memory ends the call instead of returning null as the C library's realloc
    // does.
    if (moved == nullptr)
        outOfMemory(bytes);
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
        // Nothing is released, and the call goes on after the report.
        return;
    }
    // The holder is read before freeBlock, after which the entry may be gone. The block is freed
    // even when an array holds it.
    if (entry->holder != nullptr)
        misuse("mxFree of a block that an array holds");
    core::freeBlock(h.ledger, block);
}

}  // extern "C"
