// Values in the native Octave host (the call's inputs, the results of its
// callbacks, cells and structs): their data as the interface describes it,
// lent where Octave's layout is the interface's and converted where it is
// not, their first value read where it lies, and copies of them into blocks
// the plug-in may write.
#ifndef TILESWEEP_OCTAVE_NATIVE_INPUTS_H
#define TILESWEEP_OCTAVE_NATIVE_INPUTS_H

#include "array.h"

#include <cstdint>

namespace tilesweep {
namespace native {

class Call;

// Gives a value's array its data pointers and column starts, once: a full
// real numeric, char or logical value lends its storage as it is; complex
// parts are split into blocks of the call and column starts converted to 32
// bits (a sparse index beyond them ends the call).
void takeView(Call &call, mxArray_tag *array);
// mxGetScalar of a value: its first element (the first stored one of a
// sparse value), real part, as a double, read where it lies whatever the
// storage (a range, a diagonal or permutation matrix...): no more is built.
double firstValue(Call &call, mxArray_tag *array);
// 32-bit column starts of columns columns, in a block of the call.
int32_t *columnStarts32(Call &call, const octave_idx_type *cidx, octave_idx_type columns);
// copy becomes a copy of source's value in blocks of the call (copy's own,
// which it holds), which the plug-in may write; a cell, struct or other
// value without data blocks is kept as a value.
void copyValue(Call &call, mxArray_tag *source, mxArray_tag *copy);

}  // namespace native
}  // namespace tilesweep

#endif
