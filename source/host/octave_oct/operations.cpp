// The host operations of mex.h in the native Octave host (declared for it in
// native.h, reached from the plug-ins through interface.cpp). Each finds the
// call that runs now once and hands it to the helpers it uses: the call's
// ledger (call.h), shapes (shapes.h), values (inputs.h) and results (results.h).
#include "native.h"

#include "call.h"
#include "inputs.h"
#include "results.h"
#include "shapes.h"

#include <octave/parse.h>

#include <new>

namespace tilesweep {

using native::Call;

namespace {

// A value that an array the call made holds becomes blocks of its own before
// the plug-in may write it.
mxArray_tag *writable(Call &call, mxArray_tag *array, const char *operation)
{
    // The refusal comes before any change, since an input's data belongs to the caller of the
    // plug-in. Only arrays the call made itself pass this point.
    if (array->input)
        native::fail(call, "host", "%s on an input of the call, which may not be changed", operation);
    // Cell and struct values have no data block and stay values here, so a caller that needs
    // blocks must test hasValue again afterwards, as mxSetDimensions_700 does.
    if (array->hasValue && native::hasDataBlock(array->classId)) {
        // The value moves to a temporary first because resetArray clears the array that copyValue
        // then fills. The mxArray itself stays at its address, so the plug-in's pointer to it
        // remains good.
        mxArray_tag source;
        source.value = std::move(array->value);
        native::describeValue(&source);
        native::resetArray(array);
        native::copyValue(call, &source, array);
    }
    return array;
}

// A block of the ledger, or null; anything else is not the host's to attach.
void checkBlock(Call &call, const void *block, const char *operation)
{
    // A negative size means that the ledger does not know the block. A block of zero bytes is
    // still a known one and passes.
    if (block != nullptr && call.blockBytes(block) < 0)
        native::fail(call, "host", "%s with a block the host never gave out", operation);
}

// A value's data pointers, taken once; an array the call made, made writable.
mxArray_tag *withData(Call &call, const mxArray_tag *array, const char *operation)
{
    mxArray_tag *target = const_cast<mxArray_tag *>(array);
    // An input only has its view taken, without the copy that writable makes. For other arrays
    // even a read through these pointers turns a numeric value into blocks, since the plug-in may
    // write through what it gets.
    if (target->input)
        native::takeView(call, target);
    else
        writable(call, target, operation);
    return target;
}

}  // namespace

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
    // Until dimsTaken is set, the count comes from the value itself, because dims is not yet
    // filled.
    if (array->hasValue && !array->dimsTaken)
        return array->value.ndims();
    return static_cast<int32_t>(array->dims.size());
}

const int32_t *mxGetDimensions_700(const mxArray_tag *array)
{
    return native::dimsOf(Call::running(), const_cast<mxArray_tag *>(array)).data();
}

size_t mxGetN(const mxArray_tag *array)
{
    // The value's extents are read in 64 bits here, so counting columns does not need them in the
    // 32-bit form that mxGetDimensions_700 returns.
    if (array->hasValue && !array->dimsTaken) {
        const std::vector<int64_t> &dims = native::wideDimsOf(const_cast<mxArray_tag *>(array));
        return static_cast<size_t>(core::columnCount(dims.data(), dims.size()));
    }
    return static_cast<size_t>(native::columnCount(array->dims));
}

size_t mxGetNumberOfElements(const mxArray_tag *array)
{
    if (array->hasValue && !array->dimsTaken) {
        const std::vector<int64_t> &dims = native::wideDimsOf(const_cast<mxArray_tag *>(array));
        return static_cast<size_t>(core::elementCount(dims.data(), dims.size()));
    }
    return static_cast<size_t>(native::elementCount(array->dims));
}

size_t mxGetElementSize(const mxArray_tag *array)
{
    // The size depends on the class alone. A complex array keeps two separate parts, each with
    // elements of this size.
    return native::elementBytes(array->classId);
}

int32_t *mxGetJc_700(const mxArray_tag *array)
{
    mxArray_tag *target = const_cast<mxArray_tag *>(array);
    if (!target->sparse)
        return nullptr;
    Call &call = Call::running();
    if (target->hasValue) {
        native::takeView(call, target);
    } else if (target->columnStarts == nullptr) {
        // Octave's column starts are octave_idx_type, while mex.h wants int32_t, so a 32-bit table
        // is made on the first request and kept for later ones. The Octave value is still built
        // from hostColumnStarts, not from this table.
        target->columnStarts = native::columnStarts32(call, static_cast<const octave_idx_type *>(target->hostColumnStarts),
                                                      static_cast<octave_idx_type>(native::columnCount(target->dims)));
        // The new table is entered as held by the array, so that it is released along with the
        // array's other blocks.
        core::holdBlocks(call.ledger(), target);
    }
    return static_cast<int32_t *>(target->columnStarts);
}

// ---- Access data ----

void *mxGetData(const mxArray_tag *array)
{
    // withData must run before the pointer is read, since it may fill or replace the array's
    // parts.
    return withData(Call::running(), array, "mxGetData")->real;
}

double *mxGetPr(const mxArray_tag *array)
{
    return static_cast<double *>(withData(Call::running(), array, "mxGetPr")->real);
}

double *mxGetPi(const mxArray_tag *array)
{
    return static_cast<double *>(withData(Call::running(), array, "mxGetPi")->imag);
}

double mxGetScalar(const mxArray_tag *array)
{
    mxArray_tag *target = const_cast<mxArray_tag *>(array);
    // An array that is still a value gives its first element directly, which spares it the view or
    // the blocks that mxGetData would make.
    if (target->hasValue)
        return native::firstValue(Call::running(), target);
    // A sparse array counts as empty by its stored entries: a 5x5 one with none has 25 elements
    // but no data to read, and gives 0.
    bool empty = target->sparse ? target->stored == 0 : native::elementCount(target->dims) == 0;
    if (target->real == nullptr || empty)
        return 0.0;
    // Octave keeps a char in one byte; every other class as the class table says.
    if (target->classId == mxCHAR_CLASS)
        return *static_cast<const unsigned char *>(target->real);
    return core::firstValueAsDouble(target->classId, target->real);
}

// ---- Create and resize ----

mxArray_tag *mxCreateNumericArray_700(int32_t ndims, const int32_t *dims, int32_t classNumber, int32_t complexity)
{
    Call &call = Call::running();
    mxClassID classId = static_cast<mxClassID>(classNumber);
    if (!native::hasDataBlock(classId))
        native::fail(call, "host", "mxCreateNumericArray_700 of a class that is not numeric, char or logical");
    // Both refusals come before newArray, so a bad request adds no array to the call.
    if (complexity == mxCOMPLEX && !(classId == mxDOUBLE_CLASS || classId == mxSINGLE_CLASS))
        native::fail(call, "host", "Octave has no complex arrays of this class");
    mxArray_tag *array = call.newArray();
    native::keepDims(call, ndims, dims, "mxCreateNumericArray_700", array->dims);
    array->classId = classId;
    array->complex = complexity == mxCOMPLEX;
    // This is the size of one part. A 2x3 double array takes 6 * 8 = 48 bytes, and a complex one
    // takes two such blocks.
    size_t bytes = native::byteSize(native::elementCount(array->dims), native::elementBytes(classId));
    array->real = call.allocate(bytes, true);
    if (array->complex)
        array->imag = call.allocate(bytes, true);
    // Until this line the blocks belong to the call but to no array. The holder recorded here is
    // what combine later checks before it gives a part's pages back.
    core::holdBlocks(call.ledger(), array);
    return array;
}

mxArray_tag *mxCreateDoubleMatrix_700(int32_t m, int32_t n, int32_t complexity)
{
    int32_t dims[2] = {m, n};
    return mxCreateNumericArray_700(2, dims, mxDOUBLE_CLASS, complexity);
}

mxArray_tag *mxDuplicateArray(const mxArray_tag *source)
{
    Call &call = Call::running();
    mxArray_tag *from = const_cast<mxArray_tag *>(source);
    mxArray_tag *copy = call.newArray();
    if (from->hasValue) {
        native::copyValue(call, from, copy);
        return copy;
    }
    // The fields are copied one by one and the input mark is left out, so the copy of an input may
    // be changed.
    copy->classId = from->classId;
    copy->complex = from->complex;
    copy->sparse = from->sparse;
    copy->dims = from->dims;
    copy->stored = from->stored;
    // A failed copy is reported as std::bad_alloc, which callPlugin turns into the outOfMemory
    // error.
    if (!core::copyBlocks(call.ledger(), *call.allocator(), *from, copy))
        throw std::bad_alloc();
    return copy;
}

int mxSetDimensions_700(mxArray_tag *array, const int32_t *dims, int32_t ndims)
{
    Call &call = Call::running();
    writable(call, array, "mxSetDimensions_700");
    // After writable, an array that still has a value can only be a cell or struct.
    if (array->sparse || array->hasValue)
        native::fail(call, "host", "mxSetDimensions_700 on a sparse, cell or struct array");
    // Only the extents change; no data moves and the block is not measured here. A plug-in may
    // thus set 3x4 first and attach its 96-byte double block afterwards, as the size is checked
    // when the Octave value is made.
    native::keepDims(call, ndims, dims, "mxSetDimensions_700", array->dims);
    return 0;
}

void mxSetData(mxArray_tag *array, void *block)
{
    Call &call = Call::running();
    // The value must become blocks before the new one is attached, or valueOf would return the old
    // value and ignore the block.
    writable(call, array, "mxSetData");
    checkBlock(call, block, "mxSetData");
    core::setPart(call.ledger(), array, &core::HeldBlocks::real, block);
}

void mxSetPi(mxArray_tag *array, double *block)
{
    Call &call = Call::running();
    writable(call, array, "mxSetPi");
    checkBlock(call, block, "mxSetPi");
    core::setPart(call.ledger(), array, &core::HeldBlocks::imag, block);
    // The complex flag follows the block: attaching an imaginary part makes the array complex, and
    // null makes it real again.
    array->complex = block != nullptr;
}

// ---- Host memory ----

void *mxCalloc(size_t count, size_t entryBytes)
{
    return Call::running().allocate(native::byteSize(count, entryBytes), true);
}

void *mxMalloc(size_t bytes)
{
    // The contents are left unset, unlike those of mxCalloc.
    return Call::running().allocate(native::byteSize(bytes, 1), false);
}

void *mxRealloc(void *block, size_t bytes)
{
    // As with C's realloc, null asks for a new block. It has to be caught before the ledger
    // lookup, which would refuse it.
    if (block == nullptr)
        return mxMalloc(bytes);
    Call &call = Call::running();
    if (call.blockBytes(block) < 0)
        native::fail(call, "host", "mxRealloc of a block the host never gave out");
    return call.reallocate(block, native::byteSize(bytes, 1));
}

void mxFree(void *block)
{
    if (block == nullptr)
        return;
    Call &call = Call::running();
    if (call.blockBytes(block) < 0)
        native::fail(call, "host", "mxFree of a block the host never gave out");
    // The block is released at once instead of waiting for the end of the call.
    core::freeBlock(call.ledger(), block);
}

// ---- Call back, raise ----

int mexCallMATLAB(int nlhs, mxArray_tag *plhs[], int nrhs, mxArray_tag *prhs[], const char *functionName)
{
    Call &call = Call::running();
    octave_value_list args(nrhs > 0 ? nrhs : 0);
    // Arrays of blocks are copied into the arguments, so the called function cannot change or keep
    // the plug-in's own memory.
    for (int i = 0; i < nrhs; ++i)
        args(i) = native::argumentValue(call, call.checked(prhs[i], "an input of mexCallMATLAB"));
    octave_value_list out;
    try {
        out = octave::feval(functionName, args, nlhs > 0 ? nlhs : 0);
    } catch (const octave::execution_exception &failure) {
        // Memory that runs out in the function called is the call's, as every failure to get memory is.
        if (failure.identifier() == "Octave:bad-alloc")
            throw std::bad_alloc();
        // Any other error goes on unchanged and unwinds through the plug-in's frames.
        throw;
    }
    for (int i = 0; i < nlhs; ++i) {
        // Each requested slot is set, even when the function returns less: with nlhs 3 and two
        // outputs, plhs[2] is null.
        plhs[i] = nullptr;
        if (i < out.length() && out(i).is_defined()) {
            mxArray_tag *result = call.newArray();
            // The output stays an Octave value, with no copy of its data, until the plug-in asks
            // for its pointers or changes it.
            result->value = out(i);
            result->hasValue = true;
            native::describeValue(result);
            plhs[i] = result;
        }
    }
    // Zero is the only return value; a failure leaves as an exception instead.
    return 0;
}

// The plug-ins' messages already name their function.
void mexErrMsgTxt(const char *message)
{
    // The message is passed as an argument and not as the format, so a percent sign in it is
    // printed as it stands.
    error("%s", message);
}

void mexErrMsgIdAndTxt(const char *identifier, const char *format, va_list arguments)
{
    verror_with_id(identifier, format, arguments);
}

}  // namespace tilesweep
