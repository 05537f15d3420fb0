// An mxArray whose data is an Octave value's from the start (Octave's
// installed mxarray.h declares the constructor). Octave frees only the arrays
// that its creation functions made, so the new array is handed to a
// one-element cell made by one of them: the host frees the cell when the call
// ends, and the array with it, after it has turned the results into values.
#include <octave/oct.h>
#include <octave/mxarray.h>

extern "C" {
mxArray *mxCreateCellMatrix(mwSize m, mwSize n);
void mxSetCell(mxArray *cell, mwIndex index, mxArray *value);

mxArray *valueBackedDoubleMatrix(size_t m, size_t n)
{
    mxArray *array = new mxArray(false, octave_value(NDArray(dim_vector(m, n))));
    mxSetCell(mxCreateCellMatrix(1, 1), 0, array);
    return array;
}
}
