/* host_probe (what, ...): a plug-in for tests only, built in both Octave forms,
 * that drives host operations the three plug-ins use in only one way, so that
 * the Octave suites can hold each host to Octave's own values:
 *
 *   host_probe ("create", classId, dims, complex)   mxCreateNumericArray_700
 *   host_probe ("uninit", classId, dims, complex)   one-element creation, then
 *       mxSetDimensions_700, mxRealloc and mxSetData/mxSetPi, filled with the
 *       byte pattern (7k + 1) mod 256 (imaginary (11k + 3) mod 256; logical
 *       bytes taken mod 2)
 *   [B, C] = host_probe ("duplicate", A)            B a copy of A, C a copy of B
 *   [R, S] = host_probe ("twice")                   one array in both slots
 *   [R, X] = host_probe ("callback", A)             horzcat (A, X) through
 *       mexCallMATLAB with X = [5 6] made by the call, which then sets X(1) = -1
 *   R = host_probe ("callback-write", A)            double (A) through
 *       mexCallMATLAB, its first value then set to 42
 *   s = host_probe ("scalar", A)                    mxGetScalar
 *   row = host_probe ("shape", A)                   [ndims dims N numel bytes
 *       class sparse complex cell struct]
 *   row = host_probe ("jc", A)                      mxGetJc_700 of a sparse A
 *   ok = host_probe ("memory")                      mxMalloc, mxRealloc growing
 *       and shrinking, mxCalloc, mxFree
 *   host_probe ("error")                            mexErrMsgIdAndTxt */
#include "mex.h"

#include <string.h>

static bool is(const mxArray *what, const char *word)
{
    size_t length = mxGetNumberOfElements(what);
    return mxGetClassID(what) == mxCHAR_CLASS && length == strlen(word) &&
           memcmp(mxGetData(what), word, length) == 0;
}

/* Extents from a double vector, at most 8. */
static int32_t readDims(const mxArray *input, int32_t *dims)
{
    int32_t ndims = (int32_t)mxGetNumberOfElements(input);
    const double *values = mxGetPr(input);
    for (int32_t i = 0; i < ndims && i < 8; ++i)
        dims[i] = (int32_t)values[i];
    return ndims < 8 ? ndims : 8;
}

static void fillPattern(unsigned char *bytes, size_t count, unsigned step, unsigned offset, bool logical)
{
    for (size_t k = 0; k < count; ++k) {
        unsigned char value = (unsigned char)((step * k + offset) % 256);
        bytes[k] = logical ? value % 2 : value;
    }
}

static mxArray *uninit(mxClassID classId, int32_t ndims, const int32_t *dims, mxComplexity complexity)
{
    int32_t ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    mxArray *array = mxCreateNumericArray_700(ndims, ones, classId, complexity);
    size_t count = 1;
    for (int32_t i = 0; i < ndims; ++i)
        count *= (size_t)dims[i];
    size_t bytes = count * mxGetElementSize(array);
    mxSetDimensions_700(array, dims, ndims);
    mxSetData(array, mxRealloc(mxGetData(array), bytes));
    fillPattern(mxGetData(array), bytes, 7, 1, classId == mxLOGICAL_CLASS);
    if (complexity == mxCOMPLEX) {
        mxSetPi(array, mxRealloc(mxGetPi(array), bytes));
        fillPattern((unsigned char *)mxGetPi(array), bytes, 11, 3, false);
    }
    return array;
}

static mxArray *scalar(double value)
{
    mxArray *array = mxCreateDoubleMatrix_700(1, 1, mxREAL);
    *mxGetPr(array) = value;
    return array;
}

static mxArray *row(const double *values, int32_t count)
{
    mxArray *array = mxCreateDoubleMatrix_700(1, count, mxREAL);
    memcpy(mxGetPr(array), values, (size_t)count * sizeof(double));
    return array;
}

static mxArray *memoryChecks(void)
{
    double ok[4];
    unsigned char *block = mxMalloc(8);
    for (int k = 0; k < 8; ++k)
        block[k] = (unsigned char)(k + 1);
    block = mxRealloc(block, 4096);
    ok[0] = 1;
    for (int k = 0; k < 8; ++k)
        ok[0] = ok[0] && block[k] == k + 1;
    block = mxRealloc(block, 4);
    ok[1] = block[0] == 1 && block[3] == 4;
    mxFree(block);
    double *zeros = mxCalloc(10, sizeof(double));
    ok[2] = 1;
    for (int k = 0; k < 10; ++k)
        ok[2] = ok[2] && zeros[k] == 0.0;
    mxFree(zeros);
    mxFree(NULL);
    ok[3] = mxRealloc(NULL, 16) != NULL;
    return row(ok, 4);
}

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    if (nrhs < 1)
        mexErrMsgTxt("host_probe: what to probe?");
    const mxArray *what = prhs[0];
    int32_t dims[8];
    if (is(what, "create") || is(what, "uninit")) {
        mxClassID classId = (mxClassID)(int)mxGetScalar(prhs[1]);
        int32_t ndims = readDims(prhs[2], dims);
        mxComplexity complexity = mxGetScalar(prhs[3]) != 0 ? mxCOMPLEX : mxREAL;
        plhs[0] = is(what, "create") ? mxCreateNumericArray_700(ndims, dims, classId, complexity)
                                     : uninit(classId, ndims, dims, complexity);
    } else if (is(what, "duplicate")) {
        mxArray *copy = mxDuplicateArray(prhs[1]);
        plhs[0] = copy;
        if (nlhs > 1)
            plhs[1] = mxDuplicateArray(copy);
    } else if (is(what, "twice")) {
        mxArray *result = scalar(7);
        plhs[0] = result;
        if (nlhs > 1)
            plhs[1] = result;
    } else if (is(what, "callback")) {
        double pair[2] = {5, 6};
        mxArray *made = row(pair, 2);
        mxArray *args[2] = {(mxArray *)prhs[1], made};
        mexCallMATLAB(1, plhs, 2, args, "horzcat");
        mxGetPr(made)[0] = -1;
        if (nlhs > 1)
            plhs[1] = made;
    } else if (is(what, "callback-write")) {
        mxArray *args[1] = {(mxArray *)prhs[1]};
        mexCallMATLAB(1, plhs, 1, args, "double");
        mxGetPr(plhs[0])[0] = 42;
    } else if (is(what, "scalar")) {
        plhs[0] = scalar(mxGetScalar(prhs[1]));
    } else if (is(what, "shape")) {
        const mxArray *a = prhs[1];
        double values[20];
        int32_t ndims = mxGetNumberOfDimensions_700(a);
        const int32_t *extents = mxGetDimensions_700(a);
        int32_t count = 0;
        values[count++] = ndims;
        for (int32_t i = 0; i < ndims && i < 8; ++i)
            values[count++] = extents[i];
        values[count++] = (double)mxGetN(a);
        values[count++] = (double)mxGetNumberOfElements(a);
        values[count++] = (double)mxGetElementSize(a);
        values[count++] = mxGetClassID(a);
        values[count++] = mxIsSparse(a);
        values[count++] = mxIsComplex(a);
        values[count++] = mxIsCell(a);
        values[count++] = mxIsStruct(a);
        plhs[0] = row(values, count);
    } else if (is(what, "jc")) {
        const int32_t *jc = mxGetJc_700(prhs[1]);
        int32_t columns = (int32_t)mxGetN(prhs[1]);
        mxArray *result = mxCreateDoubleMatrix_700(1, columns + 1, mxREAL);
        for (int32_t i = 0; i <= columns; ++i)
            mxGetPr(result)[i] = jc[i];
        plhs[0] = result;
    } else if (is(what, "memory")) {
        plhs[0] = memoryChecks();
    } else if (is(what, "error")) {
        mexErrMsgIdAndTxt("host_probe:asked", "host_probe: error %d as asked", 42);
    } else {
        mexErrMsgTxt("host_probe: no such probe");
    }
}
