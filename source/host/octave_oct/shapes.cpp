// Classes and shapes in the native Octave host, on the host core's class
// table and shape rules: Octave's values in the interface's terms.
#include "shapes.h"

#include "call.h"

#include <limits>
#include <new>

namespace tilesweep {
namespace native {

// Octave gives complex values a builtin type of their own, while the interface keeps complexity
// apart from the class. So a real and a complex double both come out as mxDOUBLE_CLASS, and
// describeValue records the difference in the array's complex flag. A type without a case here
// becomes mxUNKNOWN_CLASS, not an error.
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

// The value must be in place first. The three fields are copies, so a value replaced later needs
// another call.
void describeValue(mxArray_tag *array)
{
    const octave_value &value = array->value;
    array->classId = classOf(value);
    array->complex = value.iscomplex();
    array->sparse = value.issparse();
}

bool hasDataBlock(mxClassID classId)
{
    return core::isNumericOrText(classId);
}

size_t elementBytes(mxClassID classId)
{
    return classId == mxCHAR_CLASS ? sizeof(char) : core::elementBytes(classId);
}

size_t byteSize(uint64_t count, size_t elementSize)
{
    // Dividing the limit instead of multiplying the count keeps the test itself from overflowing.
    // With 8-byte elements and a 64-bit ptrdiff_t, the largest count let through is 2^60 - 1. The
    // zero test guards the division.
    if (elementSize != 0 && count > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max()) / elementSize)
        throw std::bad_alloc();
    return static_cast<size_t>(count * elementSize);
}

void keepDims(const Call &call, int32_t ndims, const int32_t *dims, const char *operation,
              std::vector<int32_t> &kept)
{
    if (ndims > 0 && !core::extentsNonNegative(ndims, dims))
        fail(call, "host", "%s with a negative extent", operation);
    core::normaliseExtents(ndims, dims, kept);
}

void dims32(const Call &call, const dim_vector &dv, std::vector<int32_t> &dims)
{
    dims.resize(dv.ndims());
    for (int i = 0; i < dv.ndims(); ++i) {
        // Compared before the cast narrows it: 2147483647 passes, 2147483648 ends the call.
        if (dv(i) > std::numeric_limits<int32_t>::max())
            fail(call, "range", "an array extent beyond the 32-bit range of this interface");
        dims[i] = static_cast<int32_t>(dv(i));
    }
}

dim_vector dimVector(const std::vector<int32_t> &dims)
{
    if (dims.size() == 2)
        return dim_vector(dims[0], dims[1]);
    // A default dim_vector has two dimensions, so it is resized first and then each extent is
    // overwritten: {2, 3, 4} becomes 2x3x4.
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

const std::vector<int32_t> &dimsOf(const Call &call, mxArray_tag *array)
{
    if (array->hasValue && !array->dimsTaken) {
        dims32(call, array->value.dims(), array->dims);
        // Set only once dims32 has come back, so extents that ended the call are not taken for a
        // finished copy.
        array->dimsTaken = true;
    }
    return array->dims;
}

const std::vector<int64_t> &wideDimsOf(mxArray_tag *array)
{
    // No hasValue test here, unlike dimsOf: the array must hold a value. Nothing is narrowed, so
    // no Call is needed to report a range error.
    if (!array->wideDimsTaken) {
        dim_vector dv = array->value.dims();
        array->wideDims.resize(dv.ndims());
        for (int i = 0; i < dv.ndims(); ++i)
            array->wideDims[i] = dv(i);
        array->wideDimsTaken = true;
    }
    return array->wideDims;
}

}  // namespace native
}  // namespace tilesweep
