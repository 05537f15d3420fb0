// Teams of threads for one call: the thread count from the environment, every
// part run once with part 0 on the calling thread, the barrier, the waits on
// another part's progress and their stop, no thread left behind, and teams
// made smaller when threads cannot be started.
#include "parallel.h"
#include "threads_alive.h"
#include "threads_variable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#endif

extern "C" {
// Declared by hand because these names exist only in parallel_refused_threads.c. C linkage hides a
// wrong signature from the linker, so a change there has to be repeated here.
void allowThreadStarts(int count);
void refusedParallelRun(ParallelTask task, void *context, int32_t parts);
void refusedParallelBarrier(ParallelTeam *team);
}

using namespace tilesweep;

namespace {

// The variable stays changed afterwards, so each test that calls this declares a ThreadsVariable
// first.
int32_t defaultCount()
{
    setThreadsVariable(nullptr);
    return parallelThreadCount();
}

// A setting above the cores is capped at them.
TEST(ParallelThreadCount, TakesWholeNumbersFromTheEnvironmentAndFallsBackOnTheCores)
{
    ThreadsVariable restore;
    // Measured before the rows change the variable, as both the fallback and the cap are judged
    // against it.
    const int32_t cores = defaultCount();
    EXPECT_GE(cores, 1);
    EXPECT_LE(cores, PARALLEL_MAX_THREADS);

    struct Row {
        const char *value;
        // Zero is free to mark the fallback because no accepted setting asks for zero threads. On
        // 8 cores the row "2" expects 2, "16" expects 8 and "257" expects 8.
        int32_t expected;  // 0: the cores
    };
    // "256" is the largest setting taken and "257" the first refused. "4294967298" is 2 to the
    // 32nd plus 2, which would pass for 2 if it were cut to 32 bits, and the row of twenty nines
    // does not fit in 64 bits either.
    const Row rows[] = {
        {"1", 1},  {"2", 2},      {"16", 16},      {"256", 256}, {"0007", 7},        {"257", 0},
        {"0", 0},  {"-2", 0},     {"2.5", 0},      {"x", 0},     {"", 0},            {" 2", 0},
        {"2 ", 0}, {"3threads", 0}, {"4294967298", 0}, {"99999999999999999999", 0},
    };
    for (const Row &row : rows) {
        setThreadsVariable(row.value);
        EXPECT_EQ(parallelThreadCount(), row.expected ? std::min(row.expected, cores) : cores)
            << "TILESWEEP_THREADS=\"" << row.value << '"';
    }
}

#ifdef __linux__
TEST(ParallelThreadCount, DefaultsToTheCoresTheProcessMayRunOn)
{
    ThreadsVariable restore;
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    // The process may be barred from CPU 0, so the lowest CPU in its own mask is used. The loop
    // ends because a running thread has at least one CPU allowed.
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // Process id 0 means the calling thread, which is the one that asks for the counts below.
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int32_t onOneCore = defaultCount();
    std::vector<int32_t> setOnOneCore;
    for (const char *value : {"1", "8", "64", "256"}) {
        setThreadsVariable(value);
        // Counts are only collected while the thread is pinned and are judged after the full mask
        // is back, so a failed expectation cannot leave later tests on one core.
        setOnOneCore.push_back(parallelThreadCount());
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(onOneCore, 1);
    EXPECT_EQ(setOnOneCore, std::vector<int32_t>(4, 1)) << "TILESWEEP_THREADS of 1, 8, 64, 256 on one core";
    EXPECT_EQ(defaultCount(), std::min(CPU_COUNT(&all), PARALLEL_MAX_THREADS));
}
#endif

TEST(ParallelShares, PartsForTheWorkAndWhereEachBegins)
{
    ThreadsVariable restore;
    const int32_t cores = defaultCount();
    // The expected count is the number of whole minimum parts in the work, at least 1 and at most
    // the threads: 250 by 100 gives 2, and 99 by 100 still gives 1. A minimum of 0 counts as 1, so
    // 5 items make 5 parts. Thread counts given outright are not capped at the cores, so 16 is
    // expected on any machine, and 1 << 40 shows that the work is not cut to 32 bits.
    const struct {
        int32_t threads;
        int64_t work, minPart;
        int32_t parts;
    } rows[] = {
        {16, 0, 100, 1},  {16, 99, 100, 1},      {16, 100, 100, 1},     {16, 250, 100, 2},
        {16, 1600, 100, 16}, {16, 1 << 30, 100, 16}, {1, 1 << 30, 100, 1}, {4, int64_t(1) << 40, 1, 4},
        {8, 5, 0, 5},     {-1, 1, 100, 1},
        // From the environment, where TILESWEEP_THREADS=3 below, as far as the cores allow.
        {PARALLEL_THREADS_FROM_ENVIRONMENT, 1000, 1, std::min(3, cores)},
        {PARALLEL_THREADS_FROM_ENVIRONMENT, 250, 100, std::min(2, cores)},
        {PARALLEL_THREADS_FROM_ENVIRONMENT, 199, 100, 1}, {-1, 1000, 1, std::min(3, cores)},
    };
    // Must come after defaultCount, which sets the variable itself.
    setThreadsVariable("3");
    for (const auto &row : rows)
        EXPECT_EQ(parallelPartsFor(row.threads, row.work, row.minPart), row.parts)
            << row.threads << " threads, " << row.work << " by " << row.minPart;

    // Consecutive shares that cover every item once and differ by at most one.
    for (int32_t count : {0, 1, 7, 100, INT32_MAX}) {
        // INT32_MAX with up to 256 parts reaches products far beyond 32 bits. Counts below the
        // number of parts give empty shares: 1 item in 3 parts is one share of 1 and two of 0.
        for (int32_t parts : {1, 2, 3, 16, 256}) {
            EXPECT_EQ(parallelPartStart(count, 0, parts), 0);
            EXPECT_EQ(parallelPartStart(count, parts, parts), count);
            int64_t smallest = INT64_MAX, largest = 0;
            for (int32_t part = 0; part < parts; ++part) {
                // Widened before subtracting, so that even wrong boundaries cannot overflow here
                // and hide the error.
                int64_t share = (int64_t)parallelPartStart(count, part + 1, parts) - parallelPartStart(count, part, parts);
                smallest = std::min(smallest, share);
                largest = std::max(largest, share);
            }
            // Starts that never go backwards, running from 0 to count, leave no item out and give
            // none to two parts. 7 items in 3 parts must come out as two shares of 2 and one of 3.
            EXPECT_GE(smallest, 0) << count << " in " << parts;
            EXPECT_LE(largest - smallest, 1) << count << " in " << parts;
        }
    }
}

// What each part saw.
struct PartRecord {
    // Atomic so that a part wrongly run twice at the same time is still counted twice. The other
    // fields are plain because they are written by the part itself and read after the run has
    // returned.
    std::atomic<int> runs{0};
    int32_t parts = -1;
    std::thread::id thread;
    bool signalsBlocked = false;
};

struct Recording {
    // Eight records more than the largest team, so that a part started beyond the limit shows up
    // as an unexpected run. The vector is built at full size because a record holding an atomic
    // can be neither copied nor moved.
    std::vector<PartRecord> records = std::vector<PartRecord>(PARALLEL_MAX_THREADS + 8);
};

void recordPart(void *context, int32_t part, int32_t parts, ParallelTeam *)
{
    // The checked at() turns a part number outside the records into an exception instead of a
    // stray write.
    PartRecord &record = static_cast<Recording *>(context)->records.at(part);
    record.runs.fetch_add(1);
    record.parts = parts;
    record.thread = std::this_thread::get_id();
#ifndef _WIN32
    sigset_t mask;
    // With a null new set the call changes nothing and only reads this thread's mask.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    record.signalsBlocked = sigismember(&mask, SIGINT) == 1;
#endif
}

using RunFunction = void (*)(ParallelTask, void *, int32_t);

// Every part from 0 to expectedParts - 1 ran once and saw expectedParts; part
// 0 on the calling thread, every other on a thread of its own.
void expectTeam(RunFunction run, int32_t asked, int32_t expectedParts)
{
    Recording recording;
    run(recordPart, &recording, asked);
    // Walks all the records, not just the expected ones, so that surplus parts are caught as well.
    for (int32_t part = 0; part < (int32_t)recording.records.size(); ++part) {
        const PartRecord &record = recording.records[part];
        SCOPED_TRACE("asked " + std::to_string(asked) + ", part " + std::to_string(part));
        if (part >= expectedParts) {
            EXPECT_EQ(record.runs.load(), 0);
            continue;
        }
        EXPECT_EQ(record.runs.load(), 1);
        EXPECT_EQ(record.parts, expectedParts);
        if (part == 0) {
            EXPECT_EQ(record.thread, std::this_thread::get_id());
            continue;
        }
        EXPECT_NE(record.thread, std::this_thread::get_id());
#ifndef _WIN32
        EXPECT_TRUE(record.signalsBlocked) << "the host's signals reach only its own threads";
#endif
        // Starts at 1 because part 0 ran on the calling thread, which has just been ruled out.
        for (int32_t other = 1; other < part; ++other)
            EXPECT_NE(record.thread, recording.records[other].thread);
    }
}

TEST(ParallelRun, RunsEveryPartOnceWithPartZeroOnTheCallingThread)
{
    // Requests of zero or less still run one part, and requests above PARALLEL_MAX_THREADS are cut
    // to it.
    const struct {
        int32_t asked, parts;
    } rows[] = {{-1, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 3}, {16, 16}, {PARALLEL_MAX_THREADS + 5, PARALLEL_MAX_THREADS}};
    for (const auto &row : rows)
        expectTeam(parallelRun, row.asked, row.parts);
#ifndef _WIN32
    // New threads inherit the mask of the thread that starts them, so blocking signals for the
    // team can touch the caller's mask too. This reads it after the last run and relies on SIGINT
    // not being blocked when the test begins.
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGINT)) << "the calling thread's signals are as they were";
#endif
}

TEST(ParallelRun, TeamShrinksToTheThreadsThatCouldStart)
{
    // Eight parts are asked for each time, and the team is the threads granted plus the caller: 3
    // starts make 4 parts. Each part must also be told 4 and not 8, or work shared out by that
    // number would be left undone.
    for (int allowed : {0, 1, 3}) {
        allowThreadStarts(allowed);
        expectTeam(refusedParallelRun, 8, allowed + 1);
    }
    // The allowance is one static count that outlives the test, so it is raised again for whatever
    // runs next.
    allowThreadStarts(1000);
}

struct SlowParts {
    // One slot for each of the 8 parts the test asks for; the index is not checked, so the two
    // numbers must change together.
    std::vector<std::atomic<int>> finished = std::vector<std::atomic<int>>(8);
};

void finishSlowly(void *context, int32_t part, int32_t, ParallelTeam *)
{
    // The delay makes the other parts finish well after part 0, so a run that returned without
    // waiting for them would leave zeros behind.
    if (part != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    static_cast<SlowParts *>(context)->finished[part].store(1);
}

// Until the pool is kept (parallelPoolKeep, which only the entry points and
// team_pool_test call), every worker is joined at the end of the call.
TEST(ParallelRun, NoThreadOutlivesTheCallUntilThePoolIsKept)
{
#ifdef __linux__
    const int before = threadsAliveOnceSettled(1);
#endif
    SlowParts slow;
    parallelRun(finishSlowly, &slow, 8);
    for (int part = 0; part < 8; ++part)
        EXPECT_EQ(slow.finished[part].load(), 1) << "part " << part;
#ifdef __linux__
    EXPECT_EQ(threadsAliveOnceSettled(before), before);
#endif
}

// Rounds of writing one slot each and reading every slot: each barrier must
// show every part what the others wrote before it.
struct Rounds {
    // Has to come from the same copy of the team functions as the run it is used with.
    void (*barrier)(ParallelTeam *);
    int32_t rounds;
    bool lastPartLate = false;  // it arrives long after the others have stopped spinning
    // Plain integers, so nothing but the barriers orders the writes of one part and the reads of
    // another.
    std::vector<int64_t> slots = std::vector<int64_t>(PARALLEL_MAX_THREADS);
    std::vector<int64_t> sums = std::vector<int64_t>(PARALLEL_MAX_THREADS);
    std::atomic<int> wrongReads{0};
};

void runRounds(void *context, int32_t part, int32_t parts, ParallelTeam *team)
{
    Rounds &state = *static_cast<Rounds *>(context);
    int64_t sum = 0;
    for (int32_t round = 1; round <= state.rounds; ++round) {
        if (state.lastPartLate && part == parts - 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Round and part can both be read from the value: part 2 writes 3002 in round 3, and a
        // reader still seeing 2002 has a stale slot. This holds while part numbers stay below
        // 1000.
        state.slots[part] = (int64_t)round * 1000 + part;
        // No part may read before all have written this round's slot.
        state.barrier(team);
        for (int32_t other = 0; other < parts; ++other) {
            if (state.slots[other] != (int64_t)round * 1000 + other)
                state.wrongReads.fetch_add(1);
            sum += state.slots[other];
        }
        // Without this second barrier a fast part would overwrite its slot for the next round
        // while others were still reading this one.
        state.barrier(team);
    }
    state.sums[part] = sum;
}

void expectRounds(RunFunction run, void (*barrier)(ParallelTeam *), int32_t parts, int32_t expectedParts,
                  int32_t rounds, bool lastPartLate = false)
{
    Rounds state;
    state.barrier = barrier;
    state.rounds = rounds;
    state.lastPartLate = lastPartLate;
    run(runRounds, &state, parts);
    EXPECT_EQ(state.wrongReads.load(), 0) << parts << " parts";
    // Every part reads all the slots, so all sums are equal. Two parts over two rounds give 1000 +
    // 1001 + 2000 + 2001 = 6002.
    int64_t expected = 0;
    for (int32_t round = 1; round <= rounds; ++round)
        for (int32_t part = 0; part < expectedParts; ++part)
            expected += (int64_t)round * 1000 + part;
    for (int32_t part = 0; part < expectedParts; ++part)
        EXPECT_EQ(state.sums[part], expected) << parts << " parts, part " << part;
}

TEST(ParallelBarrier, EveryPartSeesWhatTheOthersWroteBeforeIt)
{
    // Fewer parts than cores (the barrier spins) and more (parts block).
    for (int32_t parts : {1, 2, 3, 16})
        expectRounds(parallelRun, parallelBarrier, parts, parts, 500);
    // The others block and are woken.
    for (int32_t parts : {2, 5})
        expectRounds(parallelRun, parallelBarrier, parts, parts, 20, true);
    // Two starts and the caller make a team of 3 out of the 6 asked for. The barrier has to count
    // those 3, as waiting for 6 would never end.
    allowThreadStarts(2);
    expectRounds(refusedParallelRun, refusedParallelBarrier, 6, 3, 200);
    allowThreadStarts(1000);
}

// A chain of parts, each waiting at every step for the part before it and
// publishing its own: what a part wrote before publishing must be there when
// the next part's wait returns. With more parts than cores most waits sleep.
struct Chain {
    int32_t steps;
    std::vector<ParallelProgress> progress = std::vector<ParallelProgress>(PARALLEL_MAX_THREADS);
    // Each step has a cell of its own, so a part that runs ahead does not overwrite what the next
    // one has yet to read.
    std::vector<int64_t> written;  // part by step
    std::atomic<int> wrongReads{0};
    std::atomic<int> falseStops{0};
};

void runChain(void *context, int32_t part, int32_t, ParallelTeam *team)
{
    Chain &chain = *static_cast<Chain *>(context);
    for (int32_t step = 1; step <= chain.steps; ++step) {
        // Part 0 waits for nobody, which is what sets the chain going.
        if (part > 0) {
            // No stop flag is passed, so the only right answer is 1, for reached.
            if (parallelAwait(team, &chain.progress[part - 1], step, nullptr) != 1)
                chain.falseStops.fetch_add(1);
            // Steps count from 1 and cells from 0. With 2000 steps, part 2 at step 3 reads cell
            // 2002 and expects 3001.
            if (chain.written[(int64_t)(part - 1) * chain.steps + step - 1] != step * 1000 + part - 1)
                chain.wrongReads.fetch_add(1);
        }
        chain.written[(int64_t)part * chain.steps + step - 1] = step * 1000 + part;  // ordered by the publish
        parallelPublish(team, &chain.progress[part], step);
    }
}

TEST(ParallelAwait, SeesWhatThePublisherWroteBeforeItsPublish)
{
    for (int32_t parts : {2, 3, 16, 64}) {
        Chain chain;
        chain.steps = parts > 16 ? 100 : 2000;
        // Sized before the team starts, because the parts share the vector without a lock and it
        // must not move under them.
        chain.written.assign((size_t)parts * chain.steps, 0);
        // Starting at 0, below the first step, means that nobody gets past a wait before a real
        // publish.
        for (ParallelProgress &progress : chain.progress)
            parallelProgressStart(&progress, 0);
        parallelRun(runChain, &chain, parts);
        EXPECT_EQ(chain.wrongReads.load(), 0) << parts << " parts";
        EXPECT_EQ(chain.falseStops.load(), 0) << parts << " parts";
        for (int32_t part = 0; part < parts; ++part) {
            EXPECT_EQ(chain.progress[part].value.load(), chain.steps) << parts << " parts, part " << part;
            // Each waiter that counted itself among the sleepers must have taken itself off again.
            EXPECT_EQ(chain.progress[part].sleepers.load(), 0) << parts << " parts, part " << part;
        }
    }
}

// Waits that need not sleep: the target already reached, the stop already set.
struct AlreadyThere {
    ParallelProgress progress;
    std::atomic_int stop{0};
    // The starting -1 differs from both answers of parallelAwait, so a wait that never ran is
    // noticed.
    int results[4] = {-1, -1, -1, -1};
};

void awaitWhatIsThere(void *context, int32_t part, int32_t, ParallelTeam *team)
{
    AlreadyThere &state = *static_cast<AlreadyThere *>(context);
    // Only part 0 waits and nobody publishes, so a wait that went to sleep here would hang the
    // test instead of failing it.
    if (part != 0)
        return;
    // The progress stands at exactly 5, so this checks that equal counts as reached.
    state.results[0] = parallelAwait(team, &state.progress, 5, nullptr);
    state.results[1] = parallelAwait(team, &state.progress, -3, &state.stop);
    parallelStop(team, &state.stop);
    // 6 is never reached, so only the stop set just before can end this wait, with 0.
    state.results[2] = parallelAwait(team, &state.progress, 6, &state.stop);
    state.results[3] = parallelAwait(team, &state.progress, 5, &state.stop);  // reached beats stopped
}

TEST(ParallelAwait, ReturnsAtOnceWhenReachedOrStopped)
{
    for (int32_t parts : {1, 2}) {
        AlreadyThere state;
        parallelProgressStart(&state.progress, 5);
        parallelRun(awaitWhatIsThere, &state, parts);
        EXPECT_EQ(state.results[0], 1) << parts << " parts";
        EXPECT_EQ(state.results[1], 1) << parts << " parts";
        EXPECT_EQ(state.results[2], 0) << parts << " parts";
        EXPECT_EQ(state.results[3], 1) << parts << " parts";
        EXPECT_EQ(state.stop.load(), 1);
    }
}

// Polls about once a millisecond and gives up after 5000 tries, so that a count that never comes
// fails the test rather than hanging it.
bool waitFor(const std::atomic_int &count, int expected)
{
    for (int wait = 0; wait < 5000; ++wait) {
        if (count.load() == expected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The publisher is descheduled for a long while: the waiter must fall asleep
// rather than spin, and wake at the publish.
struct LatePublisher {
    ParallelProgress progress;
    std::vector<int64_t> payload = std::vector<int64_t>(1000);
    bool waiterSlept = false;
    int result = -1;
    bool payloadSeen = false;
};

void publishLate(void *context, int32_t part, int32_t, ParallelTeam *team)
{
    LatePublisher &state = *static_cast<LatePublisher *>(context);
    if (part == 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Goes on to publish even if this times out; otherwise the waiter would be left waiting
        // and the run would not return.
        state.waiterSlept = waitFor(state.progress.sleepers, 1);
        // Filled in only after the waiter is seen asleep, so the values it finds must have reached
        // it through the wake-up.
        for (size_t i = 0; i < state.payload.size(); ++i)
            state.payload[i] = (int64_t)i * 3;
        // Not yet: a publish short of the target leaves the waiter asleep.
        parallelPublish(team, &state.progress, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        parallelPublish(team, &state.progress, 2);
        return;
    }
    // Part 0, on the calling thread, is the waiter; the result and payloadSeen are its own, while
    // waiterSlept belongs to the publisher.
    state.result = parallelAwait(team, &state.progress, 2, nullptr);
    state.payloadSeen = true;
    for (size_t i = 0; i < state.payload.size(); ++i)
        state.payloadSeen = state.payloadSeen && state.payload[i] == (int64_t)i * 3;
}

TEST(ParallelAwait, SleepsWhileThePublisherIsDescheduledAndWakesAtItsPublish)
{
    LatePublisher state;
    parallelProgressStart(&state.progress, 0);
    parallelRun(publishLate, &state, 2);
    EXPECT_TRUE(state.waiterSlept) << "the waiter fell asleep";
    EXPECT_EQ(state.result, 1);
    EXPECT_TRUE(state.payloadSeen);
    EXPECT_EQ(state.progress.sleepers.load(), 0);
}

// Parts asleep on targets that are never reached, on progresses of their own
// and on a shared one, all woken and returning 0 at a stop.
struct StoppedWhileAsleep {
    std::vector<ParallelProgress> progress = std::vector<ParallelProgress>(2);
    std::atomic_int stop{0};
    std::atomic_int asleep{0};
    // Part 0 does not wait, so its entry stays at -1 and is left out of the checks.
    std::vector<int> results = std::vector<int>(PARALLEL_MAX_THREADS, -1);
    bool allAsleep = false;
};

void stopTheSleepers(void *context, int32_t part, int32_t parts, ParallelTeam *team)
{
    StoppedWhileAsleep &state = *static_cast<StoppedWhileAsleep *>(context);
    if (part == 0) {
        // Every other part counted among the sleepers of one progress or the other.
        for (int wait = 0; wait < 5000 && !state.allAsleep; ++wait) {
            // The two counts are added because odd parts wait on one progress and even parts on
            // the other. With 5 parts, 1 and 3 are on the second, 2 and 4 on the first, and the
            // sum must reach 4.
            state.allAsleep = state.progress[0].sleepers.load() + state.progress[1].sleepers.load() == parts - 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The lowest target on this progress is 12, for part 2, so a publish of 3 must release
        // nobody.
        parallelPublish(team, &state.progress[0], 3);  // short of every target
        // One stop has to wake the sleepers of both progresses. It is given even when the loop
        // above timed out, so that the run can end and the test can report it.
        parallelStop(team, &state.stop);
        return;
    }
    // Each part has its own target, 11 for part 1 and 12 for part 2, all beyond anything
    // published, so a result of 1 would be wrong.
    state.results[part] = parallelAwait(team, &state.progress[part % 2], 10 + part, &state.stop);
}

TEST(ParallelStop, WakesEveryPartAsleepInAWait)
{
    for (int32_t parts : {2, 5, 32}) {
        StoppedWhileAsleep state;
        for (ParallelProgress &progress : state.progress)
            parallelProgressStart(&progress, 0);
        parallelRun(stopTheSleepers, &state, parts);
        EXPECT_TRUE(state.allAsleep) << parts << " parts";
        for (int32_t part = 1; part < parts; ++part)
            EXPECT_EQ(state.results[part], 0) << parts << " parts, part " << part;
        // A stopped waiter must leave the sleeper count just as one that reached its target does.
        EXPECT_EQ(state.progress[0].sleepers.load() + state.progress[1].sleepers.load(), 0);
    }
}

}  // namespace
