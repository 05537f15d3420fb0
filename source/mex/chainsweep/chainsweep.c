/* chainsweep(prior, transition, emission, K, T) returns alpha, forwardScale,
 * beta, backwardScale, gamma and xi of the scaled forward-backward recursion. */
#include "forward_backward.h"
#include "mex.h"
#include "refuse.h"

#include <math.h>

enum { INPUT_COUNT = 5 };

static bool isNumeric(mxClassID classId)
{
    return classId == mxLOGICAL_CLASS || (classId >= mxDOUBLE_CLASS && classId <= mxUINT64_CLASS);
}

/* K and T: a non-empty full number, finite, truncated toward zero, within 32 bits. */
static int32_t readCount(const mxArray *input, const char *name)
{
    if (!isNumeric(mxGetClassID(input)) || mxIsSparse(input) || mxGetNumberOfElements(input) == 0)
        refuse("chainsweep:class", "%s must be a number", name);
    double value = trunc(mxGetScalar(input));
    if (!(value >= -2147483648.0 && value <= 2147483647.0))
        refuse("chainsweep:range", "%s must be finite and within the 32-bit integer range", name);
    return (int32_t)value;
}

/* A data input: full, real double, holding at least needed values. */
static const double *readData(const mxArray *input, const char *name, int64_t needed, const char *neededText)
{
    if (mxGetClassID(input) != mxDOUBLE_CLASS || mxIsSparse(input) || mxIsComplex(input))
        refuse("chainsweep:class", "%s must be a full, real double array", name);
    if (needed > INT32_MAX)
        refuse("chainsweep:size", "%s = %lld exceeds the 32-bit range", neededText, (long long)needed);
    size_t held = mxGetNumberOfElements(input);
    if ((uint64_t)held < (uint64_t)needed)
        refuse("chainsweep:valueCount", "%s holds %llu values, but %s = %lld are needed", name,
               (unsigned long long)held, neededText, (long long)needed);
    return mxGetPr(input);
}

/* Creates an m x n result and stores it in slot k when the host provides that slot. */
static double *createResult(int k, int slots, mxArray *plhs[], int32_t m, int32_t n)
{
    mxArray *result = mxCreateDoubleMatrix_700(m, n, mxREAL);
    if (k < slots)
        plhs[k] = result;
    return mxGetPr(result);
}

static double *createWork(int32_t m, int32_t n)
{
    return mxGetPr(mxCreateDoubleMatrix_700(m, n, mxREAL));
}

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    if (nrhs < INPUT_COUNT)
        refuse("chainsweep:inputCount", "expected five inputs: prior, transition, emission, K and T");
    /* Octave hands over exactly max(nargout, 1) slots. */
    int slots = nlhs > 1 ? nlhs : 1;

    int32_t K = readCount(prhs[3], "K");
    int32_t T = readCount(prhs[4], "T");
    if (K < 0)
        refuse("chainsweep:range", "K must be at least 0");
    if (T < 1)
        refuse("chainsweep:range", "T must be at least 1");
    if ((int64_t)K * K > INT32_MAX)
        refuse("chainsweep:size", "K*K exceeds the 32-bit range");
    const double *prior = readData(prhs[0], "prior", K, "K");
    const double *transition = readData(prhs[1], "transition", (int64_t)K * K * (T - 1), "K*K*(T-1)");
    const double *emission = readData(prhs[2], "emission", (int64_t)K * T, "K*T");

    double *alpha = createResult(0, slots, plhs, K, T);
    double *forwardScale = createResult(1, slots, plhs, 1, T);
    double *beta = createResult(2, slots, plhs, K, T);
    double *backwardScale = createResult(3, slots, plhs, 1, T);
    double *gamma = createResult(4, slots, plhs, K, T);

    ForwardBackwardWork work;
    work.transitionWork = createWork(K, K);
    work.forwardAccumulator = createWork(K, 1);
    work.previousForward = createWork(K, 1);
    work.backwardAccumulator = createWork(K, 1);
    work.nextBackward = createWork(K, 1);
    work.posterior = createWork(K, 1);

    int32_t xiDims[3] = {K, K, T - 1};
    mxArray *xiArray = mxCreateNumericArray_700(3, xiDims, mxDOUBLE_CLASS, mxREAL);
    if (5 < slots)
        plhs[5] = xiArray;
    double *xi = mxGetPr(xiArray);
    work.pairwise = createWork(K, K);

    forwardBackward(prior, transition, emission, K, T, alpha, forwardScale, beta, backwardScale, gamma, xi, &work);
}
