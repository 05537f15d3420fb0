// The native Octave host: every operation of mex.h on Octave's own values, so
// that a plug-in built as an .oct file runs its unchanged mexFunction.
//
// Inputs lend their storage: a full real numeric, char or logical input hands
// over Octave's data pointer as it is. Only where the layouts differ is a
// converted copy made, for the call alone: complex parts split into separate
// real and imaginary blocks, and 32-bit column starts of sparse arrays.
//
// Results hand over theirs: every data block comes from operator new
// (blocks.h), and a result's real block becomes the storage of the Octave
// array that is returned, with no copy. A complex result's parts are combined
// in one pass, since Octave keeps them interleaved.
//
// What a call made is kept in its ledger (the arrays, and the blocks with
// their sizes) and released when the call ends, whether it returns or ends in
// an error: errors are Octave's own exceptions, which unwind through the
// plug-in's frames (built with -fexceptions) to the call's destructor.
//
// Octave stores char as one byte per element; the plug-ins see what Octave
// stores, so a char element is one byte here.

#include "blocks.h"
#include "call.h"
#include "native.h"

// The host core speaks mex.h's class IDs, and mex.h cannot meet Octave's
// headers in one file; Octave's mxtypes.h, which they include, declares the
// very same enumeration under the same names, so the core is read with it.
#define TILESWEEP_HOST_MEX_H
#include "host_core.h"
static_assert(mxUNKNOWN_CLASS == 0 && mxLOGICAL_CLASS == 3 && mxCHAR_CLASS == 4 && mxDOUBLE_CLASS == 6 &&
                  mxUINT64_CLASS == 15 && mxFUNCTION_CLASS == 16 && mxCOMPLEX == 1,
              "Octave numbers the classes as mex.h does");

#include <octave/parse.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <variant>
#include <vector>

namespace {

// The storage of an input that its data pointers point into, kept for the call.
using HeldArray = std::variant<std::monostate, NDArray, FloatNDArray, int8NDArray, uint8NDArray, int16NDArray,
                               uint16NDArray, int32NDArray, uint32NDArray, int64NDArray, uint64NDArray,
                               charNDArray, boolNDArray, SparseMatrix, SparseBoolMatrix>;

}  // namespace

struct mxArray_tag {
    mxClassID classId = mxUNKNOWN_CLASS;
    bool complex = false;
    bool sparse = false;
    // An input of the call: Octave's own value, never changed.
    bool input = false;
    // The contents are value (inputs, results of mexCallMATLAB, copies of
    // cells and structs), not blocks of the ledger.
    bool hasValue = false;
    // A value's data pointers and tables have been taken.
    bool viewTaken = false;
    bool dimsTaken = false;
    octave_value value;
    HeldArray held;
    std::vector<int32_t> dims;
    void *real = nullptr;
    void *imag = nullptr;
    int32_t *jc = nullptr;
    // Sparse arrays the call made keep their index tables as Octave does.
    octave_idx_type *ridx = nullptr;
    octave_idx_type *cidx = nullptr;
    octave_idx_type stored = 0;
};

namespace tilesweep {

namespace {

class Call;
Call *running = nullptr;

[[noreturn]] void fail(const char *reason, const char *format, ...);

// The ledger's blocks come from operator new (blocks.h); no memory is a null block.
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

const core::BlockAllocator blockAllocator{allocateBlock, releaseBlock, nullptr};

// One call of a plug-in: its inputs, its slots, and the ledger (the core's)
// of what it made, which holds this call's blocks and arrays alone: a call
// made through mexCallMATLAB from inside another keeps a ledger of its own.
class Call {
public:
    Call(const char *name, const octave_value_list &args, int nargout)
        : name_(name), outer_(running), inputs_(args.length()), slots_(nargout > 1 ? nargout : 1, nullptr),
          ledger_(takeLedger(ownLedger_))
    {
        nlhs_ = nargout > 0 ? nargout : 0;
        inputPointers_.reserve(inputs_.size());
        for (size_t i = 0; i < inputs_.size(); ++i) {
            mxArray_tag &input = inputs_[i];
            input.value = args(static_cast<octave_idx_type>(i));
            input.input = true;
            input.hasValue = true;
            describe(&input);
            inputPointers_.push_back(&input);
        }
        core::ledgerBeginCall(ledger_);
        running = this;
    }

    // Releases every array the call made and every block it did not hand over.
    ~Call()
    {
        running = outer_;
        try {
            core::ledgerEndCall(ledger_, destroyArray, this);
        } catch (const std::bad_alloc &) {
            // No memory left even for the list of what to release; the blocks go below.
        }
        // The ledger is this call's alone: whatever it still knows, the call made.
        for (auto &entry : ledger_.blocks)
            deleteBlock(const_cast<void *>(entry.first), entry.second.bytes);
        ledger_.blocks.clear();
        ledger_.arrays.clear();
        if (&ledger_ == &spareLedger)
            spareLedgerInUse = false;
    }

    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    void run(MexEntry entry)
    {
        entry(nlhs_, slots_.data(), static_cast<int>(inputPointers_.size()), inputPointers_.data());
    }

    // The slots' arrays as Octave values, their blocks handed over.
    octave_value_list results()
    {
        octave_value_list out(static_cast<octave_idx_type>(slots_.size()));
        for (size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i] != nullptr)
                out(static_cast<octave_idx_type>(i)) = handOver(checked(slots_[i], "an output slot"));
        return out;
    }

    const char *name() const { return name_; }

    // ---- The ledger ----

    void *allocate(size_t bytes, bool zero)
    {
        void *block = core::ledgerAllocate(ledger_, blockAllocator, bytes, zero);
        if (block == nullptr)
            throw std::bad_alloc();
        return block;
    }

    // The bytes of a block of the call, or -1 when the call never gave it out.
    int64_t blockBytes(const void *block) const
    {
        const core::LedgerBlock *entry = block != nullptr ? core::ledgerFind(ledger_, block) : nullptr;
        return entry != nullptr ? static_cast<int64_t>(entry->bytes) : -1;
    }

    // The array that holds a block, or null.
    mxArray_tag *holder(const void *block) const
    {
        const core::LedgerBlock *entry = core::ledgerFind(ledger_, block);
        return entry != nullptr ? static_cast<mxArray_tag *>(const_cast<void *>(entry->holder)) : nullptr;
    }

    void release(const void *block) { core::ledgerRelease(ledger_, block); }

    // The array holds the block from now on; a block it let go of stays with the call.
    void attach(const void *block, mxArray_tag *array) { core::ledgerAttach(ledger_, block, array); }
    void detach(const void *block) { core::ledgerDetach(ledger_, block); }

    // Takes a block out of the ledger: an Octave array owns it now.
    void adopt(const void *block) { core::ledgerForget(ledger_, block); }

    mxArray_tag *newArray()
    {
        std::unique_ptr<mxArray_tag> array(new mxArray_tag);
        core::ledgerAddArray(ledger_, array.get());
        return array.release();
    }

    // An array of this call, or an input: anything else would reach into
    // memory that is not the host's.
    mxArray_tag *checked(const mxArray_tag *array, const char *what)
    {
        if (core::ledgerHasArray(ledger_, array))
            return const_cast<mxArray_tag *>(array);
        for (mxArray_tag &input : inputs_)
            if (&input == array)
                return &input;
        fail("host", "%s holds something that is not an array of this call", what);
    }

    octave_value handOver(mxArray_tag *array);

private:
    const char *name_;
    Call *outer_;
    int nlhs_ = 0;
    std::vector<mxArray_tag> inputs_;
    std::vector<const mxArray_tag *> inputPointers_;
    std::vector<mxArray_tag *> slots_;
    std::unique_ptr<core::Ledger> ownLedger_;
    core::Ledger &ledger_;

    // One ledger serves call after call, its tables kept; a call made from
    // inside another (through mexCallMATLAB) gets one of its own.
    static core::Ledger spareLedger;
    static bool spareLedgerInUse;

    static core::Ledger &takeLedger(std::unique_ptr<core::Ledger> &own)
    {
        if (!spareLedgerInUse) {
            spareLedgerInUse = true;
            return spareLedger;
        }
        own.reset(new core::Ledger);
        return *own;
    }

    static void destroyArray(const void *handle, void *context)
    {
        Call *call = static_cast<Call *>(context);
        mxArray_tag *array = static_cast<mxArray_tag *>(const_cast<void *>(handle));
        for (const void *block : {static_cast<const void *>(array->real), static_cast<const void *>(array->imag),
                              static_cast<const void *>(array->jc),
                                  static_cast<const void *>(array->ridx), static_cast<const void *>(array->cidx)})
            core::ledgerReleaseHeld(call->ledger_, block, array);
        core::ledgerRemoveArray(call->ledger_, array);
        delete array;
    }

    static void describe(mxArray_tag *array);
    friend octave_value valueOf(mxArray_tag *array, bool handOver);
};

core::Ledger Call::spareLedger;
bool Call::spareLedgerInUse = false;

Call &call()
{
    if (running == nullptr) {
        // Only a plug-in's mexFunction calls the host, and only while Octave runs it.
        error("tilesweep: a host operation was called outside a plug-in's call");
    }
    return *running;
}

// Ends the call with Octave's error, identified as "<function>:<reason>".
[[noreturn]] void fail(const char *reason, const char *format, ...)
{
    const char *name = running != nullptr ? running->name() : "tilesweep";
    char message[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    char identifier[128];
    std::snprintf(identifier, sizeof identifier, "%s:%s", name, reason);
    error_with_id(identifier, "%s: %s", name, message);
}

// ---- Classes and shapes, from the host core ----

// Numeric, char or logical: the classes whose arrays keep data blocks.
bool hasDataBlock(mxClassID classId)
{
    return core::isNumericOrText(classId);
}

// Octave stores char as one byte, and the plug-ins see what Octave stores.
size_t elementBytes(mxClassID classId)
{
    return classId == mxCHAR_CLASS ? sizeof(char) : core::elementBytes(classId);
}

mxClassID classOf(const octave_value &value)
{
    switch (value.builtin_type()) {
    case btyp_double:
    case btyp_complex: return mxDOUBLE_CLASS;
    case btyp_float:
    case btyp_float_complex: return mxSINGLE_CLASS;
    case btyp_int8: return mxINT8_CLASS;
    case btyp_int16: return mxINT16_CLASS;
    case btyp_int32: return mxINT32_CLASS;
    case btyp_int64: return mxINT64_CLASS;
    case btyp_uint8: return mxUINT8_CLASS;
    case btyp_uint16: return mxUINT16_CLASS;
    case btyp_uint32: return mxUINT32_CLASS;
    case btyp_uint64: return mxUINT64_CLASS;
    case btyp_bool: return mxLOGICAL_CLASS;
    case btyp_char: return mxCHAR_CLASS;
    case btyp_struct: return mxSTRUCT_CLASS;
    case btyp_cell: return mxCELL_CLASS;
    case btyp_func_handle: return mxFUNCTION_CLASS;
    default: return mxUNKNOWN_CLASS;
    }
}

void Call::describe(mxArray_tag *array)
{
    const octave_value &value = array->value;
    array->classId = classOf(value);
    array->complex = value.iscomplex();
    array->sparse = value.issparse();
}

// Extents as the host keeps them (the core's rule, which is Octave's too);
// a negative one is the plug-in's mistake.
std::vector<int32_t> keptDims(int32_t ndims, const int32_t *dims, const char *operation)
{
    if (ndims > 0 && !core::extentsNonNegative(ndims, dims))
        fail("host", "%s with a negative extent", operation);
    return core::normaliseExtents(ndims, dims);
}

std::vector<int32_t> dims32(const dim_vector &dv)
{
    std::vector<int32_t> dims(dv.ndims());
    for (int i = 0; i < dv.ndims(); ++i) {
        if (dv(i) > std::numeric_limits<int32_t>::max())
            fail("range", "an array extent beyond the 32-bit range of this interface");
        dims[i] = static_cast<int32_t>(dv(i));
    }
    return dims;
}

dim_vector dimVector(const std::vector<int32_t> &dims)
{
    dim_vector dv;
    dv.resize(static_cast<int>(dims.size()));
    for (size_t i = 0; i < dims.size(); ++i)
        dv(static_cast<int>(i)) = dims[i];
    return dv;
}

uint64_t elementCount(const std::vector<int32_t> &dims)
{
    return core::elementCount(dims.data(), dims.size());
}

uint64_t columnCount(const std::vector<int32_t> &dims)
{
    return core::columnCount(dims.data(), dims.size());
}

// Bytes of count elements of elementSize, or bad_alloc when no block could hold them.
size_t byteSize(uint64_t count, size_t elementSize)
{
    if (elementSize != 0 && count > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max()) / elementSize)
        throw std::bad_alloc();
    return static_cast<size_t>(count * elementSize);
}

int32_t *columnStarts32(const octave_idx_type *cidx, octave_idx_type columns)
{
    int32_t *table = static_cast<int32_t *>(call().allocate(byteSize(columns + 1, sizeof(int32_t)), false));
    for (octave_idx_type i = 0; i <= columns; ++i) {
        if (cidx[i] > std::numeric_limits<int32_t>::max())
            fail("range", "a sparse index beyond the 32-bit range of this interface");
        table[i] = static_cast<int32_t>(cidx[i]);
    }
    return table;
}

// ---- Views of a value: its data as the interface describes it ----

template <typename A>
void lend(mxArray_tag *array, const A &storage)
{
    array->held = storage;
    array->real = const_cast<void *>(static_cast<const void *>(std::get<A>(array->held).data()));
}

// The parts of complex values, each into a block of its own.
template <typename T>
void splitInto(const std::complex<T> *values, octave_idx_type count, void **real, void **imag)
{
    size_t bytes = byteSize(count, sizeof(T));
    T *re = static_cast<T *>(call().allocate(bytes, false));
    T *im = static_cast<T *>(call().allocate(bytes, false));
    for (octave_idx_type i = 0; i < count; ++i) {
        re[i] = values[i].real();
        im[i] = values[i].imag();
    }
    *real = re;
    *imag = im;
}

template <typename A>
void splitDense(mxArray_tag *array, const A &values)
{
    splitInto(values.data(), values.numel(), &array->real, &array->imag);
}

void takeSparseView(mxArray_tag *array)
{
    const octave_value &value = array->value;
    if (array->classId == mxLOGICAL_CLASS) {
        SparseBoolMatrix matrix = value.sparse_bool_matrix_value();
        lend(array, matrix);
        array->jc = columnStarts32(matrix.cidx(), matrix.cols());
    } else if (array->complex) {
        SparseComplexMatrix matrix = value.sparse_complex_matrix_value();
        splitInto(matrix.data(), matrix.nnz(), &array->real, &array->imag);
        array->jc = columnStarts32(matrix.cidx(), matrix.cols());
    } else {
        SparseMatrix matrix = value.sparse_matrix_value();
        lend(array, matrix);
        array->jc = columnStarts32(matrix.cidx(), matrix.cols());
    }
}

void takeView(mxArray_tag *array)
{
    if (array->viewTaken)
        return;
    const octave_value &value = array->value;
    if (array->sparse) {
        takeSparseView(array);
    } else {
        switch (array->classId) {
        case mxDOUBLE_CLASS:
            if (array->complex)
                splitDense(array, value.complex_array_value());
            else
                lend(array, value.array_value());
            break;
        case mxSINGLE_CLASS:
            if (array->complex)
                splitDense(array, value.float_complex_array_value());
            else
                lend(array, value.float_array_value());
            break;
        case mxINT8_CLASS: lend(array, value.int8_array_value()); break;
        case mxUINT8_CLASS: lend(array, value.uint8_array_value()); break;
        case mxINT16_CLASS: lend(array, value.int16_array_value()); break;
        case mxUINT16_CLASS: lend(array, value.uint16_array_value()); break;
        case mxINT32_CLASS: lend(array, value.int32_array_value()); break;
        case mxUINT32_CLASS: lend(array, value.uint32_array_value()); break;
        case mxINT64_CLASS: lend(array, value.int64_array_value()); break;
        case mxUINT64_CLASS: lend(array, value.uint64_array_value()); break;
        case mxCHAR_CLASS: lend(array, value.char_array_value()); break;
        case mxLOGICAL_CLASS: lend(array, value.bool_array_value()); break;
        default: break;  // cells, structs, handles: no data block
        }
    }
    array->viewTaken = true;
}

const std::vector<int32_t> &dimsOf(mxArray_tag *array)
{
    if (array->hasValue && !array->dimsTaken) {
        array->dims = dims32(array->value.dims());
        array->dimsTaken = true;
    }
    return array->dims;
}

// ---- Blocks of arrays the call made ----

// Copies of a value's contents into blocks of the array: the array becomes
// one the plug-in may write. Cells, structs and other values stay values.
void copyFromValue(mxArray_tag *array, const octave_value &value)
{
    array->classId = classOf(value);
    array->complex = value.iscomplex();
    array->sparse = value.issparse();
    array->dims = dims32(value.dims());
    array->dimsTaken = true;
    if (!hasDataBlock(array->classId)) {
        array->value = value;
        array->hasValue = true;
        return;
    }
    size_t bytesEach = elementBytes(array->classId);
    Call &c = call();
    if (array->sparse) {
        auto copyTables = [&](const auto &matrix) {
            octave_idx_type stored = matrix.nnz();
            octave_idx_type columns = matrix.cols();
            array->stored = stored;
            array->ridx = static_cast<octave_idx_type *>(c.allocate(byteSize(stored, sizeof(octave_idx_type)), false));
            array->cidx =
                static_cast<octave_idx_type *>(c.allocate(byteSize(columns + 1, sizeof(octave_idx_type)), false));
            std::memcpy(array->ridx, matrix.ridx(), stored * sizeof(octave_idx_type));
            std::memcpy(array->cidx, matrix.cidx(), (columns + 1) * sizeof(octave_idx_type));
        };
        if (array->classId == mxLOGICAL_CLASS) {
            SparseBoolMatrix matrix = value.sparse_bool_matrix_value();
            copyTables(matrix);
            array->real = c.allocate(byteSize(array->stored, 1), false);
            std::memcpy(array->real, matrix.data(), array->stored);
        } else if (array->complex) {
            SparseComplexMatrix matrix = value.sparse_complex_matrix_value();
            copyTables(matrix);
            splitInto(matrix.data(), array->stored, &array->real, &array->imag);
        } else {
            SparseMatrix matrix = value.sparse_matrix_value();
            copyTables(matrix);
            array->real = c.allocate(byteSize(array->stored, sizeof(double)), false);
            std::memcpy(array->real, matrix.data(), array->stored * sizeof(double));
        }
        return;
    }
    if (array->complex) {
        if (array->classId == mxSINGLE_CLASS)
            splitDense(array, value.float_complex_array_value());
        else
            splitDense(array, value.complex_array_value());
        return;
    }
    // A real dense value: one copy of the storage it lends.
    mxArray_tag view;
    view.value = value;
    view.classId = array->classId;
    takeView(&view);
    size_t bytes = byteSize(elementCount(array->dims), bytesEach);
    array->real = c.allocate(bytes, false);
    if (bytes > 0)
        std::memcpy(array->real, view.real, bytes);
}

// The blocks of an array the call made go where the array goes.
mxArray_tag *holdBlocks(mxArray_tag *array)
{
    Call &c = call();
    for (const void *block : {static_cast<const void *>(array->real), static_cast<const void *>(array->imag),
                              static_cast<const void *>(array->jc),
                              static_cast<const void *>(array->ridx), static_cast<const void *>(array->cidx)})
        if (block != nullptr)
            c.attach(block, array);
    return array;
}

// A value that an array the call made holds becomes blocks of its own before
// the plug-in may write it.
mxArray_tag *writable(mxArray_tag *array, const char *operation)
{
    if (array->input)
        fail("host", "%s on an input of the call, which may not be changed", operation);
    if (array->hasValue && hasDataBlock(array->classId)) {
        octave_value value = array->value;
        array->value = octave_value();
        array->hasValue = false;
        array->viewTaken = false;
        copyFromValue(array, value);
        holdBlocks(array);
    }
    return array;
}

// A block of the ledger, or null; anything else is not the host's to attach.
void checkBlock(const void *block, const char *operation)
{
    if (block != nullptr && call().blockBytes(block) < 0)
        fail("host", "%s with a block the host never gave out", operation);
}


// ---- Arrays into Octave values ----

// The block of bytes for an Octave array: the array's own block when it is
// handed over and of the exact size, else a copy.
void *storageFor(void *block, size_t bytes, bool handOver)
{
    Call &c = call();
    int64_t held = c.blockBytes(block);
    // An empty array needs no block of its own (the plug-in may have set none).
    if (bytes > 0 && held < static_cast<int64_t>(bytes))
        fail("host", "a result's data block is smaller than its extents claim");
    if (handOver && held == static_cast<int64_t>(bytes)) {
        c.adopt(block);
        return block;
    }
    void *copy = newBlock(bytes, false);
    if (bytes > 0)
        std::memcpy(copy, block, bytes);
    return copy;
}

// Takes the storage into an Octave array at once, so that no path leaves it unowned.
template <typename T>
Array<T> adoptInto(void *storage, const dim_vector &dv)
{
    try {
        return Array<T>(static_cast<T *>(storage), dv);
    } catch (...) {
        deleteBlock(storage, dv.safe_numel() * sizeof(T));
        throw;
    }
}

// The parts of a complex array, checked against count, interleaved into one new block.
template <typename T>
std::complex<T> *combine(const mxArray_tag *array, size_t count)
{
    size_t bytes = byteSize(count, sizeof(T));
    Call &c = call();
    for (void *part : {array->real, array->imag})
        if (bytes > 0 && c.blockBytes(part) < static_cast<int64_t>(bytes))
            fail("host", "a result's data block is smaller than its extents claim");
    auto *values = static_cast<std::complex<T> *>(newBlock(byteSize(count, sizeof(std::complex<T>)), false));
    const T *re = static_cast<const T *>(array->real);
    const T *im = static_cast<const T *>(array->imag);
    for (size_t i = 0; i < count; ++i)
        values[i] = std::complex<T>(re[i], im[i]);
    return values;
}

octave_value denseValue(mxArray_tag *array, bool handOver)
{
    const std::vector<int32_t> &dims = array->dims;
    dim_vector dv = dimVector(dims);
    uint64_t count = elementCount(dims);
    if (array->complex) {
        if (array->classId == mxDOUBLE_CLASS)
            return octave_value(ComplexNDArray(adoptInto<Complex>(combine<double>(array, count), dv)));
        if (array->classId == mxSINGLE_CLASS)
            return octave_value(FloatComplexNDArray(adoptInto<FloatComplex>(combine<float>(array, count), dv)));
        fail("host", "Octave has no complex arrays of this class");
    }
    size_t bytes = byteSize(count, elementBytes(array->classId));
    void *storage = storageFor(array->real, bytes, handOver);
    switch (array->classId) {
    case mxDOUBLE_CLASS: return octave_value(NDArray(adoptInto<double>(storage, dv)));
    case mxSINGLE_CLASS: return octave_value(FloatNDArray(adoptInto<float>(storage, dv)));
    case mxINT8_CLASS: return octave_value(int8NDArray(adoptInto<octave_int8>(storage, dv)));
    case mxUINT8_CLASS: return octave_value(uint8NDArray(adoptInto<octave_uint8>(storage, dv)));
    case mxINT16_CLASS: return octave_value(int16NDArray(adoptInto<octave_int16>(storage, dv)));
    case mxUINT16_CLASS: return octave_value(uint16NDArray(adoptInto<octave_uint16>(storage, dv)));
    case mxINT32_CLASS: return octave_value(int32NDArray(adoptInto<octave_int32>(storage, dv)));
    case mxUINT32_CLASS: return octave_value(uint32NDArray(adoptInto<octave_uint32>(storage, dv)));
    case mxINT64_CLASS: return octave_value(int64NDArray(adoptInto<octave_int64>(storage, dv)));
    case mxUINT64_CLASS: return octave_value(uint64NDArray(adoptInto<octave_uint64>(storage, dv)));
    case mxCHAR_CLASS: return octave_value(charNDArray(adoptInto<char>(storage, dv)), '\'');
    default: return octave_value(boolNDArray(adoptInto<bool>(storage, dv)));
    }
}

// A sparse array of stored entries takes over data and the index tables;
// with none it is made afresh, since Octave keeps room for at least one.
template <typename T>
Sparse<T> sparseOf(mxArray_tag *array, const dim_vector &dv, T *data, bool handOver)
{
    octave_idx_type stored = array->stored;
    auto *ridx = static_cast<octave_idx_type *>(storageFor(array->ridx, stored * sizeof(octave_idx_type), handOver));
    auto *cidx =
        static_cast<octave_idx_type *>(storageFor(array->cidx, (dv(1) + 1) * sizeof(octave_idx_type), handOver));
    return Sparse<T>(dv, stored, data, ridx, cidx);
}

octave_value sparseValue(mxArray_tag *array, bool handOver)
{
    dim_vector dv = dimVector(array->dims);
    octave_idx_type stored = array->stored;
    if (array->classId == mxLOGICAL_CLASS) {
        if (stored == 0)
            return octave_value(SparseBoolMatrix(dv(0), dv(1)));
        bool *data = static_cast<bool *>(storageFor(array->real, stored, handOver));
        return octave_value(SparseBoolMatrix(sparseOf<bool>(array, dv, data, handOver)));
    }
    if (array->complex) {
        if (stored == 0)
            return octave_value(SparseComplexMatrix(dv(0), dv(1)));
        return octave_value(SparseComplexMatrix(sparseOf<Complex>(array, dv, combine<double>(array, stored), handOver)));
    }
    if (stored == 0)
        return octave_value(SparseMatrix(dv(0), dv(1)));
    double *data = static_cast<double *>(storageFor(array->real, stored * sizeof(double), handOver));
    return octave_value(SparseMatrix(sparseOf<double>(array, dv, data, handOver)));
}

// The Octave value of an array: inputs and values as they are; an array of
// blocks handed over (a result) or copied (an argument of a callback).
octave_value valueOf(mxArray_tag *array, bool handOver)
{
    if (array->hasValue)
        return array->value;
    if (array->sparse)
        return sparseValue(array, handOver);
    return denseValue(array, handOver);
}

octave_value Call::handOver(mxArray_tag *array)
{
    octave_value result = valueOf(array, true);
    // The blocks the result took over are no longer the ledger's; the rest
    // (complex parts, combined into a block of their own) are released now.
    for (const void *block : {static_cast<const void *>(array->real), static_cast<const void *>(array->imag),
                              static_cast<const void *>(array->jc), static_cast<const void *>(array->ridx),
                              static_cast<const void *>(array->cidx)})
        if (block != nullptr)
            core::ledgerReleaseHeld(ledger_, block, array);
    // An array in two slots gives the same value twice.
    array->value = result;
    array->hasValue = true;
    array->viewTaken = false;
    array->real = array->imag = nullptr;
    array->ridx = array->cidx = nullptr;
    return result;
}

}  // namespace

octave_value_list callPlugin(MexEntry entry, const char *name, const octave_value_list &args, int nargout)
{
    try {
        Call call(name, args, nargout);
        call.run(entry);
        return call.results();
    } catch (const std::bad_alloc &) {
        // The call has released what it made; the error is raised outside it.
    }
    error_with_id("Octave:bad-alloc", "%s: out of memory or dimension too large for Octave's index type", name);
}

}  // namespace tilesweep

namespace tilesweep {

// ---- Inspect ----

bool mxIsSparse(const mxArray_tag *array)
{
    return array->sparse;
}

bool mxIsCell(const mxArray_tag *array)
{
    return array->classId == mxCELL_CLASS;
}

bool mxIsStruct(const mxArray_tag *array)
{
    return array->classId == mxSTRUCT_CLASS;
}

bool mxIsComplex(const mxArray_tag *array)
{
    return array->complex;
}

int32_t mxGetClassID(const mxArray_tag *array)
{
    return array->classId;
}

int32_t mxGetNumberOfDimensions_700(const mxArray_tag *array)
{
    if (array->hasValue && !array->dimsTaken)
        return array->value.ndims();
    return static_cast<int32_t>(array->dims.size());
}

const int32_t *mxGetDimensions_700(const mxArray_tag *array)
{
    return dimsOf(const_cast<mxArray_tag *>(array)).data();
}

size_t mxGetN(const mxArray_tag *array)
{
    if (array->hasValue && !array->dimsTaken) {
        dim_vector dv = array->value.dims();
        uint64_t columns = 1;
        for (int i = 1; i < dv.ndims(); ++i)
            columns *= static_cast<uint64_t>(dv(i));
        return static_cast<size_t>(columns);
    }
    return static_cast<size_t>(columnCount(array->dims));
}

size_t mxGetNumberOfElements(const mxArray_tag *array)
{
    if (array->hasValue && !array->dimsTaken) {
        dim_vector dv = array->value.dims();
        uint64_t count = 1;
        for (int i = 0; i < dv.ndims(); ++i)
            count *= static_cast<uint64_t>(dv(i));
        return static_cast<size_t>(count);
    }
    return static_cast<size_t>(elementCount(array->dims));
}

size_t mxGetElementSize(const mxArray_tag *array)
{
    return elementBytes(array->classId);
}

int32_t *mxGetJc_700(const mxArray_tag *array)
{
    mxArray_tag *target = const_cast<mxArray_tag *>(array);
    if (!target->sparse)
        return nullptr;
    if (target->hasValue) {
        takeView(target);
        return target->jc;
    }
    if (target->jc == nullptr) {
        target->jc = columnStarts32(target->cidx, static_cast<octave_idx_type>(columnCount(target->dims)));
        holdBlocks(target);
    }
    return target->jc;
}

// ---- Access data ----

void *mxGetData(const mxArray_tag *array)
{
    mxArray_tag *target = const_cast<mxArray_tag *>(array);
    if (target->input)
        takeView(target);
    else
        writable(target, "mxGetData");
    return target->real;
}

double *mxGetPr(const mxArray_tag *array)
{
    return static_cast<double *>(mxGetData(array));
}

double *mxGetPi(const mxArray_tag *array)
{
    mxArray_tag *target = const_cast<mxArray_tag *>(array);
    if (target->input)
        takeView(target);
    else
        writable(target, "mxGetPi");
    return static_cast<double *>(target->imag);
}

double mxGetScalar(const mxArray_tag *array)
{
    mxArray_tag *target = const_cast<mxArray_tag *>(array);
    if (target->hasValue)
        takeView(target);
    const void *data = target->real;
    bool empty = target->sparse ? (target->hasValue ? target->value.nnz() == 0 : target->stored == 0)
                                : mxGetNumberOfElements(array) == 0;
    if (data == nullptr || empty)
        return 0.0;
    switch (target->classId) {
    case mxDOUBLE_CLASS: return *static_cast<const double *>(data);
    case mxSINGLE_CLASS: return *static_cast<const float *>(data);
    case mxINT8_CLASS: return *static_cast<const int8_t *>(data);
    case mxUINT8_CLASS: return *static_cast<const uint8_t *>(data);
    case mxINT16_CLASS: return *static_cast<const int16_t *>(data);
    case mxUINT16_CLASS: return *static_cast<const uint16_t *>(data);
    case mxINT32_CLASS: return *static_cast<const int32_t *>(data);
    case mxUINT32_CLASS: return *static_cast<const uint32_t *>(data);
    case mxINT64_CLASS: return static_cast<double>(*static_cast<const int64_t *>(data));
    case mxUINT64_CLASS: return static_cast<double>(*static_cast<const uint64_t *>(data));
    case mxCHAR_CLASS: return *static_cast<const unsigned char *>(data);
    case mxLOGICAL_CLASS: return *static_cast<const unsigned char *>(data) != 0 ? 1.0 : 0.0;
    default: return 0.0;
    }
}

// ---- Create and resize ----

mxArray_tag *mxCreateNumericArray_700(int32_t ndims, const int32_t *dims, int32_t classNumber, int32_t complexity)
{
    mxClassID classId = static_cast<mxClassID>(classNumber);
    if (!hasDataBlock(classId))
        fail("host", "mxCreateNumericArray_700 of a class that is not numeric, char or logical");
    if (complexity == mxCOMPLEX && !(classId == mxDOUBLE_CLASS || classId == mxSINGLE_CLASS))
        fail("host", "Octave has no complex arrays of this class");
    Call &c = call();
    std::vector<int32_t> kept = keptDims(ndims, dims, "mxCreateNumericArray_700");
    size_t bytes = byteSize(elementCount(kept), elementBytes(classId));
    mxArray_tag *array = c.newArray();
    array->classId = classId;
    array->complex = complexity == mxCOMPLEX;
    array->dims = std::move(kept);
    array->real = c.allocate(bytes, true);
    if (array->complex)
        array->imag = c.allocate(bytes, true);
    return holdBlocks(array);
}

mxArray_tag *mxCreateDoubleMatrix_700(int32_t m, int32_t n, int32_t complexity)
{
    int32_t dims[2] = {m, n};
    return mxCreateNumericArray_700(2, dims, mxDOUBLE_CLASS, complexity);
}

mxArray_tag *mxDuplicateArray(const mxArray_tag *source)
{
    mxArray_tag *from = const_cast<mxArray_tag *>(source);
    Call &c = call();
    mxArray_tag *copy = c.newArray();
    if (from->hasValue) {
        copyFromValue(copy, from->value);
        return holdBlocks(copy);
    }
    copy->classId = from->classId;
    copy->complex = from->complex;
    copy->sparse = from->sparse;
    copy->dims = from->dims;
    copy->stored = from->stored;
    auto copyBlock = [&c](const void *block) -> void * {
        if (block == nullptr)
            return nullptr;
        size_t bytes = static_cast<size_t>(c.blockBytes(block));
        void *to = c.allocate(bytes, false);
        if (bytes > 0)
            std::memcpy(to, block, bytes);
        return to;
    };
    copy->real = copyBlock(from->real);
    copy->imag = copyBlock(from->imag);
    copy->ridx = static_cast<octave_idx_type *>(copyBlock(from->ridx));
    copy->cidx = static_cast<octave_idx_type *>(copyBlock(from->cidx));
    return holdBlocks(copy);
}

int mxSetDimensions_700(mxArray_tag *array, const int32_t *dims, int32_t ndims)
{
    writable(array, "mxSetDimensions_700");
    if (array->sparse || array->hasValue)
        fail("host", "mxSetDimensions_700 on a sparse, cell or struct array");
    array->dims = keptDims(ndims, dims, "mxSetDimensions_700");
    return 0;
}

void mxSetData(mxArray_tag *array, void *block)
{
    writable(array, "mxSetData");
    checkBlock(block, "mxSetData");
    Call &c = call();
    if (array->real != block && array->real != nullptr)
        c.detach(array->real);
    array->real = block;
    if (block != nullptr)
        c.attach(block, array);
}

void mxSetPi(mxArray_tag *array, double *block)
{
    writable(array, "mxSetPi");
    checkBlock(block, "mxSetPi");
    Call &c = call();
    if (array->imag != block && array->imag != nullptr)
        c.detach(array->imag);
    array->imag = block;
    array->complex = block != nullptr;
    if (block != nullptr)
        c.attach(block, array);
}

// ---- Host memory ----

// Releases a block; an array that held it holds nothing in its place until
// the plug-in attaches another (as tilearray does with the new block of mxRealloc).
void letGo(void *block)
{
    Call &c = call();
    if (mxArray_tag *holder = c.holder(block)) {
        if (holder->real == block)
            holder->real = nullptr;
        if (holder->imag == block)
            holder->imag = nullptr;
    }
    c.release(block);
}

void *mxCalloc(size_t count, size_t entryBytes)
{
    return call().allocate(byteSize(count, entryBytes), true);
}

void *mxMalloc(size_t bytes)
{
    return call().allocate(byteSize(bytes, 1), false);
}

void *mxRealloc(void *block, size_t bytes)
{
    if (block == nullptr)
        return mxMalloc(bytes);
    Call &c = call();
    int64_t held = c.blockBytes(block);
    if (held < 0)
        fail("host", "mxRealloc of a block the host never gave out");
    size_t kept = static_cast<size_t>(held) < bytes ? static_cast<size_t>(held) : bytes;
    void *moved = c.allocate(byteSize(bytes, 1), false);
    if (kept > 0)
        std::memcpy(moved, block, kept);
    letGo(block);
    return moved;
}

void mxFree(void *block)
{
    if (block == nullptr)
        return;
    if (call().blockBytes(block) < 0)
        fail("host", "mxFree of a block the host never gave out");
    letGo(block);
}

// ---- Call back, raise ----

int mexCallMATLAB(int nlhs, mxArray_tag *plhs[], int nrhs, mxArray_tag *prhs[], const char *functionName)
{
    Call &c = call();
    octave_value_list args(nrhs > 0 ? nrhs : 0);
    for (int i = 0; i < nrhs; ++i)
        args(i) = valueOf(c.checked(prhs[i], "an input of mexCallMATLAB"), false);
    octave_value_list out = octave::feval(functionName, args, nlhs > 0 ? nlhs : 0);
    for (int i = 0; i < nlhs; ++i) {
        plhs[i] = nullptr;
        if (i < out.length() && out(i).is_defined()) {
            mxArray_tag *result = c.newArray();
            result->value = out(i);
            result->hasValue = true;
            result->classId = classOf(result->value);
            result->complex = result->value.iscomplex();
            result->sparse = result->value.issparse();
            plhs[i] = result;
        }
    }
    return 0;
}

// The plug-ins' messages already name their function.
void mexErrMsgTxt(const char *message)
{
    error("%s", message);
}

void mexErrMsgIdAndTxt(const char *identifier, const char *format, va_list arguments)
{
    verror_with_id(identifier, format, arguments);
}

}  // namespace tilesweep
