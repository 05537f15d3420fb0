// The fuzz targets' side of the standalone host: arrays of every kind built
// from fuzz bytes, and the checks every target makes of a call.
#include "fuzz_host.h"

#include "class_bytes.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tilesweep {
namespace fuzz {

namespace {

// Large enough for every shape the targets build on purpose; a call that asks
// for more meets the host's out-of-memory error instead of a giant block.
constexpr int64_t kMaxBlockBytes = 4 << 20;
// Bound on the elements of one fuzzed array, so that one input stays cheap.
constexpr int64_t kMaxElements = 4096;

// The integers here sit on either side of limits that a plug-in meets when it converts a double:
// 2147483647 is the largest 32-bit value and 2147483648 is one past it. 46341 is the smallest
// whole number whose square, 2147488281, no longer fits in 32 signed bits.
const double kEdgeValues[] = {
    0.0, -0.0, 1.0, 2.0, 3.0, 0.5, 0.25, 2.9, -2.9, -1.0, -0.5, 7.0,
    std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY,
    1e300, -1e300, DBL_MAX, 5e-324, 1e9, 3e9, -3e9,
    2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 4294967296.0, 46341.0, 65536.0,
};

// Repetition sets the odds: double takes three of the fourteen places and each other class one,
// since fuzzedArray draws an index evenly.
const mxClassID kNumericClasses[] = {
    mxDOUBLE_CLASS, mxDOUBLE_CLASS, mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS,  mxUINT8_CLASS,
    mxINT16_CLASS,  mxUINT16_CLASS, mxINT32_CLASS,  mxUINT32_CLASS, mxINT64_CLASS, mxUINT64_CLASS,
    mxLOGICAL_CLASS, mxCHAR_CLASS,
};

// One element's bytes of a numeric class: edge values converted where the
// class holds them, otherwise raw bytes.
void fuzzedElement(FuzzedDataProvider &bytes, mxClassID classId, unsigned char *out)
{
    size_t size = classElementBytes(classId);
    if (classId == mxDOUBLE_CLASS) {
        double value = fuzzedDouble(bytes);
        std::memcpy(out, &value, size);
    } else if (classId == mxSINGLE_CLASS) {
        double value = fuzzedDouble(bytes);
        // Converting a finite double beyond float's range is undefined in C++, so such values
        // become infinities by hand: 1e300 gives INFINITY and -1e300 gives -INFINITY. NaN and the
        // infinities fail isfinite and go through the plain cast, which handles them.
        float single = std::isfinite(value) && std::fabs(value) > FLT_MAX ? (value > 0 ? INFINITY : -INFINITY)
                                                                           : (float)value;
        std::memcpy(out, &single, size);
    } else if (classId == mxLOGICAL_CLASS) {
        out[0] = bytes.ConsumeBool() ? 1 : 0;
    } else if (bytes.ConsumeBool()) {
        // The range crosses zero on purpose. The low bytes of -3 are still -3 in a signed class,
        // but read as 253 in an 8-bit unsigned one.
        int64_t small = bytes.ConsumeIntegralInRange<int64_t>(-3, 9);
        std::memcpy(out, &small, size);  // little-endian: the low bytes
    } else {
        std::vector<uint8_t> raw = bytes.ConsumeBytes<uint8_t>(size);
        // ConsumeBytes returns fewer bytes than asked for once the fuzz data runs out, so the
        // element is cleared first and the missing bytes read as zero.
        std::memset(out, 0, size);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!raw.empty())
            std::memcpy(out, raw.data(), raw.size());
    }
}

// Draws zero to five extents whose product, with zeros left out, stays within kMaxElements. No
// dimensions at all is a possible result, and callers then count one element, the empty product.
std::vector<int32_t> fuzzedShape(FuzzedDataProvider &bytes)
{
    int ndims = bytes.ConsumeIntegralInRange<int>(0, 5);
    std::vector<int32_t> dims;
    int64_t elements = 1;
    for (int i = 0; i < ndims; ++i) {
        int32_t extent = fuzzedExtent(bytes);
        // An extent that would break the bound becomes 1 instead of ending the shape: after 300,
        // an extent of 20 would make 6000 elements, so it is replaced and the number of dimensions
        // is kept.
        if (extent > 0 && elements * extent > kMaxElements)
            extent = 1;
        // A zero extent counts as 1 here. Otherwise the running product would stay at zero and the
        // extents after it would no longer be bounded.
        elements *= extent > 0 ? extent : 1;
        dims.push_back(extent);
    }
    return dims;
}

// Builds a matrix of up to 6 by 6 in compressed column form: jc[c] to jc[c + 1] delimits column
// c's entries in ir, pr and pi. Stored values may themselves be zero, because fuzzedDouble can
// return it.
mxArray *sparseFrom(FuzzedDataProvider &bytes)
{
    int32_t m = bytes.ConsumeIntegralInRange<int32_t>(0, 6), n = bytes.ConsumeIntegralInRange<int32_t>(0, 6);
    bool complex = bytes.ConsumeBool();
    std::vector<int32_t> jc{0}, ir;
    std::vector<double> pr, pi;
    for (int32_t c = 0; c < n; ++c) {
        // One byte is the column's row mask, which suffices because m is at most 6. With m = 3,
        // the mask 5 stores rows 0 and 2 and raises the next column start by 2. Scanning r upwards
        // keeps the row indices ascending within the column.
        uint8_t rows = bytes.ConsumeIntegral<uint8_t>();
        for (int32_t r = 0; r < m; ++r) {
            if (rows & (1u << r)) {
                ir.push_back(r);
                pr.push_back(fuzzedDouble(bytes));
                // The imaginary part is drawn for a real matrix too, so the complex flag does not
                // change how the bytes after it are read.
                pi.push_back(fuzzedDouble(bytes));
            }
        }
        jc.push_back((int32_t)ir.size());
    }
    // Padding beyond jc[n], so that no copy of zero entries is handed a null pointer.
    ir.push_back(0);
    pr.push_back(0.0);
    pi.push_back(0.0);
    return mxhostCreateSparse(m, n, jc.data(), ir.data(), pr.data(), complex ? pi.data() : nullptr);
}

// What an input held before the call, to compare with after it.
struct Snapshot {
    mxClassID classId;
    bool complex, sparse;
    std::vector<int32_t> dims;
    // Raw bytes rather than numbers: a NaN left alone then equals itself, and a zero whose sign
    // was flipped counts as a change.
    std::vector<unsigned char> real, imag;
    // Filled for sparse arrays only, and empty on both sides of the comparison otherwise.
    std::vector<int32_t> jc, ir;
};

Snapshot snapshotOf(const mxArray *array)
{
    Snapshot s{mxGetClassID(array), mxIsComplex(array), mxIsSparse(array), dimsOf(array), {}, {}, {}, {}};
    size_t stored = mxGetNumberOfElements(array);
    if (s.sparse) {
        const int32_t *jc = mxGetJc_700(array);
        size_t n = mxGetN(array);
        s.jc.assign(jc, jc + n + 1);
        // For a sparse array the last column start is the number of stored entries, and that, not
        // the m by n element count, is how much ir and the value blocks are read for.
        stored = (size_t)jc[n];
        const int32_t *ir = mxhostGetIr(array);
        s.ir.assign(ir, ir + stored);
    }
    // Cells and structs are compared by class, flags and dimensions alone; their contents are not
    // recorded.
    if (s.classId == mxCELL_CLASS || s.classId == mxSTRUCT_CLASS)
        return s;
    size_t bytes = stored * mxGetElementSize(array);
    const unsigned char *real = static_cast<const unsigned char *>(mxGetData(array));
    // A null block, such as a function handle may have, leaves the vector empty. If data appeared
    // there during the call, the comparison would still notice it.
    if (real != nullptr)
        s.real.assign(real, real + bytes);
    if (s.complex) {
        const unsigned char *imag = reinterpret_cast<const unsigned char *>(mxGetPi(array));
        if (imag != nullptr)
            s.imag.assign(imag, imag + bytes);
    }
    return s;
}

bool sameSnapshot(const Snapshot &a, const Snapshot &b)
{
    return a.classId == b.classId && a.complex == b.complex && a.sparse == b.sparse && a.dims == b.dims &&
           a.real == b.real && a.imag == b.imag && a.jc == b.jc && a.ir == b.ir;
}

}  // namespace

// Ends the process with abort, which the fuzzer records as a crash along with the input that led
// to it. It does not return, so the checks after a call to it can rely on the condition it guards.
void fail(const char *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::fprintf(stderr, "fuzz oracle: ");
    std::vfprintf(stderr, format, arguments);
    std::fprintf(stderr, "\n");
    va_end(arguments);
    std::abort();
}

// One byte picks the kind of value. With the 29 edge values, picks 0 to 57 reach each of them
// twice, 58 to 239 give a small fraction and 240 to 255 give raw bits. A longer table takes picks
// from the fractions, and beyond 120 entries it would take some from the raw bits.
double fuzzedDouble(FuzzedDataProvider &bytes)
{
    const size_t edges = sizeof kEdgeValues / sizeof kEdgeValues[0];
    uint8_t pick = bytes.ConsumeIntegral<uint8_t>();
    if (pick < 2 * edges)
        return kEdgeValues[pick % edges];
    if (pick < 240)
        return (double)bytes.ConsumeIntegralInRange<int>(-4, 12) / (double)bytes.ConsumeIntegralInRange<int>(1, 8);
    // Starting from zero gives the missing bytes a defined value when fewer than eight are left.
    // The result can be any bit pattern, including subnormals and NaNs with unusual payloads.
    double raw = 0.0;
    std::vector<uint8_t> raw8 = bytes.ConsumeBytes<uint8_t>(sizeof raw);
    if (!raw8.empty())
        std::memcpy(&raw, raw8.data(), raw8.size());
    return raw;
}

int32_t fuzzedExtent(FuzzedDataProvider &bytes)
{
    static const int32_t common[] = {0, 1, 1, 1, 2, 2, 2, 3, 3, 4, 5, 7};
    uint8_t pick = bytes.ConsumeIntegral<uint8_t>();
    // The 240 picks divide evenly over the twelve entries, 20 each, so an extent of 0 comes up in
    // 20 of 256 cases and an extent of 1 in 60. The remaining 16 picks give the larger extents.
    if (pick < 240)
        return common[pick % (sizeof common / sizeof common[0])];
    return bytes.ConsumeIntegralInRange<int32_t>(8, 300);
}

// The arrays belong to this object from add onwards, so it has to outlive the call and any check
// that still reads them.
Inputs::~Inputs()
{
    for (mxArray *array : arrays_)
        mxhostDestroyArray(array);
}

// The returned pointer is for the caller's convenience; it must not be destroyed separately.
mxArray *Inputs::add(mxArray *array)
{
    arrays_.push_back(array);
    return array;
}

mxArray *fuzzedArray(FuzzedDataProvider &bytes)
{
    // Of the twenty kinds, 0 is sparse, 1 a cell, 2 a struct, 3 a function handle, 4 to 7 a full
    // real double array and 8 to 19 a full array of a drawn class.
    uint8_t kind = bytes.ConsumeIntegralInRange<uint8_t>(0, 19);
    if (kind == 0)
        return fuzzedSparse(bytes);
    if (kind == 3) {
        // A function handle: no data a plug-in could read.
        int32_t dims[2] = {1, 1};
        return mxhostCreateArray(mxFUNCTION_CLASS, 2, dims, mxREAL, nullptr, nullptr);
    }
    if (kind == 1 || kind == 2) {
        std::vector<int32_t> dims = fuzzedShape(bytes);
        return kind == 1 ? mxhostCreateCell((int32_t)dims.size(), dims.data())
                         : mxhostCreateStruct((int32_t)dims.size(), dims.data());
    }
    if (kind < 8) {
        std::vector<int32_t> dims = fuzzedShape(bytes);
        return fuzzedDoubleArray(bytes, dims, false);
    }
    mxClassID classId = kNumericClasses[bytes.ConsumeIntegralInRange<size_t>(0, sizeof kNumericClasses / sizeof kNumericClasses[0] - 1)];
    // Logical and char arrays are never made complex, and for them the short circuit consumes no
    // fuzz bytes.
    bool complex = classId != mxLOGICAL_CLASS && classId != mxCHAR_CLASS && rarely(bytes, 4);
    return fuzzedNumericArray(bytes, classId, complex);
}

void addFuzzedArrays(FuzzedDataProvider &bytes, Inputs &inputs)
{
    int nrhs = bytes.ConsumeIntegralInRange<int>(0, 7);
    for (int k = 0; k < nrhs; ++k)
        inputs.add(fuzzedArray(bytes));
}

mxArray *fuzzedSparse(FuzzedDataProvider &bytes)
{
    return sparseFrom(bytes);
}

mxArray *fuzzedNumericArray(FuzzedDataProvider &bytes, mxClassID classId, bool complex)
{
    std::vector<int32_t> dims = fuzzedShape(bytes);
    int64_t elements = 1;
    for (int32_t extent : dims)
        elements *= extent;
    size_t size = classElementBytes(classId);
    std::vector<unsigned char> real((size_t)elements * size), imag(complex ? real.size() : 0);
    for (int64_t k = 0; k < elements; ++k) {
        fuzzedElement(bytes, classId, &real[(size_t)k * size]);
        if (complex)
            fuzzedElement(bytes, classId, &imag[(size_t)k * size]);
    }
    return mxhostCreateArray(classId, (int32_t)dims.size(), dims.data(), complex ? mxCOMPLEX : mxREAL, real.data(),
                             complex ? imag.data() : nullptr);
}

// The extents must not be negative, and their product is not capped here as it is in fuzzedShape,
// so the caller keeps it small. Weights are sixteenths from 1/16 to 1, which a double holds
// exactly.
mxArray *fuzzedDoubleArray(FuzzedDataProvider &bytes, const std::vector<int32_t> &dims, bool weights)
{
    int64_t elements = 1;
    for (int32_t extent : dims)
        elements *= extent;
    std::vector<double> values((size_t)elements);
    for (double &value : values)
        value = weights ? (double)bytes.ConsumeIntegralInRange<int>(1, 16) / 16.0 : fuzzedDouble(bytes);
    // A weight of zero now and then: the sums that the rules divide by may vanish.
    if (weights && !values.empty() && rarely(bytes, 8))
        values[bytes.ConsumeIntegralInRange<size_t>(0, values.size() - 1)] = 0.0;
    return mxhostCreateArray(mxDOUBLE_CLASS, (int32_t)dims.size(), dims.data(), mxREAL, values.data(), nullptr);
}

mxArray *scalarArray(double value)
{
    int32_t dims[2] = {1, 1};
    return mxhostCreateArray(mxDOUBLE_CLASS, 2, dims, mxREAL, &value, nullptr);
}

bool rarely(FuzzedDataProvider &bytes, int oneIn)
{
    // When the fuzz data has run out, the draw returns its lower bound 1, so the answer is false
    // for any oneIn above 1 and exhausted inputs take the usual path.
    return bytes.ConsumeIntegralInRange<int>(1, oneIn) == oneIn;
}

// Zero means that no allocation is made to fail; 1 to 8 is the position of the one that does,
// which callChecked hands to the host.
int32_t fuzzedFailure(FuzzedDataProvider &bytes)
{
    return rarely(bytes, 8) ? bytes.ConsumeIntegralInRange<int32_t>(1, 8) : 0;
}

Outcome::Outcome(int status, std::string error, std::string errorId, bool allocationFailed,
                 std::vector<mxArray *> outputs, int32_t liveArrays, int32_t liveBlocks)
    : status_(status), error_(std::move(error)), errorId_(std::move(errorId)), allocationFailed_(allocationFailed),
      outputs_(std::move(outputs)), liveArrays_(liveArrays), liveBlocks_(liveBlocks)
{
}

// The results are released before counting, so whatever remains above the counts from before the
// call was leaked by it. Arrays made or destroyed by the target while an Outcome lives would upset
// the balance, so the inputs must be destroyed after it.
Outcome::~Outcome()
{
    for (mxArray *output : outputs_)
        mxhostDestroyArray(output);
    if (mxhostLiveArrays() != liveArrays_ || mxhostLiveBlocks() != liveBlocks_)
        fail("the call left %d arrays and %d blocks behind", mxhostLiveArrays() - liveArrays_,
             mxhostLiveBlocks() - liveBlocks_);
}

// Runs one call and checks what holds for any plug-in, whether it succeeded or not; rules
// particular to one plug-in are left to the target. The returned Outcome owns the results.
Outcome callChecked(MexEntry entry, const char *functionName, int nlhs, const Inputs &inputs, int32_t failAllocation)
{
    std::vector<Snapshot> before;
    for (const mxArray *input : inputs.arrays())
        before.push_back(snapshotOf(input));
    // Taken once the inputs exist, so they are part of the baseline and do not look like leaks.
    int32_t liveArrays = mxhostLiveArrays(), liveBlocks = mxhostLiveBlocks();

    MexhostCallOptions options{};
    options.maxBlockBytes = kMaxBlockBytes;
    options.failAllocation = failAllocation;
    options.functionName = functionName;
    std::vector<mxArray *> outputs(outputSlots(nlhs), nullptr);
    std::vector<const mxArray *> arguments(inputs.arrays().begin(), inputs.arrays().end());
    int status = mxhostCall(entry, nlhs, outputs.data(), (int)arguments.size(), arguments.data(), &options);
    std::string error = mxhostLastError();
    std::string errorId = mxhostLastErrorId();

    if (mxhostFaultCount() != 0)
        fail("host fault: %s", mxhostFault(0));
    if (status != MEXHOST_RETURNED && status != MEXHOST_ERROR)
        fail("the call ended with status %d", status);
    // An error must come with a message, and a normal return must not leave one.
    if ((status == MEXHOST_ERROR) != !error.empty())
        fail("status %d with error '%s'", status, error.c_str());
    for (size_t k = 0; k < arguments.size(); ++k)
        if (!sameSnapshot(before[k], snapshotOf(arguments[k])))
            fail("input %zu changed", k);
    // The host's own errors name the function called, whatever the plug-in.
    const char *hostReason = error == "Out of memory." ? "outOfMemory"
                             : error == "Maximum variable size allowed by the program is exceeded." ? "range"
                                                                                                     : nullptr;
    if (hostReason != nullptr && errorId != std::string(functionName) + ":" + hostReason)
        fail("the host's error '%s' is identified as '%s'", error.c_str(), errorId.c_str());
    // The planned failure counts as the cause only if the allocation count ended exactly at it and
    // the message is the host's. A call that made fewer allocations never met it and is judged by
    // the ordinary rules.
    bool allocationFailed = failAllocation > 0 && mxhostAllocationCount() == failAllocation && error == "Out of memory.";
    if (status == MEXHOST_ERROR)
        for (mxArray *output : outputs)
            if (output != nullptr)
                fail("a call that ended in an error handed back results");
    return Outcome(status, error, errorId, allocationFailed, outputs, liveArrays, liveBlocks);
}

bool isHostMemoryError(const std::string &error)
{
    return error == "Out of memory." || error == "Maximum variable size allowed by the program is exceeded.";
}

// True only when the call was within the rules and returned, so that its results can be compared.
// A call cut short by a planned allocation failure has to be set aside first, since its message
// would not carry the refusal prefix.
bool endsAsTheRulesSay(const Outcome &outcome, bool withinRules, const char *refusalPrefix, bool mayRunOutOfMemory)
{
    if (!withinRules) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        if (outcome.returned() || outcome.error().rfind(refusalPrefix, 0) != 0)
            fail("a call against the rules was not refused: '%s'", outcome.error().c_str());
        return false;
    }
    if (!outcome.returned()) {
        // Even a valid call may ask for a block above kMaxBlockBytes. That is accepted only where
        // the target says so, and only with one of the host's own two messages.
        if (!mayRunOutOfMemory || !isHostMemoryError(outcome.error()))
            fail("a call within the rules was refused: '%s'", outcome.error().c_str());
        return false;
    }
    return true;
}

// True means that the call was rightly refused and nothing is left to check. Asking chainsweep for
// 7 results when it gives 6 must produce "chainsweep: asked for 7 results, but it gives 6", even
// if its inputs are wrong as well.
bool refusedForOutputCount(const Outcome &outcome, const char *function, int nlhs, int gives)
{
    if (nlhs <= gives)
        return false;
    std::string message = std::string(function) + ": asked for " + std::to_string(nlhs) + " results, but it gives " +
                          std::to_string(gives);
    if (outcome.returned() || outcome.error() != message || outcome.errorId() != std::string(function) + ":outputCount")
        fail("asked for %d results, the call was not refused for its output count: '%s' (%s)", nlhs,
             outcome.error().c_str(), outcome.errorId().c_str());
    return true;
}

bool acceptedCount(const mxArray *input, int64_t *count)
{
    mxClassID classId = mxGetClassID(input);
    bool numeric = classId == mxLOGICAL_CLASS || (classId >= mxDOUBLE_CLASS && classId <= mxUINT64_CLASS);
    if (!numeric || mxIsSparse(input) || mxGetNumberOfElements(input) == 0)
        return false;
    double value = std::trunc(mxGetScalar(input));
    if (!(value >= -2147483648.0 && value <= 2147483647.0))
        return false;
    *count = (int64_t)value;
    return true;
}

bool isWord(const mxArray *input, const char *word)
{
    if (mxGetClassID(input) != mxCHAR_CLASS || mxGetNumberOfElements(input) != std::strlen(word))
        return false;
    const uint16_t *units = static_cast<const uint16_t *>(mxGetData(input));
    for (size_t k = 0; word[k] != '\0'; ++k)
        if ((units[k] >= 'A' && units[k] <= 'Z' ? units[k] + ('a' - 'A') : units[k]) != (uint16_t)word[k])
            return false;
    return true;
}

// Brings an expected shape to the form that dimsOf reports: at least two dimensions, and no
// trailing ones beyond the second. {3} becomes {3, 1} and {4, 4, 1} becomes {4, 4}, while {2, 3,
// 0} stays as it is.
std::vector<int32_t> hostDims(std::vector<int32_t> dims)
{
    while (dims.size() < 2)
        dims.push_back(1);
    while (dims.size() > 2 && dims.back() == 1)
        dims.pop_back();
    return dims;
}

std::vector<int32_t> dimsOf(const mxArray *array)
{
    const int32_t *dims = mxGetDimensions_700(array);
    return std::vector<int32_t>(dims, dims + mxGetNumberOfDimensions_700(array));
}

bool doubleBitsEqual(const mxArray *array, const std::vector<double> &expected, size_t *firstDifference)
{
    *firstDifference = 0;
    // The count has to match before the loop, which reads both sides up to expected.size().
    if (mxGetClassID(array) != mxDOUBLE_CLASS || mxIsComplex(array) || mxIsSparse(array) ||
        mxGetNumberOfElements(array) != expected.size())
        return false;
    const double *values = static_cast<const double *>(mxGetData(array));
    for (size_t i = 0; i < expected.size(); ++i) {
        // Any NaN matches any NaN: which operand's sign and payload a NaN
        // result carries is left to the processor, and compilers commute operands.
        if (std::isnan(values[i]) && std::isnan(expected[i]))
            continue;
        // Comparing bytes tells -0.0 from 0.0, which the == operator treats as equal.
        if (std::memcmp(&values[i], &expected[i], sizeof(double)) != 0) {
            *firstDifference = i;
            return false;
        }
    }
    return true;
}

}  // namespace fuzz
}  // namespace tilesweep
