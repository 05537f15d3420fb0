// forwardBackwardRun beyond one plain call: stopped by an interrupt, early,
// midway and at its last check, on one thread and in teams, and then run
// again to the same bits; and many sequences in one call, bit for bit the
// same as one call per sequence put side by side, at every thread count.
// Every output and working buffer starts out full of NaNs, so an entry left
// unwritten shows.
#include "forward_backward.h"
#include "host_call.h"
#include "parallel.h"
#include "random_model.h"

#include <atomic>
#include <limits>
#include <numeric>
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
};

int32_t sequencesOf(const Inputs &in)
{
    return in.lengths.empty() ? 1 : (int32_t)in.lengths.size();
}

Outputs runCall(const Inputs &in, uint32_t wanted, int32_t threads, const ForwardBackwardInterrupt *interrupt = nullptr)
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
                                   in.lengths.empty() ? nullptr : in.lengths.data(), in.priorPerSequence, threads};
    ForwardBackwardPlan plan = forwardBackwardPlan(&request);
    std::vector<double> work(forwardBackwardWorkDoubles(&plan), garbage);
    o.stopped = forwardBackwardRun(&plan, in.prior.data(), in.transition.data(), in.emission.data(), &results,
                                   work.data(), interrupt);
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
    for (const Case &c : cases) {
        Inputs in = oneSequence(c.model, c.layout);
        CountingInterrupt counting;
        Outputs clean = runCall(in, c.wanted, c.threads, &counting.interrupt);
        ASSERT_EQ(clean.stopped, 0) << c.name;
        int64_t checks = counting.polls;
        ASSERT_GE(checks, 4) << c.name << ": too small to be stopped midway";
        for (int64_t stopAt : {int64_t(1), checks / 2, checks}) {
            std::string where = std::string(c.name) + ", stopped at check " + std::to_string(stopAt) + " of " +
                                std::to_string(checks);
            CountingInterrupt stopping;
            stopping.stopAt = stopAt;
            Outputs stopped = runCall(in, c.wanted, c.threads, &stopping.interrupt);
            int64_t polls = stopping.polls;
            // A team's threads share the checks as their runs fall: the last
            // check of one run may not come in another.
            if (c.threads == 1 || stopAt < checks) {
                EXPECT_GE(polls, stopAt) << where;
            }
            EXPECT_EQ(stopped.stopped, polls >= stopAt ? 1 : 0) << where;
            EXPECT_LE(polls, stopAt + c.threads - 1) << where;
            Outputs again = runCall(in, c.wanted, c.threads);
            EXPECT_EQ(again.stopped, 0) << where;
            expectSameBits(again, clean, where + ", run again");
        }
    }
}
