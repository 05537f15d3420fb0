// Arrays of a call into Octave values: the results in the output slots,
// which take over the blocks the call made for them, and the arguments of a
// callback, which are copied.
#ifndef TILESWEEP_OCTAVE_NATIVE_RESULTS_H
#define TILESWEEP_OCTAVE_NATIVE_RESULTS_H

#include "array.h"

namespace tilesweep {
namespace native {

class Call;

// The slots' arrays as Octave values, undefined where a slot stayed empty;
// an array in two slots gives the same value twice. Extents whose product
// passes Octave's index type fail as they do when Octave takes a MEX file's
// results (Octave:bad-alloc); memory that runs out throws std::bad_alloc.
octave_value_list handOverResults(Call &call);
// The Octave value of an array passed to a callback: a value as it is, an
// array of blocks copied, so that the array stays the plug-in's.
octave_value argumentValue(Call &call, mxArray_tag *array);

}  // namespace native
}  // namespace tilesweep

#endif
