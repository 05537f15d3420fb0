// unitsum through the standalone host, from fuzz bytes. Most calls pass one
// double array, dense or sparse, real or complex, full of edge values; the
// rest pass any arrays at all. A call is refused exactly when it asks for more
// than two results, has no input or its input is not a double array;
// otherwise B keeps A's class, shape,
// pattern and imaginary part, its stored real values are A's divided by their
// sum when that sum is positive, and s is that sum, bit for bit.
#include "fuzz_host.h"

#include <cmath>
#include <cstring>

using namespace tilesweep;
using namespace tilesweep::fuzz;

namespace {

size_t storedCount(const mxArray *array)
{
    return mxIsSparse(array) ? (size_t)mxGetJc_700(array)[mxGetN(array)] : mxGetNumberOfElements(array);
}

std::vector<double> storedReal(const mxArray *array)
{
    const double *values = static_cast<const double *>(mxGetData(array));
    size_t count = storedCount(array);
    return count > 0 ? std::vector<double>(values, values + count) : std::vector<double>();
}

std::vector<double> storedImag(const mxArray *array)
{
    const double *values = mxGetPi(array);
    size_t count = storedCount(array);
    return values != nullptr && count > 0 ? std::vector<double>(values, values + count) : std::vector<double>();
}

// Bit for bit, a NaN matching any NaN (its payload is the processor's choice).
bool sameDoubles(const std::vector<double> &a, const std::vector<double> &b, size_t *at)
{
    if (a.size() != b.size()) {
        *at = 0;
        return false;
    }
    for (*at = 0; *at < a.size(); ++*at)
        if (!(std::isnan(a[*at]) && std::isnan(b[*at])) && std::memcmp(&a[*at], &b[*at], sizeof(double)) != 0)
            return false;
    return true;
}

std::vector<int32_t> sparsePattern(const mxArray *array)
{
    if (!mxIsSparse(array))
        return {};
    const int32_t *jc = mxGetJc_700(array);
    size_t n = mxGetN(array);
    std::vector<int32_t> pattern(jc, jc + n + 1);
    const int32_t *ir = mxhostGetIr(array);
    pattern.insert(pattern.end(), ir, ir + jc[n]);
    return pattern;
}

void checkResults(const mxArray *A, int nlhs, const Outcome &outcome)
{
    int slots = outputSlots(nlhs);
    for (int k = 0; k < slots; ++k)
        if ((outcome.output(k) != nullptr) != (k < 2))
            fail("slot %d %s", k, k < 2 ? "left empty" : "filled");

    // The sum from +0.0, one stored value at a time in storage order.
    std::vector<double> values = storedReal(A);
    double sum = 0.0;
    for (double value : values)
        sum = sum + value;
    if (0.0 < sum)
        for (double &value : values)
            value = value / sum;

    const mxArray *B = outcome.output(0);
    if (mxGetClassID(B) != mxDOUBLE_CLASS || mxIsSparse(B) != mxIsSparse(A) || mxIsComplex(B) != mxIsComplex(A) ||
        dimsOf(B) != dimsOf(A) || sparsePattern(B) != sparsePattern(A))
        fail("B differs from A in class, shape, complexity or pattern");
    size_t at;
    if (!sameDoubles(storedReal(B), values, &at))
        fail("B's real value %zu is %.17g, not %.17g (sum %.17g)", at, storedReal(B)[at], values[at], sum);
    if (!sameDoubles(storedImag(B), storedImag(A), &at))
        fail("B's imaginary value %zu differs from A's", at);
    if (slots > 1) {
        const mxArray *s = outcome.output(1);
        if (dimsOf(s) != std::vector<int32_t>{1, 1} || !sameDoubles(storedReal(s), {sum}, &at) || mxIsComplex(s))
            fail("s is not the 1x1 sum %.17g", sum);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider bytes(data, size);
    int nlhs = bytes.ConsumeIntegralInRange<int>(0, 7);
    int32_t failAllocation = fuzzedFailure(bytes);
    Inputs inputs;
    switch (bytes.ConsumeIntegralInRange<int>(0, 7)) {
    case 7: addFuzzedArrays(bytes, inputs); break;
    case 5:
    case 6: inputs.add(fuzzedSparse(bytes)); break;
    case 4: inputs.add(fuzzedNumericArray(bytes, mxDOUBLE_CLASS, true)); break;
    default: inputs.add(fuzzedNumericArray(bytes, mxDOUBLE_CLASS, false)); break;
    }
    if (inputs.count() == 1 && rarely(bytes, 8))
        inputs.add(fuzzedArray(bytes));  // inputs after the first are ignored

    Outcome outcome = callChecked(mexFunction, "unitsum", nlhs, inputs, failAllocation);
    if (outcome.allocationFailed())
        return 0;  // released and untouched, as checked for every call
    if (refusedForOutputCount(outcome, "unitsum", nlhs, 2))
        return 0;

    bool accepted = inputs.count() >= 1 && mxGetClassID(inputs[0]) == mxDOUBLE_CLASS;
    if (endsAsTheRulesSay(outcome, accepted, "unitsum: ", false))
        checkResults(inputs[0], nlhs, outcome);
    return 0;
}
