// The teams' pool across the life of a plug-in: workers parked between calls
// and the same ones woken again, idle ones ending and starting again, a
// forked child with teams of its own, two threads calling at once, the exit
// right after a call; and through the standalone host, the plug-in unloaded
// and loaded again between calls (what it registered with mexAtExit called
// first), called from several threads at once, forked, and its process
// ending right after a call.
#include "host_call.h"
#include "parallel.h"
#include "random_model.h"
#include "threads_alive.h"
#include "threads_variable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace tilesweep;

#if defined(__SANITIZE_THREAD__)
#define TEAM_POOL_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TEAM_POOL_TEST_TSAN 1
#endif
#endif
#ifdef TEAM_POOL_TEST_TSAN
// ThreadSanitizer ends a child that starts threads after a fork of a process
// with threads (die_after_fork) unless told that it may: these tests do.
extern "C" __attribute__((visibility("default"))) const char *__tsan_default_options()
{
    return "die_after_fork=0";
}
#endif

namespace {

// Each part's thread, and whether every part ran once.
struct Parts {
    std::vector<std::atomic<int>> runs = std::vector<std::atomic<int>>(PARALLEL_MAX_THREADS);
    std::vector<std::thread::id> threads = std::vector<std::thread::id>(PARALLEL_MAX_THREADS);
    std::atomic<int> seen{0};
};

// Every part records itself, then all meet at a barrier twice.
void recordAndMeet(void *context, int32_t part, int32_t parts, ParallelTeam *team)
{
    Parts &state = *static_cast<Parts *>(context);
    state.runs[part].fetch_add(1);
    state.threads[part] = std::this_thread::get_id();
    parallelBarrier(team);
    state.seen.fetch_add(parts);
    parallelBarrier(team);
}

// The parts of a team of at most asked, each run once on a thread of its
// own; how many there were.
int runTeam(int32_t asked, std::vector<std::thread::id> *threads = nullptr)
{
    Parts state;
    parallelRun(recordAndMeet, &state, asked);
    int parts = 0;
    while (parts < PARALLEL_MAX_THREADS && state.runs[parts].load() == 1)
        ++parts;
    for (int part = parts; part < PARALLEL_MAX_THREADS; ++part)
        if (state.runs[part].load() != 0)
            return -1;
    std::set<std::thread::id> distinct(state.threads.begin(), state.threads.begin() + parts);
    if ((int)distinct.size() != parts || state.seen.load() != parts * parts)
        return -1;
    if (threads != nullptr)
        threads->assign(state.threads.begin(), state.threads.begin() + parts);
    return parts;
}

#ifdef __linux__
// Counted with no pool, after a first thread start (a sanitizer's runtime starts one of its own then).
int threadsWithoutPool()
{
    runTeam(2);
    parallelPoolEnd();
    return threadsAliveOnceSettled(1);
}
#endif

TEST(TeamPool, KeepsItsWorkersParkedBetweenCallsAndEndsThemWhenAsked)
{
#ifdef __linux__
    const int before = threadsWithoutPool();
#endif
    parallelPoolKeep();
    std::vector<std::thread::id> first, second;
    ASSERT_EQ(runTeam(8, &first), 8);
#ifdef __linux__
    EXPECT_EQ(threadsAliveOnceSettled(before + 7), before + 7) << "seven workers parked";
    EXPECT_EQ(threadsRunningOnceSettled(), 0) << "none of them running";
#endif
    ASSERT_EQ(runTeam(8, &second), 8);
    EXPECT_EQ(std::vector<std::thread::id>(first.begin() + 1, first.end()),
              std::vector<std::thread::id>(second.begin() + 1, second.end()))
        << "the same workers woken again";
    // A smaller team takes the first workers; the others stay parked.
    ASSERT_EQ(runTeam(3), 3);
#ifdef __linux__
    EXPECT_EQ(threadsAliveOnceSettled(before + 7), before + 7);
#endif
    parallelPoolEnd();
#ifdef __linux__
    EXPECT_EQ(threadsAliveOnceSettled(before), before) << "every worker joined";
#endif
    ASSERT_EQ(runTeam(4), 4) << "a team after the end starts the pool again";
    parallelPoolEnd();
}

TEST(TeamPool, IdleWorkersEndOnTheirOwnAndStartAgain)
{
#ifdef __linux__
    const int before = threadsWithoutPool();
#endif
    parallelPoolKeep();
    parallelPoolIdleAfter(30);
    ASSERT_EQ(runTeam(5), 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
#ifdef __linux__
    EXPECT_EQ(threadsAliveOnceSettled(before), before) << "the idle workers ended";
#endif
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(runTeam(5), 5) << "round " << round;
        // Some rounds find the workers leaving, others long gone.
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 4 * 10));
    }
    parallelPoolIdleAfter(0);
    parallelPoolEnd();
#ifdef __linux__
    EXPECT_EQ(threadsAliveOnceSettled(before), before);
#endif
}

// Several threads of the process call at once, as a host's own pool of
// threads does: each call's parts all run, a call that finds the pool taken
// runs alone, and none waits for another for ever (a deadlock would end the
// suite at its time limit).
TEST(TeamPool, CallsFromSeveralThreadsAtOnceEachRunWhole)
{
    parallelPoolKeep();
    std::atomic<int> wrong{0}, teams{0}, alone{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 4; ++caller)
        callers.emplace_back([&, caller] {
            for (int call = 0; call < 300; ++call) {
                int parts = runTeam(2 + (call + caller) % 7);
                if (parts < 1)
                    wrong.fetch_add(1);
                (parts > 1 ? teams : alone).fetch_add(1);
            }
        });
    for (std::thread &caller : callers)
        caller.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(teams.load(), 0) << "some calls had the pool";
    parallelPoolEnd();
}

#ifndef _WIN32
// What a child process's test said: its exit status, or -1 when it did not exit.
int childStatus(pid_t child)
{
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(TeamPool, ForkedChildRunsTeamsOnWorkersOfItsOwn)
{
    parallelPoolKeep();
    ASSERT_EQ(runTeam(8), 8);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(30);  // a child waiting on its parent's workers would hang here
        int ok = runTeam(8) == 8 && runTeam(3) == 3 && runTeam(8) == 8;
        parallelPoolEnd();
        _exit(ok ? 0 : 1);
    }
    EXPECT_EQ(childStatus(child), 0);
    EXPECT_EQ(runTeam(8), 8) << "the parent's pool as it was";
    parallelPoolEnd();
}

// exit runs the loader's unload hooks: the parked workers are joined, and
// the process ends at once.
TEST(TeamPool, ProcessExitsRightAfterACall)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(30);
        parallelPoolKeep();
        std::exit(runTeam(8) == 8 ? 0 : 1);
    }
    EXPECT_EQ(childStatus(child), 0);
}
#endif

// The standalone host's mexAtExit: what a plug-in's call registered last is
// called once, when the harness unloads that plug-in.
std::atomic<int> firstExits{0}, secondExits{0};
void firstExit() { firstExits.fetch_add(1); }
void secondExit() { secondExits.fetch_add(1); }

void registerTwice(int, mxArray **, int, const mxArray **)
{
    mexAtExit(firstExit);
    mexAtExit(secondExit);
}

TEST(HostAtExit, CallsWhatTheCallRegisteredLastWhenThePluginIsUnloaded)
{
    CallResult call = callPlugin(registerTwice, 0, {});
    ASSERT_TRUE(call.returned()) << call.error;
    EXPECT_EQ(firstExits.load() + secondExits.load(), 0) << "nothing called before the unload";
    mxhostUnloading(registerTwice);
    EXPECT_EQ(firstExits.load(), 0);
    EXPECT_EQ(secondExits.load(), 1);
    mxhostUnloading(registerTwice);
    EXPECT_EQ(secondExits.load(), 1) << "called once";
}

// A chainsweep call that runs on a team of four (TILESWEEP_THREADS=4).
struct TeamCall {
    Model model = randomFixedModel(64, 3000, 3401);
    Array prior = row(model.prior), transition = doubleArray({64, 64}, model.transition),
          emission = doubleArray({64, 3000}, model.emission), K = scalar(64), T = scalar(3000);

    std::vector<std::vector<double>> run(const Plugin &plugin) const
    {
        CallResult call = callPlugin(plugin, 6, {prior.get(), transition.get(), emission.get(), K.get(), T.get()});
        std::vector<std::vector<double>> results;
        if (!call.returned())
            return results;
        for (int k = 0; k < 6; ++k)
            results.push_back(realValues(call.output(k)));
        return results;
    }
};

bool sameBits(const std::vector<std::vector<double>> &a, const std::vector<std::vector<double>> &b)
{
    if (a.size() != 6 || b.size() != 6)
        return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (!bitsEqual(a[k], b[k]))
            return false;
    return true;
}

TEST(PluginPool, UnloadingEndsTheWorkersAndTheReloadedPluginGivesTheSameBits)
{
    ThreadsVariable restore;
    setThreadsVariable("4");
    TeamCall call;
    std::vector<std::vector<double>> first;
    {
        Plugin warmUp("chainsweep");
        first = call.run(warmUp);
    }
    ASSERT_EQ(first.size(), 6u);
#ifdef __linux__
    const int before = threadsAliveOnceSettled(1);
#endif
    for (int load = 0; load < 3; ++load) {
        SCOPED_TRACE("load " + std::to_string(load));
        auto plugin = std::make_unique<Plugin>("chainsweep");
        EXPECT_TRUE(sameBits(call.run(*plugin), first));
#ifdef __linux__
        EXPECT_EQ(threadsAliveOnceSettled(before + 3), before + 3) << "three workers parked";
        EXPECT_EQ(threadsRunningOnceSettled(), 0) << "none running the plug-in's code";
#endif
        EXPECT_TRUE(sameBits(call.run(*plugin), first)) << "the parked workers woken";
        plugin.reset();
#ifdef __linux__
        EXPECT_EQ(threadsAliveOnceSettled(before), before) << "every worker joined before the unload";
#endif
    }
}

// A chainpath call that decodes 48 sequences on a team of four.
struct PathTeamCall {
    Model model = randomFixedModel(32, 48 * 120, 3402);
    Array prior = row(model.prior), transition = doubleArray({32, 32}, model.transition),
          emission = doubleArray({32, 48 * 120}, model.emission), K = scalar(32), T = scalar(48 * 120),
          name = text(u"lengths"), lengths = row(std::vector<double>(48, 120));

    std::vector<std::vector<double>> run(const Plugin &plugin) const
    {
        CallResult call = callPlugin(plugin, 2, {prior.get(), transition.get(), emission.get(), K.get(), T.get(),
                                                 name.get(), lengths.get()});
        std::vector<std::vector<double>> results;
        if (call.returned())
            for (int k = 0; k < 2; ++k)
                results.push_back(realValues(call.output(k)));
        return results;
    }
};

// Threads of the process call the plug-ins through the host at once, as a
// host's own pool of threads does: one call at a time has the pool, the
// others run alone on their own threads, and every call, whichever way it
// runs, gives the bits of the first call, made alone. None may wait for another for ever: the watch ends the test
// with a message if the calls have not all ended after a long while.
template <typename Call>
void callFromThreadsAtOnce(const Plugin &plugin, int threads, int calls, int threadsBefore)
{
    const std::vector<std::vector<double>> alone = Call().run(plugin);
    ASSERT_FALSE(alone.empty());
#ifdef __linux__
    EXPECT_EQ(threadsAliveOnceSettled(threadsBefore + 3), threadsBefore + 3) << "the first call has a team of four";
#else
    (void)threadsBefore;
#endif
    std::atomic<int> wrong{0}, ended{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < threads; ++caller)
        callers.emplace_back([&] {
            Call call;  // the thread's own arrays
            for (int n = 0; n < calls; ++n)
                wrong += call.run(plugin) != alone;
            ended += 1;
        });
    for (int second = 0; second < 600 && ended.load() < threads; ++second)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    if (ended.load() < threads) {
        std::fprintf(stderr, "%s: %d of %d calling threads still waiting after 600 s\n", plugin.name().c_str(),
                     threads - ended.load(), threads);
        std::abort();
    }
    for (std::thread &caller : callers)
        caller.join();
    EXPECT_EQ(wrong.load(), 0) << "calls whose bits differ from a call alone";
}

TEST(PluginPool, CallsFromSeveralThreadsAtOnceGiveTheBitsOfACallAlone)
{
    ThreadsVariable restore;
    setThreadsVariable("4");
    // Counted after a first thread start (a sanitizer's runtime starts one of its own then).
    std::thread([] {}).join();
    int before = 0;
#ifdef __linux__
    before = threadsAliveOnceSettled(1);
#endif
    // Loaded afresh for each round: its first call runs the plan's team, before
    // the times of the calls may choose another way.
    for (int threads : {2, 4}) {
        SCOPED_TRACE("chainsweep, threads " + std::to_string(threads));
        Plugin chainsweep("chainsweep");
        callFromThreadsAtOnce<TeamCall>(chainsweep, threads, 4, before);
    }
    for (int threads : {2, 4}) {
        SCOPED_TRACE("chainpath, threads " + std::to_string(threads));
        Plugin chainpath("chainpath");
        callFromThreadsAtOnce<PathTeamCall>(chainpath, threads, 8, before);
    }
}

#ifndef _WIN32
TEST(PluginPool, ForkedChildAndItsParentBothCallOnWorkersOfTheirOwn)
{
    ThreadsVariable restore;
    setThreadsVariable("4");
    TeamCall call;
    Plugin plugin("chainsweep");
    std::vector<std::vector<double>> first = call.run(plugin);
    ASSERT_EQ(first.size(), 6u);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(60);
        bool ok = sameBits(call.run(plugin), first) && sameBits(call.run(plugin), first);
        _exit(ok ? 0 : 1);
    }
    EXPECT_TRUE(sameBits(call.run(plugin), first)) << "the parent, while the child runs";
    EXPECT_EQ(childStatus(child), 0) << "the child's calls";
    EXPECT_TRUE(sameBits(call.run(plugin), first)) << "the parent, after";
}

TEST(PluginPool, ProcessExitsRightAfterACallWithThePluginLoaded)
{
    ThreadsVariable restore;
    setThreadsVariable("4");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(60);
        TeamCall call;
        static Plugin plugin("chainsweep");  // still loaded at the exit
        std::exit(call.run(plugin).size() == 6 ? 0 : 1);
    }
    EXPECT_EQ(childStatus(child), 0);
}
#endif

}  // namespace
