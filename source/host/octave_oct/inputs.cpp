// Values in the native Octave host: lending their storage, converting what
// Octave lays out otherwise, reading their first value, and copying them.
//
// Octave keeps complex values interleaved and sparse column starts in its
// own index type; the interface has separate parts and 32-bit column starts.
// Everything else a value holds is lent as it is, its storage kept in the
// array for as long as the pointers may be used.
#include "inputs.h"

#include "call.h"
#include "first_value.h"
#include "shapes.h"

#include <complex>
#include <cstring>
#include <limits>

namespace tilesweep {
namespace native {

namespace {

// Storing the array in lent shares Octave's reference-counted storage instead of copying its
// elements. A must be one of LentStorage's alternatives, or std::get does not compile.
template <typename A>
void lend(mxArray_tag *array, const A &storage)
{
    array->lent = storage;
    // The pointer comes from the copy in lent, not from the parameter, which is often a temporary
    // that dies with the statement. The const_cast only fits the field's type: the elements may be
    // shared with Octave's variables, so they must not be written through it.
    array->real = const_cast<void *>(static_cast<const void *>(std::get<A>(array->lent).data()));
}

// The parts of complex values, each into a block of its own.
template <typename T>
void splitInto(Call &call, const std::complex<T> *values, octave_idx_type count, void **real, void **imag)
{
    // If the second allocation throws, the first block is already in the ledger and goes when the
    // call ends. The caller's pointers are set after both parts are filled, so an array does not
    // end up with one part.
    size_t bytes = byteSize(count, sizeof(T));
    T *re = static_cast<T *>(call.allocate(bytes, false));
    T *im = static_cast<T *>(call.allocate(bytes, false));
    for (octave_idx_type i = 0; i < count; ++i) {
        re[i] = values[i].real();
        im[i] = values[i].imag();
    }
    *real = re;
    *imag = im;
}

template <typename A>
void splitDense(Call &call, mxArray_tag *array, const A &values)
{
    splitInto(call, values.data(), values.numel(), &array->real, &array->imag);
}

// Sets the stored elements and the 32-bit column starts. Logical and real matrices stay in lent; a
// complex one is needed just until its parts are copied, so it may die with its branch.
void takeSparseView(Call &call, mxArray_tag *array)
{
    const octave_value &value = array->value;
    if (array->classId == mxLOGICAL_CLASS) {
        SparseBoolMatrix matrix = value.sparse_bool_matrix_value();
        lend(array, matrix);
        array->columnStarts = columnStarts32(call, matrix.cidx(), matrix.cols());
    } else if (array->complex) {
        SparseComplexMatrix matrix = value.sparse_complex_matrix_value();
        splitInto(call, matrix.data(), matrix.nnz(), &array->real, &array->imag);
        array->columnStarts = columnStarts32(call, matrix.cidx(), matrix.cols());
    } else {
        SparseMatrix matrix = value.sparse_matrix_value();
        lend(array, matrix);
        array->columnStarts = columnStarts32(call, matrix.cidx(), matrix.cols());
    }
}

}  // namespace

// The table has one entry more than there are columns, the last being the number of stored
// elements. Starts 0, 2, 2, 5 describe three columns holding 2, 0 and 3 elements.
int32_t *columnStarts32(Call &call, const octave_idx_type *cidx, octave_idx_type columns)
{
    int32_t *table = static_cast<int32_t *>(call.allocate(byteSize(columns + 1, sizeof(int32_t)), false));
    for (octave_idx_type i = 0; i <= columns; ++i) {
        // Checked before the cast, which would otherwise wrap: 2147483647 passes, 2147483648 ends
        // the call. fail throws, and the unfinished table stays in the ledger for release.
        if (cidx[i] > std::numeric_limits<int32_t>::max())
            fail(call, "range", "a sparse index beyond the 32-bit range of this interface");
        table[i] = static_cast<int32_t>(cidx[i]);
    }
    return table;
}

// Expects classId, complex and sparse to describe the value already, since they choose the
// extraction.
void takeView(Call &call, mxArray_tag *array)
{
    // A second pass would replace lent and could free storage that pointers handed out earlier
    // still use.
    if (array->viewTaken)
        return;
    const octave_value &value = array->value;
    if (array->sparse) {
        takeSparseView(call, array);
    } else {
        // The extractor has to match classId, because the plug-in reads real with that class's
        // element size. A value not stored as a full matrix, such as a range, is built in full
        // here and kept by lent.
        switch (array->classId) {
        case mxDOUBLE_CLASS:
            if (array->complex)
                splitDense(call, array, value.complex_array_value());
            else
                lend(array, value.array_value());
            break;
        case mxSINGLE_CLASS:
            if (array->complex)
                splitDense(call, array, value.float_complex_array_value());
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
    // Set last, so that an extraction or allocation that throws does not leave the view marked as
    // taken.
    array->viewTaken = true;
}

double firstValue(Call &call, mxArray_tag *array)
{
    double first = 0.0;
    // Tried first because takeView may build a full matrix just to read one element.
    if (firstValueOf(array->value, &first))
        return first;
    takeView(call, array);
    // real is still null for cells, structs and handles, which therefore give 0.0.
    return array->real != nullptr ? core::firstValueAsDouble(array->classId, array->real) : 0.0;
}

// Reads the description from the value itself, not from source's fields. source must hold a value.
void copyValue(Call &call, mxArray_tag *source, mxArray_tag *copy)
{
    const octave_value &value = source->value;
    copy->classId = classOf(value);
    copy->complex = value.iscomplex();
    copy->sparse = value.issparse();
    dims32(call, value.dims(), copy->dims);
    copy->dimsTaken = true;
    // Sharing the octave_value is enough here; with no blocks to hold, the function returns before
    // holdBlocks.
    if (!hasDataBlock(copy->classId)) {
        copy->value = value;
        copy->hasValue = true;
        return;
    }
    if (copy->sparse) {
        // Runs before the elements are copied in each sparse branch, because it sets copy->stored,
        // which sizes their blocks. The tables keep octave_idx_type: three columns with 8-byte
        // indices take 4 * 8 = 32 bytes of column starts.
        auto copyTables = [&](const auto &matrix) {
            octave_idx_type stored = matrix.nnz();
            octave_idx_type columns = matrix.cols();
            copy->stored = stored;
            copy->rowIndices = call.allocate(byteSize(stored, sizeof(octave_idx_type)), false);
            copy->hostColumnStarts = call.allocate(byteSize(columns + 1, sizeof(octave_idx_type)), false);
            std::memcpy(copy->rowIndices, matrix.ridx(), stored * sizeof(octave_idx_type));
            std::memcpy(copy->hostColumnStarts, matrix.cidx(), (columns + 1) * sizeof(octave_idx_type));
        };
        if (copy->classId == mxLOGICAL_CLASS) {
            SparseBoolMatrix matrix = value.sparse_bool_matrix_value();
            copyTables(matrix);
            copy->real = call.allocate(byteSize(copy->stored, 1), false);
            std::memcpy(copy->real, matrix.data(), copy->stored);
        } else if (copy->complex) {
            SparseComplexMatrix matrix = value.sparse_complex_matrix_value();
            copyTables(matrix);
            splitInto(call, matrix.data(), copy->stored, &copy->real, &copy->imag);
        } else {
            SparseMatrix matrix = value.sparse_matrix_value();
            copyTables(matrix);
            copy->real = call.allocate(byteSize(copy->stored, sizeof(double)), false);
            std::memcpy(copy->real, matrix.data(), copy->stored * sizeof(double));
        }
    } else if (copy->complex) {
        if (copy->classId == mxSINGLE_CLASS)
            splitDense(call, copy, value.float_complex_array_value());
        else
            splitDense(call, copy, value.complex_array_value());
    } else {
        // A real dense value: one copy of the storage it lends.
        takeView(call, source);
        // A 3-by-4 double gives 12 * 8 = 96 bytes. For an empty value memcpy is skipped, since it
        // may not be given a null pointer even for zero bytes.
        size_t bytes = byteSize(elementCount(copy->dims), elementBytes(copy->classId));
        copy->real = call.allocate(bytes, false);
        if (bytes > 0)
            std::memcpy(copy->real, source->real, bytes);
    }
    // Comes after the block pointers are set, so that the ledger ties them to copy. If something
    // throws earlier, the blocks are still the ledger's own and are released with the call.
    core::holdBlocks(call.ledger(), copy);
}

}  // namespace native
}  // namespace tilesweep
