// chainsweep through the standalone host, from fuzz bytes. Most inputs are
// small models, well formed or nearly so, that reach the recursion; the rest
// are any arrays at all. A call is refused exactly when it asks for more than
// six results or its inputs break the rules the plug-in states; otherwise its
// results have the rules' shapes and equal the reference recursion bit for bit.
#include "forward_backward_reference.h"
#include "fuzz_host.h"

#include <cmath>
#include <cstring>

using namespace tilesweep;
using namespace tilesweep::fuzz;

namespace {

constexpr int kOutputs = 6;
// Models up to this many transition entries and steps are checked against the reference.
constexpr int64_t kReferenceEntries = 1 << 16;

// A data input meant to have the given shape: mostly right, sometimes one
// value short, flat, full of edge values, or any array at all.
mxArray *dataInput(FuzzedDataProvider &bytes, const std::vector<int32_t> &dims)
{
    int64_t count = 1;
    for (int32_t extent : dims)
        count *= extent;
    switch (bytes.ConsumeIntegralInRange<int>(0, 15)) {
    case 12: return fuzzedArray(bytes);
    case 13: return fuzzedDoubleArray(bytes, {1, (int32_t)(count > 0 ? count - 1 : 0)}, true);
    case 14: return fuzzedDoubleArray(bytes, {1, (int32_t)count}, true);
    case 15: return fuzzedDoubleArray(bytes, dims, false);
    default: return fuzzedDoubleArray(bytes, dims, true);
    }
}

// K or T: mostly the count itself, perhaps with a fraction to truncate, else an edge value or any array.
mxArray *countInput(FuzzedDataProvider &bytes, int32_t count)
{
    static const double fractions[] = {0.0, 0.0, 0.5, 0.9};
    switch (bytes.ConsumeIntegralInRange<int>(0, 11)) {
    case 9: return fuzzedArray(bytes);
    case 10: return scalarArray(fuzzedDouble(bytes));
    case 11: {
        int32_t dims[2] = {1, 1};
        return mxhostCreateArray(mxINT32_CLASS, 2, dims, mxREAL, &count, nullptr);
    }
    default: return scalarArray(count + fractions[bytes.ConsumeIntegralInRange<int>(0, 3)]);
    }
}

// Mostly a handful of states; now and then enough to fill the kernels' groups
// of eight to-states and their sixty-four from-state rotations, over few steps.
void modelSize(FuzzedDataProvider &bytes, int32_t *K, int32_t *T)
{
    uint8_t pick = bytes.ConsumeIntegral<uint8_t>();
    if (pick < 192) {
        *K = bytes.ConsumeIntegralInRange<int32_t>(0, 5);
        *T = bytes.ConsumeIntegralInRange<int32_t>(1, 6);
    } else if (pick < 248) {
        *K = bytes.ConsumeIntegralInRange<int32_t>(6, 20);
        *T = bytes.ConsumeIntegralInRange<int32_t>(1, 4);
    } else {
        *K = bytes.ConsumeIntegralInRange<int32_t>(21, 72);
        *T = bytes.ConsumeIntegralInRange<int32_t>(1, 3);
    }
}

void buildModelCall(FuzzedDataProvider &bytes, Inputs &inputs)
{
    int32_t K, T;
    modelSize(bytes, &K, &T);
    inputs.add(dataInput(bytes, {1, K}));
    inputs.add(dataInput(bytes, {K, K, T - 1}));
    inputs.add(dataInput(bytes, {K, T}));
    inputs.add(countInput(bytes, K));
    inputs.add(countInput(bytes, T));
    int extra = rarely(bytes, 4) ? bytes.ConsumeIntegralInRange<int>(1, 2) : 0;
    for (int k = 0; k < extra; ++k)
        inputs.add(fuzzedArray(bytes));
}

bool isNumericClass(mxClassID classId)
{
    return classId == mxLOGICAL_CLASS || (classId >= mxDOUBLE_CLASS && classId <= mxUINT64_CLASS);
}

// A count input the plug-in accepts: a non-empty full number whose truncation fits in 32 bits.
bool readCount(const mxArray *input, int64_t *count)
{
    if (!isNumericClass(mxGetClassID(input)) || mxIsSparse(input) || mxGetNumberOfElements(input) == 0)
        return false;
    double value = std::trunc(mxGetScalar(input));
    if (!(value >= -2147483648.0 && value <= 2147483647.0))
        return false;
    *count = (int64_t)value;
    return true;
}

bool holdsData(const mxArray *input, int64_t needed)
{
    return mxGetClassID(input) == mxDOUBLE_CLASS && !mxIsSparse(input) && !mxIsComplex(input) &&
           needed <= INT32_MAX && (int64_t)mxGetNumberOfElements(input) >= needed;
}

std::vector<double> firstValues(const mxArray *input, int64_t count)
{
    const double *values = static_cast<const double *>(mxGetData(input));
    return count > 0 ? std::vector<double>(values, values + count) : std::vector<double>();
}

void checkResults(const Inputs &inputs, int nlhs, const Outcome &outcome, int64_t K, int64_t T)
{
    int slots = nlhs > 1 ? nlhs : 1;
    if (outcome.slots() != slots)
        fail("%d slots handed back for nlhs %d", outcome.slots(), nlhs);
    for (int k = 0; k < slots; ++k)
        if ((outcome.output(k) != nullptr) != (k < kOutputs))
            fail("slot %d %s", k, k < kOutputs ? "left empty" : "filled");

    const int32_t k32 = (int32_t)K, t32 = (int32_t)T;
    const std::vector<int32_t> shapes[kOutputs] = {{k32, t32}, {1, t32}, {k32, t32},
                                                   {1, t32}, {k32, t32}, {k32, k32, t32 - 1}};
    for (int k = 0; k < slots && k < kOutputs; ++k)
        if (dimsOf(outcome.output(k)) != hostDims(shapes[k]))
            fail("output %d has the wrong shape for K=%lld T=%lld", k, (long long)K, (long long)T);

    // No states and a huge T: a call that asks for no scale makes nothing of T's size, the reference would.
    if (K * K * T > kReferenceEntries || T > kReferenceEntries)
        return;
    ForwardBackwardResult want = referenceForwardBackward(
        firstValues(inputs[0], K), firstValues(inputs[1], K * K * (T - 1)), firstValues(inputs[2], K * T), k32, t32);
    const std::vector<double> *expected[kOutputs] = {&want.alpha, &want.forwardScale, &want.beta,
                                                     &want.backwardScale, &want.gamma, &want.xi};
    for (int k = 0; k < slots && k < kOutputs; ++k) {
        size_t at;
        if (!doubleBitsEqual(outcome.output(k), *expected[k], &at)) {
            double got = static_cast<const double *>(mxGetData(outcome.output(k)))[at], want = (*expected[k])[at];
            uint64_t gotBits, wantBits;
            std::memcpy(&gotBits, &got, sizeof got);
            std::memcpy(&wantBits, &want, sizeof want);
            fail("output %d differs from the reference at %zu for K=%lld T=%lld: %.17g (0x%016llx) != %.17g (0x%016llx)",
                 k, at, (long long)K, (long long)T, got, (unsigned long long)gotBits, want,
                 (unsigned long long)wantBits);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider bytes(data, size);
    int nlhs = bytes.ConsumeIntegralInRange<int>(0, 7);
    int32_t failAllocation = fuzzedFailure(bytes);
    Inputs inputs;
    if (rarely(bytes, 4)) {
        int nrhs = bytes.ConsumeIntegralInRange<int>(0, 7);
        for (int k = 0; k < nrhs; ++k)
            inputs.add(fuzzedArray(bytes));
    } else {
        buildModelCall(bytes, inputs);
    }

    Outcome outcome = callChecked(mexFunction, "chainsweep", nlhs, inputs, failAllocation);
    if (outcome.allocationFailed())
        return 0;  // released and untouched, as checked for every call
    if (refusedForOutputCount(outcome, "chainsweep", nlhs, 6))
        return 0;

    int64_t K = 0, T = 0;
    bool accepted = inputs.count() >= 5 && readCount(inputs[3], &K) && readCount(inputs[4], &T) && K >= 0 && T >= 1 &&
                    K * K <= INT32_MAX && holdsData(inputs[0], K) && holdsData(inputs[1], K * K * (T - 1)) &&
                    holdsData(inputs[2], K * T);
    if (endsAsTheRulesSay(outcome, accepted, "chainsweep: ", true))
        checkResults(inputs, nlhs, outcome, K, T);
    return 0;
}
