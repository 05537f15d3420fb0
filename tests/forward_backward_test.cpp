// forwardBackward on plain buffers against the reference written from the
// formulas, bit for bit, over shapes that reach every path of the kernel:
// fewer states than one group of to-states, whole groups and a remainder,
// products kept plain and kept rotated, and runs of steps long enough to fill
// and drain the pipeline of the pairwise pass. Every output and working
// buffer starts out full of NaNs, so an entry left unwritten shows.
#include "forward_backward.h"
#include "forward_backward_reference.h"
#include "host_call.h"
#include "random_model.h"

#include <cmath>
#include <limits>
#include <string>

using namespace tilesweep;

namespace {

struct Buffers {
    std::vector<double> alpha, forwardScale, beta, backwardScale, gamma, xi;
    std::vector<double> transitionWork, forwardAccumulator, previousForward, backwardAccumulator, nextBackward,
        posterior, pairwise;
};

ForwardBackwardResult runKernel(const Model &m)
{
    const double garbage = std::numeric_limits<double>::quiet_NaN();
    size_t K = m.K, T = m.T;
    Buffers b{std::vector<double>(K * T, garbage),     std::vector<double>(T, garbage),
              std::vector<double>(K * T, garbage),     std::vector<double>(T, garbage),
              std::vector<double>(K * T, garbage),     std::vector<double>(K * K * (T - 1), garbage),
              std::vector<double>(K * K, garbage),     std::vector<double>(K, garbage),
              std::vector<double>(K, garbage),         std::vector<double>(K, garbage),
              std::vector<double>(K, garbage),         std::vector<double>(K, garbage),
              std::vector<double>(K * K, garbage)};
    ForwardBackwardWork work{b.transitionWork.data(),      b.forwardAccumulator.data(), b.previousForward.data(),
                             b.backwardAccumulator.data(), b.nextBackward.data(),       b.posterior.data(),
                             b.pairwise.data()};
    forwardBackward(m.prior.data(), m.transition.data(), m.emission.data(), m.K, m.T, b.alpha.data(),
                    b.forwardScale.data(), b.beta.data(), b.backwardScale.data(), b.gamma.data(), b.xi.data(), &work);
    return ForwardBackwardResult{b.alpha, b.forwardScale, b.beta, b.backwardScale, b.gamma, b.xi};
}

void expectKernelMatchesReference(const Model &m, const std::string &label)
{
    ForwardBackwardResult got = runKernel(m);
    ForwardBackwardResult want = referenceForwardBackward(m.prior, m.transition, m.emission, m.K, m.T);
    EXPECT_TRUE(bitsEqual(got.alpha, want.alpha)) << label << " alpha";
    EXPECT_TRUE(bitsEqual(got.forwardScale, want.forwardScale)) << label << " forwardScale";
    EXPECT_TRUE(bitsEqual(got.beta, want.beta)) << label << " beta";
    EXPECT_TRUE(bitsEqual(got.backwardScale, want.backwardScale)) << label << " backwardScale";
    EXPECT_TRUE(bitsEqual(got.gamma, want.gamma)) << label << " gamma";
    EXPECT_TRUE(bitsEqual(got.xi, want.xi)) << label << " xi";
}

std::string labelOf(int K, int T, const char *variant)
{
    return "K=" + std::to_string(K) + " T=" + std::to_string(T) + " " + variant;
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
