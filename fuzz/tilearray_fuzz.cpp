// tilearray through the standalone host, from fuzz bytes. Most calls tile a
// small array of any class by a few small counts in either form, with edge
// values among the counts; some hand a sparse, cell or struct source to a
// stand-in for the host function xtilearray; the rest pass any arrays at all.
// A call that asks for more than one result is refused before anything else;
// refusals and results follow the rules worked out here from the inputs, and
// every result equals a naive element-by-element tiling of the source.
#include "fuzz_host.h"
#include "naive_tiling.h"

#include <cmath>
#include <cstring>

using namespace tilesweep;
using namespace tilesweep::fuzz;

namespace {

constexpr int64_t kLimit = INT32_MAX;
// Beyond this many element visits the values are not compared, only the shape.
constexpr int64_t kNaiveWork = 1 << 22;

// What the stand-in for xtilearray saw, and whether it is to raise an error.
struct Fallback {
    bool called = false, raise = false;
    int nlhs = -1, nrhs = -1;
    std::vector<const mxArray *> inputs;
};
Fallback fallback;

void standInXtilearray(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], void *)
{
    fallback.called = true;
    fallback.nlhs = nlhs;
    fallback.nrhs = nrhs;
    fallback.inputs.assign(prhs, prhs + nrhs);
    if (fallback.raise)
        mexErrMsgTxt("xtilearray: refused");
    for (int k = 0; k < nlhs; ++k) {
        plhs[k] = mxCreateDoubleMatrix_700(1, 1, mxREAL);
        mxGetPr(plhs[k])[0] = k + 0.5;
    }
}

mxArray *countsArray(const std::vector<double> &values, bool column)
{
    std::vector<int32_t> dims = column ? std::vector<int32_t>{(int32_t)values.size(), 1}
                                       : std::vector<int32_t>{1, (int32_t)values.size()};
    return mxhostCreateArray(mxDOUBLE_CLASS, 2, dims.data(), mxREAL, values.data(), nullptr);
}

// A count: mostly 1 to 3, sometimes 0, a fraction, a negative or an edge value.
double fuzzedCount(FuzzedDataProvider &bytes)
{
    static const double common[] = {1, 2, 3, 1, 2, 0, 2.9, -1, 0.5, -0.5, 4};
    uint8_t pick = bytes.ConsumeIntegral<uint8_t>();
    if (pick < 230)
        return common[pick % (sizeof common / sizeof common[0])];
    return fuzzedDouble(bytes);
}

mxArray *fuzzedCountsInput(FuzzedDataProvider &bytes)
{
    switch (bytes.ConsumeIntegralInRange<int>(0, 9)) {
    case 7: return fuzzedArray(bytes);
    case 8: {
        // Counts of an integer class.
        int32_t counts[3] = {bytes.ConsumeIntegralInRange<int32_t>(0, 3), bytes.ConsumeIntegralInRange<int32_t>(0, 3),
                             bytes.ConsumeIntegralInRange<int32_t>(-1, 3)};
        int32_t dims[2] = {1, bytes.ConsumeIntegralInRange<int32_t>(0, 3)};
        return mxhostCreateArray(mxINT32_CLASS, 2, dims, mxREAL, counts, nullptr);
    }
    case 9: {
        // A matrix of counts: the two-argument form reads one per column.
        std::vector<double> values;
        for (int k = 0; k < 4; ++k)
            values.push_back(fuzzedCount(bytes));
        int32_t dims[2] = {2, 2};
        return mxhostCreateArray(mxDOUBLE_CLASS, 2, dims, mxREAL, values.data(), nullptr);
    }
    default: {
        std::vector<double> values(bytes.ConsumeIntegralInRange<size_t>(0, 4));
        for (double &value : values)
            value = fuzzedCount(bytes);
        return countsArray(values, rarely(bytes, 6));
    }
    }
}

mxArray *fuzzedSource(FuzzedDataProvider &bytes)
{
    static const mxClassID classes[] = {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS,  mxUINT8_CLASS,
                                        mxINT16_CLASS,  mxUINT16_CLASS, mxINT32_CLASS, mxUINT32_CLASS,
                                        mxINT64_CLASS,  mxUINT64_CLASS, mxLOGICAL_CLASS, mxCHAR_CLASS};
    switch (bytes.ConsumeIntegralInRange<int>(0, 15)) {
    case 13: return fuzzedArray(bytes);
    case 14: return fuzzedSparse(bytes);
    case 15: {
        int32_t dims[2] = {1, 2};
        return bytes.ConsumeBool() ? mxhostCreateCell(2, dims) : mxhostCreateStruct(2, dims);
    }
    default: {
        mxClassID classId = classes[bytes.ConsumeIntegralInRange<size_t>(0, sizeof classes / sizeof classes[0] - 1)];
        bool complex = classId != mxLOGICAL_CLASS && classId != mxCHAR_CLASS && rarely(bytes, 3);
        return fuzzedNumericArray(bytes, classId, complex);
    }
    }
}

bool isCountsClass(mxClassID classId)
{
    return classId == mxLOGICAL_CLASS || (classId >= mxDOUBLE_CLASS && classId <= mxUINT64_CLASS);
}

bool isTileableClass(mxClassID classId)
{
    return classId == mxCHAR_CLASS || isCountsClass(classId);
}

// The k-th stored real value of a counts input, as a double.
double storedValue(const mxArray *input, size_t k)
{
    const unsigned char *data = static_cast<const unsigned char *>(mxGetData(input));
    switch (mxGetClassID(input)) {
    case mxDOUBLE_CLASS: { double v; std::memcpy(&v, data + 8 * k, 8); return v; }
    case mxSINGLE_CLASS: { float v; std::memcpy(&v, data + 4 * k, 4); return v; }
    case mxINT8_CLASS: return (int8_t)data[k];
    case mxUINT8_CLASS: return data[k];
    case mxINT16_CLASS: { int16_t v; std::memcpy(&v, data + 2 * k, 2); return v; }
    case mxUINT16_CLASS: { uint16_t v; std::memcpy(&v, data + 2 * k, 2); return v; }
    case mxINT32_CLASS: { int32_t v; std::memcpy(&v, data + 4 * k, 4); return v; }
    case mxUINT32_CLASS: { uint32_t v; std::memcpy(&v, data + 4 * k, 4); return v; }
    case mxINT64_CLASS: { int64_t v; std::memcpy(&v, data + 8 * k, 8); return (double)v; }
    case mxUINT64_CLASS: { uint64_t v; std::memcpy(&v, data + 8 * k, 8); return (double)v; }
    default: return data[k] != 0 ? 1.0 : 0.0;
    }
}

// The counts the call asks for, after the single-count rule; false when the
// call is to be refused for its counts.
bool countsOf(const Inputs &inputs, std::vector<int64_t> *counts)
{
    for (int k = 1; k < inputs.count(); ++k)
        if (mxIsSparse(inputs[k]) || !isCountsClass(mxGetClassID(inputs[k])))
            return false;
    std::vector<std::pair<const mxArray *, size_t>> values;
    if (inputs.count() == 2) {
        size_t taken = std::min(mxGetN(inputs[1]), mxGetNumberOfElements(inputs[1]));
        for (size_t k = 0; k < taken; ++k)
            values.emplace_back(inputs[1], k);
    } else {
        for (int k = 1; k < inputs.count(); ++k)
            for (size_t i = 0; i < mxGetNumberOfElements(inputs[k]); ++i)
                values.emplace_back(inputs[k], i);
    }
    for (auto &value : values) {
        double count = std::trunc(storedValue(value.first, value.second));
        if (!(count >= -2147483648.0 && count <= 2147483647.0))
            return false;
        counts->push_back(count < 0 ? 0 : (int64_t)count);  // a negative count gives an empty extent
    }
    if (inputs.count() == 2 && counts->size() == 1)
        counts->push_back(counts->front());
    return true;
}

// a * b, held above the limit once beyond it, exact below it.
int64_t capped(int64_t a, int64_t b)
{
    if (a == 0 || b == 0)
        return 0;
    return a > (kLimit + 1) / b ? kLimit + 1 : a * b;
}

// Whether every partial byte size of a block over dims stays within 32 bits.
bool blocksFit(int64_t elementBytes, const std::vector<int64_t> &dims, size_t rank)
{
    int64_t bytes = elementBytes;
    for (size_t i = 0; i < rank; ++i)
        if ((bytes = capped(bytes, dims[i])) > kLimit)
            return false;
    return true;
}

struct Expected {
    bool refused = false;
    std::vector<int32_t> counts, outDims;
};

Expected expectedTiling(const Inputs &inputs)
{
    Expected e;
    const mxArray *source = inputs[0];
    std::vector<int32_t> srcDims = dimsOf(source);
    int64_t elementBytes = (int64_t)mxGetElementSize(source);
    std::vector<int64_t> src64(srcDims.begin(), srcDims.end()), counts;
    if (!isTileableClass(mxGetClassID(source)) || !blocksFit(elementBytes, src64, srcDims.size()) ||
        !countsOf(inputs, &counts)) {
        e.refused = true;
        return e;
    }
    size_t rank = std::max(counts.size(), srcDims.size());
    counts.resize(rank, 1);
    std::vector<int64_t> outDims(rank);
    int64_t extraCopies = 1;
    for (size_t i = 0; i < rank; ++i) {
        outDims[i] = i < srcDims.size() ? capped(srcDims[i], counts[i]) : counts[i];
        if (outDims[i] > kLimit)
            e.refused = true;
        if (i >= srcDims.size())
            extraCopies = capped(extraCopies, counts[i]);
    }
    if (e.refused || extraCopies > kLimit || !blocksFit(elementBytes, outDims, srcDims.size())) {
        e.refused = true;
        return e;
    }
    int64_t tiledBytes = elementBytes;
    for (size_t i = 0; i < srcDims.size(); ++i)
        tiledBytes = capped(tiledBytes, outDims[i]);
    if (capped(tiledBytes, extraCopies) > kLimit) {
        e.refused = true;
        return e;
    }
    e.counts.assign(counts.begin(), counts.end());
    e.outDims.assign(outDims.begin(), outDims.end());
    return e;
}

std::vector<unsigned char> blockBytes(const void *data, size_t bytes)
{
    const unsigned char *start = static_cast<const unsigned char *>(data);
    return bytes > 0 ? std::vector<unsigned char>(start, start + bytes) : std::vector<unsigned char>();
}

void checkTiling(const Inputs &inputs, int nlhs, const Outcome &outcome, const Expected &e)
{
    int slots = outputSlots(nlhs);
    for (int k = 0; k < slots; ++k)
        if ((outcome.output(k) != nullptr) != (k == 0))
            fail("slot %d %s", k, k == 0 ? "left empty" : "filled");
    const mxArray *source = inputs[0], *result = outcome.output(0);
    if (mxGetClassID(result) != mxGetClassID(source) || mxIsComplex(result) != mxIsComplex(source) ||
        mxIsSparse(result))
        fail("the result's class or complexity differs from the source's");
    if (dimsOf(result) != hostDims(e.outDims))
        fail("the result's shape is wrong");

    // Trailing counts of one change nothing; the naive tiling need not walk them.
    std::vector<int32_t> srcDims = dimsOf(source), counts = e.counts;
    while (counts.size() > srcDims.size() && counts.back() == 1)
        counts.pop_back();
    int64_t outElements = (int64_t)mxGetNumberOfElements(result);
    if (outElements == 0 || outElements * (int64_t)std::max(counts.size(), srcDims.size()) > kNaiveWork)
        return;
    size_t elementBytes = mxGetElementSize(source), srcBytes = mxGetNumberOfElements(source) * elementBytes;
    size_t outBytes = (size_t)outElements * elementBytes;
    if (naiveTiling(blockBytes(mxGetData(source), srcBytes), srcDims, counts, elementBytes) !=
        blockBytes(mxGetData(result), outBytes))
        fail("the real data differ from a naive tiling");
    if (mxIsComplex(source) &&
        naiveTiling(blockBytes(mxGetPi(source), srcBytes), srcDims, counts, elementBytes) !=
            blockBytes(mxGetPi(result), outBytes))
        fail("the imaginary data differ from a naive tiling");
}

void checkFallback(const Inputs &inputs, int nlhs, const Outcome &outcome)
{
    // The one result is asked for, even when the call asks for none.
    int slots = outputSlots(nlhs);
    if (!fallback.called || fallback.nlhs != 1 || fallback.nrhs != inputs.count() ||
        fallback.inputs != std::vector<const mxArray *>(inputs.arrays().begin(), inputs.arrays().end()))
        fail("the call was not handed to xtilearray as it came");
    if (fallback.raise) {
        if (outcome.returned() || outcome.error() != "xtilearray: refused")
            fail("xtilearray's error did not end the call: '%s'", outcome.error().c_str());
        return;
    }
    if (!outcome.returned())
        fail("the handed-on call failed: '%s'", outcome.error().c_str());
    for (int k = 0; k < slots; ++k) {
        const mxArray *result = outcome.output(k);
        if (result == nullptr || mxGetNumberOfElements(result) != 1 || mxGetPr(result)[0] != k + 0.5)
            fail("slot %d does not hold what xtilearray left there", k);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    mxhostRegisterFunction("xtilearray", standInXtilearray, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider bytes(data, size);
    int nlhs = bytes.ConsumeIntegralInRange<int>(0, 7);
    int32_t failAllocation = fuzzedFailure(bytes);
    fallback = Fallback{};
    fallback.raise = rarely(bytes, 8);
    Inputs inputs;
    int form = bytes.ConsumeIntegralInRange<int>(0, 7);
    if (form == 7) {
        addFuzzedArrays(bytes, inputs);
    } else {
        inputs.add(fuzzedSource(bytes));
        int countsInputs = form < 4 ? 1 : bytes.ConsumeIntegralInRange<int>(0, 6);
        for (int k = 0; k < countsInputs; ++k)
            inputs.add(fuzzedCountsInput(bytes));
    }

    Outcome outcome = callChecked(mexFunction, "tilearray", nlhs, inputs, failAllocation);
    if (outcome.allocationFailed())
        return 0;  // released and untouched, as checked for every call
    if (refusedForOutputCount(outcome, "tilearray", nlhs, 1)) {
        if (fallback.called)
            fail("asked for %d results, the call was handed to xtilearray", nlhs);
        return 0;
    }

    if (inputs.count() < 2) {
        if (outcome.returned() || outcome.error() != "Usage: tilearray(A, [M N ...])")
            fail("a call without counts was not refused with the usage: '%s'", outcome.error().c_str());
        return 0;
    }
    const mxArray *source = inputs[0];
    if (mxIsSparse(source) || mxIsCell(source) || mxIsStruct(source)) {
        checkFallback(inputs, nlhs, outcome);
        return 0;
    }
    if (fallback.called)
        fail("a numeric source was handed to xtilearray");
    Expected e = expectedTiling(inputs);
    if (endsAsTheRulesSay(outcome, !e.refused, "tilearray: ", true))
        checkTiling(inputs, nlhs, outcome, e);
    return 0;
}
