/* chainsweep(prior, transition, emission, K, T [, "xi", "sum"] [, "lengths", L])
 * returns alpha, forwardScale, beta, backwardScale, gamma and xi of the
 * scaled forward-backward recursion: as many of them as the call asks for,
 * and only the passes they need; with "xi", "sum", xi summed over the steps;
 * with "lengths", over N sequences side by side, each on its own. */
#include "forward_backward_plan.h"
#include "host_interrupt.h"
#include "parallel.h"
#include "mex.h"
#include "refuse.h"
#include "stored_number.h"
#include "text_input.h"

#include <math.h>
#include <stdio.h>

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

/* A data input must be a full, real double array. */
static void checkDoubles(const mxArray *input, const char *name)
{
    if (mxGetClassID(input) != mxDOUBLE_CLASS || mxIsSparse(input) || mxIsComplex(input))
        refuse("chainsweep:class", "%s must be a full, real double array", name);
}

/* A data input holding at least needed values. */
static const double *readData(const mxArray *input, const char *name, int64_t needed, const char *neededText)
{
    checkDoubles(input, name);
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

/* What the options after the five inputs ask for. */
typedef struct {
    uint32_t xiForm;         /* WANT_XI_SUM or 0 */
    const mxArray *lengths;  /* the value of "lengths", or NULL */
    int lengthsPosition;     /* its input number, for messages */
} Options;

/* The name-value pairs after the five inputs: "xi" with "steps" (the
 * default), xi for each step, or "sum", its sum over the steps; "lengths"
 * with the length of each sequence. Names and text values match in any case,
 * as the host's own options do, and come as char arrays or MATLAB string
 * objects; a later pair overrides an earlier one. */
static Options readOptions(int count, const mxArray *const options[])
{
    Options read = {0, NULL, 0};
    char quoted[QUOTED_TEXT_BYTES];
    for (int k = 0; k < count; k += 2) {
        int position = INPUT_COUNT + 1 + k;
        const mxArray *name = textOf(options[k]);
        if (name == NULL)
            refuse("chainsweep:option", "input %d must be an option name in a char array, such as \"xi\"", position);
        int isXi = textIs(name, "xi");
        if (!isXi && !textIs(name, "lengths"))
            refuse("chainsweep:option", "unknown option %s (input %d); the options are \"xi\" and \"lengths\"",
                   quotedText(name, quoted), position);
        if (k + 1 == count)
            refuse("chainsweep:option", "option \"%s\" (input %d) has no value: give %s", isXi ? "xi" : "lengths",
                   position, isXi ? "\"sum\" or \"steps\"" : "the length of each sequence");
        if (!isXi) {
            read.lengths = options[k + 1];
            read.lengthsPosition = position + 1;
            continue;
        }
        const mxArray *value = textOf(options[k + 1]);
        if (value == NULL)
            refuse("chainsweep:option", "option \"xi\" must be \"sum\" or \"steps\" in a char array (input %d)", position + 1);
        if (textIs(value, "sum"))
            read.xiForm = WANT_XI_SUM;
        else if (textIs(value, "steps"))
            read.xiForm = 0;
        else
            refuse("chainsweep:option", "option \"xi\" must be \"sum\" or \"steps\", not %s (input %d)",
                   quotedText(value, quoted), position + 1);
    }
    return read;
}

/* The sequences of a call: one of T steps, or those "lengths" gives. */
typedef struct {
    int32_t count;          /* N */
    int32_t *lengths;       /* N lengths summing to T; NULL for one sequence */
    int priorPerSequence;   /* prior holds K*N values, column n for sequence n */
} Sequences;

/* "lengths": N positive whole numbers, of any real numeric class, summing to T. */
static Sequences readLengths(const Options *options, int32_t T)
{
    Sequences sequences = {1, NULL, 0};
    const mxArray *input = options->lengths;
    if (input == NULL)
        return sequences;
    int position = options->lengthsPosition;
    mxClassID classId = mxGetClassID(input);
    if (classId < mxDOUBLE_CLASS || classId > mxUINT64_CLASS || mxIsSparse(input) || mxIsComplex(input))
        refuse("chainsweep:lengths", "\"lengths\" (input %d) must be a full, real numeric array: "
               "the length of each sequence", position);
    size_t count = mxGetNumberOfElements(input);
    if (count == 0)
        refuse("chainsweep:lengths", "\"lengths\" (input %d) is empty: give the length of each sequence", position);
    /* Each length is at least 1: more lengths than steps cannot sum to T. */
    if (count > (size_t)T)
        refuse("chainsweep:lengths", "\"lengths\" holds %llu values, more than T = %d steps can hold",
               (unsigned long long)count, T);
    int32_t *lengths = mxMalloc(count * sizeof *lengths);
    const void *data = mxGetData(input);
    int64_t total = 0;
    for (size_t n = 0; n < count; ++n) {
        double value = storedNumber(data, classId, (int64_t)n);
        if (!(value >= 1 && value <= T && value == trunc(value))) {
            char shown[32];
            if (isnan(value))
                snprintf(shown, sizeof shown, "NaN");
            else if (isinf(value))
                snprintf(shown, sizeof shown, "%sInf", value < 0 ? "-" : "");
            else
                snprintf(shown, sizeof shown, "%.17g", value);
            refuse("chainsweep:lengths", "\"lengths\" must hold positive whole numbers that sum to T = %d; "
                   "element %llu is %s", T, (unsigned long long)n + 1, shown);
        }
        lengths[n] = (int32_t)value;
        total += lengths[n];
    }
    if (total != T)
        refuse("chainsweep:lengths", "\"lengths\" sum to %lld, but T = %d", (long long)total, T);
    sequences.count = (int32_t)count;
    sequences.lengths = lengths;
    return sequences;
}

/* With "lengths", prior holds K values for every sequence or K*N, one column each. */
static const double *readPriors(const mxArray *input, int32_t K, Sequences *sequences)
{
    checkDoubles(input, "prior");
    uint64_t held = mxGetNumberOfElements(input), each = (uint64_t)K * sequences->count;
    if (held != (uint64_t)K && held != each)
        refuse("chainsweep:lengths", "with \"lengths\", prior must hold K = %d values, or K*N = %llu for N sequences, "
               "not %llu", K, (unsigned long long)each, (unsigned long long)held);
    sequences->priorPerSequence = held != (uint64_t)K;
    return mxGetPr(input);
}

/* With "lengths", transition holds one K x K matrix for every move, or each
 * sequence's own slices side by side: K*K*(T-N) values in all. */
static const double *readSequenceTransitions(const mxArray *input, int32_t K, int32_t T, const Sequences *sequences,
                                             TransitionLayout *layout)
{
    checkDoubles(input, "transition");
    uint64_t held = mxGetNumberOfElements(input), matrix = (uint64_t)K * K;
    uint64_t slices = matrix * (uint64_t)(T - sequences->count);
    if (held != slices && held != matrix)
        refuse("chainsweep:lengths", "with \"lengths\", transition must hold K*K = %llu values, or K*K*(T-N) = %llu "
               "for the moves of N sequences, not %llu", (unsigned long long)matrix, (unsigned long long)slices,
               (unsigned long long)held);
    /* Where the one matrix is also every slice (T - N = 1), either reading gives the same bits. */
    *layout = held == slices ? TRANSITION_PER_STEP : TRANSITION_FIXED;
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

/* The inputs of a call, read. */
typedef struct {
    const double *prior, *transition, *emission;
    TransitionLayout layout;
    int32_t K, T;
    Sequences sequences;
} Inputs;

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    /* alpha, forwardScale, beta, backwardScale, gamma and xi. */
    checkOutputCount("chainsweep", nlhs, 6);
    if (nrhs < INPUT_COUNT)
        refuse("chainsweep:inputCount", "expected five inputs: prior, transition, emission, K and T");
    /* A count past the 32-bit interface is refused before any host makes its values (a lazy range, say). */
    static const char *const inputNames[INPUT_COUNT] = {"prior", "transition", "emission", "K", "T"};
    for (int k = 0; k < nrhs; ++k)
        if (mxGetNumberOfElements(prhs[k]) > (size_t)INT32_MAX)
            refuse("chainsweep:size", "%s (input %d) holds more than 2^31 - 1 values, more than the 32-bit "
                   "interface counts", k < INPUT_COUNT ? inputNames[k] : "an option", k + 1);
    /* Octave hands over exactly max(nargout, 1) slots. */
    int slots = outputSlots(nlhs);
    Options options = readOptions(nrhs - INPUT_COUNT, prhs + INPUT_COUNT);
    uint32_t xiForm = options.xiForm;

    Inputs in;
    int32_t K = in.K = readCount(prhs[3], "K");
    int32_t T = in.T = readCount(prhs[4], "T");
    if (K < 0)
        refuse("chainsweep:range", "K must be at least 0");
    if (T < 1)
        refuse("chainsweep:range", "T must be at least 1");
    if ((int64_t)K * K > INT32_MAX)
        refuse("chainsweep:size", "K*K exceeds the 32-bit range");
    in.sequences = readLengths(&options, T);
    /* Moves: T - 1 for one sequence, T - N for N. */
    int32_t moves = T - in.sequences.count;
    if (in.sequences.lengths == NULL) {
        in.prior = readData(prhs[0], "prior", K, "K");
        in.transition = readTransition(prhs[1], K, T, &in.layout);
    } else {
        in.prior = readPriors(prhs[0], K, &in.sequences);
        in.transition = readSequenceTransitions(prhs[1], K, T, &in.sequences, &in.layout);
    }
    /* One matrix for every move may serve more steps than a xi for each step could hold. */
    if (5 < slots && xiForm != WANT_XI_SUM && (int64_t)K * K * moves > INT32_MAX)
        refuse("chainsweep:size", "xi for each step, K*K*(T-%s) = %lld values, exceeds the 32-bit range; "
               "\"xi\", \"sum\" gives its sum over the steps", in.sequences.lengths ? "N" : "1",
               (long long)K * K * moves);
    in.emission = readData(prhs[2], "emission", (int64_t)K * T, "K*T");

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
        int32_t xiDims[3] = {K, K, moves};
        plhs[5] = mxCreateNumericArray_700(3, xiDims, mxDOUBLE_CLASS, mxREAL);
        results.xi = mxGetPr(plhs[5]);
    }
    ForwardBackwardRequest request = {K, T, in.layout, results.wanted, in.sequences.count, in.sequences.lengths,
                                      in.sequences.priorPerSequence, PARALLEL_THREADS_FROM_ENVIRONMENT,
                                      forwardBackwardChosenVariant()};
    ForwardBackwardPlan plan = forwardBackwardPlan(&request);
    int64_t workDoubles = forwardBackwardWorkDoubles(&plan);
    double *work = workDoubles > 0 ? (double *)mxMalloc((size_t)workDoubles * sizeof(double)) : NULL;
    /* Ctrl-C ends the call, with nothing assigned, where the host can say so. */
    HostInterrupt host = hostInterruptFind();
    ForwardBackwardInterrupt interrupt = {hostInterruptPending, &host};
    int interrupted = forwardBackwardRun(&plan, in.prior, in.transition, in.emission, &results, work,
                                         host.pending != NULL ? &interrupt : NULL);
    mxFree(work);
    if (interrupted)
        hostEndInterrupted(&host, "chainsweep");
}
