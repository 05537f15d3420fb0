// forwardBackward on plain buffers against the reference written from the
// formulas, bit for bit, for every variant the machine runs and every set of
// results a call can ask for, over shapes that reach every path of the kernel:
// fewer states than one group of to-states, whole groups and a remainder,
// products kept plain and kept rotated, and runs of steps long enough to fill
// and drain the pipeline of the pairwise pass. Every output and working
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

// How far a call goes: what the entry point asks for at nlhs 2, 4, 5 and 6.
enum Depth { FORWARD, BACKWARD, POSTERIOR, PAIRWISE };
const Depth depths[] = {FORWARD, BACKWARD, POSTERIOR, PAIRWISE};
const char *const depthNames[] = {"forward", "backward", "posterior", "pairwise"};

struct Run {
    ForwardBackwardResult results;
    std::vector<double> work;
};

// The results a depth asks for, each starting out NaN; the others stay empty.
Run runKernel(VectorVariant variant, const Model &m, Depth depth, int32_t threads = 1, int passesUngrouped = 0)
{
    const double garbage = std::numeric_limits<double>::quiet_NaN();
    size_t K = m.K, T = m.T;
    Run run;
    ForwardBackwardResult &r = run.results;
    r.alpha.assign(K * T, garbage);
    r.forwardScale.assign(T, garbage);
    if (depth >= BACKWARD) {
        r.beta.assign(K * T, garbage);
        r.backwardScale.assign(T, garbage);
    }
    if (depth >= POSTERIOR)
        r.gamma.assign(K * T, garbage);
    if (depth >= PAIRWISE)
        r.xi.assign(K * K * (T - 1), garbage);
    uint32_t wanted = (depth >= BACKWARD ? WANT_BETA : 0) | (depth >= POSTERIOR ? WANT_GAMMA : 0) |
                      (depth >= PAIRWISE ? WANT_XI : 0);
    ForwardBackwardResults results{wanted,           r.alpha.data(), r.forwardScale.data(), r.beta.data(),
                                   r.backwardScale.data(), r.gamma.data(), r.xi.data()};
    ForwardBackwardRequest request{m.K, m.T, TRANSITION_PER_STEP, wanted, 1, nullptr, 0, threads, variant,
                                   passesUngrouped};
    ForwardBackwardPlan plan = forwardBackwardPlan(&request);
    run.work.assign(forwardBackwardWorkDoubles(&plan), garbage);
    forwardBackwardRun(&plan, m.prior.data(), m.transition.data(), m.emission.data(), &results, run.work.data(), nullptr);
    return run;
}

std::string labelOf(int K, int T, const char *variant)
{
    return "K=" + std::to_string(K) + " T=" + std::to_string(T) + " " + variant;
}

// Every variant this machine runs, at every depth and with each thread count,
// gives the reference's bits in each result it was asked for; with
// ungroupedToo, also with each pass on one thread of the team.
void expectKernelMatchesReference(const Model &m, const std::string &label, const std::vector<int32_t> &threadCounts = {1},
                                  bool ungroupedToo = false)
{
    ForwardBackwardResult want = referenceForwardBackward(m.prior, m.transition, m.emission, m.K, m.T);
    for (int v = 0; v < VECTOR_VARIANTS; ++v) {
        VectorVariant variant = VectorVariant(v);
        if (!vectorVariantRuns(variant))
            continue;
        for (int32_t threads : threadCounts)
        for (int ungrouped = 0; ungrouped <= (ungroupedToo ? 1 : 0); ++ungrouped)
        for (Depth depth : depths) {
            std::string where = label + " " + vectorVariantName(variant) + " " + depthNames[depth] + " " +
                                std::to_string(threads) + " threads" + (ungrouped ? ", passes ungrouped" : "");
            ForwardBackwardResult got = runKernel(variant, m, depth, threads, ungrouped).results;
            EXPECT_TRUE(bitsEqual(got.alpha, want.alpha)) << where << " alpha";
            EXPECT_TRUE(bitsEqual(got.forwardScale, want.forwardScale)) << where << " forwardScale";
            if (depth >= BACKWARD) {
                EXPECT_TRUE(bitsEqual(got.beta, want.beta)) << where << " beta";
                EXPECT_TRUE(bitsEqual(got.backwardScale, want.backwardScale)) << where << " backwardScale";
            }
            if (depth >= POSTERIOR) {
                EXPECT_TRUE(bitsEqual(got.gamma, want.gamma)) << where << " gamma";
            }
            if (depth >= PAIRWISE) {
                EXPECT_TRUE(bitsEqual(got.xi, want.xi)) << where << " xi";
            }
        }
    }
}

}  // namespace

TEST(ForwardBackwardKernel, MatchesTheReferenceOnEveryPath)
{
    const int stateCounts[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 63, 64, 65, 128};
    const int stepCounts[] = {1, 2, 3, 4, 5, 7};
    uint64_t seed = 1000;
    for (int K : stateCounts)
        for (int T : stepCounts)
            expectKernelMatchesReference(randomModel(K, T, seed++), labelOf(K, T, "random"));
}

// Values the recursion does not expect: zero sums, infinities, negative
// weights, subnormal products. The NaNs and infinities they make must come
// out as the reference makes them.
TEST(ForwardBackwardKernel, MatchesTheReferenceOnSpecialValues)
{
    struct Case {
        const char *name;
        int K, T;
        void (*spoil)(Model &);
    };
    const Case cases[] = {
        {"zero emission column", 9, 6, [](Model &m) {
             for (int i = 0; i < m.K; ++i)
                 m.emission[i + m.K * 3] = 0.0;
         }},
        {"zero emission column", 65, 5, [](Model &m) {
             for (int i = 0; i < m.K; ++i)
                 m.emission[i + m.K * 1] = 0.0;
         }},
        {"infinite transition", 17, 6, [](Model &m) { m.transition[5 + m.K * m.K * 2] = INFINITY; }},
        {"infinite transition", 64, 6, [](Model &m) { m.transition[70 + m.K * m.K * 3] = INFINITY; }},
        {"negative weights", 10, 7, [](Model &m) {
             for (size_t k = 0; k < m.transition.size(); k += 3)
                 m.transition[k] = -m.transition[k];
         }},
        {"subnormal emissions", 8, 6, [](Model &m) {
             for (size_t k = 0; k < m.emission.size(); k += 2)
                 m.emission[k] *= 1e-310;
         }},
    };
    uint64_t seed = 2000;
    for (const Case &c : cases) {
        Model m = randomModel(c.K, c.T, seed++);
        c.spoil(m);
        expectKernelMatchesReference(m, labelOf(c.K, c.T, c.name));
    }
}

// A xi of more than 8 MiB is written with non-temporal stores, on a path of its own.
TEST(ForwardBackwardKernel, MatchesTheReferenceWithALargeXi)
{
    expectKernelMatchesReference(randomModel(65, 260, 3000), labelOf(65, 260, "large xi"));
}

// Calls large enough to be shared out among threads: few states, whose
// passes stay on one thread each; more, whose forward steps are shared within
// a group, in shares of whole lines of states and a remainder (K = 130: 17
// lines); and more again, whose backward steps are shared too (K = 260, 33
// lines, with eight threads or more); split among 2, 3, 5, 8 and 16 threads
// and as many as the machine has, and with each pass on one thread of the
// team (a way the entry point may choose): the same bits as the reference,
// whatever the split.
TEST(ForwardBackwardKernel, MatchesTheReferenceWithEveryThreadCount)
{
    const int sizes[][2] = {{4, 70000}, {20, 3000}, {64, 300}, {130, 130}, {260, 64}};
    std::vector<int32_t> threadCounts = {2, 3, 5, 8, 16, std::max<int32_t>(parallelThreadCount(), 4)};
    uint64_t seed = 4000;
    for (auto &size : sizes)
        expectKernelMatchesReference(randomModel(size[0], size[1], seed++), labelOf(size[0], size[1], "threaded"),
                                     threadCounts, size[0] >= 130);
}
