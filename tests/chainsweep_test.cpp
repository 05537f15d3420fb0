// chainsweep through the standalone host: the worked example, edge cases,
// random models against the reference, consistency, and refused inputs.
#include "forward_backward_reference.h"
#include "host_call.h"
#include "random_model.h"
#include "threads_variable.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <limits>

using namespace tilesweep;

namespace {

const Plugin &chainsweep()
{
    static Plugin plugin("chainsweep");
    return plugin;
}

struct Call {
    CallResult result;
    std::vector<double> out(int k) const { return realValues(result.output(k)); }
};

Call run(const std::vector<const mxArray *> &inputs, int nlhs = 6)
{
    return Call{callPlugin(chainsweep(), nlhs, inputs)};
}

Call runModel(const Model &m)
{
    Array prior = row(m.prior);
    Array transition = doubleArray({m.K, m.K, m.T - 1}, m.transition);
    Array emission = doubleArray({m.K, m.T}, m.emission);
    Array K = scalar(m.K), T = scalar(m.T);
    return run({prior.get(), transition.get(), emission.get(), K.get(), T.get()});
}

void expectMatchesReference(const Model &m, const Call &call)
{
    ASSERT_TRUE(call.result.returned()) << call.result.error;
    ForwardBackwardResult want = referenceForwardBackward(m.prior, m.transition, m.emission, m.K, m.T);
    const std::vector<double> *expected[] = {&want.alpha, &want.forwardScale, &want.beta,
                                             &want.backwardScale, &want.gamma, &want.xi};
    const char *names[] = {"alpha", "forwardScale", "beta", "backwardScale", "gamma", "xi"};
    for (int k = 0; k < 6; ++k)
        EXPECT_TRUE(bitsEqual(call.out(k), *expected[k])) << names[k] << " for K=" << m.K << " T=" << m.T;
}

const double notANumber = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(Chainsweep, WorkedExample)
{
    Array prior = row({0.5, 0.5}), transition = row({0.5, 0, 0.5, 1}), emission = row({1, 1, 1, 0.5});
    Array K = scalar(2), T = scalar(2);
    Call call = run({prior.get(), transition.get(), emission.get(), K.get(), T.get()});
    ASSERT_TRUE(call.result.returned()) << call.result.error;
    const std::vector<std::vector<double>> expected = {
        {0.5, 0.5, 0.4, 0.6}, {1, 0.625}, {0.6, 0.4, 1, 1}, {1.25, 1}, {0.6, 0.4, 0.4, 0.6}, {0.4, 0, 0.2, 0.4}};
    const std::vector<std::vector<int32_t>> shapes = {{2, 2}, {1, 2}, {2, 2}, {1, 2}, {2, 2}, {2, 2}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(dimsOf(call.result.output(k)), shapes[k]) << "output " << k;
        std::vector<double> got = call.out(k);
        ASSERT_EQ(got.size(), expected[k].size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], expected[k][i], 1e-15) << "output " << k << " index " << i;
    }
    // xi is created with three extents, (2, 2, 1).
    bool sawXi = false;
    for (int32_t i = 0; i < mxhostLogLength(); ++i)
        if (std::string(mxhostLogOperation(i)) == "mxCreateNumericArray_700")
            sawXi = mxhostLogArgument(i, 0) == 3 && mxhostLogArgument(i, 1) == mxDOUBLE_CLASS;
    EXPECT_TRUE(sawXi);
    expectMatchesReference(Model{2, 2, {0.5, 0.5}, {0.5, 0, 0.5, 1}, {1, 1, 1, 0.5}}, call);
}

TEST(Chainsweep, RandomModelsMatchTheReferenceBitForBit)
{
    const int sizes[][2] = {{1, 1}, {1, 6}, {2, 1}, {2, 2}, {3, 4}, {4, 9}, {5, 3}, {8, 7}, {13, 5}, {31, 4}, {64, 3}};
    uint64_t seed = 1;
    for (auto &size : sizes) {
        Model m = randomModel(size[0], size[1], seed++);
        expectMatchesReference(m, runModel(m));
    }
}

// Columns sum to one, xi's marginals are gamma, and the product of the forward
// scales is the likelihood summed over every state path.
TEST(Chainsweep, RandomModelsAreConsistent)
{
    const int sizes[][2] = {{1, 4}, {2, 5}, {3, 4}, {4, 3}};
    uint64_t seed = 100;
    for (auto &size : sizes) {
        const int K = size[0], T = size[1];
        Model m = randomModel(K, T, seed++);
        Call call = runModel(m);
        ASSERT_TRUE(call.result.returned());
        std::vector<double> alpha = call.out(0), c = call.out(1), beta = call.out(2), gamma = call.out(4), xi = call.out(5);
        for (int t = 0; t < T; ++t) {
            double alphaSum = 0, betaSum = 0, gammaSum = 0;
            for (int i = 0; i < K; ++i) {
                alphaSum += alpha[i + K * t];
                betaSum += beta[i + K * t];
                gammaSum += gamma[i + K * t];
            }
            EXPECT_NEAR(alphaSum, 1.0, 1e-14);
            EXPECT_NEAR(gammaSum, 1.0, 1e-14);
            EXPECT_NEAR(betaSum, t == T - 1 ? K : 1.0, 1e-14);
        }
        for (int t = 0; t + 1 < T; ++t) {
            double total = 0;
            for (int i = 0; i < K; ++i) {
                double rowSum = 0, columnSum = 0;
                for (int j = 0; j < K; ++j) {
                    rowSum += xi[i + K * j + K * K * t];
                    columnSum += xi[j + K * i + K * K * t];
                }
                total += rowSum;
                EXPECT_NEAR(rowSum, gamma[i + K * t], 1e-14);
                EXPECT_NEAR(columnSum, gamma[i + K * (t + 1)], 1e-14);
            }
            EXPECT_NEAR(total, 1.0, 1e-14);
        }
        double likelihood = 1.0;
        for (double scale : c)
            likelihood *= scale;
        double pathSum = 0.0;
        std::vector<int> z(T, 0);
        for (;;) {
            double weight = m.prior[z[0]] * m.emission[z[0]];
            for (int t = 1; t < T; ++t)
                weight *= m.transition[z[t - 1] + K * z[t] + K * K * (t - 1)] * m.emission[z[t] + K * t];
            pathSum += weight;
            int t = 0;
            while (t < T && ++z[t] == K)
                z[t++] = 0;
            if (t == T)
                break;
        }
        EXPECT_NEAR(likelihood / pathSum, 1.0, 1e-13) << "K=" << K << " T=" << T;
    }
}

TEST(Chainsweep, OneStepReadsNoTransition)
{
    Array prior = row({0.25, 0.75}), empty = doubleArray({0, 0}, {}), emission = row({0.5, 0.1});
    Array K = scalar(2), T = scalar(1);
    Call call = run({prior.get(), empty.get(), emission.get(), K.get(), T.get()});
    ASSERT_TRUE(call.result.returned()) << call.result.error;
    double c0 = 0.25 * 0.5 + 0.75 * 0.1;
    EXPECT_TRUE(bitsEqual(call.out(1), {c0}));
    EXPECT_TRUE(bitsEqual(call.out(0), {0.25 * 0.5 / c0, 0.75 * 0.1 / c0}));
    EXPECT_TRUE(bitsEqual(call.out(2), {1.0, 1.0}));
    EXPECT_TRUE(bitsEqual(call.out(3), {1.0}));
    EXPECT_EQ(mxGetNumberOfElements(call.result.output(5)), 0u);
    EXPECT_EQ(dimsOf(call.result.output(5)), (std::vector<int32_t>{2, 2, 0}));
}

TEST(Chainsweep, NoStatesGivesZeroScales)
{
    Array empty = doubleArray({0, 0}, {});
    Array K = scalar(0), T = scalar(3);
    Call call = run({empty.get(), empty.get(), empty.get(), K.get(), T.get()});
    ASSERT_TRUE(call.result.returned()) << call.result.error;
    EXPECT_EQ(dimsOf(call.result.output(0)), (std::vector<int32_t>{0, 3}));
    EXPECT_TRUE(bitsEqual(call.out(1), {0.0, 0.0, 0.0}));
    EXPECT_TRUE(bitsEqual(call.out(3), {0.0, 0.0, 1.0}));
    EXPECT_EQ(mxGetNumberOfElements(call.result.output(5)), 0u);
}

TEST(Chainsweep, OneStateGivesOnes)
{
    Model m{1, 4, {0.5}, {0.5, 0.25, 2.0}, {0.5, 2.0, 4.0, 0.125}};
    Call call = runModel(m);
    expectMatchesReference(m, call);
    EXPECT_TRUE(bitsEqual(call.out(0), {1, 1, 1, 1}));
    EXPECT_TRUE(bitsEqual(call.out(1), {0.25, 1.0, 1.0, 0.25}));
    EXPECT_TRUE(bitsEqual(call.out(3), {1.0, 1.0, 0.25, 1.0}));
    EXPECT_TRUE(bitsEqual(call.out(5), {1, 1, 1}));
}

// c(t) = 0 at the zero column: NaN forward from it, backward from the step before, everywhere in the posteriors.
TEST(Chainsweep, ZeroEmissionColumnSpreadsNaN)
{
    const int K = 2, T = 4, zeroStep = 2;
    Model m = randomModel(K, T, 7);
    m.emission[0 + K * zeroStep] = 0.0;
    m.emission[1 + K * zeroStep] = 0.0;
    Call call = runModel(m);
    expectMatchesReference(m, call);
    std::vector<double> alpha = call.out(0), c = call.out(1), beta = call.out(2), d = call.out(3);
    for (int t = 0; t < T; ++t) {
        EXPECT_EQ(std::isnan(c[t]), t > zeroStep) << t;
        EXPECT_EQ(std::isnan(d[t]), t < zeroStep - 1) << t;
        for (int i = 0; i < K; ++i) {
            EXPECT_EQ(std::isnan(alpha[i + K * t]), t >= zeroStep) << t;
            EXPECT_EQ(std::isnan(beta[i + K * t]), t <= zeroStep - 1) << t;
        }
    }
    EXPECT_EQ(c[zeroStep], 0.0);
    EXPECT_EQ(d[zeroStep - 1], 0.0);
    for (int k : {4, 5})
        for (double value : call.out(k))
            EXPECT_TRUE(std::isnan(value));
}

// K and T are read as the host reads a scalar: the real part of the first element, truncated toward zero.
TEST(Chainsweep, CountsAreTruncatedAndTransitionShapeDoesNotMatter)
{
    Model m = randomModel(3, 4, 11);
    Call reference = runModel(m);
    Array prior = row(m.prior), flat = row(m.transition), emission = doubleArray({3, 4}, m.emission);
    Array extra = scalar(99);
    struct Counts {
        const char *name;
        Array K, T;
    };
    Counts table[] = {
        {"fractions", scalar(3.9), scalar(4.5)},
        {"complex, an infinite imaginary part", complexArray({1, 1}, {3}, {INFINITY}), complexArray({1, 1}, {4.2}, {notANumber})},
        {"first element of a row", row({3, notANumber}), row({4, INFINITY})},
    };
    for (const Counts &counts : table) {
        Call call = run({prior.get(), flat.get(), emission.get(), counts.K.get(), counts.T.get(), extra.get()});
        ASSERT_TRUE(call.result.returned()) << counts.name << ": " << call.result.error;
        for (int k = 0; k < 6; ++k)
            EXPECT_TRUE(bitsEqual(call.out(k), reference.out(k))) << counts.name << ", output " << k;
    }
}

// A call asking for fewer results gets the full call's bits in each slot it
// has, and makes nothing for the rest: below six results no xi is created and,
// where K x K outgrows every result asked for, no block of K x K either.
TEST(Chainsweep, EachOutputCountGetsTheFullCallsBitsAndNoMore)
{
    const int sizes[][2] = {{2, 3}, {5, 6}, {12, 5}, {70, 4}};
    uint64_t seed = 300;
    for (auto &size : sizes) {
        const int K = size[0], T = size[1];
        Model m = randomModel(K, T, seed++);
        Array prior = row(m.prior), transition = row(m.transition), emission = row(m.emission);
        Array kInput = scalar(K), tInput = scalar(T);
        std::vector<const mxArray *> inputs = {prior.get(), transition.get(), emission.get(), kInput.get(),
                                               tInput.get()};
        Call full = run(inputs);
        expectMatchesReference(m, full);
        // The working block goes back to the host when the call ends.
        EXPECT_EQ(full.result.releasedArrays, 1);
        for (int nlhs = 0; nlhs <= 6; ++nlhs) {
            std::string label = "K=" + std::to_string(K) + " T=" + std::to_string(T) + " nlhs=" + std::to_string(nlhs);
            Call call = run(inputs, nlhs);
            ASSERT_TRUE(call.result.returned()) << label << ": " << call.result.error;
            EXPECT_TRUE(call.result.faults.empty()) << label;
            ASSERT_EQ(call.result.outputs.size(), (size_t)(nlhs > 1 ? nlhs : 1)) << label;
            for (size_t k = 0; k < call.result.outputs.size(); ++k)
                EXPECT_TRUE(bitsEqual(call.out((int)k), full.out((int)k))) << label << " output " << k;
            EXPECT_EQ(call.result.count("mxCreateNumericArray_700"), nlhs >= 6 ? 1 : 0) << label;
            int64_t largest = 0;
            for (int32_t i = 0; i < mxhostLogLength(); ++i)
                if (std::string(mxhostLogOperation(i)) == "mxCreateDoubleMatrix_700")
                    largest = std::max(largest, mxhostLogArgument(i, 0) * mxhostLogArgument(i, 1));
            if (nlhs < 6 && K > 5 && T < K) {
                EXPECT_LT(largest, (int64_t)K * K) << label;
            }
        }
    }
}

// Calls large enough to be shared out among threads give the reference's bits
// with one thread, two, and one per core (the variable unset).
TEST(Chainsweep, EveryThreadCountGivesTheSameBits)
{
    ThreadsVariable restore;
    const int sizes[][2] = {{4, 40000}, {24, 1500}, {130, 60}};
    uint64_t seed = 500;
    for (auto &size : sizes) {
        Model m = randomModel(size[0], size[1], seed++);
        for (const char *threads : {"1", "2", static_cast<const char *>(nullptr)}) {
            setThreadsVariable(threads);
            SCOPED_TRACE(std::string("TILESWEEP_THREADS=") + (threads ? threads : "(unset)"));
            expectMatchesReference(m, runModel(m));
        }
    }
}

struct BadCall {
    const char *name;
    std::vector<const mxArray *> inputs;
    const char *errorId;
    const char *message;
};

TEST(Chainsweep, RefusesBadInputsBeforeCreatingAnything)
{
    Array prior = row({0.5, 0.5}), transition = row({0.5, 0, 0.5, 1}), emission = row({1, 1, 1, 0.5});
    Array two = scalar(2), three = scalar(3), minusOne = scalar(-1), zero = scalar(0), nanValue = scalar(notANumber);
    Array infinity = scalar(INFINITY), huge = scalar(3e9), tooNegative = scalar(-3e9), empty = doubleArray({0, 0}, {});
    Array shortPrior = row({1.0}), shortEmission = row({1, 1, 1});
    Array complexPrior = complexArray({1, 2}, {0.5, 0.5}, {0, 0});
    float singles[] = {0.5f, 0.5f};
    Array singlePrior = numericArray(mxSINGLE_CLASS, {1, 2}, singles);
    Array sparsePrior = sparse(1, 2, {0, 1, 2}, {0, 0}, {0.5, 0.5});
    Array cell = Array(mxhostCreateCell(2, std::vector<int32_t>{1, 1}.data()));
    Array bigK = scalar(50000), bigT = scalar(1e9);
    const BadCall table[] = {
        {"no inputs", {}, "chainsweep:inputCount", "expected five inputs"},
        {"four inputs", {prior.get(), transition.get(), emission.get(), two.get()}, "chainsweep:inputCount", "expected five inputs"},
        {"K NaN", {prior.get(), transition.get(), emission.get(), nanValue.get(), two.get()}, "chainsweep:range", "K must be finite"},
        {"T infinite", {prior.get(), transition.get(), emission.get(), two.get(), infinity.get()}, "chainsweep:range", "T must be finite"},
        {"K beyond 32 bits", {prior.get(), transition.get(), emission.get(), huge.get(), two.get()}, "chainsweep:range", "K must be finite"},
        {"T below 32 bits", {prior.get(), transition.get(), emission.get(), two.get(), tooNegative.get()}, "chainsweep:range", "T must be finite"},
        {"K negative", {prior.get(), transition.get(), emission.get(), minusOne.get(), two.get()}, "chainsweep:range", "K must be at least 0"},
        {"T zero", {prior.get(), transition.get(), emission.get(), two.get(), zero.get()}, "chainsweep:range", "T must be at least 1"},
        {"K empty", {prior.get(), transition.get(), emission.get(), empty.get(), two.get()}, "chainsweep:class", "K must be a number"},
        {"T a cell", {prior.get(), transition.get(), emission.get(), two.get(), cell.get()}, "chainsweep:class", "T must be a number"},
        {"prior short", {shortPrior.get(), transition.get(), emission.get(), two.get(), two.get()}, "chainsweep:valueCount", "prior holds 1 values"},
        {"transition short", {prior.get(), transition.get(), emission.get(), two.get(), three.get()}, "chainsweep:valueCount", "transition holds 4 values, but K*K*(T-1) = 8"},
        {"emission short", {prior.get(), transition.get(), shortEmission.get(), two.get(), two.get()}, "chainsweep:valueCount", "emission holds 3 values"},
        {"prior complex", {complexPrior.get(), transition.get(), emission.get(), two.get(), two.get()}, "chainsweep:class", "prior must be a full, real double array"},
        {"prior single", {singlePrior.get(), transition.get(), emission.get(), two.get(), two.get()}, "chainsweep:class", "prior must be a full, real double array"},
        {"prior sparse", {sparsePrior.get(), transition.get(), emission.get(), two.get(), two.get()}, "chainsweep:class", "prior must be a full, real double array"},
        {"emission a cell", {prior.get(), transition.get(), cell.get(), two.get(), two.get()}, "chainsweep:class", "emission must be a full, real double array"},
        {"K*K beyond 32 bits", {prior.get(), transition.get(), emission.get(), bigK.get(), two.get()}, "chainsweep:size", "K*K exceeds"},
        {"K*K*(T-1) beyond 32 bits", {prior.get(), transition.get(), emission.get(), two.get(), bigT.get()}, "chainsweep:size", "K*K*(T-1) = 3999999996 exceeds the 32-bit range"},
    };
    for (const BadCall &bad : table) {
        Call call = run(bad.inputs);
        EXPECT_FALSE(call.result.returned()) << bad.name;
        EXPECT_EQ(call.result.error.rfind("chainsweep: ", 0), 0u) << bad.name << ": " << call.result.error;
        EXPECT_NE(call.result.error.find(bad.message), std::string::npos) << bad.name << ": " << call.result.error;
        EXPECT_EQ(call.result.errorId, bad.errorId) << bad.name;
        EXPECT_EQ(call.result.count("mxCreateDoubleMatrix_700") + call.result.count("mxCreateNumericArray_700"), 0)
            << bad.name;
        EXPECT_TRUE(call.result.faults.empty()) << bad.name;
    }
    // The host goes on: a good call right after works.
    EXPECT_TRUE(run({prior.get(), transition.get(), emission.get(), two.get(), two.get()}).result.returned());
}
