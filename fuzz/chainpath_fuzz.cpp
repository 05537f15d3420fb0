// chainpath through the standalone host, from fuzz bytes. Most inputs are
// small models, well formed or nearly so, with one transition matrix per move
// or one for every move, now and then with "lengths" (right or wrong), that
// reach the recursion; the rest are any arrays at all. A call is refused
// exactly when it asks for more than two results or its inputs break the
// rules chainsweep's inputs follow; otherwise the path and log-probabilities
// have their shapes and equal the reference recursion's, sequence by
// sequence, bit for bit.
#include "fuzz_host.h"
#include "viterbi_reference.h"

extern "C" {
#include "stored_number.h"
}

#include <cmath>
#include <cstring>

using namespace tilesweep;
using namespace tilesweep::fuzz;

namespace {

// Models up to this many transition entries and steps are checked against the reference.
constexpr int64_t kReferenceEntries = 1 << 16;

// A data input meant to have the given shape: mostly right, sometimes one
// value short, flat, full of edge values, or any array at all.
mxArray *pathDataInput(FuzzedDataProvider &bytes, const std::vector<int32_t> &dims)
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

mxArray *pathCountInput(FuzzedDataProvider &bytes, int32_t count)
{
    switch (bytes.ConsumeIntegralInRange<int>(0, 11)) {
    case 10: return fuzzedArray(bytes);
    case 11: return scalarArray(fuzzedDouble(bytes));
    default: return scalarArray(count + (rarely(bytes, 4) ? 0.5 : 0.0));
    }
}

mxArray *pathText(const std::u16string &characters)
{
    int32_t dims[2] = {1, (int32_t)characters.size()};
    return mxhostCreateArray(mxCHAR_CLASS, 2, dims, mxREAL, characters.data(), nullptr);
}

// Lengths that sum to T, now and then one of them wrong.
mxArray *lengthsInput(FuzzedDataProvider &bytes, int32_t T)
{
    if (rarely(bytes, 8))
        return fuzzedArray(bytes);
    std::vector<double> lengths;
    int32_t left = T;
    while (left > 0) {
        int32_t length = bytes.ConsumeIntegralInRange<int32_t>(1, left);
        lengths.push_back(length);
        left -= length;
    }
    if (rarely(bytes, 6))
        lengths[bytes.ConsumeIntegralInRange<size_t>(0, lengths.size() - 1)] += fuzzedDouble(bytes);
    int32_t dims[2] = {1, (int32_t)lengths.size()};
    return mxhostCreateArray(mxDOUBLE_CLASS, 2, dims, mxREAL, lengths.data(), nullptr);
}

void buildPathCall(FuzzedDataProvider &bytes, Inputs &inputs)
{
    int32_t K = bytes.ConsumeIntegralInRange<int32_t>(0, rarely(bytes, 6) ? 40 : 6);
    int32_t T = bytes.ConsumeIntegralInRange<int32_t>(1, K > 10 ? 4 : 9);
    bool withLengths = rarely(bytes, 3);
    bool oneMatrix = rarely(bytes, 3);
    int32_t N = 1;
    mxArray *lengths = withLengths ? lengthsInput(bytes, T) : nullptr;
    if (lengths != nullptr && mxGetClassID(lengths) == mxDOUBLE_CLASS)
        N = (int32_t)mxGetNumberOfElements(lengths);
    bool priorEach = withLengths && rarely(bytes, 2);
    inputs.add(pathDataInput(bytes, {K, priorEach ? N : 1}));
    int32_t moves = withLengths ? T - N : T - 1;
    inputs.add(pathDataInput(bytes, oneMatrix ? std::vector<int32_t>{K, K} : std::vector<int32_t>{K, K, moves > 0 ? moves : 0}));
    inputs.add(pathDataInput(bytes, {K, T}));
    inputs.add(pathCountInput(bytes, K));
    inputs.add(pathCountInput(bytes, T));
    if (lengths != nullptr) {
        inputs.add(pathText(rarely(bytes, 5) ? u"xi" : rarely(bytes, 2) ? u"LENGTHS" : u"lengths"));
        if (!rarely(bytes, 10))
            inputs.add(lengths);
        else
            mxhostDestroyArray(lengths);
    }
}

bool isDoubleData(const mxArray *input)
{
    return mxGetClassID(input) == mxDOUBLE_CLASS && !mxIsSparse(input) && !mxIsComplex(input);
}

// The lengths a call gives, when they are right: N positive whole numbers summing to T.
bool acceptedLengths(const mxArray *input, int64_t T, std::vector<int64_t> *lengths)
{
    mxClassID classId = mxGetClassID(input);
    if (classId < mxDOUBLE_CLASS || classId > mxUINT64_CLASS || mxIsSparse(input) || mxIsComplex(input))
        return false;
    size_t count = mxGetNumberOfElements(input);
    if (count == 0 || count > (size_t)T)
        return false;
    int64_t total = 0;
    for (size_t n = 0; n < count; ++n) {
        double value = storedNumber(mxGetData(input), classId, (int64_t)n);
        if (!(value >= 1 && value <= T && value == std::trunc(value)))
            return false;
        lengths->push_back((int64_t)value);
        total += (int64_t)value;
    }
    return total == T;
}

void checkPath(const Inputs &inputs, int nlhs, const Outcome &outcome, int64_t K, int64_t T,
               const std::vector<int64_t> &lengths, bool oneMatrix, bool priorEach)
{
    int slots = outputSlots(nlhs);
    size_t N = lengths.size();
    if (dimsOf(outcome.output(0)) != hostDims({1, (int32_t)T}))
        fail("the path has the wrong shape for T=%lld", (long long)T);
    if (slots > 1 && dimsOf(outcome.output(1)) != hostDims({1, (int32_t)N}))
        fail("the log-probabilities have the wrong shape for N=%zu", N);
    if (K * K * T > kReferenceEntries)
        return;
    const double *prior = mxGetPr(inputs[0]), *transition = mxGetPr(inputs[1]), *emission = mxGetPr(inputs[2]);
    const double *path = mxGetPr(outcome.output(0));
    int64_t start = 0, slices = 0;
    for (size_t n = 0; n < N; ++n) {
        int64_t L = lengths[n];
        std::vector<double> moves;
        for (int64_t s = 0; s + 1 < L; ++s) {
            const double *slice = transition + (oneMatrix ? 0 : K * K * (slices + s));
            moves.insert(moves.end(), slice, slice + K * K);
        }
        ViterbiResult want = referenceViterbi(prior + (priorEach ? K * n : 0), moves.data(), emission + K * start,
                                              (int)K, (int)L);
        for (int64_t t = 0; t < L; ++t)
            if (!(std::isnan(want.path[t]) && std::isnan(path[start + t])) && want.path[t] != path[start + t])
                fail("sequence %zu of K=%lld: step %lld is in state %g, not %g", n, (long long)K, (long long)t,
                     path[start + t], want.path[t]);
        if (slots > 1) {
            double got = mxGetPr(outcome.output(1))[n];
            if (!(std::isnan(got) && std::isnan(want.logProbability)) &&
                std::memcmp(&got, &want.logProbability, sizeof got) != 0)
                fail("sequence %zu of K=%lld: log-probability %.17g, not %.17g", n, (long long)K, got, want.logProbability);
        }
        start += L;
        slices += L - 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider bytes(data, size);
    int nlhs = bytes.ConsumeIntegralInRange<int>(0, 3);
    int32_t failAllocation = fuzzedFailure(bytes);
    Inputs inputs;
    if (rarely(bytes, 5)) {
        addFuzzedArrays(bytes, inputs);
    } else {
        buildPathCall(bytes, inputs);
    }

    Outcome outcome = callChecked(mexFunction, "chainpath", nlhs, inputs, failAllocation);
    if (outcome.allocationFailed())
        return 0;  // released and untouched, as checked for every call
    if (refusedForOutputCount(outcome, "chainpath", nlhs, 2))
        return 0;

    int64_t K = 0, T = 0;
    bool accepted = inputs.count() >= 5 && (inputs.count() - 5) % 2 == 0 && acceptedCount(inputs[3], &K) &&
                    acceptedCount(inputs[4], &T) && K >= 0 && T >= 1 && K * K <= INT32_MAX;
    // Every name "lengths"; the last value counts.
    for (int k = 5; accepted && k < inputs.count(); k += 2)
        accepted = isWord(inputs[k], "lengths");
    bool withLengths = inputs.count() > 5;
    std::vector<int64_t> lengths;
    if (accepted && withLengths)
        accepted = acceptedLengths(inputs[inputs.count() - 1], T, &lengths);
    if (!withLengths)
        lengths = {T};
    bool oneMatrix = false, priorEach = false;
    if (accepted && !withLengths) {
        oneMatrix = T > 2 && (int64_t)mxGetNumberOfElements(inputs[1]) == K * K;
        int64_t needed = oneMatrix ? K * K : K * K * (T - 1);
        accepted = isDoubleData(inputs[0]) && (int64_t)mxGetNumberOfElements(inputs[0]) >= K && isDoubleData(inputs[1]) &&
                   needed <= INT32_MAX && (int64_t)mxGetNumberOfElements(inputs[1]) >= needed;
    } else if (accepted) {
        int64_t N = (int64_t)lengths.size(), prior = (int64_t)mxGetNumberOfElements(inputs[0]);
        int64_t held = (int64_t)mxGetNumberOfElements(inputs[1]);
        priorEach = prior != K;
        oneMatrix = held != K * K * (T - N);
        accepted = isDoubleData(inputs[0]) && (prior == K || prior == K * N) && isDoubleData(inputs[1]) &&
                   (held == K * K || held == K * K * (T - N));
    }
    accepted = accepted && isDoubleData(inputs[2]) && K * T <= INT32_MAX &&
               (int64_t)mxGetNumberOfElements(inputs[2]) >= K * T;
    if (endsAsTheRulesSay(outcome, accepted, "chainpath: ", true))
        checkPath(inputs, nlhs, outcome, K, T, lengths, oneMatrix, priorEach);
    return 0;
}
