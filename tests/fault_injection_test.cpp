// Every host allocation of a call made to fail in turn, for a table of valid
// calls to each plug-in: the call ends in the host's out-of-memory error, the
// host releases everything the call made, the inputs are as they were, no
// misuse is reported, and the next call gives the results of a clean one.
#include "host_call.h"

#include <cstring>

using namespace tilesweep;

namespace {

using Bytes = std::vector<unsigned char>;

// A sparse array's last column start equals its count of stored entries, so column starts {0, 1,
// 3} give 3 where the 3 by 2 shape would give 6. Using the shape's count would read past the
// stored values.
size_t storedElements(const mxArray *array)
{
    return mxIsSparse(array) ? (size_t)mxGetJc_700(array)[mxGetN(array)] : mxGetNumberOfElements(array);
}

// No data and zero bytes both give an empty vector, so the absent imaginary part of a real array
// needs no case of its own, and no arithmetic is done on a null pointer.
Bytes bytesOf(const void *data, size_t bytes)
{
    const unsigned char *start = static_cast<const unsigned char *>(data);
    return data == nullptr || bytes == 0 ? Bytes() : Bytes(start, start + bytes);
}

// Everything a caller can see of an array: class, shape, pattern and data, as bytes.
struct Contents {
    mxClassID classId;
    bool complex, sparse;
    std::vector<int32_t> dims, pattern;
    Bytes real, imag;
    // Values are compared as bytes, not as numbers: a NaN equals a NaN of the same bits, while
    // -0.0 and +0.0 differ.
    bool operator==(const Contents &other) const
    {
        return classId == other.classId && complex == other.complex && sparse == other.sparse &&
               dims == other.dims && pattern == other.pattern && real == other.real && imag == other.imag;
    }
};

Contents contentsOf(const mxArray *array)
{
    Contents c{mxGetClassID(array), mxIsComplex(array), mxIsSparse(array), dimsOf(array), {}, {}, {}};
    size_t bytes = storedElements(array) * mxGetElementSize(array);
    if (c.sparse) {
        const int32_t *jc = mxGetJc_700(array);
        size_t n = mxGetN(array);
        // The n + 1 column starts come first, then jc[n] row indices. Starts {0, 1, 3} with rows
        // {2, 0, 1} become {0, 1, 3, 2, 0, 1}. Equal dims make the split fall in the same place on
        // both sides of a comparison.
        c.pattern.assign(jc, jc + n + 1);
        c.pattern.insert(c.pattern.end(), mxhostGetIr(array), mxhostGetIr(array) + jc[n]);
    }
    // The data of a cell or struct array is pointers to other arrays, which differ between equal
    // copies, so only class and shape are compared for these.
    if (c.classId != mxCELL_CLASS && c.classId != mxSTRUCT_CLASS) {
        c.real = bytesOf(mxGetData(array), bytes);
        c.imag = bytesOf(mxGetPi(array), bytes);
    }
    return c;
}

std::vector<Contents> contentsOf(const std::vector<const mxArray *> &arrays)
{
    std::vector<Contents> all;
    for (const mxArray *array : arrays)
        all.push_back(contentsOf(array));
    return all;
}

std::vector<Contents> outputsOf(const CallResult &result)
{
    std::vector<Contents> all;
    // A null output becomes a placeholder of unknown class: later outputs keep their positions,
    // and a missing output does not compare equal to an empty array.
    for (const Array &output : result.outputs)
        all.push_back(output ? contentsOf(output.get()) : Contents{mxUNKNOWN_CLASS, false, false, {}, {}, {}, {}});
    return all;
}

struct ValidCall {
    const char *name;
    int nlhs;
    // Borrowed pointers: the Array objects they come from must outlive the sweep.
    std::vector<const mxArray *> inputs;
};

// The clean call sets both the expected outputs and the number of allocations to fail. With 5
// allocations the plug-in is called 12 times: once clean, five pairs of a failing and a normal
// call, and once with the failure set past the end.
void sweepAllocationFailures(const Plugin &plugin, const ValidCall &call)
{
    SCOPED_TRACE(call.name);
    const std::vector<Contents> inputsBefore = contentsOf(call.inputs);
    CallResult clean = callPlugin(plugin, call.nlhs, call.inputs);
    // A fatal assertion returns from this function only, so the test goes on with its next table
    // entry.
    ASSERT_TRUE(clean.returned()) << clean.error;
    // The message operands are evaluated only when the assertion fails, so front() is never called
    // on an empty list.
    ASSERT_TRUE(clean.faults.empty()) << clean.faults.front();
    // With no allocations the loop below would not run and the sweep would pass without testing a
    // failure.
    ASSERT_GT(clean.allocations, 0);
    const std::vector<Contents> expected = outputsOf(clean);
    // The baseline includes the outputs of the clean call, which stay alive to the end of the
    // function. Releasing them earlier would lower the live counts and break the comparisons in
    // the loop.
    const int32_t liveArrays = mxhostLiveArrays(), liveBlocks = mxhostLiveBlocks();

    for (int32_t failing = 1; failing <= clean.allocations; ++failing) {
        MexhostCallOptions options{};
        options.failAllocation = failing;
        CallResult failed = callPlugin(plugin, call.nlhs, call.inputs, options);
        EXPECT_FALSE(failed.returned()) << "allocation " << failing;
        EXPECT_EQ(failed.error, "Out of memory.") << "allocation " << failing;
        EXPECT_EQ(failed.errorId, plugin.name() + ":outOfMemory") << "allocation " << failing;
        // The failing allocation is itself counted, so equality means that nothing more was
        // allocated after it, not even while the error was raised.
        EXPECT_EQ(failed.allocations, failing);
        EXPECT_TRUE(failed.faults.empty()) << "allocation " << failing << ": " << failed.faults.front();
        for (const Array &output : failed.outputs)
            EXPECT_EQ(output, nullptr) << "allocation " << failing;
        // Checked before the next call is made, whose outputs would add to the counts. Those
        // outputs go out of scope at the end of each pass, which restores the baseline.
        EXPECT_EQ(mxhostLiveArrays(), liveArrays) << "allocation " << failing;
        EXPECT_EQ(mxhostLiveBlocks(), liveBlocks) << "allocation " << failing;
        EXPECT_TRUE(contentsOf(call.inputs) == inputsBefore) << "allocation " << failing;

        // The same Plugin object is used again, so state left behind by the failed call would show
        // here.
        CallResult next = callPlugin(plugin, call.nlhs, call.inputs);
        ASSERT_TRUE(next.returned()) << "after allocation " << failing << ": " << next.error;
        EXPECT_TRUE(outputsOf(next) == expected) << "after allocation " << failing;
    }
    MexhostCallOptions beyond{};
    // A failure set one past the last allocation is never reached, so the call must return. This
    // confirms that the clean count is where the sweep should end.
    beyond.failAllocation = clean.allocations + 1;
    EXPECT_TRUE(callPlugin(plugin, call.nlhs, call.inputs, beyond).returned());
}

// The host function tilearray hands sparse, cell and struct sources to; it
// allocates through the host too, so its allocations fail in turn as well.
void duplicatingXtilearray(int nlhs, mxArray *plhs[], int, mxArray *prhs[], void *)
{
    // Freed at once, this block gives a failure a place to land inside the host function before
    // any output exists.
    mxFree(mxMalloc(16));
    for (int k = 0; k < nlhs; ++k)
        plhs[k] = mxDuplicateArray(prhs[0]);
}

}  // namespace

TEST(FaultInjection, Chainsweep)
{
    Plugin plugin("chainsweep");
    Array prior = row({0.5, 0.5}), transition = row({0.5, 0, 0.5, 1}), emission = row({1, 1, 1, 0.5});
    Array two = scalar(2), one = scalar(1), zero = scalar(0), three = scalar(3), empty = doubleArray({0, 0}, {});
    Array prior3 = row({0.2, 0.3, 0.5});
    Array transition3 = doubleArray({3, 3, 1}, {0.1, 0.5, 0.2, 0.3, 0.25, 0.3, 0.6, 0.25, 0.5});
    // Six values serve two shapes: three states by two steps as declared, and two states by three
    // steps in the last call of the table.
    Array emission3 = doubleArray({3, 2}, {0.9, 0.1, 0.4, 0.2, 0.7, 0.6});
    Array xi = text(u"xi"), sum = text(u"sum");
    const ValidCall calls[] = {
        {"two states, two steps", 6, {prior.get(), transition.get(), emission.get(), two.get(), two.get()}},
        {"one step, no transition", 6, {prior.get(), empty.get(), emission.get(), two.get(), one.get()}},
        {"no states", 6, {empty.get(), empty.get(), empty.get(), zero.get(), three.get()}},
        {"three states, one output", 1, {prior3.get(), transition3.get(), emission3.get(), three.get(), two.get()}},
        {"one matrix for every step, xi summed", 6,
         {prior.get(), transition.get(), emission3.get(), two.get(), three.get(), xi.get(), sum.get()}},
    };
    for (const ValidCall &call : calls)
        sweepAllocationFailures(plugin, call);
}

TEST(FaultInjection, Unitsum)
{
    Plugin plugin("unitsum");
    Array dense = doubleArray({2, 3}, {3, -1, 2, 0.5, 0.25, 0.25});
    Array complex = complexArray({1, 3}, {1, 2, 3}, {-1, 0, 1});
    Array sparseValues = sparse(3, 2, {0, 1, 3}, {2, 0, 1}, {5, 6, 7});
    Array empty = doubleArray({0, 4}, {});
    const ValidCall calls[] = {
        {"dense", 2, {dense.get()}},
        {"complex, one output", 1, {complex.get()}},
        {"sparse", 2, {sparseValues.get()}},
        {"empty", 2, {empty.get()}},
    };
    for (const ValidCall &call : calls)
        sweepAllocationFailures(plugin, call);
}

TEST(FaultInjection, Tilearray)
{
    Plugin plugin("tilearray");
    mxhostRegisterFunction("xtilearray", duplicatingXtilearray, nullptr);
    Array matrix = doubleArray({2, 3}, {1, 2, 3, 4, 5, 6});
    Array complex = complexArray({2, 1}, {1, 2}, {3, 4});
    int16_t shorts[] = {-7, 8, 9};
    Array integers = numericArray(mxINT16_CLASS, {1, 3}, shorts);
    Array counts = row({2, 3}), deeper = row({1, 2, 3}), zeroCount = row({2, 0});
    Array two = scalar(2), three = scalar(3);
    Array sparseSource = sparse(2, 2, {0, 1, 2}, {0, 1}, {4, 5});
    const ValidCall calls[] = {
        {"counts row", 1, {matrix.get(), counts.get()}},
        {"complex, counts beyond the source's dimensions", 1, {complex.get(), deeper.get()}},
        {"int16, counts one by one", 1, {integers.get(), two.get(), three.get()}},
        {"a zero count", 1, {matrix.get(), zeroCount.get()}},
        {"sparse source to xtilearray", 0, {sparseSource.get(), counts.get()}},
    };
    for (const ValidCall &call : calls)
        sweepAllocationFailures(plugin, call);
    // Reached even after a fatal assertion in a sweep, so the function does not stay registered
    // for later tests.
    mxhostRegisterFunction("xtilearray", nullptr, nullptr);
}
