/* The readers and checks of a hidden Markov model call's inputs. */
#include "hmm_inputs.h"

#include "host_interrupt.h"
#include "refuse.h"
#include "stored_number.h"
#include "text_input.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>

/* refuse with the identifier "<function>:<reason>". */
static MX_NORETURN MX_PRINTF(3, 4) void refuseHmmInput(const char *function, const char *reason, const char *format, ...)
{
    char identifier[64], message[448];
    snprintf(identifier, sizeof identifier, "%s:%s", function, reason);
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    refuse(identifier, "%s", message);
}

void hmmCheckInputs(const char *function, int nrhs, const mxArray *const prhs[])
{
    if (nrhs < HMM_INPUT_COUNT)
        refuseHmmInput(function, "inputCount", "expected five inputs: prior, transition, emission, K and T");
    static const char *const inputNames[HMM_INPUT_COUNT] = {"prior", "transition", "emission", "K", "T"};
    for (int k = 0; k < nrhs; ++k)
        if (mxGetNumberOfElements(prhs[k]) > (size_t)INT32_MAX)
            refuseHmmInput(function, "size", "%s (input %d) holds more than 2^31 - 1 values, more than the 32-bit "
                           "interface counts", k < HMM_INPUT_COUNT ? inputNames[k] : "an option", k + 1);
}

HmmOptions hmmReadOptions(const char *function, int takesXi, int count, const mxArray *const options[])
{
    HmmOptions read = {0, NULL, 0};
    char quoted[QUOTED_TEXT_BYTES];
    for (int k = 0; k < count; k += 2) {
        int position = HMM_INPUT_COUNT + 1 + k;
        const mxArray *name = textOf(options[k]);
        if (name == NULL)
            refuseHmmInput(function, "option", "input %d must be an option name in a char array, such as \"%s\"",
                           position, takesXi ? "xi" : "lengths");
        int isXi = takesXi && textIs(name, "xi");
        if (!isXi && !textIs(name, "lengths")) {
            if (takesXi)
                refuseHmmInput(function, "option", "unknown option %s (input %d); the options are \"xi\" and \"lengths\"",
                               quotedText(name, quoted), position);
            refuseHmmInput(function, "option", "unknown option %s (input %d); the only option is \"lengths\"",
                           quotedText(name, quoted), position);
        }
        if (k + 1 == count)
            refuseHmmInput(function, "option", "option \"%s\" (input %d) has no value: give %s", isXi ? "xi" : "lengths",
                           position, isXi ? "\"sum\" or \"steps\"" : "the length of each sequence");
        if (!isXi) {
            read.lengths = options[k + 1];
            read.lengthsPosition = position + 1;
            continue;
        }
        const mxArray *value = textOf(options[k + 1]);
        if (value == NULL)
            refuseHmmInput(function, "option", "option \"xi\" must be \"sum\" or \"steps\" in a char array (input %d)",
                           position + 1);
        if (textIs(value, "sum"))
            read.xiSum = 1;
        else if (textIs(value, "steps"))
            read.xiSum = 0;
        else
            refuseHmmInput(function, "option", "option \"xi\" must be \"sum\" or \"steps\", not %s (input %d)",
                           quotedText(value, quoted), position + 1);
    }
    return read;
}

/* K or T: a non-empty full number, finite, truncated toward zero, within 32 bits. */
static int32_t readHmmCount(const char *function, const mxArray *input, const char *name)
{
    if (!isNumericOrLogical(mxGetClassID(input)) || mxIsSparse(input) || mxGetNumberOfElements(input) == 0)
        refuseHmmInput(function, "class", "%s must be a number", name);
    double value = trunc(mxGetScalar(input));
    if (!(value >= -2147483648.0 && value <= 2147483647.0))
        refuseHmmInput(function, "range", "%s must be finite and within the 32-bit integer range", name);
    return (int32_t)value;
}

void hmmReadSizes(const char *function, const mxArray *kInput, const mxArray *tInput, int32_t *K, int32_t *T)
{
    *K = readHmmCount(function, kInput, "K");
    *T = readHmmCount(function, tInput, "T");
    if (*K < 0)
        refuseHmmInput(function, "range", "K must be at least 0");
    if (*T < 1)
        refuseHmmInput(function, "range", "T must be at least 1");
    if ((int64_t)*K * *K > INT32_MAX)
        refuseHmmInput(function, "size", "K*K exceeds the 32-bit range");
}

/* A data input must be a full, real double array. */
static void checkHmmDoubles(const char *function, const mxArray *input, const char *name)
{
    if (mxGetClassID(input) != mxDOUBLE_CLASS || mxIsSparse(input) || mxIsComplex(input))
        refuseHmmInput(function, "class", "%s must be a full, real double array", name);
}

/* A data input holding at least needed values. */
static const double *readHmmData(const char *function, const mxArray *input, const char *name, int64_t needed,
                                 const char *neededText)
{
    checkHmmDoubles(function, input, name);
    if (needed > INT32_MAX)
        refuseHmmInput(function, "size", "%s = %lld exceeds the 32-bit range", neededText, (long long)needed);
    size_t held = mxGetNumberOfElements(input);
    if ((uint64_t)held < (uint64_t)needed)
        refuseHmmInput(function, "valueCount", "%s holds %llu values, but %s = %lld are needed", name,
                       (unsigned long long)held, neededText, (long long)needed);
    return mxGetPr(input);
}

HmmSequences hmmReadLengths(const char *function, const HmmOptions *options, int32_t T)
{
    HmmSequences sequences = {1, NULL, 0};
    const mxArray *input = options->lengths;
    if (input == NULL)
        return sequences;
    int position = options->lengthsPosition;
    mxClassID classId = mxGetClassID(input);
    if (classId < mxDOUBLE_CLASS || classId > mxUINT64_CLASS || mxIsSparse(input) || mxIsComplex(input))
        refuseHmmInput(function, "lengths", "\"lengths\" (input %d) must be a full, real numeric array: "
                       "the length of each sequence", position);
    size_t count = mxGetNumberOfElements(input);
    if (count == 0)
        refuseHmmInput(function, "lengths", "\"lengths\" (input %d) is empty: give the length of each sequence",
                       position);
    /* Each length is at least 1: more lengths than steps cannot sum to T. */
    if (count > (size_t)T)
        refuseHmmInput(function, "lengths", "\"lengths\" holds %llu values, more than T = %d steps can hold",
                       (unsigned long long)count, T);
    int32_t *lengths = mxMalloc(count * sizeof *lengths);
    const void *data = mxGetData(input);
    int64_t total = 0;
    /* Millions of lengths take milliseconds: the interrupt is polled about
     * every half of one. */
    enum { LENGTHS_PER_POLL = 1 << 18 };
    HostInterrupt host = {NULL, NULL};
    for (size_t n = 0; n < count; ++n) {
        if (n % LENGTHS_PER_POLL == LENGTHS_PER_POLL - 1) {
            if (n == LENGTHS_PER_POLL - 1)
                host = hostInterruptFind();
            hostEndIfInterrupted(&host, function);
        }
        double value = storedNumber(data, classId, (int64_t)n);
        if (!(value >= 1 && value <= T && value == trunc(value))) {
            char shown[32];
            if (isnan(value))
                snprintf(shown, sizeof shown, "NaN");
            else if (isinf(value))
                snprintf(shown, sizeof shown, "%sInf", value < 0 ? "-" : "");
            else
                snprintf(shown, sizeof shown, "%.17g", value);
            refuseHmmInput(function, "lengths", "\"lengths\" must hold positive whole numbers that sum to T = %d; "
                           "element %llu is %s", T, (unsigned long long)n + 1, shown);
        }
        lengths[n] = (int32_t)value;
        total += lengths[n];
    }
    if (total != T)
        refuseHmmInput(function, "lengths", "\"lengths\" sum to %lld, but T = %d", (long long)total, T);
    sequences.count = (int32_t)count;
    sequences.lengths = lengths;
    return sequences;
}

/* One sequence: transition holds one K x K slice for each move, K*K*(T-1)
 * values; or, when there is more than one move, exactly K*K values. */
static HmmModel readOneSequenceModel(const char *function, const mxArray *prior, const mxArray *transition,
                                     int32_t K, int32_t T)
{
    HmmModel model;
    model.prior = readHmmData(function, prior, "prior", K, "K");
    int64_t matrixValues = (int64_t)K * K;
    model.oneMatrix = T > 2 && (uint64_t)mxGetNumberOfElements(transition) == (uint64_t)matrixValues;
    model.transition = model.oneMatrix ? readHmmData(function, transition, "transition", matrixValues, "K*K")
                                       : readHmmData(function, transition, "transition", matrixValues * (T - 1),
                                                     "K*K*(T-1)");
    return model;
}

/* With "lengths", prior holds K values for every sequence or K*N, one
 * column each; transition one K x K matrix for every move, or each
 * sequence's own slices side by side: K*K*(T-N) values in all. */
static HmmModel readSequencesModel(const char *function, const mxArray *prior, const mxArray *transition,
                                   int32_t K, int32_t T, HmmSequences *sequences)
{
    HmmModel model;
    checkHmmDoubles(function, prior, "prior");
    uint64_t held = mxGetNumberOfElements(prior), each = (uint64_t)K * sequences->count;
    if (held != (uint64_t)K && held != each)
        refuseHmmInput(function, "lengths", "with \"lengths\", prior must hold K = %d values, or K*N = %llu for N "
                       "sequences, not %llu", K, (unsigned long long)each, (unsigned long long)held);
    sequences->priorPerSequence = held != (uint64_t)K;
    model.prior = mxGetPr(prior);

    checkHmmDoubles(function, transition, "transition");
    held = mxGetNumberOfElements(transition);
    uint64_t matrix = (uint64_t)K * K, slices = matrix * (uint64_t)(T - sequences->count);
    if (held != slices && held != matrix)
        refuseHmmInput(function, "lengths", "with \"lengths\", transition must hold K*K = %llu values, or "
                       "K*K*(T-N) = %llu for the moves of N sequences, not %llu", (unsigned long long)matrix,
                       (unsigned long long)slices, (unsigned long long)held);
    /* Where the one matrix is also every slice (T - N = 1), either reading gives the same bits. */
    model.oneMatrix = held != slices;
    model.transition = mxGetPr(transition);
    return model;
}

HmmModel hmmReadModel(const char *function, const mxArray *prior, const mxArray *transition, int32_t K, int32_t T,
                      HmmSequences *sequences)
{
    if (sequences->lengths == NULL)
        return readOneSequenceModel(function, prior, transition, K, T);
    return readSequencesModel(function, prior, transition, K, T, sequences);
}

const double *hmmReadEmission(const char *function, const mxArray *emission, int32_t K, int32_t T)
{
    return readHmmData(function, emission, "emission", (int64_t)K * T, "K*T");
}
