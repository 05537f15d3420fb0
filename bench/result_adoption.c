/* result_adoption(way, n) returns an n x n double array, filled with zeros by
 * the plug-in, made one of two ways: way 1 as every plug-in makes its results
 * (mxCreateNumericArray), which Octave copies into a value of its own when the
 * call returns; way 2 as an Octave value from the start, which Octave takes as
 * it is. The benchmarks time both against zeros (n). */
#include "mex.h"

#include <string.h>

/* value_backed.cpp: an mxArray around a new Octave value, tied to the call. */
mxArray *valueBackedDoubleMatrix(size_t m, size_t n);

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    (void)nlhs;
    if (nrhs < 2)
        mexErrMsgTxt("result_adoption: expected the way (1 or 2) and n");
    int way = (int)mxGetScalar(prhs[0]);
    size_t n = (size_t)mxGetScalar(prhs[1]);
    mxArray *result = way == 2 ? valueBackedDoubleMatrix(n, n) : mxCreateDoubleMatrix(n, n, mxREAL);
    memset(mxGetPr(result), 0, n * n * sizeof(double));
    plhs[0] = result;
}
