/* [B, s] = unitsum(A) returns B, a copy of the double array A whose stored real
 * values are divided by their sum when that sum is positive, and s, that sum. */
#include "mex.h"
#include "parallel.h"
#include "refuse.h"
#include "unit_sum.h"

/* The values a double array stores: every element of a dense one, in
 * column-major order; only the stored entries of a sparse one. */
static int32_t storedValueCount(const mxArray *array)
{
    if (mxIsSparse(array))
        return mxGetJc_700(array)[mxGetN(array)];
    return (int32_t)mxGetNumberOfElements(array);
}

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    if (nrhs < 1)
        refuse("unitsum:inputCount", "expected one input, the double array to scale");
    /* The passes read 8-byte doubles; every other class stores something else. */
    if (mxGetClassID(prhs[0]) != mxDOUBLE_CLASS)
        refuse("unitsum:class", "the input must be a double array (dense or sparse, real or complex)");
    /* A 64-bit host can hold more values than the passes count in 32 bits. */
    if (!mxIsSparse(prhs[0]) && mxGetNumberOfElements(prhs[0]) > (size_t)INT32_MAX)
        refuse("unitsum:size", "the input holds more than 2^31 - 1 values");
    /* Octave hands over exactly max(nargout, 1) slots. */
    int slots = nlhs > 1 ? nlhs : 1;

    /* The copy is scaled in place; A is not read again. */
    mxArray *B = mxDuplicateArray(prhs[0]);
    plhs[0] = B;
    double *values = mxGetPr(B);
    int32_t count = storedValueCount(B);

    mxArray *sumArray = mxCreateDoubleMatrix_700(1, 1, mxREAL);
    if (1 < slots)
        plhs[1] = sumArray;
    double *sumValue = mxGetPr(sumArray);

    double sum = sumValues(values, count);
    values = mxGetPr(B);
    /* Only a positive sum scales; zero, negative and NaN sums leave the copy as it is. */
    if (0.0 < sum)
        divideValuesInParts(values, count, sum, PARALLEL_THREADS_FROM_ENVIRONMENT);
    /* s is the sum before the division. */
    *sumValue = sum;
}
