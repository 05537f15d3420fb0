/* chainsweep(prior, transition, emission, K, T [, "xi", "sum"]) returns alpha,
 * forwardScale, beta, backwardScale, gamma and xi of the scaled
 * forward-backward recursion: as many of them as the call asks for, and only
 * the passes they need; with "xi", "sum", xi summed over the steps. */
#include "forward_backward_plan.h"
#include "host_interrupt.h"
#include "parallel.h"
#include "mex.h"
#include "refuse.h"
#include "text_input.h"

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

/* transition: one K x K slice for each move, K*K*(T-1) values; or, when
 * there is more than one move, exactly K*K values, one matrix for every move. */
static const double *readTransition(const mxArray *input, int32_t K, int32_t T, TransitionLayout *layout)
{
    int64_t matrixValues = (int64_t)K * K;
    if (T > 2 && (uint64_t)mxGetNumberOfElements(input) == (uint64_t)matrixValues) {
        *layout = TRANSITION_FIXED;
        return readData(input, "transition", matrixValues, "K*K");
    }
    *layout = TRANSITION_PER_STEP;
    return readData(input, "transition", matrixValues * (T - 1), "K*K*(T-1)");
}

/* The name-value pairs after the five inputs, whose one option is "xi":
 * "steps" (the default) gives xi for each step, "sum" its sum over the steps.
 * Names and values match in any case, as the host's own options do, and a
 * later pair overrides an earlier one. Returns WANT_XI_SUM or 0. */
static uint32_t readOptions(int count, const mxArray *const options[])
{
    uint32_t xiForm = 0;
    char quoted[QUOTED_TEXT_BYTES];
    for (int k = 0; k < count; k += 2) {
        int position = INPUT_COUNT + 1 + k;
        if (!isText(options[k]))
            refuse("chainsweep:option", "input %d must be an option name in a char array, such as \"xi\"", position);
        if (!textIs(options[k], "xi"))
            refuse("chainsweep:option", "unknown option %s (input %d); the option is \"xi\"",
                   quotedText(options[k], quoted), position);
        if (k + 1 == count)
            refuse("chainsweep:option", "option \"xi\" (input %d) has no value: give \"sum\" or \"steps\"", position);
        const mxArray *value = options[k + 1];
        if (!isText(value))
            refuse("chainsweep:option", "option \"xi\" must be \"sum\" or \"steps\" in a char array (input %d)", position + 1);
        if (textIs(value, "sum"))
            xiForm = WANT_XI_SUM;
        else if (textIs(value, "steps"))
            xiForm = 0;
        else
            refuse("chainsweep:option", "option \"xi\" must be \"sum\" or \"steps\", not %s (input %d)",
                   quotedText(value, quoted), position + 1);
    }
    return xiForm;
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
    /* alpha, forwardScale, beta, backwardScale, gamma and xi. */
    checkOutputCount("chainsweep", nlhs, 6);
    if (nrhs < INPUT_COUNT)
        refuse("chainsweep:inputCount", "expected five inputs: prior, transition, emission, K and T");
    /* Octave hands over exactly max(nargout, 1) slots. */
    int slots = outputSlots(nlhs);
    uint32_t xiForm = readOptions(nrhs - INPUT_COUNT, prhs + INPUT_COUNT);

    int32_t K = readCount(prhs[3], "K");
    int32_t T = readCount(prhs[4], "T");
    if (K < 0)
        refuse("chainsweep:range", "K must be at least 0");
    if (T < 1)
        refuse("chainsweep:range", "T must be at least 1");
    if ((int64_t)K * K > INT32_MAX)
        refuse("chainsweep:size", "K*K exceeds the 32-bit range");
    const double *prior = readData(prhs[0], "prior", K, "K");
    TransitionLayout layout;
    const double *transition = readTransition(prhs[1], K, T, &layout);
    /* One matrix for every move may serve more steps than a xi for each step could hold. */
    if (5 < slots && xiForm != WANT_XI_SUM && (int64_t)K * K * (T - 1) > INT32_MAX)
        refuse("chainsweep:size", "xi for each step, K*K*(T-1) = %lld values, exceeds the 32-bit range; "
               "\"xi\", \"sum\" gives its sum over the steps", (long long)K * K * (T - 1));
    const double *emission = readData(prhs[2], "emission", (int64_t)K * T, "K*T");

    /* Each result asked for; the passes run as far as the last of them needs. */
    ForwardBackwardResults results;
    results.alpha = createResult(0, slots, plhs, K, T);
    results.forwardScale = createResult(1, slots, plhs, 1, T);
    results.beta = createResult(2, slots, plhs, K, T);
    results.backwardScale = createResult(3, slots, plhs, 1, T);
    results.gamma = createResult(4, slots, plhs, K, T);
    results.xi = NULL;
    results.wanted = (slots > 2 ? WANT_BETA : 0) | (slots > 4 ? WANT_GAMMA : 0) | (slots > 5 ? WANT_XI | xiForm : 0);
    if (5 < slots && xiForm == WANT_XI_SUM) {
        results.xi = createResult(5, slots, plhs, K, K);
    } else if (5 < slots) {
        int32_t xiDims[3] = {K, K, T - 1};
        plhs[5] = mxCreateNumericArray_700(3, xiDims, mxDOUBLE_CLASS, mxREAL);
        results.xi = mxGetPr(plhs[5]);
    }
    ForwardBackwardRequest request = {K, T, layout, results.wanted, 1, NULL, 0, PARALLEL_THREADS_FROM_ENVIRONMENT};
    ForwardBackwardPlan plan = forwardBackwardPlan(&request);
    int64_t workDoubles = forwardBackwardWorkDoubles(&plan);
    double *work = workDoubles > 0 ? (double *)mxMalloc((size_t)workDoubles * sizeof(double)) : NULL;
    /* Ctrl-C ends the call, with nothing assigned, where the host can say so. */
    HostInterrupt host = hostInterruptFind();
    ForwardBackwardInterrupt interrupt = {hostInterruptPending, &host};
    int interrupted = forwardBackwardRun(&plan, prior, transition, emission, &results, work,
                                         host.pending != NULL ? &interrupt : NULL);
    mxFree(work);
    if (interrupted)
        hostEndInterrupted(&host, "chainsweep");
}
