// The first value of an Octave value as mxGetScalar reads it: the real part
// of its first element (of its first stored one, when it is sparse), read
// where it lies whatever the storage (a range, a diagonal or permutation
// matrix, a lazy index): nothing of the rest is built. Both Octave forms
// read scalars with it, the native host and the bridge.
#ifndef TILESWEEP_OCTAVE_COMMON_FIRST_VALUE_H
#define TILESWEEP_OCTAVE_COMMON_FIRST_VALUE_H

#include <octave/oct.h>

namespace tilesweep {

// A value that is not numeric, logical or char (a cell, a struct...) reads
// as 0, as an empty one does. false for one that keeps its first element in
// no way read so: the caller reads it its own way.
bool firstValueOf(const octave_value &value, double *first);

}  // namespace tilesweep

#endif
