// chainsweep interrupted through the standalone host's test hook, which says
// that an interrupt is pending from the n-th poll of a call on: at the first
// check, midway and at the last, on one thread and with a team. The call ends
// as interrupted with nothing handed back, every block released, every
// thread joined and its inputs unchanged; the next call gives the same bits;
// and rounds of interrupted calls do not grow the process.
#include "host_call.h"
#include "random_model.h"
#include "threads_alive.h"
#include "threads_variable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace tilesweep;

namespace {

const Plugin &chainsweep()
{
    static Plugin plugin("chainsweep");
    return plugin;
}

#ifdef __linux__
int64_t residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6));
    return 0;
}
#endif

// A call's inputs, with copies of their values to hold them to afterwards.
struct Inputs {
    Model model;
    bool summed;
    Array prior, transition, emission, K, T, xi, sum;
    Inputs(const Model &m, bool fixed, bool summed)
        : model(m), summed(summed), prior(row(m.prior)),
          transition(fixed ? doubleArray({m.K, m.K}, m.transition) : doubleArray({m.K, m.K, m.T - 1}, m.transition)),
          emission(doubleArray({m.K, m.T}, m.emission)), K(scalar(m.K)), T(scalar(m.T)), xi(text(u"xi")),
          sum(text(u"sum"))
    {
    }
    std::vector<const mxArray *> all() const
    {
        std::vector<const mxArray *> inputs = {prior.get(), transition.get(), emission.get(), K.get(), T.get()};
        if (summed) {
            inputs.push_back(xi.get());
            inputs.push_back(sum.get());
        }
        return inputs;
    }
    ::testing::AssertionResult unchanged() const
    {
        if (!bitsEqual(realValues(prior.get()), model.prior) || !bitsEqual(realValues(transition.get()), model.transition) ||
            !bitsEqual(realValues(emission.get()), model.emission))
            return ::testing::AssertionFailure() << "an input changed";
        return ::testing::AssertionSuccess();
    }
};

CallResult callInterruptedAt(const Inputs &inputs, int64_t poll)
{
    MexhostCallOptions options{};
    options.interruptAfterPolls = poll;
    return callPlugin(chainsweep(), 6, inputs.all(), options);
}

void expectSameResults(const CallResult &call, const CallResult &first, const std::string &where)
{
    ASSERT_TRUE(call.returned()) << where << ": " << call.error;
    for (int k = 0; k < 6; ++k)
        EXPECT_TRUE(bitsEqual(realValues(call.output(k)), realValues(first.output(k)))) << where << ", output " << k;
}

struct Case {
    const char *what;
    int K, T;
    bool fixed, summed;
    const char *threads;
};

const Case cases[] = {
    {"one matrix, xi summed, one thread", 64, 3000, true, true, "1"},
    {"one matrix, xi summed, a team", 64, 3000, true, true, "4"},
    {"a matrix for each step, one thread", 40, 1500, false, false, "1"},
    {"a matrix for each step, a team", 130, 200, false, false, "8"},
};

// Early, midway and at the last check: the call ends interrupted, nothing
// handed back, nothing left alive, no thread more than the pool had parked
// and none of them running, the inputs as they were; the next call, on the
// same pool, has the uninterrupted call's bits.
TEST(ChainsweepInterrupt, EndsTheCallAtAnyCheckAndTheNextCallGivesTheSameBits)
{
    ThreadsVariable restore;
    uint64_t seed = 2700;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setThreadsVariable(c.threads);
        Model m = c.fixed ? randomFixedModel(c.K, c.T, seed++) : randomModel(c.K, c.T, seed++);
        Inputs inputs(m, c.fixed, c.summed);
        CallResult whole = callInterruptedAt(inputs, 0);
        ASSERT_TRUE(whole.returned()) << whole.error;
        const int32_t liveBefore = mxhostLiveBlocks();
#ifdef __linux__
        // Counted after a call: a sanitizer's runtime starts a thread of its own at the first thread start.
        const int threadsBefore = threadsAliveOnceSettled(1);
#endif
        const int64_t polls = whole.interruptPolls;
        ASSERT_GE(polls, 2) << "the passes ask about the interrupt as they go";

        // With a team the polls' count moves a little from call to call; on one thread it is fixed.
        const bool oneThread = std::strcmp(c.threads, "1") == 0;
        // Pending only after the last check: nothing asks again, and the call runs to its end.
        expectSameResults(callInterruptedAt(inputs, oneThread ? polls + 1 : 4 * polls + 64), whole,
                          "pending only after the last check");

        std::vector<int64_t> checks = {1, polls / 2};
        if (oneThread)
            checks.push_back(polls);
        for (int64_t check : checks) {
            std::string where = "interrupted at check " + std::to_string(check) + " of " + std::to_string(polls);
            CallResult call = callInterruptedAt(inputs, check);
            EXPECT_TRUE(call.interrupted()) << where << ": " << call.error;
            EXPECT_EQ(call.count("mexEndInterrupted"), 1) << where;
            for (size_t k = 0; k < call.outputs.size(); ++k)
                EXPECT_EQ(call.output(k), nullptr) << where << ": output " << k << " handed back";
            EXPECT_TRUE(call.faults.empty()) << where << ": " << (call.faults.empty() ? "" : call.faults[0]);
            EXPECT_EQ(mxhostLiveBlocks(), liveBefore) << where << ": every block released";
            EXPECT_EQ(call.releasedArrays, 6) << where << ": the results made, released";
            // Each thread stops at its next check: a team asks a few more times, one thread never.
            if (oneThread) {
                EXPECT_EQ(call.interruptPolls, check) << where;
            } else {
                EXPECT_LE(call.interruptPolls, check + 16) << where;
            }
#ifdef __linux__
            // The workers the call woke park again, or end after a while without work.
            EXPECT_LE(threadsAliveOnceSettled(threadsBefore), threadsBefore) << where << ": no thread more than before";
            EXPECT_EQ(threadsRunningOnceSettled(), 0) << where << ": none left running";
#endif
            EXPECT_TRUE(inputs.unchanged()) << where;
            expectSameResults(callInterruptedAt(inputs, 0), whole, "the call after one " + where);
        }
    }
}

// Calls that end interrupted, over and over, leave nothing behind: neither
// blocks of the host nor memory of the process nor threads (the pool's
// workers parked, none running).
TEST(ChainsweepInterrupt, RoundsOfInterruptedCallsDoNotGrowTheProcess)
{
    ThreadsVariable restore;
    setThreadsVariable("4");
    Model m = randomFixedModel(64, 3000, 2790);
    Inputs inputs(m, true, true);
    CallResult whole = callInterruptedAt(inputs, 0);
    ASSERT_TRUE(whole.returned()) << whole.error;
    const int32_t liveBefore = mxhostLiveBlocks();
    // A warm-up, so that the heap has the room a call takes.
    for (int round = 0; round < 5; ++round)
        callInterruptedAt(inputs, 1 + round);
#ifdef __linux__
    const int threadsBefore = threadsAliveOnceSettled(1);
    const int64_t residentBefore = residentKilobytes();
#endif
    int interrupted = 0;
    for (int round = 0; round < 60; ++round)
        interrupted += callInterruptedAt(inputs, 1 + round % std::max<int64_t>(whole.interruptPolls / 2, 1)).interrupted();
    EXPECT_EQ(interrupted, 60);
    EXPECT_EQ(mxhostLiveBlocks(), liveBefore);
#ifdef __linux__
    // Each call makes about 5 MB of results: a leak of any of them would show many times over.
    EXPECT_LT(residentKilobytes() - residentBefore, 8 * 1024) << "resident size grew";
    EXPECT_LE(threadsAliveOnceSettled(threadsBefore), threadsBefore);
    EXPECT_EQ(threadsRunningOnceSettled(), 0);
#endif
    expectSameResults(callInterruptedAt(inputs, 0), whole, "after the rounds");
}

// A call of less than a check's worth of work need not ask at all: with an
// interrupt pending from the first poll on, it ends at that poll if it
// makes one, and otherwise runs to its end with its bits.
TEST(ChainsweepInterrupt, ASmallCallEndsAtItsFirstCheckOrRunsToItsEnd)
{
    Model m = randomModel(3, 4, 2791);
    Inputs inputs(m, false, false);
    CallResult whole = callInterruptedAt(inputs, 0);
    ASSERT_TRUE(whole.returned()) << whole.error;
    CallResult call = callInterruptedAt(inputs, 1);
    if (whole.interruptPolls == 0)
        expectSameResults(call, whole, "a call that never asks");
    else
        EXPECT_TRUE(call.interrupted());
    EXPECT_TRUE(inputs.unchanged());
    expectSameResults(callInterruptedAt(inputs, 0), whole, "the call after");
}

}  // namespace
