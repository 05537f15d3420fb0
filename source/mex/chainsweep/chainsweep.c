/* chainsweep(prior, transition, emission, K, T) returns alpha, forwardScale,
 * beta, backwardScale, gamma and xi of the scaled forward-backward recursion:
 * as many of them as the call asks for, and only the passes they need. */
#include "forward_backward.h"
#include "mex.h"
#include "refuse.h"

#include <math.h>

enum { INPUT_COUNT = 5 };

/* K and T: a non-empty full number, finite, truncated toward zero, within 32 bits. */
static int32_t readCount(const mxArray *input, const char *name)
{
    if (!isNumericOrLogical(mxGetClassID(input)) || mxIsSparse(input) || mxGetNumberOfElements(input) == 0)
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

/* Creates result k as an m x n matrix and stores it in its slot when the
 * call asks for it; a result not asked for is not made. */
static double *createResult(int k, int slots, mxArray *plhs[], int32_t m, int32_t n)
{
    if (k >= slots)
        return NULL;
    plhs[k] = mxCreateDoubleMatrix_700(m, n, mxREAL);
    return mxGetPr(plhs[k]);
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

    /* Each result asked for; the passes run as far as the last of them needs. */
    ForwardBackwardResults results;
    results.alpha = createResult(0, slots, plhs, K, T);
    results.forwardScale = createResult(1, slots, plhs, 1, T);
    results.beta = createResult(2, slots, plhs, K, T);
    results.backwardScale = createResult(3, slots, plhs, 1, T);
    results.gamma = createResult(4, slots, plhs, K, T);
    results.xi = NULL;
    results.wanted = (slots > 2 ? WANT_BETA : 0) | (slots > 4 ? WANT_GAMMA : 0) | (slots > 5 ? WANT_XI : 0);
    if (5 < slots) {
        int32_t xiDims[3] = {K, K, T - 1};
        plhs[5] = mxCreateNumericArray_700(3, xiDims, mxDOUBLE_CLASS, mxREAL);
        results.xi = mxGetPr(plhs[5]);
    }
    int32_t threads = forwardBackwardThreads(K, T, &results);
    double *work = mxGetPr(mxCreateDoubleMatrix_700(K, forwardBackwardWorkColumns(K, T, &results, threads), mxREAL));

    forwardBackward(prior, transition, TRANSITION_PER_STEP, emission, K, T, &results, threads, work);
}
