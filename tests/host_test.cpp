// The standalone host itself: what it promises the tests that lean on it.
#include "host_call.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace tilesweep;

namespace {

// The test calls this with one output asked for, so plhs[1] is the slot just behind the last valid
// one.
void writesPastTheSlots(int, mxArray *plhs[], int, const mxArray *[])
{
    plhs[1] = mxCreateDoubleMatrix_700(1, 1, mxREAL);
}

void writesItsInput(int, mxArray *[], int, const mxArray *prhs[])
{
    // The const on prhs does not stop this write, because mxGetPr hands back a plain double
    // pointer even for a const array. Only the host can catch it at run time.
    mxGetPr(prhs[0])[0] = 1.0;
}

void readsPastItsInput(int, mxArray *plhs[], int, const mxArray *prhs[])
{
    plhs[0] = mxCreateDoubleMatrix_700(1, 1, mxREAL);
    // The index is the element count itself, so for the three-element row of the test it reads
    // values[3], one past the last. Storing it in the result means the read is really used.
    mxGetPr(plhs[0])[0] = mxGetPr(prhs[0])[mxGetNumberOfElements(prhs[0])];
}

void raisesAnError(int, mxArray *plhs[], int, const mxArray *[])
{
    // Made before the error on purpose: the test then checks that a result already placed in its
    // slot is released and that the slot comes back null.
    plhs[0] = mxCreateDoubleMatrix_700(2, 2, mxREAL);
    mexErrMsgTxt("stopped here");
    plhs[0] = nullptr;  // never reached
}

void raisesAnIdentifiedError(int, mxArray *[], int, const mxArray *[])
{
    mexErrMsgIdAndTxt("fake:reason", "%d values of %s", 3, "four");
}

// Each misuses the host, or asks more of it than it gives, in one way.
void createsTooLarge(int, mxArray *[], int, const mxArray *[])
{
    // 65536 * 65536 is 2^32 elements, which is past the 2^31 - 1 an int32_t can count, although
    // each extent fits on its own.
    mxCreateDoubleMatrix_700(65536, 65536, mxREAL);
}

void createsNegative(int, mxArray *[], int, const mxArray *[])
{
    mxCreateDoubleMatrix_700(-1, 2, mxREAL);
}

void createsACell(int, mxArray *[], int, const mxArray *[])
{
    int32_t dims[2] = {1, 1};
    mxCreateNumericArray_700(2, dims, mxCELL_CLASS, mxREAL);
}

void inspectsAStrayPointer(int, mxArray *[], int, const mxArray *[])
{
    // Static storage gives the stray pointer a real address to point at, so it is wrong only in
    // not being an array of the host.
    static double notAnArray[4];
    mxGetN(reinterpret_cast<const mxArray *>(notAnArray));
}

void resizesItsInput(int, mxArray *[], int, const mxArray *prhs[])
{
    int32_t dims[2] = {1, 1};
    // The cast is needed because inputs arrive const. The extents differ from those of the 1x2
    // input the test passes.
    mxSetDimensions_700(const_cast<mxArray *>(prhs[0]), dims, 2);
}

void reallocatesAStrayBlock(int, mxArray *[], int, const mxArray *[])
{
    static double notFromTheHost[2];
    // A foreign pointer ends the call with an error here, whereas mxFree of one is only recorded
    // as a fault and the call goes on.
    mxRealloc(notFromTheHost, 32);
}

void callsAnUnknownFunction(int, mxArray *plhs[], int, const mxArray *[])
{
    mexCallMATLAB(1, plhs, 0, nullptr, "noSuchFunction");
}

void allocates(int, mxArray *[], int, const mxArray *[])
{
    // One block of 64 bytes: enough to trip both a failure of the first allocation and a block
    // limit of 32 bytes, and harmless when neither is set.
    mxMalloc(64);
}

// Holds 300 bytes at most at once: 100, then 200 more, then 100 of them
// given back before 50 more.
void holdsThreeHundredBytesAtMost(int, mxArray *[], int, const mxArray *[])
{
    void *first = mxMalloc(100);
    mxMalloc(200);
    // The running total goes 100, 300, 200, 250, so the peak is reached before this release and
    // the last block does not raise it.
    mxFree(first);
    mxMalloc(50);
}

// Makes arrays and blocks and hands back only the first array.
void leavesThingsBehind(int, mxArray *plhs[], int, const mxArray *[])
{
    plhs[0] = mxCreateDoubleMatrix_700(3, 1, mxREAL);
    mxCreateDoubleMatrix_700(5, 5, mxREAL);
    int32_t dims[3] = {2, 3, 4};
    mxCreateNumericArray_700(3, dims, mxINT8_CLASS, mxCOMPLEX);
    // This block and the 12 bytes of mxCalloc belong to no array, so they are the two loose blocks
    // the end of the call has to release. The 10-byte block below is already freed by then.
    mxMalloc(100);
    mxCalloc(3, 4);
    mxFree(mxMalloc(10));
}

void misusesMemory(int, mxArray *[], int, const mxArray *[])
{
    void *block = mxMalloc(8);
    mxFree(block);
    // Neither bad free ends the call: each is recorded as a fault and execution carries on, which
    // is how one call can yield both messages in this order.
    mxFree(block);
    static double notFromTheHost[2];
    mxFree(notFromTheHost);
}

void writesPastABlock(int, mxArray *[], int, const mxArray *[])
{
    // Index 4 is the first byte behind a block of 4.
    static_cast<char *>(mxMalloc(4))[4] = 1;
}

// Under AddressSanitizer the host poisons the bytes behind its blocks, so the
// sanitizer stops a write past one where it happens; otherwise the host's
// canary reports it when the block is released.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
// The feature test sits in a nested #if because a preprocessor without __has_feature could not
// parse the call, even behind a defined() check on the same line.
constexpr bool kAddressSanitizer = true;
#  else
constexpr bool kAddressSanitizer = false;
#  endif
#else
constexpr bool kAddressSanitizer = false;
#endif

void returnsShortData(int, mxArray *plhs[], int, const mxArray *[])
{
    plhs[0] = mxCreateDoubleMatrix_700(1, 1, mxREAL);
    // The extents now claim 100 doubles, 800 bytes, while the data block still holds the single
    // double it was created with.
    int32_t dims[2] = {10, 10};
    mxSetDimensions_700(plhs[0], dims, 2);
}

void callsBack(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    // The plug-in's own slots and counts are passed straight through, so whatever the registered
    // function puts in plhs[0] becomes the result of the outer call.
    mexCallMATLAB(nlhs, plhs, nrhs, const_cast<mxArray **>(prhs), "helper");
}

// What the helper was called with. The -1 defaults tell a helper that never ran from one called
// with zero outputs.
struct Seen {
    int nlhs = -1, nrhs = -1;
    const mxArray *firstInput = nullptr;
};

void helper(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], void *context)
{
    Seen *seen = static_cast<Seen *>(context);
    *seen = Seen{nlhs, nrhs, prhs[0]};
    // Slot 0 is filled even when nlhs is 0, as it is in the test. A copy is returned so that the
    // result is an array separate from the caller's input.
    plhs[0] = mxDuplicateArray(prhs[0]);
}

// An error that names the input: which thread's call it was.
void raisesItsInput(int, mxArray *[], int, const mxArray *prhs[])
{
    mexErrMsgIdAndTxt("fake:named", "call of thread %g", mxGetScalar(prhs[0]));
}

void resizesAndReallocates(int, mxArray *plhs[], int, const mxArray *[])
{
    int32_t one[2] = {1, 1}, full[2] = {4, 3};
    mxArray *array = mxCreateNumericArray_700(2, one, mxDOUBLE_CLASS, mxREAL);
    plhs[0] = array;
    mxSetDimensions_700(array, full, 2);
    // Reallocation may move the block, so the array's old data pointer must not be used after
    // this; mxSetData below gives the array the new one. The 12 doubles match the 4x3 extents set
    // just before.
    double *values = static_cast<double *>(mxRealloc(mxGetData(array), 12 * sizeof(double)));
    for (int i = 0; i < 12; ++i)
        values[i] = i;
    mxSetData(array, values);
}

}  // namespace

// EXPECT_DEATH runs the call in a child process, so the crash leaves this process and the host's
// counts alone. The empty pattern accepts whatever the dying process prints.
TEST(HostDeathTest, CatchesWritesPastTheOutputSlots)
{
    EXPECT_DEATH(callPlugin(writesPastTheSlots, 1, {}), "");
}

TEST(HostDeathTest, CatchesWritesToAnInput)
{
    Array input = row({1, 2, 3});
    EXPECT_DEATH(callPlugin(writesItsInput, 1, {input.get()}), "");
}

TEST(HostDeathTest, CatchesReadsPastAnInput)
{
    Array input = row({1, 2, 3});
    EXPECT_DEATH(callPlugin(readsPastItsInput, 1, {input.get()}), "");
}

TEST(Host, ErrorEndsTheCallAndDropsItsResults)
{
    CallResult result = callPlugin(raisesAnError, 1, {});
    EXPECT_FALSE(result.returned());
    EXPECT_EQ(result.error, "stopped here");
    EXPECT_EQ(result.errorId, "");
    EXPECT_EQ(result.outputs.at(0), nullptr);
    EXPECT_EQ(result.releasedArrays, 1);
    // The log ends with the call that raised the error, which shows that nothing after it reached
    // the host.
    EXPECT_EQ(result.log.back(), "mexErrMsgTxt");
}

TEST(Host, ReleasesWhatTheCallLeftBehind)
{
    // Counts are compared with those from before the call, so arrays other code still holds do not
    // matter.
    int32_t before = mxhostLiveArrays(), blocksBefore = mxhostLiveBlocks();
    CallResult result = callPlugin(leavesThingsBehind, 1, {});
    ASSERT_TRUE(result.returned()) << result.error;
    // The 5x5 matrix and the int8 array. Their data blocks go with them and are not counted among
    // the released blocks.
    EXPECT_EQ(result.releasedArrays, 2);
    EXPECT_EQ(result.releasedBlocks, 2);
    EXPECT_TRUE(result.faults.empty());
    EXPECT_EQ(mxhostLiveArrays(), before + 1);
    EXPECT_EQ(mxhostLiveBlocks(), blocksBefore + 1);  // the data of the one result
    EXPECT_EQ((std::vector<std::string>{"mxCreateDoubleMatrix_700", "mxCreateDoubleMatrix_700",
                                        "mxCreateNumericArray_700", "mxMalloc", "mxCalloc", "mxMalloc", "mxFree"}),
              result.log);
}

TEST(Host, ReportsMisuseOfMemory)
{
    CallResult result = callPlugin(misusesMemory, 0, {});
    ASSERT_TRUE(result.returned());
    ASSERT_EQ(result.faults.size(), 2u);
    EXPECT_EQ(result.faults[0], "double free of a host block");
    EXPECT_EQ(result.faults[1], "mxFree of a block the host never gave out");
}

TEST(HostDeathTest, CatchesWritesPastABlock)
{
    // With the sanitizer the process stops at the write itself, so no fault list ever comes back
    // to inspect.
    if (kAddressSanitizer) {
        EXPECT_DEATH(callPlugin(writesPastABlock, 0, {}), "heap-buffer-overflow");
        return;
    }
    CallResult result = callPlugin(writesPastABlock, 0, {});
    ASSERT_EQ(result.faults.size(), 1u);
    EXPECT_EQ(result.faults[0], "write past the end of a host block of 4 bytes");
}

TEST(Host, ReportsResultsSmallerThanTheirExtents)
{
    CallResult result = callPlugin(returnsShortData, 1, {});
    ASSERT_EQ(result.faults.size(), 1u);
    EXPECT_EQ(result.faults[0], "a result's data block is smaller than its extents claim");
}

TEST(Host, ResizedArraysKeepTheirReallocatedBlocks)
{
    CallResult result = callPlugin(resizesAndReallocates, 1, {});
    ASSERT_TRUE(result.returned()) << result.error;
    EXPECT_TRUE(result.faults.empty());
    EXPECT_EQ(dimsOf(result.output(0)), (std::vector<int32_t>{4, 3}));
    EXPECT_TRUE(bitsEqual(realValues(result.output(0)), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

// Every block counts: the 3x1 and 5x5 doubles', the int8 array's two parts,
// three mxMalloc and mxCalloc blocks. A failure inside an array's creation
// (its imaginary part, the fourth) leaves nothing behind either.
TEST(Host, FailsTheNthAllocation)
{
    int32_t liveArrays = mxhostLiveArrays(), liveBlocks = mxhostLiveBlocks();
    for (int32_t n = 1; n <= 7; ++n) {
        MexhostCallOptions options{};
        options.failAllocation = n;
        CallResult result = callPlugin(leavesThingsBehind, 1, {}, options);
        EXPECT_FALSE(result.returned()) << n;
        EXPECT_EQ(result.error, "Out of memory.");
        // The failed attempt is counted too: with n = 4 the call stops at the int8 array's
        // imaginary part, after three blocks were given out.
        EXPECT_EQ(result.allocations, n);
        EXPECT_TRUE(result.faults.empty());
        EXPECT_EQ(mxhostLiveArrays(), liveArrays) << n;
        EXPECT_EQ(mxhostLiveBlocks(), liveBlocks) << n;
    }
    MexhostCallOptions late{};
    // One more than the seven blocks the plug-in asks for, so the failure is never reached and the
    // call returns.
    late.failAllocation = 8;
    EXPECT_TRUE(callPlugin(leavesThingsBehind, 1, {}, late).returned());
}

TEST(Host, HandsCallsBackToRegisteredFunctions)
{
    Seen seen;
    mxhostRegisterFunction("helper", helper, &seen);
    Array input = row({4, 5});
    CallResult result = callPlugin(callsBack, 0, {input.get()});
    ASSERT_TRUE(result.returned()) << result.error;
    EXPECT_EQ(seen.nlhs, 0);
    EXPECT_EQ(seen.nrhs, 1);
    EXPECT_EQ(seen.firstInput, input.get());
    EXPECT_TRUE(bitsEqual(realValues(result.output(0)), {4, 5}));
    // A null function takes the name out again. It also keeps the host from holding a pointer to
    // seen, which lives on this test's stack.
    mxhostRegisterFunction("helper", nullptr, nullptr);
    CallResult unknown = callPlugin(callsBack, 1, {input.get()});
    EXPECT_FALSE(unknown.returned());
    EXPECT_EQ(unknown.error, "Undefined function 'helper'.");
}

TEST(Host, SparseArraysKeepTheirPattern)
{
    // Column 0 owns entry 0 (row 2, value 5) and column 1 entries 1 and 2 (rows 0 and 1, values 6
    // and 7). The last column start, 3, is therefore the number of entries stored.
    Array input = sparse(3, 2, {0, 1, 3}, {2, 0, 1}, {5, 6, 7}, {1, 2, 3});
    EXPECT_TRUE(mxIsSparse(input.get()));
    EXPECT_EQ(mxGetJc_700(input.get())[2], 3);
    EXPECT_TRUE(bitsEqual(realValues(input.get()), {5, 6, 7}));
    EXPECT_TRUE(bitsEqual(imagValues(input.get()), {1, 2, 3}));
    // The size covers one real part only: 8 bytes even though this array is complex.
    EXPECT_EQ(mxGetElementSize(input.get()), 8u);
    EXPECT_EQ(mxGetN(input.get()), 2u);
}

TEST(Host, IdentifiedErrorReachesTheCaller)
{
    CallResult result = callPlugin(raisesAnIdentifiedError, 1, {});
    EXPECT_FALSE(result.returned());
    EXPECT_EQ(result.error, "3 values of four");
    EXPECT_EQ(result.errorId, "fake:reason");
    EXPECT_EQ(result.log.back(), "mexErrMsgIdAndTxt");
    // A call that returns leaves no identifier of an earlier one behind.
    EXPECT_EQ(callPlugin(allocates, 0, {}).errorId, "");
}

TEST(Host, OwnErrorsNameTheFunctionCalled)
{
    Array input = row({1, 2});
    struct Case {
        const char *what;
        MexEntry entry;
        // In this field and the next, 0 sets no limit; the rows that use 0 for both must fail for
        // their own reason and not for lack of memory.
        int32_t failAllocation;
        int64_t maxBlockBytes;
        // The prefix expected in the identifier; with nullptr the host falls back to
        // "mexFunction".
        const char *functionName;
        const char *identifier;
    };
    const Case cases[] = {
        {"a failed allocation", allocates, 1, 0, "fake", "fake:outOfMemory"},
        {"a block beyond the limit", allocates, 0, 32, "fake", "fake:outOfMemory"},
        {"no name given", allocates, 1, 0, nullptr, "mexFunction:outOfMemory"},
        {"beyond the 32-bit limits", createsTooLarge, 0, 0, "fake", "fake:range"},
        {"a negative extent", createsNegative, 0, 0, "fake", "fake:negativeExtent"},
        {"a numeric array of cells", createsACell, 0, 0, "fake", "fake:notNumeric"},
        {"a stray pointer", inspectsAStrayPointer, 0, 0, "fake", "fake:invalidArray"},
        {"a change to an input", resizesItsInput, 0, 0, "fake", "fake:inputChanged"},
        {"a block not from the host", reallocatesAStrayBlock, 0, 0, "fake", "fake:invalidBlock"},
        {"an unknown function", callsAnUnknownFunction, 0, 0, "fake", "fake:undefinedFunction"},
    };
    for (const Case &c : cases) {
        MexhostCallOptions options{};
        options.failAllocation = c.failAllocation;
        options.maxBlockBytes = c.maxBlockBytes;
        options.functionName = c.functionName;
        CallResult result = callPlugin(c.entry, 1, {input.get()}, options);
        EXPECT_FALSE(result.returned()) << c.what;
        EXPECT_EQ(result.errorId, c.identifier) << c.what;
        EXPECT_FALSE(result.error.empty()) << c.what;
    }
}

// The most bytes a call holds at once, and a limit on them that fails the
// block that would pass it as running out of memory does, whatever the
// blocks' own sizes.
TEST(Host, TotalBytesArePeakedAndLimited)
{
    CallResult free = callPlugin(holdsThreeHundredBytesAtMost, 0, {});
    ASSERT_TRUE(free.returned()) << free.error;
    EXPECT_EQ(free.peakBytes, 300);
    const struct {
        int64_t maxTotalBytes;
        bool returns;
    } limits[] = {{300, true}, {299, false}, {150, false}, {0, true}};
    for (const auto &limit : limits) {
        MexhostCallOptions options{};
        options.maxTotalBytes = limit.maxTotalBytes;
        options.functionName = "fake";
        CallResult result = callPlugin(holdsThreeHundredBytesAtMost, 0, {}, options);
        EXPECT_EQ(result.returned(), limit.returns) << limit.maxTotalBytes;
        if (!limit.returns) {
            EXPECT_EQ(result.errorId, "fake:outOfMemory") << limit.maxTotalBytes;
        }
        // Compared with zero and not with an earlier count, so this also needs every block of
        // earlier tests in the process to be gone.
        EXPECT_EQ(mxhostLiveBlocks(), 0) << limit.maxTotalBytes;
    }
}

TEST(Host, LoadedPluginIsCalledByItsName)
{
    Plugin plugin("unitsum");
    Array input = row({1, 2});
    MexhostCallOptions options{};
    // No functionName is set here, so the prefix in the identifier must come from the loaded
    // plug-in. Failing the first allocation is simply an easy way to make the host raise an error
    // of its own.
    options.failAllocation = 1;
    EXPECT_EQ(callPlugin(plugin, 2, {input.get()}, options).errorId, "unitsum:outOfMemory");
}

// Threads that call at once are each a host of their own: each call's
// errors, log, releases and results are its thread's, whatever the others
// do meanwhile; an array is known to the thread that made it alone.
TEST(Host, ThreadsCallingAtOnceEachSeeTheirOwnCalls)
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 4; ++caller)
        callers.emplace_back([&wrong, caller] {
            Array name = scalar(caller);
            for (int call = 0; call < 200; ++call) {
                CallResult named = callPlugin(raisesItsInput, 0, {name.get()});
                wrong += named.status != MEXHOST_ERROR || named.errorId != "fake:named" ||
                         named.error != "call of thread " + std::to_string(caller);
                CallResult left = callPlugin(leavesThingsBehind, 1, {});
                wrong += !left.returned() || !left.error.empty() || left.releasedArrays != 2 ||
                         left.releasedBlocks != 2 || left.log.size() != 7 || !left.faults.empty() ||
                         mxhostLiveArrays() != 2 || mxhostLiveBlocks() != 2;
            }
            wrong += mxhostLiveArrays() != 1 || mxhostLiveBlocks() != 1;  // the name alone
        });
    for (std::thread &caller : callers)
        caller.join();
    EXPECT_EQ(wrong.load(), 0);

    Array mine = row({1, 2});
    CallResult elsewhere;
    std::thread([&] { elsewhere = callPlugin(writesItsInput, 0, {mine.get()}); }).join();
    EXPECT_EQ(elsewhere.errorId, "mexFunction:invalidArray");
    ASSERT_EQ(elsewhere.faults.size(), 1u);
    EXPECT_EQ(elsewhere.faults[0], "mxGetPr of something that is not a host array");
}
