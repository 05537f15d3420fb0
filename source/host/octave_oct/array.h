// The native Octave host's array: the record behind each mxArray handle a
// plug-in holds, on the host core's table of the blocks it holds. Octave's
// headers and the core's meet here; mex.h never does (interface.cpp
// forwards the plug-ins' operations to native.h).
//
// An array is either Octave's own value (an input, a result of
// mexCallMATLAB, a copy of a cell or struct), whose data pointers lend its
// storage once taken, or blocks of the call's ledger (everything the call
// made), which the plug-in may write and which a result hands over to Octave.
#ifndef TILESWEEP_OCTAVE_NATIVE_ARRAY_H
#define TILESWEEP_OCTAVE_NATIVE_ARRAY_H

#include <octave/oct.h>
#include <octave/mxtypes.h>

#include "host_core.h"
// After Octave's mxtypes.h, whose numbering it checks.
#include "class_numbering.h"

#include <cstdint>
#include <variant>
#include <vector>

namespace tilesweep {
namespace native {

// The storage of a value that its data pointers point into, kept while they may be used.
using LentStorage = std::variant<std::monostate, NDArray, FloatNDArray, int8NDArray, uint8NDArray, int16NDArray,
                                 uint16NDArray, int32NDArray, uint32NDArray, int64NDArray, uint64NDArray, charNDArray,
                                 boolNDArray, SparseMatrix, SparseBoolMatrix>;

}  // namespace native
}  // namespace tilesweep

// Of the core's table: real and imag are the data parts; columnStarts the
// 32-bit column starts the plug-ins read; rowIndices and hostColumnStarts a
// sparse array's tables in Octave's own layout (octave_idx_type), which the
// call's sparse arrays keep so that they hand over as they are.
struct mxArray_tag : tilesweep::core::HeldBlocks {
    mxClassID classId = mxUNKNOWN_CLASS;
    bool complex = false;
    bool sparse = false;
    // An input of the call: Octave's own value, never changed.
    bool input = false;
    // The contents are value, not blocks of the ledger.
    bool hasValue = false;
    // A value's data pointers and tables have been taken (lent or converted).
    bool viewTaken = false;
    // dims holds the extents (for a value: once they have been asked for).
    bool dimsTaken = false;
    // wideDims holds a value's extents as Octave keeps them.
    bool wideDimsTaken = false;
    octave_value value;
    tilesweep::native::LentStorage lent;
    std::vector<int32_t> dims;
    std::vector<int64_t> wideDims;
    // The stored entries of a sparse array the call made.
    octave_idx_type stored = 0;
};

namespace tilesweep {
namespace native {

// Back to a new array's state, keeping what the vectors hold room for.
void resetArray(mxArray_tag *array);

}  // namespace native
}  // namespace tilesweep

#endif
