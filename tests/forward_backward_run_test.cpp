// forwardBackwardRun beyond one plain call: stopped by an interrupt, early,
// midway and at its last check, on one thread and in teams, and then run
// again to the same bits; and many sequences in one call, bit for bit the
// same as one call per sequence put side by side, at every thread count.
// Every output and working buffer starts out full of NaNs, so an entry left
// unwritten shows.
#include "forward_backward_plan.h"
#include "host_call.h"
#include "parallel.h"
#include "random_model.h"

#include <atomic>
#include <limits>
#include <numeric>
#include <set>
#include <string>

using namespace tilesweep;

namespace {

const double garbage = std::numeric_limits<double>::quiet_NaN();

// The inputs of one call: lengths empty for one sequence of T steps.
struct Inputs {
    int K = 0, T = 0;
    TransitionLayout layout = TRANSITION_PER_STEP;
    std::vector<double> prior, transition, emission;
    std::vector<int32_t> lengths;
    bool priorPerSequence = false;
};

struct Outputs {
    std::vector<double> alpha, forwardScale, beta, backwardScale, gamma, xi;
    int stopped = -1;
    int32_t parts = 0; // the threads the plan gave the call
};

int32_t sequencesOf(const Inputs &in)
{
    return in.lengths.empty() ? 1 : (int32_t)in.lengths.size();
}

// With chosen, the plan is the one the times of the calls of its kind
// choose (as the entry point takes it), and the call's time is recorded.
Outputs runCall(const Inputs &in, uint32_t wanted, int32_t threads, const ForwardBackwardInterrupt *interrupt = nullptr,
                VectorVariant variant = vectorVariantChosen(), int32_t *laneCount = nullptr, bool chosen = false)
{
    size_t K = in.K, T = in.T, N = sequencesOf(in);
    Outputs o;
    o.alpha.assign(K * T, garbage);
    o.forwardScale.assign(T, garbage);
    if (wanted & WANT_BETA) {
        o.beta.assign(K * T, garbage);
        o.backwardScale.assign(T, garbage);
    }
    if (wanted & WANT_GAMMA)
        o.gamma.assign(K * T, garbage);
    if (wanted & WANT_XI)
        o.xi.assign((wanted & WANT_XI_SUM) ? K * K : K * K * (T - N), garbage);
    ForwardBackwardResults results{wanted,           o.alpha.data(), o.forwardScale.data(), o.beta.data(),
                                   o.backwardScale.data(), o.gamma.data(), o.xi.data()};
    ForwardBackwardRequest request{in.K,           in.T, in.layout, wanted, (int32_t)N,
                                   in.lengths.empty() ? nullptr : in.lengths.data(), in.priorPerSequence, threads,
                                   variant, 0};
    MeasuredChoiceTicket choice;
    ForwardBackwardPlan plan = chosen ? forwardBackwardPlanChosen(&request, &choice) : forwardBackwardPlan(&request);
    if (laneCount)
        *laneCount = plan.laneCount;
    std::vector<double> work(forwardBackwardWorkDoubles(&plan), garbage);
    o.parts = plan.team.parts;
    o.stopped = forwardBackwardRun(&plan, in.prior.data(), in.transition.data(), in.emission.data(), &results,
                                   work.data(), interrupt);
    if (chosen)
        forwardBackwardChosenRan(&choice, !o.stopped);
    return o;
}

void expectSameBits(const Outputs &got, const Outputs &want, const std::string &where)
{
    EXPECT_TRUE(bitsEqual(got.alpha, want.alpha)) << where << " alpha";
    EXPECT_TRUE(bitsEqual(got.forwardScale, want.forwardScale)) << where << " forwardScale";
    EXPECT_TRUE(bitsEqual(got.beta, want.beta)) << where << " beta";
    EXPECT_TRUE(bitsEqual(got.backwardScale, want.backwardScale)) << where << " backwardScale";
    EXPECT_TRUE(bitsEqual(got.gamma, want.gamma)) << where << " gamma";
    EXPECT_TRUE(bitsEqual(got.xi, want.xi)) << where << " xi";
}

// An interrupt that counts its polls and is pending from poll stopAt on (never when 0).
struct CountingInterrupt {
    std::atomic<int64_t> polls{0};
    int64_t stopAt = 0;
    ForwardBackwardInterrupt interrupt{&CountingInterrupt::pending, this};

    static int pending(void *context)
    {
        auto *self = static_cast<CountingInterrupt *>(context);
        int64_t poll = ++self->polls;
        return self->stopAt > 0 && poll >= self->stopAt;
    }
};

Inputs oneSequence(const Model &m, TransitionLayout layout)
{
    Inputs in;
    in.K = m.K;
    in.T = m.T;
    in.layout = layout;
    in.prior = m.prior;
    in.transition = m.transition;
    in.emission = m.emission;
    return in;
}

const uint32_t everyResult = WANT_BETA | WANT_GAMMA | WANT_XI;
const uint32_t summedXi = WANT_BETA | WANT_GAMMA | WANT_XI | WANT_XI_SUM;

// Stopped at its first check, midway and at its last, the call returns 1,
// and no poll comes after the stop but those the other threads had begun;
// run again, it gives the bits of a call never stopped.
void expectStopsAndRunsClean(const Inputs &in, uint32_t wanted, int32_t threads, const std::string &name)
{
    CountingInterrupt counting;
    Outputs clean = runCall(in, wanted, threads, &counting.interrupt);
    ASSERT_EQ(clean.stopped, 0) << name;
    int64_t checks = counting.polls;
    ASSERT_GE(checks, 4) << name << ": too small to be stopped midway";
    for (int64_t stopAt : {int64_t(1), checks / 2, checks}) {
        std::string where = name + ", stopped at check " + std::to_string(stopAt) + " of " + std::to_string(checks);
        CountingInterrupt stopping;
        stopping.stopAt = stopAt;
        Outputs stopped = runCall(in, wanted, threads, &stopping.interrupt);
        int64_t polls = stopping.polls;
        // A team's threads share the checks as their runs fall: the last
        // check of one run may not come in another.
        if (threads == 1 || stopAt < checks) {
            EXPECT_GE(polls, stopAt) << where;
        }
        EXPECT_EQ(stopped.stopped, polls >= stopAt ? 1 : 0) << where;
        EXPECT_LE(polls, stopAt + threads - 1) << where;
        Outputs again = runCall(in, wanted, threads);
        EXPECT_EQ(again.stopped, 0) << where;
        expectSameBits(again, clean, where + ", run again");
    }
}

}  // namespace

// A call stopped at its first check, midway and at its last returns 1, and
// every thread stops at its next check: no poll comes after the stop but
// those the other threads had begun. The same call run again to its end
// gives the bits of a call never stopped. On one thread, in a team whose
// passes run on a thread each with the posteriors shared out, in groups that
// share each step (K = 260), with few states and xi summed, and with the
// forward pass alone shared in a group.
TEST(ForwardBackwardRun, StopsAtAnInterruptAndRunsCleanAfter)
{
    struct Case {
        const char *name;
        Model model;
        TransitionLayout layout;
        uint32_t wanted;
        int32_t threads;
    };
    const Case cases[] = {
        {"one thread, xi for each step", randomModel(64, 3000, 51), TRANSITION_PER_STEP, everyResult, 1},
        {"one thread, few states, xi summed", randomFixedModel(4, 200000, 52), TRANSITION_FIXED, summedXi, 1},
        {"team, xi for each step", randomModel(64, 3000, 53), TRANSITION_PER_STEP, everyResult, 8},
        {"groups, xi summed", randomModel(260, 120, 54), TRANSITION_PER_STEP, summedXi, 8},
        {"team, few states, xi summed", randomFixedModel(4, 200000, 55), TRANSITION_FIXED, summedXi, 3},
        {"forward group", randomModel(128, 1500, 56), TRANSITION_PER_STEP, 0, 8},
    };
    for (const Case &c : cases)
        expectStopsAndRunsClean(oneSequence(c.model, c.layout), c.wanted, c.threads, c.name);
}

namespace {

// N sequences of the given lengths, each with its own prior (used when
// priorPerSequence), emissions and transitions (or one matrix for all).
Inputs manySequences(int K, const std::vector<int32_t> &lengths, TransitionLayout layout, bool priorPerSequence,
                     uint64_t seed)
{
    Inputs in;
    in.K = K;
    in.T = std::accumulate(lengths.begin(), lengths.end(), 0);
    in.layout = layout;
    in.lengths = lengths;
    in.priorPerSequence = priorPerSequence;
    if (layout == TRANSITION_FIXED)
        in.transition = randomFixedModel(K, 3, seed++).transition;
    for (size_t n = 0; n < lengths.size(); ++n) {
        Model m = randomModel(K, lengths[n] > 1 ? lengths[n] : 2, seed++);
        if (n == 0 || priorPerSequence)
            in.prior.insert(in.prior.end(), m.prior.begin(), m.prior.end());
        in.emission.insert(in.emission.end(), m.emission.begin(), m.emission.begin() + (size_t)K * lengths[n]);
        if (layout == TRANSITION_PER_STEP)
            in.transition.insert(in.transition.end(), m.transition.begin(),
                                 m.transition.begin() + (size_t)K * K * (lengths[n] - 1));
    }
    return in;
}

// Sequence n of a call alone, as a call of its own.
Inputs sequenceAlone(const Inputs &all, size_t n)
{
    size_t K = all.K, start = 0;
    for (size_t q = 0; q < n; ++q)
        start += all.lengths[q];
    size_t L = all.lengths[n], moves = start - n;
    Inputs in;
    in.K = all.K;
    in.T = (int)L;
    in.layout = all.layout;
    size_t prior = all.priorPerSequence ? K * n : 0;
    in.prior.assign(all.prior.begin() + prior, all.prior.begin() + prior + K);
    in.emission.assign(all.emission.begin() + K * start, all.emission.begin() + K * (start + L));
    if (all.layout == TRANSITION_FIXED)
        in.transition = all.transition;
    else
        in.transition.assign(all.transition.begin() + K * K * moves, all.transition.begin() + K * K * (moves + L - 1));
    return in;
}

// One call per sequence, on one thread, its results put side by side; with
// xi summed, +0.0 plus each step's xi of every sequence, in sequence order
// and then step order.
Outputs sideBySide(const Inputs &all, uint32_t wanted)
{
    Outputs o;
    size_t KK = (size_t)all.K * all.K;
    if ((wanted & WANT_XI) && (wanted & WANT_XI_SUM))
        o.xi.assign(KK, 0.0);
    for (size_t n = 0; n < all.lengths.size(); ++n) {
        Outputs one = runCall(sequenceAlone(all, n), wanted & ~uint32_t(WANT_XI_SUM), 1);
        auto append = [](std::vector<double> &to, const std::vector<double> &from) {
            to.insert(to.end(), from.begin(), from.end());
        };
        append(o.alpha, one.alpha);
        append(o.forwardScale, one.forwardScale);
        append(o.beta, one.beta);
        append(o.backwardScale, one.backwardScale);
        append(o.gamma, one.gamma);
        if (!(wanted & WANT_XI_SUM))
            append(o.xi, one.xi);
        else
            for (size_t s = 0; s + 1 < (size_t)all.lengths[n]; ++s)
                for (size_t k = 0; k < KK; ++k)
                    o.xi[k] += one.xi[k + KK * s];
    }
    return o;
}

const uint32_t wantedSets[] = {0, WANT_BETA, WANT_BETA | WANT_GAMMA, everyResult, summedXi};

}  // namespace

// Many sequences in one call, lengths of 1 among them: for each layout, a
// prior for all or one for each, every set of results and thread counts 1,
// 2, 3 and 8, the bits of one call per sequence put side by side, and xi
// summed as the steps' xi summed in sequence order, then step order. Few
// states, a few more (K = 9), many, calls large enough for every thread to
// take sequences, sequences of one step alone, whose xi is +0.0, and no
// states, whose backward scales are 1 at each sequence's last step.
TEST(ForwardBackwardRun, ManySequencesGiveTheBitsOfOneCallPerSequence)
{
    std::vector<int32_t> manyLengths;
    for (int n = 0; n < 40; ++n)
        manyLengths.push_back(n % 7 == 3 ? 1 : 150 + 37 * (n % 5));
    struct Case {
        int K;
        std::vector<int32_t> lengths;
        bool team; // large enough for a team of sequences
    };
    const Case cases[] = {
        {3, {5, 1, 7, 2, 1, 30}, false},      {9, {1, 40, 3, 17}, false}, {20, {60, 1, 25, 2}, false},
        {8, manyLengths, true}, {64, {300, 280, 1, 310, 290, 305}, true}, {4, {1, 1, 1}, false},
        {0, {3, 1, 2}, false},
    };
    uint64_t seed = 9000;
    for (const Case &c : cases)
        for (TransitionLayout layout : {TRANSITION_PER_STEP, TRANSITION_FIXED})
            for (bool priorPerSequence : {false, true}) {
                Inputs in = manySequences(c.K, c.lengths, layout, priorPerSequence, seed++);
                for (uint32_t wanted : wantedSets) {
                    Outputs want = sideBySide(in, wanted);
                    for (int32_t threads : {1, 2, 3, 8}) {
                        std::string where = "K=" + std::to_string(c.K) + " N=" + std::to_string(c.lengths.size()) +
                                            (layout == TRANSITION_FIXED ? " fixed" : " per step") +
                                            (priorPerSequence ? ", a prior each" : ", one prior") + ", wanted " +
                                            std::to_string(wanted) + ", " + std::to_string(threads) + " threads";
                        Outputs got = runCall(in, wanted, threads);
                        EXPECT_EQ(got.stopped, 0) << where;
                        if (c.team && threads > 1) {
                            EXPECT_GT(got.parts, 1) << where;
                        }
                        expectSameBits(got, want, where);
                    }
                }
            }
}

// Sequences in vector lanes, for every variant the machine runs (lanes of 2,
// 4 and 8): every set of results, thread counts 1, 2, 3 and 8, a prior for
// all or one for each, one matrix for every move and a slice for each move
// (in the lanes up to 4 states), the bits of one call per sequence.
// Lengths of 1 and 2 among others, so that a lane takes several sequences in
// one block; uneven sets, one sequence longer than a lane takes beside many
// of one and two steps; fewer sequences than lanes; and every K up to the
// most states lanes take, with one beyond.
TEST(ForwardBackwardRun, SequencesInLanesGiveTheBitsOfOneCallPerSequence)
{
    std::vector<int32_t> mixed, uneven, even(40, 37);
    for (int n = 0; n < 61; ++n)
        mixed.push_back(n % 5 == 2 ? 1 : n % 7 == 3 ? 2 : 3 + (n * 13) % 50);
    uneven.push_back(9000);
    for (int n = 0; n < 300; ++n)
        uneven.push_back(1 + n % 2);
    uneven.push_back(5000);
    uneven.push_back(1);
    struct Case {
        std::vector<int> states;
        std::vector<int32_t> lengths;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 16, 17}, mixed},
        {{2, 16}, uneven},
        {{4, 11}, even},
        {{3, 8}, {4, 1, 6}},
        {{5}, {1, 1}},
    };
    uint64_t seed = 12000;
    for (const Case &c : cases)
        for (int K : c.states)
            for (TransitionLayout layout : {TRANSITION_FIXED, TRANSITION_PER_STEP})
                for (bool priorPerSequence : {false, true}) {
                    Inputs in = manySequences(K, c.lengths, layout, priorPerSequence, seed++);
                    for (uint32_t wanted : wantedSets) {
                        Outputs want = sideBySide(in, wanted);
                        for (int v = 0; v < VECTOR_VARIANTS; ++v) {
                            VectorVariant variant = (VectorVariant)v;
                            if (!vectorVariantRuns(variant))
                                continue;
                            for (int32_t threads : {1, 2, 3, 8}) {
                                std::string where = "K=" + std::to_string(K) + " N=" +
                                                    std::to_string(c.lengths.size()) +
                                                    (layout == TRANSITION_FIXED ? " fixed" : " per step") +
                                                    (priorPerSequence ? ", a prior each" : ", one prior") +
                                                    ", wanted " + std::to_string(wanted) + ", " +
                                                    vectorVariantName(variant) + ", " + std::to_string(threads) +
                                                    " threads";
                                int32_t lanes = -1;
                                Outputs got = runCall(in, wanted, threads, nullptr, variant, &lanes);
                                EXPECT_EQ(got.stopped, 0) << where;
                                bool laneCase = K <= (layout == TRANSITION_FIXED ? 16 : 4);
                                EXPECT_EQ(lanes, laneCase ? vectorVariantBits(variant) / 64 : 0) << where;
                                expectSameBits(got, want, where);
                            }
                        }
                    }
                }
}

// The workspace is the same at every thread count, and takes no more than
// the results beside a few K x K buffers for each thread it has room for.
TEST(ForwardBackwardRun, ManySequencesTakeTheSameWorkspaceAtEveryThreadCount)
{
    std::vector<int32_t> lengths(1000, 100);
    for (uint32_t wanted : {summedXi, everyResult}) {
        ForwardBackwardRequest one{64, 100000, TRANSITION_FIXED, wanted, 1000, lengths.data(), 0, 1,
                                   vectorVariantChosen(), 0};
        ForwardBackwardRequest many = one;
        many.threadLimit = 64;
        ForwardBackwardPlan onePlan = forwardBackwardPlan(&one), manyPlan = forwardBackwardPlan(&many);
        EXPECT_EQ(forwardBackwardWorkDoubles(&onePlan), forwardBackwardWorkDoubles(&manyPlan));
        EXPECT_EQ(onePlan.team.parts, 1);
        double results = 4.0 * 64 * 100000;
        EXPECT_LT(forwardBackwardWorkDoubles(&manyPlan), results / 8) << wanted;
    }
}

// Many sequences stop in the same way, on one thread, where each sequence's
// steps join xi's sums as it ends, and in a team that takes sequences in turn.
TEST(ForwardBackwardRun, ManySequencesStopAtAnInterruptAndRunCleanAfter)
{
    std::vector<int32_t> lengths;
    for (int n = 0; n < 120; ++n)
        lengths.push_back(n % 9 == 4 ? 1 : 200 + 50 * (n % 7));
    Inputs fixed = manySequences(16, lengths, TRANSITION_FIXED, true, 9500);
    expectStopsAndRunsClean(fixed, summedXi, 1, "many sequences, one thread, xi summed");
    expectStopsAndRunsClean(fixed, summedXi, 8, "many sequences, a team, xi summed");
    expectStopsAndRunsClean(manySequences(24, lengths, TRANSITION_PER_STEP, false, 9600), everyResult, 3,
                            "many sequences, a team, xi for each step");
}

// The plan says how a call runs, and its text says so: no states, the calling
// thread alone (one sequence or many), a team of one sequence's steps, a team
// of whole sequences; and the variant is the one the request names.
// The calls of a kind try each way they may run (the team, half and a
// quarter of it, one thread, and with groups the passes each on one thread)
// on their first calls, then keep the fastest: every call gives the bits of
// one thread's, whichever way it took. One sequence with and without groups
// that share a pass, and many sequences in lanes.
TEST(ForwardBackwardRun, EveryWayTheChoiceTakesGivesTheSameBits)
{
    struct Case {
        int K, T;
        uint32_t wanted;
        std::vector<int32_t> lengths;
    };
    const Case cases[] = {{64, 600, everyResult, {}}, {130, 120, everyResult, {}}, {4, 20000, summedXi, std::vector<int32_t>(100, 200)}};
    uint64_t seed = 17000;
    measuredChoiceForget();
    for (const Case &c : cases) {
        Inputs in = c.lengths.empty() ? oneSequence(randomModel(c.K, c.T, seed++), TRANSITION_PER_STEP)
                                      : manySequences(c.K, c.lengths, TRANSITION_FIXED, false, seed++);
        std::string name = "K=" + std::to_string(c.K) + " T=" + std::to_string(c.T);
        Outputs want = runCall(in, c.wanted, 1);
        std::set<int32_t> parts;
        int32_t planned = runCall(in, c.wanted, 8).parts;
        ASSERT_GT(planned, 1) << name << ": too small for a team";
        for (int call = 0; call < 14; ++call) {
            Outputs got = runCall(in, c.wanted, 8, nullptr, vectorVariantChosen(), nullptr, true);
            parts.insert(got.parts);
            expectSameBits(got, want, name + ", call " + std::to_string(call));
        }
        // The team and its half are always tried; whether the ways of fewer
        // threads are depends on the times.
        EXPECT_TRUE(parts.count(planned)) << name;
        EXPECT_TRUE(parts.count(planned / 2)) << name;
    }
    measuredChoiceForget();
}

TEST(ForwardBackwardRun, ThePlanDecidesHowTheCallRuns)
{
    std::vector<int32_t> lengths(100, 500);
    struct Row {
        int32_t K, T;
        uint32_t wanted;
        int32_t sequences, threads;
        ForwardBackwardStrategy strategy;
        const char *text;
    };
    const Row rows[] = {
        {0, 10, everyResult, 1, 8, FORWARD_BACKWARD_NO_STATES, "strategy=no-states"},
        {4, 100, everyResult, 1, 8, FORWARD_BACKWARD_ONE_THREAD, "strategy=one-thread"},
        {64, 5000, everyResult, 1, 1, FORWARD_BACKWARD_ONE_THREAD, "strategy=one-thread"},
        {64, 5000, everyResult, 1, 8, FORWARD_BACKWARD_STEP_TEAM, "strategy=step-team parts=8"},
        {8, 50000, summedXi, 100, 1, FORWARD_BACKWARD_ONE_THREAD, "strategy=one-thread"},
        {8, 50000, summedXi, 100, 8, FORWARD_BACKWARD_SEQUENCE_TEAM, "strategy=sequence-team parts=8"},
    };
    for (const Row &row : rows) {
        ForwardBackwardRequest request{row.K, row.T, TRANSITION_PER_STEP, row.wanted, row.sequences,
                                       row.sequences > 1 ? lengths.data() : nullptr, 0, row.threads,
                                       VECTOR_SSE2, 0};
        ForwardBackwardPlan plan = forwardBackwardPlan(&request);
        char text[512];
        int length = forwardBackwardPlanText(&plan, text, sizeof text);
        EXPECT_EQ(plan.strategy, row.strategy) << text;
        EXPECT_EQ(plan.variant, VECTOR_SSE2);
        EXPECT_LT(length, (int)sizeof text);
        EXPECT_EQ(std::string(text).rfind(row.text, 0), 0u) << text;
        EXPECT_NE(std::string(text).find("variant=sse2"), std::string::npos) << text;
    }
    // A text cut short still ends.
    ForwardBackwardRequest request{4, 100, TRANSITION_PER_STEP, everyResult, 1, nullptr, 0, 1, VECTOR_SSE2, 0};
    ForwardBackwardPlan plan = forwardBackwardPlan(&request);
    char shortText[9];
    EXPECT_GT(forwardBackwardPlanText(&plan, shortText, sizeof shortText), 8);
    EXPECT_EQ(std::string(shortText), "strategy");
}
