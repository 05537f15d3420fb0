// tilearray through the standalone host: creation without zero-fill from the
// host's call log, the entry point against a naive element-by-element tiling
// for every class and count rule, the hand-over of sparse, cell and struct
// sources to xtilearray, and the refused calls.
#include "class_bytes.h"
#include "create_uninit_array.h"
#include "host_call.h"
#include "naive_tiling.h"
#include "parallel.h"
#include "threads_variable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace tilesweep;

namespace {

using Bytes = std::vector<unsigned char>;
using Dims = std::vector<int32_t>;

// The plugin is a function-local static, built on the first call and kept until the process ends.
// The tests in this program that call this function therefore share one loaded plugin and whatever
// state it carries from call to call.
const Plugin &tilearray()
{
    static Plugin plugin("tilearray");
    return plugin;
}

// The host keeps at least two extents and drops trailing singletons beyond them.
Dims asHostReports(Dims dims)
{
    // Padding comes first, so {5} becomes {5, 1} and the trimming below can stop at two extents.
    while (dims.size() < 2)
        dims.push_back(1);
    // Only extents of 1 are dropped. {3, 3, 1} becomes {3, 3}, while {1, 1, 70000, 70000, 0} keeps
    // all five because its last extent is 0.
    while (dims.size() > 2 && dims.back() == 1)
        dims.pop_back();
    return dims;
}

// The product is kept in 64 bits because a partial product can pass 32 bits even when the final
// one is small: {1, 1, 70000, 70000, 0} reaches 4,900,000,000 before the zero brings it to 0. An
// empty list gives 1.
int64_t elementsOf(const Dims &dims)
{
    int64_t n = 1;
    for (int32_t extent : dims)
        n *= extent;
    return n;
}

// With zero bytes the pointer is neither offset nor read, so it may be null for an empty array.
Bytes bytesOf(const void *data, size_t bytes)
{
    const unsigned char *start = static_cast<const unsigned char *>(data);
    return bytes == 0 ? Bytes() : Bytes(start, start + bytes);
}

// Distinct bytes, different for the imaginary part.
Bytes patternBytes(size_t bytes, unsigned char seed)
{
    Bytes pattern(bytes);
    // Steps of 7 alone would repeat every 256 bytes, and a copy displaced by 256 would go unseen.
    // Adding i / 251 breaks that period: with seed 1, byte 0 is 1 but byte 256 is 1 + 1792 + 1 =
    // 1794, stored as 2.
    for (size_t i = 0; i < bytes; ++i)
        pattern[i] = (unsigned char)(seed + 7 * i + i / 251);
    return pattern;
}

// A counts input: values converted to its class; a non-empty imag makes it complex.
struct CountsInput {
    Dims dims;
    // Values are in storage order, column by column, so {2, 4, 3, 5} with dims {2, 2} has the rows
    // 2 3 and 4 5. Their number must equal the product of dims, because makeCounts passes on only
    // a pointer, without a length.
    std::vector<double> values;
    mxClassID classId = mxDOUBLE_CLASS;
    // The empty default lets a table row stop after the class or the values. When given, it needs
    // one entry per value.
    std::vector<double> imag = {};
};

// Builds a 1-by-n row of doubles, so counts({}) is 1-by-0; a 0-by-0 input has to be spelled out as
// a CountsInput.
CountsInput counts(std::vector<double> values)
{
    return CountsInput{{1, (int32_t)values.size()}, values};
}

template <typename T>
Bytes converted(const std::vector<double> &values)
{
    Bytes bytes(values.size() * sizeof(T));
    for (size_t i = 0; i < values.size(); ++i) {
        // Converting a double that does not fit an integer type is undefined in C++, so table
        // values must be in range for their class, as -1 is for int8. For integer types the cast
        // also drops any fraction.
        T value = (T)values[i];
        // The value goes in through memcpy because the byte buffer holds no T objects that could
        // be assigned through a cast pointer.
        std::memcpy(&bytes[i * sizeof(T)], &value, sizeof(T));
    }
    return bytes;
}

// Picks the C++ type whose storage matches the class, so that the bytes can serve directly as the
// array's data. Classes without a case of their own are converted as double.
Bytes valuesAs(mxClassID classId, const std::vector<double> &values)
{
    switch (classId) {
    case mxSINGLE_CLASS: return converted<float>(values);
    case mxINT8_CLASS: return converted<int8_t>(values);
    // Logicals take one byte per element, so true and false are stored as 1 and 0 through the
    // uint8 conversion.
    case mxUINT8_CLASS: case mxLOGICAL_CLASS: return converted<uint8_t>(values);
    case mxINT16_CLASS: return converted<int16_t>(values);
    // Characters are 16-bit code units in the host's arrays, hence the uint16 conversion.
    case mxUINT16_CLASS: case mxCHAR_CLASS: return converted<uint16_t>(values);
    case mxINT32_CLASS: return converted<int32_t>(values);
    case mxUINT32_CLASS: return converted<uint32_t>(values);
    case mxINT64_CLASS: return converted<int64_t>(values);
    case mxUINT64_CLASS: return converted<uint64_t>(values);
    default: return converted<double>(values);
    }
}

Array makeCounts(const CountsInput &input)
{
    Bytes real = valuesAs(input.classId, input.values);
    Bytes imag = valuesAs(input.classId, input.imag);
    // A null imaginary pointer stands for a real array. The test is on input.imag, since an empty
    // vector's data() need not be null.
    return numericArray(input.classId, input.dims, real.data(), input.imag.empty() ? nullptr : imag.data());
}

// Keeps the bytes the array was built from beside the array itself. expectTiled tiles these bytes
// for its expectation, so it does not depend on reading the source back from the host. imag stays
// empty for a real source.
struct Source {
    mxClassID classId;
    Dims dims;
    bool complex;
    Bytes real, imag;
    Array array;
};

Source makeSource(mxClassID classId, const Dims &dims, bool complex)
{
    size_t bytes = (size_t)elementsOf(dims) * classElementBytes(classId);
    // Seeds 1 and 100 make the two parts differ by 99 at every index, so swapping real and
    // imaginary data changes every byte. The array starts as null because it is built from the
    // pattern bytes once they are in place.
    Source s{classId, dims, complex, patternBytes(bytes, 1), complex ? patternBytes(bytes, 100) : Bytes(), nullptr};
    s.array = numericArray(classId, dims, s.real.data(), complex ? s.imag.data() : nullptr);
    return s;
}

CallResult callWith(const mxArray *source, const std::vector<CountsInput> &countsInputs, int nlhs = 1)
{
    // inputs holds bare pointers, so held has to own the counts arrays until callPlugin returns.
    // Without it each array would be released at the end of its loop pass, before the call.
    std::vector<Array> held;
    std::vector<const mxArray *> inputs = {source};
    for (const CountsInput &input : countsInputs) {
        held.push_back(makeCounts(input));
        inputs.push_back(held.back().get());
    }
    return callPlugin(tilearray(), nlhs, inputs);
}

// The result is the source tiled by the expected counts, element by element,
// with the source's class and complexity, in the first slot only.
void expectTiled(const Source &source, const CallResult &call, const Dims &expectedCounts, const std::string &label)
{
    // A failed ASSERT returns from this helper alone, so the loops in the calling tests go on to
    // their next case.
    ASSERT_TRUE(call.returned()) << label << ": " << call.error;
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(call.faults.empty()) << label << ": " << call.faults.front();
    const mxArray *out = call.output(0);
    ASSERT_NE(out, nullptr) << label;
    Dims outDims;
    // The shorter list is filled up with ones. Source {2, 3} by {2, 1, 2, 3} gives {4, 3, 2, 3},
    // and source {2, 3, 4} by {2, 1} would give {4, 3, 4}.
    for (size_t i = 0; i < std::max(source.dims.size(), expectedCounts.size()); ++i)
        outDims.push_back((i < source.dims.size() ? source.dims[i] : 1) * (i < expectedCounts.size() ? expectedCounts[i] : 1));
    EXPECT_EQ(dimsOf(out), asHostReports(outDims)) << label;
    EXPECT_EQ(mxGetClassID(out), source.classId) << label;
    EXPECT_EQ(mxIsComplex(out), source.complex) << label;
    size_t elementBytes = classElementBytes(source.classId);
    size_t outBytes = (size_t)elementsOf(outDims) * elementBytes;
    // Results are compared as raw bytes, not as numbers: the pattern may spell a NaN in a
    // floating-point class, and a NaN does not equal itself.
    EXPECT_EQ(bytesOf(mxGetData(out), outBytes), naiveTiling(source.real, source.dims, expectedCounts, elementBytes))
        << label << ": real data";
    if (source.complex) {
        EXPECT_EQ(bytesOf(mxGetPi(out), outBytes), naiveTiling(source.imag, source.dims, expectedCounts, elementBytes))
            << label << ": imaginary data";
    }
    for (size_t k = 1; k < call.outputs.size(); ++k)
        EXPECT_EQ(call.output(k), nullptr) << label << ": slot " << k << " was set";
}

const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// ---- createUninitArray, on its own inside a host call ----

struct CreationRequest {
    // What one createUninitArray call is asked for; ndims is taken from the length of dims.
    Dims dims;
    mxClassID classId;
    mxComplexity complexity;
};
// The entry-point signature has no room for a context argument, so the request reaches createOnly
// through this pointer. It must be set before each callPlugin and its target must outlive the
// call.
const CreationRequest *creationRequest;

// Has the signature of a plugin entry point, so callPlugin can run createUninitArray inside a host
// call and log exactly the host functions it uses.
void createOnly(int, mxArray *plhs[], int, const mxArray *[])
{
    plhs[0] = createUninitArray((int32_t)creationRequest->dims.size(), creationRequest->dims.data(),
                                creationRequest->classId, creationRequest->complexity);
}

}  // namespace

TEST(CreateUninitArray, AsksForOneElementThenReallocatesToFullSize)
{
    struct Case {
        CreationRequest request;
        int64_t blockBytes;
    };
    // blockBytes is the size of one part, since real and imaginary data live in separate blocks: a
    // 3-by-4 double needs 12 * 8 = 96 bytes, and a complex one needs two blocks of 96. The
    // 70000-by-70000-by-0 row requires 0 bytes although its partial product exceeds 32 bits.
    const Case cases[] = {
        {{{3, 4}, mxDOUBLE_CLASS, mxREAL}, 96},
        {{{3, 4}, mxDOUBLE_CLASS, mxCOMPLEX}, 96},
        {{{2, 3, 4}, mxINT32_CLASS, mxREAL}, 96},
        {{{2, 3, 4}, mxSINGLE_CLASS, mxCOMPLEX}, 96},
        {{{2, 3, 4}, mxUINT8_CLASS, mxREAL}, 24},
        {{{5, 7}, mxLOGICAL_CLASS, mxREAL}, 35},
        {{{0, 5}, mxDOUBLE_CLASS, mxREAL}, 0},
        {{{1, 1, 70000, 70000, 0}, mxINT8_CLASS, mxREAL}, 0},
    };
    for (const Case &c : cases) {
        const CreationRequest &r = c.request;
        std::string label = ::testing::PrintToString(r.dims) + " class " + std::to_string(r.classId) +
                            (r.complexity == mxCOMPLEX ? " complex" : " real");
        creationRequest = &r;
        CallResult call = callPlugin(createOnly, 1, {});
        ASSERT_TRUE(call.returned()) << label << ": " << call.error;
        EXPECT_TRUE(call.faults.empty()) << label << ": " << call.faults.front();

        // The positions in this list are used as indices below: 0 is mxMalloc, 1 the creation, 3
        // mxSetDimensions_700, 6 the reallocation and 7 its attachment. A complex request appends
        // positions 8 to 10. A change in the sequence has to be carried into those indices.
        std::vector<std::string> expected = {"mxMalloc",    "mxCreateNumericArray_700", "mxGetElementSize",
                                             "mxSetDimensions_700", "mxFree", "mxGetData", "mxRealloc", "mxSetData"};
        if (r.complexity == mxCOMPLEX)
            expected.insert(expected.end(), {"mxGetPi", "mxRealloc", "mxSetPi"});
        EXPECT_EQ(call.log, expected) << label;
        int32_t ndims = (int32_t)r.dims.size();
        // One 32-bit extent per dimension, so three dimensions need a 12-byte block.
        EXPECT_EQ(mxhostLogArgument(0, 0), 4 * ndims) << label << ": extents block bytes";
        EXPECT_EQ(mxhostLogArgument(1, 0), ndims) << label;
        EXPECT_EQ(mxhostLogArgument(1, 1), r.classId) << label;
        EXPECT_EQ(mxhostLogArgument(1, 2), r.complexity) << label;
        EXPECT_EQ(mxhostLogArgument(3, 0), ndims) << label;
        // The reallocations and the attachments that follow them, real then imaginary.
        for (int32_t i : {6, 7, 9, 10}) {
            // A real request logs eight calls, so positions 9 and 10 exist only for a complex one
            // and are skipped otherwise.
            if (i < mxhostLogLength()) {
                EXPECT_EQ(mxhostLogArgument(i, 0), c.blockBytes) << label << ": " << call.log[i];
            }
        }

        const mxArray *out = call.output(0);
        EXPECT_EQ(dimsOf(out), asHostReports(r.dims)) << label;
        EXPECT_EQ(mxGetClassID(out), r.classId) << label;
        EXPECT_EQ(mxIsComplex(out), r.complexity == mxCOMPLEX) << label;
        // The log shows the size that was requested; this checks the block the finished array
        // really points at.
        EXPECT_EQ(mxhostBlockBytes(mxGetData(out)), c.blockBytes) << label;
        if (r.complexity == mxCOMPLEX) {
            EXPECT_EQ(mxhostBlockBytes(mxGetPi(out)), c.blockBytes) << label;
        }
    }
}

// ---- The entry point ----

TEST(Tilearray, CountRules)
{
    struct Case {
        const char *label;
        Dims srcDims;
        std::vector<CountsInput> countsInputs;
        // The counts after the conversion rules: fractions are cut toward zero first, then
        // negatives become 0. So -2147483648.9 turns into -2147483648, which still fits 32 bits,
        // and ends as 0 instead of being refused.
        Dims expectedCounts;
    };
    // A lone counts input yields one count per column, read in storage order: 2-by-2 {2, 4, 3, 5}
    // gives 2 and 4, and 1-by-2-by-2 gives four. If that is a single count, it serves both of the
    // first two dimensions, so the column {2, 3} gives {2, 2}. Several inputs contribute all their
    // values in turn, and a single value then applies to dimension 1 alone, as [] and 5 give {5,
    // 1}.
    const std::vector<Case> cases = {
        {"single count", {2, 2}, {counts({3})}, {3, 3}},
        {"single count, 3-d source", {2, 2, 2}, {counts({3})}, {3, 3, 1}},
        {"row", {2, 3}, {counts({2, 3})}, {2, 3}},
        {"separate counts", {2, 3}, {counts({2}), counts({3})}, {2, 3}},
        {"concatenated", {2, 3}, {counts({2, 3}), counts({4})}, {2, 3, 4}},
        {"[] then a count", {2, 3}, {counts({}), counts({5})}, {5, 1}},
        {"column: one count", {2, 3}, {CountsInput{{2, 1}, {2, 3}}}, {2, 2}},
        {"matrix: first stored values", {2, 3}, {CountsInput{{2, 2}, {2, 4, 3, 5}}}, {2, 4}},
        {"matrix, three inputs: every value", {2, 1}, {CountsInput{{2, 2}, {2, 1, 1, 3}}, counts({1})}, {2, 1, 1, 3, 1}},
        {"[]: a copy", {2, 3}, {CountsInput{{0, 0}, {}}}, {1, 1}},
        {"no rows, some columns", {2, 3}, {CountsInput{{0, 3}, {}}}, {1, 1}},
        {"2.9 truncated", {2, 3}, {counts({2.9})}, {2, 2}},
        {"0.5 truncated to 0", {2, 3}, {counts({0.5})}, {0, 0}},
        {"zero", {2, 3}, {counts({0})}, {0, 0}},
        {"-0.5 truncated to 0", {2, 3}, {counts({-0.5})}, {0, 0}},
        {"one zero", {2, 2}, {counts({2, 0})}, {2, 0}},
        {"negative as 0", {2, 3}, {counts({-2, 3})}, {0, 3}},
        {"negative extra count", {2, 3}, {counts({2, 1, -3})}, {2, 1, 0}},
        {"lowest 32-bit count", {2, 3}, {counts({-2147483648.9})}, {0, 0}},
        {"pages", {2, 3}, {counts({1, 1, 3})}, {1, 1, 3}},
        {"no pages", {2, 3}, {counts({1, 1, 0})}, {1, 1, 0}},
        {"extra dimensions", {2, 3}, {counts({2, 1, 2, 3})}, {2, 1, 2, 3}},
        {"fewer counts than dimensions", {2, 3, 4}, {counts({2, 1})}, {2, 1, 1}},
        {"complex counts: real parts", {2, 3}, {CountsInput{{1, 2}, {2, 3}, mxDOUBLE_CLASS, {5, -7}}}, {2, 3}},
        {"int32 counts", {2, 3}, {CountsInput{{1, 2}, {2, 3}, mxINT32_CLASS}}, {2, 3}},
        {"single counts", {2, 3}, {CountsInput{{1, 1}, {2.9}, mxSINGLE_CLASS}}, {2, 2}},
        {"logical counts", {2, 3}, {CountsInput{{1, 3}, {1, 0, 1}, mxLOGICAL_CLASS}}, {1, 0, 1}},
        {"int8 and uint64 counts", {2, 3}, {CountsInput{{1, 1}, {-1}, mxINT8_CLASS}, CountsInput{{1, 1}, {3}, mxUINT64_CLASS}}, {0, 3}},
        {"n-d counts: one per column", {2, 3}, {CountsInput{{1, 2, 2}, {2, 1, 3, 1}}}, {2, 1, 3, 1}},
        {"zero extent, dimension 1", {0, 3}, {counts({2, 2})}, {2, 2}},
        {"zero extent, higher", {2, 0, 2}, {counts({1, 2, 3})}, {1, 2, 3}},
        {"3-d", {2, 3, 2}, {counts({2, 1, 3})}, {2, 1, 3}},
        {"4-d", {2, 1, 2, 2}, {counts({2, 2, 1, 2})}, {2, 2, 1, 2}},
        {"5-d", {1, 2, 1, 2, 2}, {counts({2, 1, 3, 1, 1, 2})}, {2, 1, 3, 1, 1, 2}},
        {"5-d, zero extent", {2, 2, 1, 1, 0}, {counts({2}), counts({2}), counts({2})}, {2, 2, 2}},
        {"empty with huge extra extents", {1, 1}, {counts({1, 1, 70000, 70000, 0})}, {1, 1, 70000, 70000, 0}},
        {"empty with the largest extent", {1, 1}, {counts({1, 1, 2147483647, 0})}, {1, 1, 2147483647, 0}},
    };
    for (const Case &c : cases) {
        Source source = makeSource(mxDOUBLE_CLASS, c.srcDims, false);
        CallResult call = callWith(source.array.get(), c.countsInputs);
        expectTiled(source, call, c.expectedCounts, c.label);
    }
}

// Every class, real and complex where it has an imaginary part; an empty
// result keeps class and complexity too.
TEST(Tilearray, EveryClass)
{
    const mxClassID classes[] = {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS,  mxUINT8_CLASS,  mxINT16_CLASS,
                                 mxUINT16_CLASS, mxINT32_CLASS,  mxUINT32_CLASS, mxINT64_CLASS, mxUINT64_CLASS,
                                 mxCHAR_CLASS,   mxLOGICAL_CLASS};
    for (mxClassID classId : classes) {
        // Characters and logicals have no imaginary part, so the complex pass leaves them out.
        bool canBeComplex = classId != mxCHAR_CLASS && classId != mxLOGICAL_CLASS;
        for (bool complex : {false, true}) {
            if (complex && !canBeComplex)
                continue;
            std::string label = "class " + std::to_string(classId) + (complex ? " complex" : " real");
            Source source = makeSource(classId, {2, 3, 2}, complex);
            expectTiled(source, callWith(source.array.get(), {counts({2, 1, 2, 3})}), {2, 1, 2, 3}, label);
            // The same source is tiled again with a zero count: {2, 3, 2} by {3, 0} gives
            // 6-by-0-by-2, where only extents, class and complexity are left to compare.
            expectTiled(source, callWith(source.array.get(), {counts({3}), counts({0})}), {3, 0}, label + ", zero count");
        }
    }
}

// Results large enough to be shared out among threads: the naive tiling's
// bytes with 1, 2 and the machine's count of threads.
TEST(Tilearray, SameResultForEveryThreadCount)
{
    struct Case {
        const char *label;
        mxClassID classId;
        Dims srcDims;
        bool complex;
        Dims counts;
    };
    // These results take between 9 and 14.4 million bytes per part; 400-by-400 doubles by [3 3],
    // for instance, take 1200 * 1200 * 8 = 11,520,000. Keep replacements large: a small result
    // could pass here without any work being shared out.
    const Case cases[] = {
        {"square by [3 3]", mxDOUBLE_CLASS, {400, 400}, false, {3, 3}},
        {"row by [3 1]", mxINT8_CLASS, {1, 3000000}, false, {3, 1}},
        {"two columns by [2 3], complex", mxSINGLE_CLASS, {300000, 2}, true, {2, 3}},
        {"column by [1 1 12]", mxDOUBLE_CLASS, {100000, 1}, false, {1, 1, 12}},
    };
    ThreadsVariable restore;
    // This has to come before parallelThreadCount() below, so that the count taken there is the
    // machine's and not one set earlier.
    setThreadsVariable(nullptr);
    const std::string cores = std::to_string(parallelThreadCount());
    for (const Case &c : cases) {
        Source source = makeSource(c.classId, c.srcDims, c.complex);
        size_t elementBytes = classElementBytes(c.classId);
        std::vector<double> countValues(c.counts.begin(), c.counts.end());
        // The expectation does not depend on the thread count, so the slow element-by-element
        // tiling runs once per case, outside the thread loop.
        const Bytes real = naiveTiling(source.real, c.srcDims, c.counts, elementBytes);
        const Bytes imag = c.complex ? naiveTiling(source.imag, c.srcDims, c.counts, elementBytes) : Bytes();
        // On a machine with one or two cores the last entry repeats an earlier one, which costs
        // time but changes nothing.
        for (const std::string &threads : {std::string("1"), std::string("2"), cores}) {
            std::string label = std::string(c.label) + ", " + threads + " threads";
            setThreadsVariable(threads.c_str());
            CallResult call = callWith(source.array.get(), {counts(countValues)});
            ASSERT_TRUE(call.returned()) << label << ": " << call.error;
            const mxArray *out = call.output(0);
            // The size must match before the comparison, because memcmp reads expected.size()
            // bytes from the host's block. The imaginary part has as many bytes as the real one,
            // so one check covers both.
            ASSERT_EQ(mxGetNumberOfElements(out) * elementBytes, real.size()) << label;
            for (bool imaginary : {false, true}) {
                if (imaginary && !c.complex)
                    continue;
                const Bytes &expected = imaginary ? imag : real;
                const unsigned char *data = static_cast<const unsigned char *>(imaginary ? mxGetPi(out) : mxGetData(out));
                // memcmp decides, and the differing position is searched for only after a failure.
                // Comparing vectors with EXPECT_EQ would print millions of bytes.
                if (std::memcmp(data, expected.data(), expected.size()) != 0) {
                    size_t differ = std::mismatch(expected.begin(), expected.end(), data).first - expected.begin();
                    ADD_FAILURE() << label << (imaginary ? ", imaginary" : ", real") << ": first differing byte " << differ;
                }
            }
        }
    }
}

TEST(Tilearray, UsageErrorBeforeAnythingIsRead)
{
    Array dense = doubleArray({2, 2}, {1, 2, 3, 4});
    // The temporary Dims lives until the end of the full expression, so its data pointer is valid
    // during the create call and not after it.
    Array cell = Array(mxhostCreateCell(2, Dims{1, 2}.data()));
    Array sparseSource = sparse(2, 2, {0, 1, 2}, {0, 1}, {1, 2});
    // No inputs at all, then a source without counts. Cell and sparse sources are included because
    // a missing counts argument has to be refused before such a source is passed to xtilearray.
    const std::vector<std::vector<const mxArray *>> calls = {{}, {dense.get()}, {cell.get()}, {sparseSource.get()}};
    for (const auto &inputs : calls) {
        CallResult call = callPlugin(tilearray(), 1, inputs);
        EXPECT_FALSE(call.returned());
        EXPECT_EQ(call.error, "Usage: tilearray(A, [M N ...])");
        EXPECT_EQ(call.errorId, "tilearray:usage");
        // A log holding nothing but the error call shows that no input was queried through the
        // host before the refusal.
        EXPECT_EQ(call.log, std::vector<std::string>{"mexErrMsgIdAndTxt"}) << inputs.size() << " inputs";
    }
}

namespace {

// What the host function xtilearray was handed; it answers with a marker array.
struct HandOver {
    // Starts at values no real call leaves behind, zero calls and nlhs -1, so a handler that was
    // not reached is told apart from one called with nlhs 0.
    int calls = 0;
    int nlhs = -1;
    std::vector<const mxArray *> inputs;
    mxArray *answer = nullptr;
};

// The host passes back the context pointer given at registration, which here is the test's own
// HandOver.
void recordingXtilearray(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], void *context)
{
    HandOver *handOver = static_cast<HandOver *>(context);
    ++handOver->calls;
    handOver->nlhs = nlhs;
    // The pointers are copied into the record, since the prhs array need not outlast this call.
    // The test then compares addresses, so it checks that the very same arrays were passed on.
    handOver->inputs.assign(prhs, prhs + nrhs);
    // The slot and the record get the same pointer, so the test can recognise the answer by
    // address. This creation is also the last entry expected in the call log.
    plhs[0] = handOver->answer = mxCreateDoubleMatrix_700(1, 1, mxREAL);
}

}  // namespace

// Sparse, cell and struct sources: the whole call, counts unread, goes to
// xtilearray, and what it leaves in the slots is the result.
TEST(Tilearray, HandsSparseCellAndStructToXtilearray)
{
    Array sparseSource = sparse(2, 2, {0, 1, 2}, {0, 1}, {1, 2});
    Array cell = Array(mxhostCreateCell(2, Dims{1, 2}.data()));
    Array structure = Array(mxhostCreateStruct(3, Dims{1, 1, 2}.data()));
    Array two = scalar(2), row23 = row({2, 3}), nan = scalar(notANumber), countsCell = Array(mxhostCreateCell(2, Dims{1, 1}.data()));
    struct Case {
        const mxArray *source;
        std::vector<std::string> tests;
    };
    // The class tests run in a fixed order and stop at the first that holds, so a sparse source
    // logs one query and a struct source all three.
    const Case sources[] = {{sparseSource.get(), {"mxIsSparse"}},
                            {cell.get(), {"mxIsSparse", "mxIsCell"}},
                            {structure.get(), {"mxIsSparse", "mxIsCell", "mxIsStruct"}}};
    // The NaN and the cell among these are refused as counts for a dense source. Their passing
    // through here shows that counts are not examined on this path.
    const std::vector<std::vector<const mxArray *>> countsInputs = {
        {two.get()}, {row23.get()}, {two.get(), row23.get(), two.get()}, {nan.get()}, {countsCell.get()}};
    for (const Case &s : sources) {
        for (const auto &countsGiven : countsInputs) {
            for (int nlhs : {0, 1}) {
                HandOver handOver;
                mxhostRegisterFunction("xtilearray", recordingXtilearray, &handOver);
                std::vector<const mxArray *> inputs = {s.source};
                inputs.insert(inputs.end(), countsGiven.begin(), countsGiven.end());
                CallResult call = callPlugin(tilearray(), nlhs, inputs);
                // The registration holds the address of handOver, which dies at the end of this
                // pass. It is removed directly after the call, before a failed ASSERT can leave
                // the test with the host still pointing at it.
                mxhostRegisterFunction("xtilearray", nullptr, nullptr);

                std::string label = s.tests.back() + " with " + std::to_string(inputs.size()) + " inputs, nlhs " +
                                    std::to_string(nlhs);
                ASSERT_TRUE(call.returned()) << label << ": " << call.error;
                EXPECT_EQ(handOver.calls, 1) << label;
                // Octave leaves the result unset when handed no output: the one result is asked for.
                EXPECT_EQ(handOver.nlhs, 1) << label;
                EXPECT_EQ(handOver.inputs, inputs) << label;
                // The answer is expected in slot 0 for nlhs 0 as well, where the caller asked for
                // no output.
                EXPECT_EQ(call.output(0), handOver.answer) << label;
                for (size_t k = 1; k < call.outputs.size(); ++k)
                    EXPECT_EQ(call.output(k), nullptr) << label;
                std::vector<std::string> expected = s.tests;
                // Nothing may stand between the class tests and mexCallMATLAB; a host query on a
                // counts input would show up as an additional entry.
                expected.insert(expected.end(), {"mexCallMATLAB", "mxCreateDoubleMatrix_700"});
                EXPECT_EQ(call.log, expected) << label;
                EXPECT_TRUE(call.faults.empty()) << label;
            }
        }
    }
}

// Each refusal names tilearray in its message and its identifier, comes before
// anything is created, and leaves the host going.
TEST(Tilearray, RefusedCalls)
{
    Array dense = doubleArray({2, 2}, {1, 2, 3, 4});
    Array single = doubleArray({1, 1}, {1});
    Array column2 = doubleArray({2, 1}, {1, 2});
    // A column of 2,000,000,000 doubles would be 16,000,000,000 bytes, but with no columns the
    // array needs no data. It reaches the block size check without using that memory.
    Array wide = doubleArray({2000000000, 0}, {});
    Array functionHandle = numericArray(mxFUNCTION_CLASS, {1, 1}, nullptr);
    Array unknown = numericArray(mxUNKNOWN_CLASS, {1, 1}, nullptr);
    Array countsCell = Array(mxhostCreateCell(2, Dims{1, 1}.data()));
    Array countsStruct = Array(mxhostCreateStruct(2, Dims{1, 1}.data()));
    uint16_t twoAsChar = '2';
    Array countsChar = numericArray(mxCHAR_CLASS, {1, 1}, &twoAsChar);
    Array countsSparse = sparse(1, 2, {0, 1, 2}, {0, 0}, {2, 3});
    Array nan = scalar(notANumber), inf = scalar(infinity), minusInf = scalar(-infinity);
    // The nearest whole numbers outside the 32-bit range on either side. Fractions are cut before
    // the range check, so -2147483648.9 is accepted in CountRules while -2147483649 is not.
    Array tooBig = scalar(2147483648.0), tooSmall = scalar(-2147483649.0);
    Array nanLater = row({2, notANumber}), two = scalar(2);
    uint64_t hugeUnsigned = UINT64_MAX;
    Array countsHugeUnsigned = numericArray(mxUINT64_CLASS, {1, 1}, &hugeUnsigned);
    // Each reaches exactly 2^31, one past the limit, at a different check: 2 rows * 1073741824 as
    // an extent, 268435456 doubles * 8 as a column's bytes, and 65536 * 32768 as the product of
    // the extra counts.
    Array extentBeyond = row({1073741824, 1}), blockBeyond = row({268435456, 1}), extraBeyond = row({1, 1, 65536, 32768});
    // Both come to 268435456 doubles, or 2^31 bytes. In the split form the first block is only
    // 16384 * 8 = 131072 bytes and the extra count 16384 is small, so only their product is too
    // large.
    Array bytesBeyond = row({1, 1, 268435456}), bytesBeyondSplit = row({16384, 1, 16384});

    const std::string badCounts = "tilearray: counts must be finite and within the 32-bit integer range";
    const std::string notNumbers = "tilearray: counts must be full numeric or logical arrays";
    const char *sourceId = "tilearray:source", *countsId = "tilearray:counts", *sizeId = "tilearray:size";
    struct Case {
        const char *label;
        std::vector<const mxArray *> inputs;
        std::string errorId;
        std::string error;
    };
    // A single count outside 32 bits is reported as a bad count even in an extra dimension,
    // whereas counts that fit one by one but multiply to too much get a size error. The message
    // and identifier are compared exactly, so rewording one means changing it here too.
    const Case cases[] = {
        {"function handle source", {functionHandle.get(), two.get()}, sourceId,
         "tilearray: A must be a numeric, char, logical, sparse, cell or struct array"},
        {"unknown class source", {unknown.get(), two.get()}, sourceId,
         "tilearray: A must be a numeric, char, logical, sparse, cell or struct array"},
        {"NaN", {dense.get(), nan.get()}, countsId, badCounts},
        {"Inf", {dense.get(), inf.get()}, countsId, badCounts},
        {"-Inf, three inputs", {dense.get(), two.get(), minusInf.get()}, countsId, badCounts},
        {"2^31", {dense.get(), tooBig.get()}, countsId, badCounts},
        {"-2^31 - 1", {dense.get(), tooSmall.get()}, countsId, badCounts},
        {"NaN among the counts read", {dense.get(), nanLater.get()}, countsId, badCounts},
        {"uint64 beyond 32 bits", {dense.get(), countsHugeUnsigned.get()}, countsId, badCounts},
        {"cell counts", {dense.get(), countsCell.get()}, countsId, notNumbers},
        {"struct counts", {dense.get(), two.get(), countsStruct.get()}, countsId, notNumbers},
        {"char counts", {dense.get(), countsChar.get()}, countsId, notNumbers},
        {"sparse counts", {dense.get(), countsSparse.get()}, countsId, notNumbers},
        {"source column beyond 2^31 - 1 bytes", {wide.get(), two.get()}, sizeId, "tilearray: a block of the source exceeds 2^31 - 1 bytes"},
        {"extent beyond 2^31 - 1", {column2.get(), extentBeyond.get()}, sizeId,
         "tilearray: the result's extent along dimension 1 exceeds 2^31 - 1"},
        {"count 2^31 for an extra dimension", {column2.get(), two.get(), two.get(), tooBig.get()}, countsId, badCounts},
        {"result column beyond 2^31 - 1 bytes", {single.get(), blockBeyond.get()}, sizeId, "tilearray: the result exceeds 2^31 - 1 bytes"},
        {"extra copies beyond 2^31 - 1", {single.get(), extraBeyond.get()}, sizeId,
         "tilearray: the product of the counts beyond the source's dimensions exceeds 2^31 - 1"},
        {"result beyond 2^31 - 1 bytes", {single.get(), bytesBeyond.get()}, sizeId, "tilearray: the result exceeds 2^31 - 1 bytes"},
        {"result beyond 2^31 - 1 bytes over three dimensions", {single.get(), bytesBeyondSplit.get()}, sizeId,
         "tilearray: the result exceeds 2^31 - 1 bytes"},
    };
    for (const Case &c : cases) {
        CallResult call = callPlugin(tilearray(), 1, c.inputs);
        EXPECT_FALSE(call.returned()) << c.label;
        EXPECT_EQ(call.error, c.error) << c.label;
        EXPECT_EQ(call.errorId, c.errorId) << c.label;
        // The host's log is searched for a creation call, because a result made and then dropped
        // would not show in the output slot.
        EXPECT_EQ(call.count("mxCreateNumericArray_700"), 0) << c.label << ": created a result";
        EXPECT_TRUE(call.faults.empty()) << c.label;
        EXPECT_EQ(call.output(0), nullptr) << c.label;
    }
    // An ordinary call on the same loaded plugin comes last, so state left behind by a call that
    // ended in an error would show up as a wrong result here.
    Source source = makeSource(mxDOUBLE_CLASS, {2, 2}, false);
    expectTiled(source, callWith(source.array.get(), {counts({2, 3})}), {2, 3}, "after the refusals");
}
