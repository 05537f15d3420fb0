// The choice between the ways a call may run by their times: each way warmed
// up in turn, the fastest kept, a way too dear to try left alone, a way that
// slows giving way, the others timed again at a bounded cost; and the
// records of the process behind measuredChoiceBegin and measuredChoiceEnd.
// Times are made up here: no test depends on the clock's speed.
#include "measured_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Calls of units of work each, way w taking costs[w] nanoseconds a unit, on
// 8 threads for way 0 and one for each other way (unless threads says): the
// ways picked, one per call.
std::vector<int32_t> runCalls(MeasuredChoiceRecord &record, const std::vector<double> &costs, int calls,
                              double units = 1000.0, double trialMostNs = 1e9, std::vector<double> threads = {})
{
    std::vector<int32_t> picked;
    int32_t ways = (int32_t)costs.size();
    if (threads.empty()) {
        threads.assign(ways, 1.0);
        threads[0] = 8.0;
    }
    for (int c = 0; c < calls; ++c) {
        int32_t way = measuredChoicePick(&record, ways, units, threads.data(), trialMostNs);
        picked.push_back(way);
        measuredChoiceTimed(&record, ways, way, costs[way] * units, units);
    }
    return picked;
}

MeasuredChoiceRecord freshRecord()
{
    MeasuredChoiceRecord record = {};
    return record;
}

}  // namespace

TEST(MeasuredChoice, WarmsUpEachWayInTurnThenKeepsTheFastest)
{
    struct Row {
        std::vector<double> costs;
        int32_t fastest;
    };
    const Row rows[] = {{{2.0, 1.0}, 1}, {{1.0, 2.0}, 0}, {{3.0, 2.0, 1.0}, 2}, {{1.0, 3.0, 2.0}, 0}};
    for (const Row &row : rows) {
        MeasuredChoiceRecord record = freshRecord();
        int32_t ways = (int32_t)row.costs.size();
        std::vector<int32_t> picked = runCalls(record, row.costs, 2 * ways + 20);
        std::string where = "fastest " + std::to_string(row.fastest) + " of " + std::to_string(ways);
        for (int32_t w = 0; w < ways; ++w) {
            EXPECT_EQ(picked[2 * w], w) << where;
            EXPECT_EQ(picked[2 * w + 1], w) << where;
        }
        for (size_t c = 2 * ways; c < picked.size(); ++c)
            EXPECT_EQ(picked[c], row.fastest) << where << ", call " << c;
        EXPECT_EQ(measuredChoiceFastest(&record, ways), row.fastest) << where;
    }
}

// A way never timed may take as many times what a timed way took as it has
// fewer threads: it is tried only when that costs at most trialMostNs
// beyond the fastest. Halves of a team are tried first, and each bounds the
// ways of fewer threads still.
TEST(MeasuredChoice, TriesAWayOnlyWhenItsTrialIsCheap)
{
    MeasuredChoiceRecord dear = freshRecord();
    // 1000 units at 1 ns: 1 us on 8 threads; on one, up to 8 us, 7 us more than allowed.
    std::vector<int32_t> picked = runCalls(dear, {1.0, 0.5}, 50, 1000.0, 6999.0);
    for (int32_t way : picked)
        EXPECT_EQ(way, 0);
    // A trial that may cost no more than the fastest call again is made
    // whatever the allowance: a team slowed by a core taken elsewhere still
    // finds the calling thread alone.
    MeasuredChoiceRecord slowed = freshRecord();
    picked = runCalls(slowed, {1.0, 0.5}, 50, 1000.0, 0.0, {2.0, 1.0});
    EXPECT_EQ(picked[2], 1);
    EXPECT_EQ(picked.back(), 1);
    MeasuredChoiceRecord cheap = freshRecord();
    picked = runCalls(cheap, {1.0, 0.5}, 50, 1000.0, 7000.0);
    EXPECT_EQ(picked[2], 1);
    EXPECT_EQ(picked.back(), 1);
    // 8, 4, 2 and 1 threads, each taking 1.5 times the one before: each trial
    // is bounded by the one before it (twice as long at most), not by 8 times
    // the team's time.
    MeasuredChoiceRecord halves = freshRecord();
    picked = runCalls(halves, {1.0, 1.5, 2.25, 3.375}, 20, 1000.0, 3500.0, {8.0, 4.0, 2.0, 1.0});
    EXPECT_EQ(picked, (std::vector<int32_t>{0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The chosen way slowing for good (a core taken by another process) gives
// way within two calls; when it is fast again, it is found again.
TEST(MeasuredChoice, AWayThatSlowsGivesWayAndComesBack)
{
    MeasuredChoiceRecord record = freshRecord();
    runCalls(record, {1.0, 0.4}, 10);
    ASSERT_EQ(measuredChoiceFastest(&record, 2), 1);
    std::vector<int32_t> slowed = runCalls(record, {1.0, 20.0}, 10);
    EXPECT_EQ(slowed[2], 0);
    EXPECT_EQ(slowed.back(), 0);
    // Way 1 is looked at again after 128 times its estimate in way 0.
    std::vector<int32_t> again = runCalls(record, {1.0, 0.4}, 2000);
    EXPECT_EQ(again.back(), 1);
}

// One slow call of the chosen way (its thread descheduled) moves its
// estimate only halfway: the choice stays. A call that follows another way's
// (caches as that way left them) may lower an estimate, never raise it.
TEST(MeasuredChoice, OneSlowCallDoesNotCondemnAWay)
{
    MeasuredChoiceRecord record = freshRecord();
    runCalls(record, {1.0, 0.4}, 10);
    measuredChoiceTimed(&record, 2, 1, 1.4 * 1000.0, 1000.0);
    const double threads[2] = {8.0, 1.0};
    EXPECT_EQ(measuredChoicePick(&record, 2, 1000.0, threads, 1e9), 1);
    double before = record.perUnit[0];
    measuredChoiceTimed(&record, 2, 0, 50.0 * 1000.0, 1000.0);
    EXPECT_EQ(record.perUnit[0], before);
    measuredChoiceTimed(&record, 2, 0, 0.5 * before * 1000.0, 1000.0);
    EXPECT_EQ(record.perUnit[0], 0.5 * before);
}

// Over many calls the ways that are not the fastest take a bounded share of
// the time: about a 64th part each of what the calls spend (a look is two
// calls).
TEST(MeasuredChoice, LooksAgainAtABoundedCost)
{
    const std::vector<double> costs = {1.0, 3.0, 10.0};
    MeasuredChoiceRecord record = freshRecord();
    std::vector<int32_t> picked = runCalls(record, costs, 20000);
    double spent = 0.0, best = 0.0;
    int looks[3] = {0, 0, 0};
    for (size_t c = 6; c < picked.size(); ++c) {
        spent += costs[picked[c]];
        best += costs[0];
        ++looks[picked[c]];
    }
    EXPECT_GT(looks[1], 0);
    EXPECT_GT(looks[2], 0);
    EXPECT_LT(spent / best, 1.0 + 4.0 / MEASURED_CHOICE_LOOK_AGAIN + 0.005);
}

TEST(MeasuredChoice, KeepsARecordForEachKindOfCall)
{
    measuredChoiceForget();
    const uint64_t first = measuredChoiceMix(1, 2), second = measuredChoiceMix(1, 3);
    EXPECT_NE(first, second);
    // One way: way 0, and no record.
    const double threads[2] = {8.0, 1.0};
    MeasuredChoiceTicket one = measuredChoiceBegin(first, 1, 100.0, threads, 1e9);
    EXPECT_EQ(one.way, 0);
    measuredChoiceEnd(&one, 1);
    // Each kind warms up on its own; a call stopped early is not counted.
    std::vector<int32_t> firstWays, secondWays;
    for (int c = 0; c < 4; ++c) {
        MeasuredChoiceTicket a = measuredChoiceBegin(first, 2, 100.0, threads, 1e9);
        firstWays.push_back(a.way);
        measuredChoiceEnd(&a, 1);
        MeasuredChoiceTicket b = measuredChoiceBegin(second, 2, 100.0, threads, 1e9);
        secondWays.push_back(b.way);
        measuredChoiceEnd(&b, c != 0);
    }
    EXPECT_EQ(firstWays, (std::vector<int32_t>{0, 0, 1, 1}));
    EXPECT_EQ(secondWays, (std::vector<int32_t>{0, 0, 0, 1}));
    // Forgotten, a kind starts afresh.
    measuredChoiceForget();
    MeasuredChoiceTicket again = measuredChoiceBegin(first, 2, 100.0, threads, 1e9);
    EXPECT_EQ(again.way, 0);
    measuredChoiceEnd(&again, 1);
    EXPECT_GT(measuredChoiceNanoseconds(), 0);
}

// The sizes a team is tried at: itself, half and a quarter of it, one thread.
TEST(MeasuredChoice, TriesATeamAtHalfAQuarterAndOneThread)
{
    struct Row {
        int32_t parts;
        std::vector<int32_t> limits;
    };
    const Row rows[] = {{2, {0, 1}}, {3, {0, 1}}, {4, {0, 2, 1}}, {8, {0, 4, 2, 1}}, {15, {0, 7, 3, 1}}, {64, {0, 32, 16, 1}}};
    for (const Row &row : rows) {
        int32_t limits[MEASURED_CHOICE_MOST_WAYS];
        double threads[MEASURED_CHOICE_MOST_WAYS];
        int32_t ways = measuredChoiceTeamSizes(row.parts, limits, threads);
        EXPECT_EQ(std::vector<int32_t>(limits, limits + ways), row.limits) << row.parts << " parts";
        EXPECT_EQ(threads[0], row.parts);
        EXPECT_EQ(threads[ways - 1], 1.0);
        EXPECT_LT(ways, MEASURED_CHOICE_MOST_WAYS);
    }
}
