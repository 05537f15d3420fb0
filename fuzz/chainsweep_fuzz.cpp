// chainsweep through the standalone host, from fuzz bytes. Most inputs are
// small models, well formed or nearly so, with one transition matrix per move
// or one for every move, now and then with the option "xi", that reach the
// recursion; the rest are any arrays at all. A call is refused exactly when
// it asks for more than six results or its inputs break the rules the plug-in
// states; otherwise its results have the rules' shapes and equal the
// reference recursion bit for bit (on the matrix repeated for each move, xi
// summed from +0.0 in step order).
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

// A char row as the standalone host keeps text, two bytes a character.
mxArray *textArray(const std::u16string &characters)
{
    int32_t dims[2] = {1, (int32_t)characters.size()};
    return mxhostCreateArray(mxCHAR_CLASS, 2, dims, mxREAL, characters.data(), nullptr);
}

// An option name or value: mostly one the plug-in takes, in some case, else
// one near it or any array at all.
mxArray *optionInput(FuzzedDataProvider &bytes)
{
    static const char16_t *const words[] = {u"xi", u"XI", u"sum", u"Sum", u"steps", u"STEPS",
                                            u"xj", u"x", u"",  u"summed", u"step", u"x\u0169"};
    if (rarely(bytes, 6))
        return fuzzedArray(bytes);
    return textArray(words[bytes.ConsumeIntegralInRange<size_t>(0, sizeof words / sizeof *words - 1)]);
}

void buildModelCall(FuzzedDataProvider &bytes, Inputs &inputs)
{
    int32_t K, T;
    modelSize(bytes, &K, &T);
    inputs.add(dataInput(bytes, {1, K}));
    bool oneMatrix = T > 2 && rarely(bytes, 3);
    inputs.add(dataInput(bytes, oneMatrix ? std::vector<int32_t>{K, K} : std::vector<int32_t>{K, K, T - 1}));
    inputs.add(dataInput(bytes, {K, T}));
    inputs.add(countInput(bytes, K));
    inputs.add(countInput(bytes, T));
    int extra = rarely(bytes, 3) ? bytes.ConsumeIntegralInRange<int>(1, 4) : 0;
    for (int k = 0; k < extra; ++k)
        inputs.add(k % 2 == 0 && !rarely(bytes, 4) ? textArray(u"xi") : optionInput(bytes));
}

bool holdsData(const mxArray *input, int64_t needed)
{
    return mxGetClassID(input) == mxDOUBLE_CLASS && !mxIsSparse(input) && !mxIsComplex(input) &&
           needed <= INT32_MAX && (int64_t)mxGetNumberOfElements(input) >= needed;
}

// The inputs after the fifth: pairs of "xi" with "sum" or "steps", the last
// pair counting. False when they are anything else.
bool acceptedOptions(const Inputs &inputs, bool *summed)
{
    *summed = false;
    for (int k = 5; k < inputs.count(); k += 2) {
        if (k + 1 == inputs.count() || !isWord(inputs[k], "xi"))
            return false;
        if (isWord(inputs[k + 1], "sum"))
            *summed = true;
        else if (isWord(inputs[k + 1], "steps"))
            *summed = false;
        else
            return false;
    }
    return true;
}

std::vector<double> firstValues(const mxArray *input, int64_t count)
{
    const double *values = static_cast<const double *>(mxGetData(input));
    return count > 0 ? std::vector<double>(values, values + count) : std::vector<double>();
}

void checkResults(const Inputs &inputs, int nlhs, const Outcome &outcome, int64_t K, int64_t T, bool oneMatrix,
                  bool summed)
{
    int slots = outputSlots(nlhs);
    if (outcome.slots() != slots)
        fail("%d slots handed back for nlhs %d", outcome.slots(), nlhs);
    for (int k = 0; k < slots; ++k)
        if ((outcome.output(k) != nullptr) != (k < kOutputs))
            fail("slot %d %s", k, k < kOutputs ? "left empty" : "filled");

    const int32_t k32 = (int32_t)K, t32 = (int32_t)T;
    const std::vector<int32_t> shapes[kOutputs] = {{k32, t32}, {1, t32}, {k32, t32},
                                                   {1, t32}, {k32, t32},
                                                   summed ? std::vector<int32_t>{k32, k32} : std::vector<int32_t>{k32, k32, t32 - 1}};
    for (int k = 0; k < slots && k < kOutputs; ++k)
        if (dimsOf(outcome.output(k)) != hostDims(shapes[k]))
            fail("output %d has the wrong shape for K=%lld T=%lld", k, (long long)K, (long long)T);

    // No states and a huge T: a call that asks for no scale makes nothing of T's size, the reference would.
    if (K * K * T > kReferenceEntries || T > kReferenceEntries)
        return;
    std::vector<double> transition = oneMatrix ? repeatedForEachMove(firstValues(inputs[1], K * K), k32, t32)
                                               : firstValues(inputs[1], K * K * (T - 1));
    ForwardBackwardResult want =
        referenceForwardBackward(firstValues(inputs[0], K), transition, firstValues(inputs[2], K * T), k32, t32);
    if (summed)
        want.xi = summedOverSteps(want.xi, k32, t32);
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
        addFuzzedArrays(bytes, inputs);
    } else {
        buildModelCall(bytes, inputs);
    }

    Outcome outcome = callChecked(mexFunction, "chainsweep", nlhs, inputs, failAllocation);
    if (outcome.allocationFailed())
        return 0;  // released and untouched, as checked for every call
    if (refusedForOutputCount(outcome, "chainsweep", nlhs, 6))
        return 0;

    int64_t K = 0, T = 0;
    bool summed = false;
    bool accepted = inputs.count() >= 5 && acceptedOptions(inputs, &summed) && acceptedCount(inputs[3], &K) &&
                    acceptedCount(inputs[4], &T) && K >= 0 && T >= 1 && K * K <= INT32_MAX && holdsData(inputs[0], K);
    // Exactly K*K values, when there is more than one move, are one matrix for every move.
    bool oneMatrix = accepted && T > 2 && (int64_t)mxGetNumberOfElements(inputs[1]) == K * K;
    accepted = accepted && holdsData(inputs[1], oneMatrix ? K * K : K * K * (T - 1)) &&
               (nlhs < 6 || summed || K * K * (T - 1) <= INT32_MAX) && holdsData(inputs[2], K * T);
    if (endsAsTheRulesSay(outcome, accepted, "chainsweep: ", true))
        checkResults(inputs, nlhs, outcome, K, T, oneMatrix, summed);
    return 0;
}
