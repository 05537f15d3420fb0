// unitsum through the standalone host: one table of inputs, each checked for
// the scaled copy and the sum bit for bit, the copy's shape and pattern, what
// the call asked of the host, and an input left as it was; then output slots,
// extra inputs and refused inputs.
#include "host_call.h"
#include "parallel.h"
#include "threads_variable.h"

#include <cmath>
#include <limits>

using namespace tilesweep;

namespace {

const Plugin &unitsum()
{
    static Plugin plugin("unitsum");
    return plugin;
}

const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// The NaN that the machine's arithmetic makes of Inf / Inf or Inf + -Inf (on
// x86 its sign bit is set), made at run time so that no constant folding differs.
double madeNaN()
{
    volatile double value = infinity;
    return value / value;
}

// The reference from the definition: the sum of the real values one at a time
// from +0.0 in storage order, then a true division of each when it is positive.
struct Expected {
    std::vector<double> real;
    double sum;
};

Expected scaledByOrderedSum(const std::vector<double> &values)
{
    Expected expected{values, 0.0};
    for (double value : values)
        expected.sum = expected.sum + value;
    if (expected.sum > 0.0)
        for (double &value : expected.real)
            value = value / expected.sum;
    return expected;
}

std::vector<int32_t> intsOf(const int32_t *table, size_t count)
{
    return std::vector<int32_t>(table, table + count);
}

// What a caller-owned array holds, taken apart so that it can be compared after a call.
struct Snapshot {
    std::vector<int32_t> dims;
    bool sparse, complex;
    std::vector<double> real, imag;
    std::vector<int32_t> jc, ir;
};

Snapshot snapshotOf(const mxArray *array)
{
    Snapshot shot{dimsOf(array), mxIsSparse(array), mxIsComplex(array), realValues(array), imagValues(array), {}, {}};
    if (shot.sparse) {
        size_t columns = mxGetN(array);
        shot.jc = intsOf(mxGetJc_700(array), columns + 1);
        shot.ir = intsOf(mxhostGetIr(array), (size_t)shot.jc[columns]);
    }
    return shot;
}

struct Case {
    const char *name;
    Array input;
    Expected expected;  // B's stored real values and s; B's imaginary values are A's
};

Case unscaled(const char *name, Array input, double sum)
{
    std::vector<double> values = realValues(input.get());
    return Case{name, std::move(input), Expected{values, sum}};
}

Case scaled(const char *name, Array input, std::vector<double> real, double sum)
{
    return Case{name, std::move(input), Expected{std::move(real), sum}};
}

Case fromReference(const char *name, Array input)
{
    Expected expected = scaledByOrderedSum(realValues(input.get()));
    return Case{name, std::move(input), expected};
}

std::vector<Case> cases()
{
    std::vector<double> spread;
    for (int i = 0; i < 12; ++i)
        spread.push_back(std::ldexp(1.0 + i / 7.0, i % 5 - 2) * (i % 4 == 3 ? -1.0 : 1.0));
    std::vector<Case> table;
    table.push_back(unscaled("empty 0x0", doubleArray({0, 0}, {}), 0.0));
    table.push_back(unscaled("empty 0x3", doubleArray({0, 3}, {}), 0.0));
    table.push_back(unscaled("sparse with no stored entries", sparse(3, 4, {0, 0, 0, 0, 0}, {}, {}), 0.0));
    table.push_back(scaled("sparse over its stored entries", sparse(2, 2, {0, 1, 2}, {1, 0}, {3, 2}), {0.6, 0.4}, 5.0));
    table.push_back(unscaled("sparse with a negative sum", sparse(4, 3, {0, 2, 2, 3}, {0, 3, 2}, {1, -2, 0.5}), -0.5));
    table.push_back(scaled("sparse complex", sparse(3, 2, {0, 1, 3}, {2, 0, 1}, {1, 2, 5}, {-1, 4, 0.5}),
                           {0.125, 0.25, 0.625}, 8.0));
    // Two stored values among 200000 elements: reading rows x columns values would run off the blocks.
    std::vector<int32_t> wideStarts(100001, 1);
    wideStarts[0] = 0;
    wideStarts[100000] = 2;
    table.push_back(scaled("sparse wide, stored entries only", sparse(2, 100000, wideStarts, {1, 0}, {0.5, 1.5}),
                           {0.25, 0.75}, 2.0));
    table.push_back(unscaled("all zeros", doubleArray({2, 3}, {0, 0, 0, 0, 0, 0}), 0.0));
    table.push_back(unscaled("negative zeros sum to +0", row({-0.0, -0.0}), 0.0));
    table.push_back(scaled("positive scalar", scalar(3.7), {1.0}, 3.7));
    table.push_back(scaled("smallest subnormal scalar", scalar(4.9406564584124654e-324), {1.0}, 4.9406564584124654e-324));
    table.push_back(scaled("mixed signs, positive sum", row({3, -1, 2}), {0.75, -0.25, 0.5}, 4.0));
    table.push_back(unscaled("negative sum", row({1, -3}), -2.0));
    table.push_back(unscaled("NaN", row({1, notANumber, 2}), notANumber));
    table.push_back(scaled("+Inf", row({1, -2, infinity, 0}), {0.0, -0.0, madeNaN(), 0.0}, infinity));
    table.push_back(unscaled("-Inf", row({1, -infinity}), -infinity));
    table.push_back(unscaled("+Inf and -Inf", row({infinity, 1, -infinity}), madeNaN()));
    table.push_back(scaled("complex, imaginary parts kept", complexArray({1, 2}, {1, 3}, {5, -infinity}), {0.25, 0.75}, 4.0));
    table.push_back(unscaled("complex, negative real sum", complexArray({2, 1}, {-1, 0}, {1, 1}), -1.0));
    table.push_back(scaled("matrix in column-major order", doubleArray({2, 2}, {1, 3, 2, 4}), {0.1, 0.3, 0.2, 0.4}, 10.0));
    // Left to right, (0.1 + 0.2) + 0.3 is 0.6000000000000001; the other way round gives 0.6.
    table.push_back(fromReference("summed left to right", row({0.1, 0.2, 0.3})));
    // 3 / 5 and 3 * (1 / 5) differ in their last bit.
    table.push_back(scaled("a true division", row({2, 3}), {2.0 / 5.0, 3.0 / 5.0}, 5.0));
    table.push_back(fromReference("three dimensions", doubleArray({2, 3, 2}, spread)));
    // Beyond 4096 values a dense B is created without zero-fill and written in one pass.
    std::vector<double> many(4097), negative(4097), imaginary(4097);
    for (size_t k = 0; k < many.size(); ++k) {
        many[k] = spread[k % spread.size()] + 0.25;
        negative[k] = -many[k];
        imaginary[k] = spread[(k + 5) % spread.size()];
    }
    table.push_back(fromReference("4097 values", doubleArray({17, 241}, many)));
    table.push_back(fromReference("4097 values, negative sum", row(negative)));
    table.push_back(Case{"4097 complex values", complexArray({4097, 1}, many, imaginary), scaledByOrderedSum(many)});
    // Divided four at a time where the core has 256-bit vectors: in place in
    // a duplicate (101 values, one past a whole vector), and, from 2^18
    // values a thread, on several threads with shares of every remainder.
    std::vector<double> hundredOne(many.begin(), many.begin() + 101);
    table.push_back(fromReference("101 values, divided in the duplicate", doubleArray({101, 1}, hundredOne)));
    std::vector<double> shared((1 << 19) + 7);
    for (size_t k = 0; k < shared.size(); ++k)
        shared[k] = spread[k % spread.size()] + 0.125 * double(k % 7);
    table.push_back(fromReference("2^19 + 7 values, shared among threads", doubleArray({(1 << 19) + 7, 1}, shared)));
    return table;
}

}  // namespace

TEST(Unitsum, TableOfInputs)
{
    ASSERT_NE(3.0 / 5.0, 3.0 * (1.0 / 5.0));
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const mxArray *A = c.input.get();
        Snapshot before = snapshotOf(A);
        CallResult call = callPlugin(unitsum(), 2, {A});
        ASSERT_TRUE(call.returned()) << call.error;
        EXPECT_TRUE(call.faults.empty()) << call.faults.front();

        const mxArray *B = call.output(0);
        const mxArray *s = call.output(1);
        ASSERT_NE(B, nullptr);
        ASSERT_NE(s, nullptr);
        Snapshot copy = snapshotOf(B);
        EXPECT_EQ(mxGetClassID(B), mxDOUBLE_CLASS);
        EXPECT_EQ(copy.dims, before.dims);
        EXPECT_EQ(copy.sparse, before.sparse);
        EXPECT_EQ(copy.complex, before.complex);
        EXPECT_EQ(copy.jc, before.jc);
        EXPECT_EQ(copy.ir, before.ir);
        EXPECT_TRUE(bitsEqual(copy.real, c.expected.real));
        EXPECT_TRUE(bitsEqual(copy.imag, before.imag));
        // The copy has blocks of its own.
        EXPECT_NE(mxGetData(B), mxGetData(A));
        if (before.complex) {
            EXPECT_NE(mxGetPi(B), mxGetPi(A));
        }
        if (before.sparse) {
            EXPECT_NE(mxGetJc_700(B), mxGetJc_700(A));
            EXPECT_NE(mxhostGetIr(B), mxhostGetIr(A));
        }

        EXPECT_EQ(mxGetClassID(s), mxDOUBLE_CLASS);
        EXPECT_FALSE(mxIsComplex(s) || mxIsSparse(s));
        EXPECT_EQ(dimsOf(s), (std::vector<int32_t>{1, 1}));
        EXPECT_TRUE(bitsEqual(realValues(s), {c.expected.sum}));

        // The host made the copy and the 1x1 sum, and nothing else. A sparse A,
        // or one of at most 4096 values, is duplicated: its blocks (values,
        // imaginary parts, the sparse index tables). Any other is created
        // without zero-fill, one element asked for and its blocks reallocated
        // to full size.
        bool duplicated = before.sparse || c.expected.real.size() <= 4096;
        EXPECT_EQ(call.count("mxDuplicateArray"), duplicated ? 1 : 0);
        if (duplicated) {
            EXPECT_EQ(call.allocations, 1 + (before.complex ? 1 : 0) + (before.sparse ? 2 : 0) + 1);
            for (const char *other : {"mxCreateNumericArray_700", "mxMalloc", "mxRealloc", "mxSetData", "mxSetPi",
                                      "mxSetDimensions_700", "mxFree"})
                EXPECT_EQ(call.count(other), 0) << other;
        } else {
            EXPECT_EQ(call.count("mxCreateNumericArray_700"), 1);
            EXPECT_EQ(call.count("mxRealloc"), before.complex ? 2 : 1);
            size_t valueBytes = sizeof(double) * before.real.size();
            EXPECT_EQ(mxhostBlockBytes(mxGetData(B)), (int64_t)valueBytes);
            if (before.complex) {
                EXPECT_EQ(mxhostBlockBytes(mxGetPi(B)), (int64_t)valueBytes);
            }
        }
        EXPECT_EQ(call.count("mxCreateDoubleMatrix_700"), 1);
        for (int32_t i = 0; i < mxhostLogLength(); ++i) {
            if (std::string(mxhostLogOperation(i)) == "mxCreateDoubleMatrix_700") {
                EXPECT_EQ((std::vector<int64_t>{mxhostLogArgument(i, 0), mxhostLogArgument(i, 1), mxhostLogArgument(i, 2)}),
                          (std::vector<int64_t>{1, 1, mxREAL}));
            }
        }
        for (const char *other : {"mxCalloc", "mexCallMATLAB"})
            EXPECT_EQ(call.count(other), 0) << other;
        EXPECT_EQ(call.releasedArrays + call.releasedBlocks, 0);

        Snapshot after = snapshotOf(A);
        EXPECT_EQ(after.dims, before.dims);
        EXPECT_EQ(after.jc, before.jc);
        EXPECT_EQ(after.ir, before.ir);
        EXPECT_TRUE(bitsEqual(after.real, before.real));
        EXPECT_TRUE(bitsEqual(after.imag, before.imag));
    }
}

// B and s are computed whatever is asked for, up to the two results unitsum
// gives; each is stored only where the host provides a slot, and later
// inputs are never read.
TEST(Unitsum, OutputSlotsAndExtraInputs)
{
    Array A = doubleArray({2, 2}, {1, 3, 2, 4}), extra = Array(mxhostCreateCell(2, std::vector<int32_t>{1, 1}.data()));
    const std::vector<double> scaledA = {0.1, 0.3, 0.2, 0.4};
    for (int nlhs : {0, 1, 2}) {
        for (bool withExtras : {false, true}) {
            SCOPED_TRACE("nlhs " + std::to_string(nlhs) + (withExtras ? " with extra inputs" : ""));
            std::vector<const mxArray *> inputs = {A.get()};
            // A null input faults in the host as soon as anything asks about it.
            if (withExtras)
                inputs.insert(inputs.end(), {extra.get(), nullptr});
            CallResult call = callPlugin(unitsum(), nlhs, inputs);
            ASSERT_TRUE(call.returned()) << call.error;
            EXPECT_TRUE(call.faults.empty());
            ASSERT_EQ(call.outputs.size(), (size_t)(nlhs > 1 ? nlhs : 1));
            EXPECT_TRUE(bitsEqual(realValues(call.output(0)), scaledA));
            if (nlhs >= 2) {
                EXPECT_TRUE(bitsEqual(realValues(call.output(1)), {10.0}));
            }
            // s is made even when it has no slot; the host takes it back.
            EXPECT_EQ(call.count("mxCreateDoubleMatrix_700"), 1);
            EXPECT_EQ(call.releasedArrays, nlhs >= 2 ? 0 : 1);
        }
    }
}

TEST(Unitsum, RefusesWhatIsNotADoubleArrayBeforeCreatingAnything)
{
    const float singles[] = {1.0f, 2.0f};
    const int8_t int8s[] = {1, 2};
    const uint64_t uint64s[] = {1, 2};
    const uint8_t logicals[] = {1, 0};
    const uint16_t chars[] = {'a', 'b'};
    const std::vector<int32_t> oneByTwo = {1, 2};
    Array single = numericArray(mxSINGLE_CLASS, oneByTwo, singles);
    Array int8 = numericArray(mxINT8_CLASS, oneByTwo, int8s);
    Array uint64 = numericArray(mxUINT64_CLASS, oneByTwo, uint64s);
    Array logical = numericArray(mxLOGICAL_CLASS, oneByTwo, logicals);
    Array text = numericArray(mxCHAR_CLASS, oneByTwo, chars);
    Array cell = Array(mxhostCreateCell(2, oneByTwo.data()));
    Array record = Array(mxhostCreateStruct(2, oneByTwo.data()));
    Array handle = numericArray(mxFUNCTION_CLASS, {1, 1}, nullptr);
    struct Refused {
        const char *name;
        std::vector<const mxArray *> inputs;
        const char *errorId;
        const char *message;
    };
    const char *notDouble = "unitsum: the input must be a double array";
    const char *classId = "unitsum:class";
    const Refused table[] = {
        {"no input", {}, "unitsum:inputCount", "unitsum: expected one input"},
        {"single", {single.get()}, classId, notDouble},
        {"int8", {int8.get()}, classId, notDouble},
        {"uint64", {uint64.get()}, classId, notDouble},
        {"logical", {logical.get()}, classId, notDouble},
        {"char", {text.get()}, classId, notDouble},
        {"cell", {cell.get()}, classId, notDouble},
        {"struct", {record.get()}, classId, notDouble},
        {"function handle", {handle.get()}, classId, notDouble},
    };
    for (const Refused &bad : table) {
        SCOPED_TRACE(bad.name);
        for (int nlhs : {1, 2}) {
            CallResult call = callPlugin(unitsum(), nlhs, bad.inputs);
            EXPECT_FALSE(call.returned());
            EXPECT_EQ(call.error.rfind(bad.message, 0), 0u) << call.error;
            EXPECT_EQ(call.errorId, bad.errorId);
            EXPECT_EQ(call.allocations, 0);
            EXPECT_EQ(call.count("mxDuplicateArray"), 0);
            EXPECT_TRUE(call.faults.empty());
        }
    }
    // The host goes on: a good call right after works.
    Array good = row({3, -1, 2});
    CallResult call = callPlugin(unitsum(), 2, {good.get()});
    ASSERT_TRUE(call.returned()) << call.error;
    EXPECT_TRUE(bitsEqual(realValues(call.output(0)), {0.75, -0.25, 0.5}));
}

// Large enough for the division to be shared out: the same quotients and the
// same sum (one chain on the calling thread) with 1, 2 and the machine's count
// of threads.
TEST(Unitsum, SameResultForEveryThreadCount)
{
    std::vector<double> values(1100001);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = std::ldexp(1.0 + (double)(i % 1009) / 1013.0, (int)(i % 23) - 11) * (i % 7 == 3 ? -1.0 : 1.0);
    // Three full columns and an empty one between them.
    std::vector<int32_t> starts = {0, 366667, 366667, 733334, 1100001};
    std::vector<int32_t> rows(1100001);
    for (size_t k = 0; k < rows.size(); ++k)
        rows[k] = (int32_t)(k % 366667);
    std::vector<double> stored = values;
    struct Input {
        const char *name;
        Array array;
    };
    Input inputs[] = {
        {"dense", doubleArray({1, (int32_t)values.size()}, values)},
        {"complex", complexArray({(int32_t)values.size(), 1}, values, values)},
        {"sparse", sparse(366667, 4, starts, rows, stored)},
    };
    ThreadsVariable restore;
    setThreadsVariable(nullptr);
    const std::string cores = std::to_string(parallelThreadCount());
    for (const Input &input : inputs) {
        Expected expected = scaledByOrderedSum(realValues(input.array.get()));
        ASSERT_GT(expected.sum, 0.0) << input.name;
        for (const std::string &threads : {std::string("1"), std::string("2"), cores}) {
            SCOPED_TRACE(std::string(input.name) + ", " + threads + " threads");
            setThreadsVariable(threads.c_str());
            CallResult call = callPlugin(unitsum(), 2, {input.array.get()});
            ASSERT_TRUE(call.returned()) << call.error;
            EXPECT_TRUE(bitsEqual(realValues(call.output(0)), expected.real));
            EXPECT_TRUE(bitsEqual(imagValues(call.output(0)), imagValues(input.array.get())));
            EXPECT_TRUE(bitsEqual(realValues(call.output(1)), {expected.sum}));
        }
    }
}
