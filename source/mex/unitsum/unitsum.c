/* [B, s] = unitsum(A) returns B, a copy of the double array A whose stored real
 * values are divided by their sum when that sum is positive, and s, that sum.
 * A large dense B's values are written in one pass from A's: the quotients,
 * or A's values as they are. */
#include "create_uninit_array.h"
#include "mex.h"
#include "parallel.h"
#include "refuse.h"
#include "team_pool.h"
#include "unit_sum_passes.h"

#include <string.h>

enum { OUTPUT_COUNT = 2 };

/* The values a double array stores: every element of a dense one, in
 * column-major order; only the stored entries of a sparse one. */
static int32_t storedValueCount(const mxArray *array)
{
    if (mxIsSparse(array))
        return mxGetJc_700(array)[mxGetN(array)];
    return (int32_t)mxGetNumberOfElements(array);
}

/* Up to this many values, A is duplicated and the copy divided in place: the
 * values lie in the first-level cache, where the extra pass costs less than
 * the host's three further operations for an array created without
 * zero-fill (measured: a fifth of a 3x3 call in the native Octave host). */
enum { DUPLICATED_DENSE_VALUES = 4096 };

/* Whether B is made by duplicating A, values and all: the host creates no
 * sparse array of a given pattern, an empty array may have an extent beyond
 * what the 32-bit interface reads, and a small one is cheaper so. Any other
 * B is created without zero-fill, every value of it written once. */
static bool duplicatesInput(const mxArray *A)
{
    return mxIsSparse(A) || mxGetNumberOfElements(A) <= DUPLICATED_DENSE_VALUES;
}

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    checkOutputCount("unitsum", nlhs, OUTPUT_COUNT);
    keepTeamPoolUntilUnload();
    if (nrhs < 1)
        refuse("unitsum:inputCount", "expected one input, the double array to scale");
    /* The passes read 8-byte doubles; every other class stores something else. */
    if (mxGetClassID(prhs[0]) != mxDOUBLE_CLASS)
        refuse("unitsum:class", "the input must be a double array (dense or sparse, real or complex)");
    /* A 64-bit host can hold more values than the passes count in 32 bits. */
    if (!mxIsSparse(prhs[0]) && mxGetNumberOfElements(prhs[0]) > (size_t)INT32_MAX)
        refuse("unitsum:size", "the input holds more than 2^31 - 1 values");
    int slots = outputSlots(nlhs);

    /* 1. B, with A's class, shape, complexity and pattern, and s, each stored
     * at once; the values are read from the duplicate, where there is one. */
    const mxArray *A = prhs[0];
    bool duplicated = duplicatesInput(A);
    mxArray *B = duplicated ? mxDuplicateArray(A)
                            : createUninitArray(mxGetNumberOfDimensions_700(A), mxGetDimensions_700(A), mxDOUBLE_CLASS,
                                                mxIsComplex(A) ? mxCOMPLEX : mxREAL);
    plhs[0] = B;
    mxArray *sumArray = mxCreateDoubleMatrix_700(1, 1, mxREAL);
    if (1 < slots)
        plhs[1] = sumArray;
    const mxArray *read = duplicated ? B : A;
    const double *values = mxGetPr(read);
    int32_t count = storedValueCount(read);

    /* 2. The sum of the values. */
    double sum = sumValues(values, count);

    /* 3. B's values: only a positive sum scales; zero, negative and NaN sums
     * leave them A's. A duplicate is divided in place, and holds A's already. */
    if (0.0 < sum)
        divideValuesInParts(mxGetPr(B), values, count, sum, PARALLEL_THREADS_FROM_ENVIRONMENT);
    else if (!duplicated)
        memcpy(mxGetPr(B), values, (size_t)count * sizeof(double));

    /* 4. B's imaginary parts are A's. */
    if (!duplicated && mxIsComplex(A))
        memcpy(mxGetPi(B), mxGetPi(A), (size_t)count * sizeof(double));

    /* 5. s is the sum before the division. */
    *mxGetPr(sumArray) = sum;
}
