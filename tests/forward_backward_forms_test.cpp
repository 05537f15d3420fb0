// forwardBackward with one transition matrix for every move, and with xi
// summed over the steps, on plain buffers: for every variant the machine runs,
// every set of results and several thread counts, the same bits as the long
// forms, that is the reference run on the matrix repeated for each move, and
// its xi summed from +0.0 in increasing step order. Every output and working
// buffer starts out full of NaNs, so an entry left unwritten shows.
#include "forward_backward_plan.h"
#include "forward_backward_reference.h"
#include "host_call.h"
#include "parallel.h"
#include "random_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

using namespace tilesweep;

namespace {

// What the entry point asks for at nlhs 2, 4, 5 and 6, and at 6 with xi summed.
const uint32_t wantedSets[] = {0, WANT_BETA, WANT_BETA | WANT_GAMMA, WANT_BETA | WANT_GAMMA | WANT_XI,
                               WANT_BETA | WANT_GAMMA | WANT_XI | WANT_XI_SUM};
const char *const wantedNames[] = {"forward", "backward", "posterior", "pairwise", "pairwise summed"};

struct Form {
    const char *name;
    TransitionLayout layout;
};
const Form forms[] = {{"per-step matrices", TRANSITION_PER_STEP}, {"one fixed matrix", TRANSITION_FIXED}};

// The results wanted, each starting out NaN; the others stay empty.
ForwardBackwardResult runKernel(VectorVariant variant, const std::vector<double> &transition,
                                TransitionLayout layout, const Model &m, uint32_t wanted, int32_t threads)
{
    const double garbage = std::numeric_limits<double>::quiet_NaN();
    size_t K = m.K, T = m.T;
    ForwardBackwardResult r;
    r.alpha.assign(K * T, garbage);
    r.forwardScale.assign(T, garbage);
    if (wanted & WANT_BETA) {
        r.beta.assign(K * T, garbage);
        r.backwardScale.assign(T, garbage);
    }
    if (wanted & WANT_GAMMA)
        r.gamma.assign(K * T, garbage);
    if (wanted & WANT_XI)
        r.xi.assign((wanted & WANT_XI_SUM) ? K * K : K * K * (T - 1), garbage);
    ForwardBackwardResults results{wanted,           r.alpha.data(), r.forwardScale.data(), r.beta.data(),
                                   r.backwardScale.data(), r.gamma.data(), r.xi.data()};
    ForwardBackwardRequest request{m.K, m.T, layout, wanted, 1, nullptr, 0, threads, variant, 0};
    ForwardBackwardPlan plan = forwardBackwardPlan(&request);
    std::vector<double> work(forwardBackwardWorkDoubles(&plan), garbage);
    forwardBackwardRun(&plan, m.prior.data(), transition.data(), m.emission.data(), &results, work.data(), nullptr);
    return r;
}

// A model given with a fixed matrix and with per-step matrices, in every
// form, for every variant, set of results and thread count: the bits of the
// long form in each result wanted.
void expectFormsMatchLongForms(const Model &fixed, const std::string &label, const std::vector<int32_t> &threadCounts = {1})
{
    const int K = fixed.K, T = fixed.T;
    std::vector<double> repeated = repeatedForEachMove(fixed.transition, K, T);
    ForwardBackwardResult want = referenceForwardBackward(fixed.prior, repeated, fixed.emission, K, T);
    std::vector<double> wantXiSum = summedOverSteps(want.xi, K, T);
    for (int v = 0; v < VECTOR_VARIANTS; ++v) {
        VectorVariant variant = VectorVariant(v);
        if (!vectorVariantRuns(variant))
            continue;
        for (const Form &form : forms)
            for (int32_t threads : threadCounts)
                for (int w = 0; w < 5; ++w) {
                    uint32_t wanted = wantedSets[w];
                    // The per-step form with xi for each step is the kernel's own suite.
                    if (form.layout == TRANSITION_PER_STEP && !(wanted & WANT_XI_SUM))
                        continue;
                    std::string where = label + " " + form.name + " " + vectorVariantName(variant) + " " +
                                        wantedNames[w] + " " + std::to_string(threads) + " threads";
                    const std::vector<double> &transition =
                        form.layout == TRANSITION_FIXED ? fixed.transition : repeated;
                    ForwardBackwardResult got = runKernel(variant, transition, form.layout, fixed, wanted, threads);
                    EXPECT_TRUE(bitsEqual(got.alpha, want.alpha)) << where << " alpha";
                    EXPECT_TRUE(bitsEqual(got.forwardScale, want.forwardScale)) << where << " forwardScale";
                    if (wanted & WANT_BETA) {
                        EXPECT_TRUE(bitsEqual(got.beta, want.beta)) << where << " beta";
                        EXPECT_TRUE(bitsEqual(got.backwardScale, want.backwardScale)) << where << " backwardScale";
                    }
                    if (wanted & WANT_GAMMA) {
                        EXPECT_TRUE(bitsEqual(got.gamma, want.gamma)) << where << " gamma";
                    }
                    if (wanted & WANT_XI) {
                        EXPECT_TRUE(bitsEqual(got.xi, (wanted & WANT_XI_SUM) ? wantXiSum : want.xi)) << where << " xi";
                    }
                }
    }
}

std::string labelOf(int K, int T, const char *what)
{
    return "K=" + std::to_string(K) + " T=" + std::to_string(T) + " " + what;
}

}  // namespace

// Shapes that reach every path of the passes: fewer states than a group of
// to-states, whole groups and a remainder, the copies for few states, and
// T = 1 and 2, where xi summed has no step or one; with T = 9 the forward
// pass reads the one matrix by rows, in blocks of every width (31 states).
TEST(ForwardBackwardForms, MatchTheLongFormsOnEveryPath)
{
    const int stateCounts[] = {0, 1, 2, 3, 5, 8, 9, 16, 17, 31, 64, 65};
    const int stepCounts[] = {1, 2, 3, 4, 7, 9};
    uint64_t seed = 6000;
    for (int K : stateCounts)
        for (int T : stepCounts)
            expectFormsMatchLongForms(randomFixedModel(K, T, seed++), labelOf(K, T, "random"));
}

// Negative zeros, which the summed xi turns into +0.0 as a sum from +0.0
// does, a zero emission column whose NaNs must reach the sum, an infinite
// weight, and a xi long enough to be written with non-temporal stores.
TEST(ForwardBackwardForms, MatchTheLongFormsOnSpecialValues)
{
    struct Case {
        const char *name;
        int K, T;
        void (*spoil)(Model &);
    };
    const Case cases[] = {
        {"negative zeros", 3, 5, [](Model &m) {
             m.transition[1] = -0.0;
             m.transition[5] = -0.0;
             m.prior[2] = -0.0;
         }},
        {"negative zeros", 9, 4, [](Model &m) {
             for (size_t k = 0; k < m.transition.size(); k += 4)
                 m.transition[k] = -0.0;
         }},
        {"zero emission column", 6, 6, [](Model &m) {
             for (int i = 0; i < m.K; ++i)
                 m.emission[i + m.K * 3] = 0.0;
         }},
        {"infinite transition", 17, 5, [](Model &m) { m.transition[20] = INFINITY; }},
        {"large xi", 65, 260, [](Model &) {}},
    };
    uint64_t seed = 7000;
    for (const Case &c : cases) {
        Model m = randomFixedModel(c.K, c.T, seed++);
        c.spoil(m);
        expectFormsMatchLongForms(m, labelOf(c.K, c.T, c.name));
    }
}

// Calls large enough to be shared out among threads: the same bits with 1, 2,
// 3, 8 and as many threads as the machine has; with one matrix for every
// move, which stays in the cache, steps are shared only with many states
// (K = 260).
TEST(ForwardBackwardForms, MatchTheLongFormsWithEveryThreadCount)
{
    const int sizes[][2] = {{4, 70000}, {20, 3000}, {64, 300}, {260, 64}};
    std::vector<int32_t> threadCounts = {1, 2, 3, 8, std::max<int32_t>(parallelThreadCount(), 4)};
    uint64_t seed = 8000;
    for (auto &size : sizes)
        expectFormsMatchLongForms(randomFixedModel(size[0], size[1], seed++), labelOf(size[0], size[1], "threaded"),
                                  threadCounts);
}
