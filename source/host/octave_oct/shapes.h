// Classes and shapes in the native Octave host: the class of an Octave value
// in the interface's numbering, the bytes of an element as Octave stores
// them, and extents between Octave's dim_vector and the 32-bit interface.
#ifndef TILESWEEP_OCTAVE_NATIVE_SHAPES_H
#define TILESWEEP_OCTAVE_NATIVE_SHAPES_H

#include "array.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tilesweep {
namespace native {

class Call;

mxClassID classOf(const octave_value &value);
// An array's class, complexity and sparsity, from its value.
void describeValue(mxArray_tag *array);
// Numeric, char or logical: the classes whose arrays keep data blocks.
bool hasDataBlock(mxClassID classId);
// Octave stores char as one byte, and the plug-ins see what Octave stores.
size_t elementBytes(mxClassID classId);
// Bytes of count elements of elementSize; std::bad_alloc when no block could hold them.
size_t byteSize(uint64_t count, size_t elementSize);

// Extents as the host keeps them (the core's rule, which is Octave's too),
// into kept; a negative one is the plug-in's mistake and ends the call.
void keepDims(const Call &call, int32_t ndims, const int32_t *dims, const char *operation,
              std::vector<int32_t> &kept);
// Octave's extents in 32 bits, into dims; one beyond them ends the call (range).
void dims32(const Call &call, const dim_vector &dv, std::vector<int32_t> &dims);
dim_vector dimVector(const std::vector<int32_t> &dims);
uint64_t elementCount(const std::vector<int32_t> &dims);
uint64_t columnCount(const std::vector<int32_t> &dims);

// An array's extents: a value's own, taken once (and in 32 bits, ending the
// call if one is beyond them); an array of blocks keeps its own.
const std::vector<int32_t> &dimsOf(const Call &call, mxArray_tag *array);
// A value's extents as Octave keeps them, taken once.
const std::vector<int64_t> &wideDimsOf(mxArray_tag *array);

}  // namespace native
}  // namespace tilesweep

#endif
