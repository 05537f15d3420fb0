// Results into Octave values. A result's real block becomes the storage of
// the Octave array returned, with no copy: blocks come from operator new,
// which Octave's arrays release with operator delete. A complex result's parts
// are interleaved into one new block, since Octave keeps complex values so;
// the parts give their pages back a stretch at a time as they are consumed,
// so that the combination adds little to the memory in use beyond the
// result itself. A 1x1 real double result becomes an Octave scalar.
#include "results.h"

#include "page_advice.h"
#include "call.h"
#include "shapes.h"

#include <algorithm>
#include <complex>
#include <cstring>

namespace tilesweep {
namespace native {

namespace {

bool heldBy(Call &call, const void *block, const mxArray_tag *array)
{
    const core::LedgerBlock *entry = core::ledgerFind(call.ledger(), block);
    return entry != nullptr && entry->holder == array;
}

void checkBlockHolds(Call &call, const void *block, size_t bytes)
{
    // An empty array needs no block of its own (the plug-in may have set none).
    if (bytes > 0 && call.blockBytes(block) < static_cast<int64_t>(bytes))
        fail(call, "host", "a result's data block is smaller than its extents claim");
}

// The block of bytes for an Octave array: the array's own block when it is
// handed over and of the exact size, else a copy in a block of the call.
// Either stays the ledger's, released with the call, until an Octave array
// has taken it (tookOver): no path leaves it without an owner.
void *storageFor(Call &call, void *block, size_t bytes, bool handOver)
{
    checkBlockHolds(call, block, bytes);
    if (handOver && call.blockBytes(block) == static_cast<int64_t>(bytes))
        return block;
    void *copy = call.allocate(bytes, false);
    if (bytes > 0)
        std::memcpy(copy, block, bytes);
    return copy;
}

// An Octave array owns these blocks now.
void tookOver(Call &call, std::initializer_list<const void *> blocks)
{
    for (const void *block : blocks)
        core::ledgerForget(call.ledger(), block);
}

// An Octave array on the storage, which it takes over.
template <typename T>
Array<T> adoptInto(Call &call, void *storage, const dim_vector &dv)
{
    Array<T> taken(static_cast<T *>(storage), dv);
    tookOver(call, {storage});
    return taken;
}

// Extents whose product passes Octave's index type (even with a zero among
// them) are refused as Octave refuses them in a MEX file's results.
void admitExtents(const dim_vector &dv)
{
    try {
        dv.safe_numel();
    } catch (const std::bad_alloc &) {
        error_with_id("Octave:bad-alloc", "out of memory or dimension too large for Octave's index type");
    }
}

// The parts of a complex array, checked against count, interleaved into one
// new block. Parts handed over are spent as they are read: their pages go
// back a stretch at a time.
template <typename T>
std::complex<T> *combine(Call &call, mxArray_tag *array, size_t count, bool handOver)
{
    size_t bytes = byteSize(count, sizeof(T));
    checkBlockHolds(call, array->real, bytes);
    checkBlockHolds(call, array->imag, bytes);
    auto *values = static_cast<std::complex<T> *>(call.allocate(byteSize(count, sizeof(std::complex<T>)), false));
    T *re = static_cast<T *>(array->real);
    T *im = static_cast<T *>(array->imag);
    // Only parts this array holds are its own to spend.
    bool spend = handOver && heldBy(call, re, array) && heldBy(call, im, array);
    const size_t stretch = (size_t(2) << 20) / sizeof(T);
    for (size_t start = 0; start < count; start += stretch) {
        size_t end = std::min(count, start + stretch);
        for (size_t i = start; i < end; ++i)
            values[i] = std::complex<T>(re[i], im[i]);
        if (spend) {
            givePagesBack(re + start, (end - start) * sizeof(T));
            givePagesBack(im + start, (end - start) * sizeof(T));
        }
    }
    return values;
}

octave_value denseValue(Call &call, mxArray_tag *array, bool handOver)
{
    const std::vector<int32_t> &dims = array->dims;
    uint64_t count = elementCount(dims);
    if (!array->complex && array->classId == mxDOUBLE_CLASS && count == 1 && dims.size() == 2) {
        checkBlockHolds(call, array->real, sizeof(double));
        return octave_value(*static_cast<const double *>(array->real));
    }
    dim_vector dv = dimVector(dims);
    admitExtents(dv);
    if (array->complex) {
        if (array->classId == mxDOUBLE_CLASS)
            return octave_value(adoptInto<Complex>(call, combine<double>(call, array, count, handOver), dv));
        if (array->classId == mxSINGLE_CLASS)
            return octave_value(adoptInto<FloatComplex>(call, combine<float>(call, array, count, handOver), dv));
        fail(call, "host", "Octave has no complex arrays of this class");
    }
    size_t bytes = byteSize(count, elementBytes(array->classId));
    void *storage = storageFor(call, array->real, bytes, handOver);
    // Octave's values are made from the arrays that took the storage, with no copy between.
    switch (array->classId) {
    case mxDOUBLE_CLASS: return octave_value(adoptInto<double>(call, storage, dv));
    case mxSINGLE_CLASS: return octave_value(adoptInto<float>(call, storage, dv));
    case mxINT8_CLASS: return octave_value(adoptInto<octave_int8>(call, storage, dv));
    case mxUINT8_CLASS: return octave_value(adoptInto<octave_uint8>(call, storage, dv));
    case mxINT16_CLASS: return octave_value(adoptInto<octave_int16>(call, storage, dv));
    case mxUINT16_CLASS: return octave_value(adoptInto<octave_uint16>(call, storage, dv));
    case mxINT32_CLASS: return octave_value(adoptInto<octave_int32>(call, storage, dv));
    case mxUINT32_CLASS: return octave_value(adoptInto<octave_uint32>(call, storage, dv));
    case mxINT64_CLASS: return octave_value(adoptInto<octave_int64>(call, storage, dv));
    case mxUINT64_CLASS: return octave_value(adoptInto<octave_uint64>(call, storage, dv));
    case mxCHAR_CLASS: return octave_value(adoptInto<char>(call, storage, dv), '\'');
    default: return octave_value(adoptInto<bool>(call, storage, dv));
    }
}

// A sparse array of stored entries takes over data and the index tables;
// with none it is made afresh, since Octave keeps room for at least one.
template <typename T>
Sparse<T> sparseOf(Call &call, mxArray_tag *array, const dim_vector &dv, T *data, bool handOver)
{
    octave_idx_type stored = array->stored;
    auto *ridx = static_cast<octave_idx_type *>(
        storageFor(call, array->rowIndices, stored * sizeof(octave_idx_type), handOver));
    auto *cidx = static_cast<octave_idx_type *>(
        storageFor(call, array->hostColumnStarts, (dv(1) + 1) * sizeof(octave_idx_type), handOver));
    Sparse<T> taken(dv, stored, data, ridx, cidx);
    tookOver(call, {data, ridx, cidx});
    return taken;
}

octave_value sparseValue(Call &call, mxArray_tag *array, bool handOver)
{
    dim_vector dv = dimVector(array->dims);
    octave_idx_type stored = array->stored;
    if (array->classId == mxLOGICAL_CLASS) {
        if (stored == 0)
            return octave_value(SparseBoolMatrix(dv(0), dv(1)));
        bool *data = static_cast<bool *>(storageFor(call, array->real, stored, handOver));
        return octave_value(SparseBoolMatrix(sparseOf<bool>(call, array, dv, data, handOver)));
    }
    if (array->complex) {
        if (stored == 0)
            return octave_value(SparseComplexMatrix(dv(0), dv(1)));
        return octave_value(
            SparseComplexMatrix(sparseOf<Complex>(call, array, dv, combine<double>(call, array, stored, handOver), handOver)));
    }
    if (stored == 0)
        return octave_value(SparseMatrix(dv(0), dv(1)));
    double *data = static_cast<double *>(storageFor(call, array->real, stored * sizeof(double), handOver));
    return octave_value(SparseMatrix(sparseOf<double>(call, array, dv, data, handOver)));
}

// The Octave value of an array: a value as it is; an array of blocks handed
// over (a result) or copied (an argument of a callback).
octave_value valueOf(Call &call, mxArray_tag *array, bool handOver)
{
    if (array->hasValue)
        return array->value;
    if (array->sparse)
        return sparseValue(call, array, handOver);
    return denseValue(call, array, handOver);
}

octave_value handOver(Call &call, mxArray_tag *array)
{
    octave_value result = valueOf(call, array, true);
    if (!array->hasValue) {
        // The blocks the result took over are no longer the ledger's; the
        // rest (complex parts, combined into a block of their own) go now.
        core::releaseHeldBlocks(call.ledger(), array);
        static_cast<core::HeldBlocks &>(*array) = core::HeldBlocks{};
        // An array in two slots gives the same value twice.
        array->value = result;
        array->hasValue = true;
        array->viewTaken = false;
    }
    return result;
}

}  // namespace

octave_value_list handOverResults(Call &call)
{
    int32_t slots = call.slotCount();
    octave_value_list out(slots);
    for (int32_t i = 0; i < slots; ++i)
        if (call.slot(i) != nullptr)
            out(i) = handOver(call, call.checked(call.slot(i), "an output slot"));
    return out;
}

octave_value argumentValue(Call &call, mxArray_tag *array)
{
    return valueOf(call, array, false);
}

}  // namespace native
}  // namespace tilesweep
