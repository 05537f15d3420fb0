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

// Builds the plug-in object on the first call and returns that same object to every later caller,
// because a function-local static is initialised once. All tests therefore share one Plugin, and
// whatever differs between calls must come in through the inputs, the output count, the host
// options or the environment.
const Plugin &chainsweep()
{
    static Plugin plugin("chainsweep");
    return plugin;
}

// Holds what came back from one call. out(k) builds a fresh vector each time and does not check
// that output k exists, so callers first make sure that the call returned, and with fewer outputs
// asked for they stay below that number.
struct Call {
    CallResult result;
    std::vector<double> out(int k) const { return realValues(result.output(k)); }
};

// Asks for all six results unless told otherwise. Tests that depend on the output count pass nlhs,
// and those that need host options, such as a memory limit, go to callPlugin directly.
Call run(const std::vector<const mxArray *> &inputs, int nlhs = 6)
{
    return Call{callPlugin(chainsweep(), nlhs, inputs)};
}

// Passes the model in its long form, with one K x K transition slice for each of the T-1 moves.
// With T = 1 the last extent is 0 and the transition holds no values. The input arrays are locals
// that stay alive until the call has returned.
Call runModel(const Model &m)
{
    Array prior = row(m.prior);
    Array transition = doubleArray({m.K, m.K, m.T - 1}, m.transition);
    Array emission = doubleArray({m.K, m.T}, m.emission);
    Array K = scalar(m.K), T = scalar(m.T);
    return run({prior.get(), transition.get(), emission.get(), K.get(), T.get()});
}

// Recomputes the model with the reference and compares all six results by their bits, with no
// tolerance. A change that merely reorders additions can round differently and fail here. The
// transition must be in the long form, so a model with one matrix goes through repeatedModel
// first.
void expectMatchesReference(const Model &m, const Call &call)
{
    // In a helper, ASSERT leaves the helper and not the test that called it. It keeps the loop
    // below from reading outputs of a call that failed, while the calling test goes on to its next
    // statement.
    ASSERT_TRUE(call.result.returned()) << call.result.error;
    ForwardBackwardResult want = referenceForwardBackward(m.prior, m.transition, m.emission, m.K, m.T);
    // The order here is the plug-in's output order, which the tests use by number: 0 alpha, 1
    // forward scales, 2 beta, 3 backward scales, 4 gamma, 5 xi. The names below must keep the same
    // order for failure messages to point at the right result.
    const std::vector<double> *expected[] = {&want.alpha, &want.forwardScale, &want.beta,
                                             &want.backwardScale, &want.gamma, &want.xi};
    const char *names[] = {"alpha", "forwardScale", "beta", "backwardScale", "gamma", "xi"};
    for (int k = 0; k < 6; ++k)
        EXPECT_TRUE(bitsEqual(call.out(k), *expected[k])) << names[k] << " for K=" << m.K << " T=" << m.T;
}

const double notANumber = std::numeric_limits<double>::quiet_NaN();

// The five inputs of a model, the transition as given (one slice per move, or
// the one matrix of a fixed model), each call adding its options after them.
struct ModelInputs {
    Array prior, transition, emission, K, T;
    // The transition goes in as a plain row, so the plug-in has to tell the two forms apart by the
    // number of values: K*K for one matrix, K*K*(T-1) for a slice per move.
    explicit ModelInputs(const Model &m)
        : prior(row(m.prior)), transition(row(m.transition)), emission(doubleArray({m.K, m.T}, m.emission)),
          K(scalar(m.K)), T(scalar(m.T))
    {
    }
    // Options land right after the five model inputs, so the first name is input 6 and its value
    // input 7, the numbers that the refusal messages quote. The vector holds bare pointers into
    // this object and the option arrays, which must outlive the call.
    std::vector<const mxArray *> with(const std::vector<const mxArray *> &options = {}) const
    {
        std::vector<const mxArray *> inputs = {prior.get(), transition.get(), emission.get(), K.get(), T.get()};
        inputs.insert(inputs.end(), options.begin(), options.end());
        return inputs;
    }
};

// The same model with its one matrix repeated for each move: the long form.
Model repeatedModel(const Model &fixed)
{
    // Starts from a copy, so that prior, emission, K and T stay the same and the two calls
    // compared differ in nothing but the form of the transition.
    Model repeated = fixed;
    repeated.transition = repeatedForEachMove(fixed.transition, fixed.K, fixed.T);
    return repeated;
}

// The most doubles that any one block made by the last call can hold, from
// the call log: arrays of two extents by those, host memory by its bytes.
// The log does not give the extents of an mxCreateNumericArray_700, so the
// callers count those apart; with results too, the block an array takes at
// once (mxSetData, as results made without zero-fill do) counts.
int64_t largestBlockOfLastCall(bool withResults = true)
{
    int64_t largest = 0;
    for (int32_t i = 0; i < mxhostLogLength(); ++i) {
        std::string operation = mxhostLogOperation(i);
        int64_t values = 0;
        bool taken = i + 1 < mxhostLogLength() && std::string(mxhostLogOperation(i + 1)) == "mxSetData";
        if (operation == "mxCreateDoubleMatrix_700")
            values = mxhostLogArgument(i, 0) * mxhostLogArgument(i, 1);
        else if (operation == "mxMalloc" || (operation == "mxRealloc" && (withResults || !taken)))
            values = mxhostLogArgument(i, 0) / (int64_t)sizeof(double);
        else if (operation == "mxCalloc")
            values = mxhostLogArgument(i, 0) * mxhostLogArgument(i, 1) / (int64_t)sizeof(double);
        largest = std::max(largest, values);
    }
    return largest;
}

// How many arrays of three extents the last call made, from the call log.
int32_t threeExtentArraysOfLastCall()
{
    int32_t count = 0;
    for (int32_t i = 0; i < mxhostLogLength(); ++i)
        if (std::string(mxhostLogOperation(i)) == "mxCreateNumericArray_700" && mxhostLogArgument(i, 0) == 3)
            ++count;
    return count;
}

}  // namespace

TEST(Chainsweep, WorkedExample)
{
    // Arrays are stored by column, so the transition is A(0,0) = 0.5, A(1,0) = 0, A(0,1) = 0.5,
    // A(1,1) = 1. Forward, step 0 gives 0.5, 0.5 with scale 1. Step 1 predicts 0.25, 0.75, and the
    // emissions 1, 0.5 make that 0.25, 0.375, so the scale is 0.625 and alpha is 0.4, 0.6.
    Array prior = row({0.5, 0.5}), transition = row({0.5, 0, 0.5, 1}), emission = row({1, 1, 1, 0.5});
    Array K = scalar(2), T = scalar(2);
    Call call = run({prior.get(), transition.get(), emission.get(), K.get(), T.get()});
    ASSERT_TRUE(call.result.returned()) << call.result.error;
    // Backward, the last beta is 1, 1 with scale 1. Step 0 gets 0.5 + 0.25 = 0.75 and 0.5, so the
    // scale is 1.25 and beta is 0.6, 0.4. The products for xi are 0.25, 0, 0.125, 0.25 by column,
    // and divided by their sum 0.625 they give 0.4, 0, 0.2, 0.4.
    const std::vector<std::vector<double>> expected = {
        {0.5, 0.5, 0.4, 0.6}, {1, 0.625}, {0.6, 0.4, 1, 1}, {1.25, 1}, {0.6, 0.4, 0.4, 0.6}, {0.4, 0, 0.2, 0.4}};
    // The shape expected of xi has two extents although T - 1 = 1, since the host drops a trailing
    // extent of 1. The call log further down is what shows that three extents were asked for.
    const std::vector<std::vector<int32_t>> shapes = {{2, 2}, {1, 2}, {2, 2}, {1, 2}, {2, 2}, {2, 2}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(dimsOf(call.result.output(k)), shapes[k]) << "output " << k;
        std::vector<double> got = call.out(k);
        ASSERT_EQ(got.size(), expected[k].size());
        // The expected values are decimal literals such as 0.4, which need not be the double that
        // the division yields, hence a small tolerance. The exact bits are checked at the end
        // against the reference.
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], expected[k][i], 1e-15) << "output " << k << " index " << i;
    }
    // xi is created with three extents, (2, 2, 1).
    bool sawXi = false;
    // Argument 0 of the logged creation is the number of extents and argument 1 the class. Each
    // match overwrites sawXi, so the last numeric array created decides the outcome.
    for (int32_t i = 0; i < mxhostLogLength(); ++i)
        if (std::string(mxhostLogOperation(i)) == "mxCreateNumericArray_700")
            sawXi = mxhostLogArgument(i, 0) == 3 && mxhostLogArgument(i, 1) == mxDOUBLE_CLASS;
    EXPECT_TRUE(sawXi);
    expectMatchesReference(Model{2, 2, {0.5, 0.5}, {0.5, 0, 0.5, 1}, {1, 1, 1, 0.5}}, call);
}

TEST(Chainsweep, RandomModelsMatchTheReferenceBitForBit)
{
    // The sizes include one state, one step and both at once, where there is nothing to sum over
    // or no move to make, and then state counts on both sides of powers of two, up to 64.
    const int sizes[][2] = {{1, 1}, {1, 6}, {2, 1}, {2, 2}, {3, 4}, {4, 9}, {5, 3}, {8, 7}, {13, 5}, {31, 4}, {64, 3}};
    // Each size takes the next seed, so a size added in the middle of the list changes the random
    // model of every size after it. Append new ones at the end to keep the existing models.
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
    // The sizes stay small because the likelihood is checked by walking through all K^T state
    // paths: 1, 32, 81 and 64 of them here. A larger K or T makes that loop grow exponentially.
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
                // States run fastest, so state i at step t is element i + K*t in alpha, beta and
                // gamma alike.
                alphaSum += alpha[i + K * t];
                betaSum += beta[i + K * t];
                gammaSum += gamma[i + K * t];
            }
            EXPECT_NEAR(alphaSum, 1.0, 1e-14);
            EXPECT_NEAR(gammaSum, 1.0, 1e-14);
            // The last beta column is all ones and is not normalised, so it adds up to K. For K =
            // 3, T = 4 the sums are 1, 1, 1 and then 3.
            EXPECT_NEAR(betaSum, t == T - 1 ? K : 1.0, 1e-14);
        }
        for (int t = 0; t + 1 < T; ++t) {
            double total = 0;
            for (int i = 0; i < K; ++i) {
                double rowSum = 0, columnSum = 0;
                for (int j = 0; j < K; ++j) {
                    // xi(i, j, t) belongs to the move from state i at step t to state j at step
                    // t+1. Summing over j leaves the state before the move and must give gamma at
                    // t. Summing over the first index leaves the state after it and must give
                    // gamma at t+1.
                    rowSum += xi[i + K * j + K * K * t];
                    columnSum += xi[j + K * i + K * K * t];
                }
                total += rowSum;
                EXPECT_NEAR(rowSum, gamma[i + K * t], 1e-14);
                EXPECT_NEAR(columnSum, gamma[i + K * (t + 1)], 1e-14);
            }
            EXPECT_NEAR(total, 1.0, 1e-14);
        }
        // Each forward scale is the factor divided out of its step, so their product restores the
        // likelihood of the whole emission sequence. With one to five steps it can be multiplied
        // out directly, without logarithms.
        double likelihood = 1.0;
        for (double scale : c)
            likelihood *= scale;
        double pathSum = 0.0;
        std::vector<int> z(T, 0);
        // Visits every path z(0)..z(T-1) once and adds its unscaled probability, a way to the
        // likelihood that shares no recursion with the forward pass. It starts from the path of
        // all zeros, so the test for the end comes after the work.
        for (;;) {
            double weight = m.prior[z[0]] * m.emission[z[0]];
            // The move into step t uses slice t-1 of the transition, with the state left as the
            // row and the state entered as the column. Starting at t = 1 keeps both z[t - 1] and
            // the slice index from going negative.
            for (int t = 1; t < T; ++t)
                weight *= m.transition[z[t - 1] + K * z[t] + K * K * (t - 1)] * m.emission[z[t] + K * t];
            pathSum += weight;
            int t = 0;
            // Counts like an odometer in base K with z[0] as the fastest digit. With K = 2, the
            // path 1,1,0,0,0 turns its first two digits back to 0 and raises the third, giving
            // 0,0,1,0,0. When every digit turns over, t reaches T and the walk is done.
            while (t < T && ++z[t] == K)
                z[t++] = 0;
            if (t == T)
                break;
        }
        // Compares the ratio with 1 and not the difference with 0, so that the tolerance is
        // relative and holds however small the likelihood of the random model is.
        EXPECT_NEAR(likelihood / pathSum, 1.0, 1e-13) << "K=" << K << " T=" << T;
    }
}

TEST(Chainsweep, OneStepReadsNoTransition)
{
    // With T = 1 the long form needs K*K*0 = 0 values, so a 0 x 0 transition has the right count.
    // Any attempt to use a matrix here would have no data to read.
    Array prior = row({0.25, 0.75}), empty = doubleArray({0, 0}, {}), emission = row({0.5, 0.1});
    Array K = scalar(2), T = scalar(1);
    Call call = run({prior.get(), empty.get(), emission.get(), K.get(), T.get()});
    ASSERT_TRUE(call.result.returned()) << call.result.error;
    // Written as the expression and not as the literal 0.2, because the checks compare bits and
    // the rounded sum need not equal the literal. For the same reason the alpha values below
    // divide by c0 itself.
    double c0 = 0.25 * 0.5 + 0.75 * 0.1;
    EXPECT_TRUE(bitsEqual(call.out(1), {c0}));
    EXPECT_TRUE(bitsEqual(call.out(0), {0.25 * 0.5 / c0, 0.75 * 0.1 / c0}));
    EXPECT_TRUE(bitsEqual(call.out(2), {1.0, 1.0}));
    EXPECT_TRUE(bitsEqual(call.out(3), {1.0}));
    EXPECT_EQ(mxGetNumberOfElements(call.result.output(5)), 0u);
    // An extent of 0 at the end is kept, unlike a trailing 1, so a caller still sees a result with
    // three extents and no slices.
    EXPECT_EQ(dimsOf(call.result.output(5)), (std::vector<int32_t>{2, 2, 0}));
}

TEST(Chainsweep, NoStatesGivesZeroScales)
{
    // With K = 0 the prior, transition and emission all need 0 values whatever T is, so one empty
    // array serves for all three.
    Array empty = doubleArray({0, 0}, {});
    Array K = scalar(0), T = scalar(3);
    Call call = run({empty.get(), empty.get(), empty.get(), K.get(), T.get()});
    ASSERT_TRUE(call.result.returned()) << call.result.error;
    EXPECT_EQ(dimsOf(call.result.output(0)), (std::vector<int32_t>{0, 3}));
    // A scale summed over no states is 0 at each of the three steps. The last backward scale is 1
    // all the same, since it is set and not summed, which explains the 0, 0, 1 below.
    EXPECT_TRUE(bitsEqual(call.out(1), {0.0, 0.0, 0.0}));
    EXPECT_TRUE(bitsEqual(call.out(3), {0.0, 0.0, 1.0}));
    EXPECT_EQ(mxGetNumberOfElements(call.result.output(5)), 0u);
}

TEST(Chainsweep, OneStateGivesOnes)
{
    // All values are powers of two, so products and quotients are exact and the scales can be
    // written down. Forward: 0.5*0.5 = 0.25, 0.5*2 = 1, 0.25*4 = 1, 2*0.125 = 0.25. Backward from
    // the last step: 1, then 2*0.125 = 0.25, 0.25*4 = 1 and 0.5*2 = 1.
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
    // Step 2 of 4 leaves room on both sides: a step after the zero column to see NaN carried
    // forward, and two before it to see the backward pass first meet the zero and then carry NaN
    // on.
    const int K = 2, T = 4, zeroStep = 2;
    Model m = randomModel(K, T, 7);
    m.emission[0 + K * zeroStep] = 0.0;
    m.emission[1 + K * zeroStep] = 0.0;
    Call call = runModel(m);
    expectMatchesReference(m, call);
    std::vector<double> alpha = call.out(0), c = call.out(1), beta = call.out(2), d = call.out(3);
    for (int t = 0; t < T; ++t) {
        // The scale at the zero column is itself a plain 0. The NaN comes from dividing by it, so
        // alpha is NaN from step 2 on but c only at step 3. Backward, d(1) is the 0, beta is NaN
        // at steps 1 and 0, and d only at step 0.
        EXPECT_EQ(std::isnan(c[t]), t > zeroStep) << t;
        EXPECT_EQ(std::isnan(d[t]), t < zeroStep - 1) << t;
        for (int i = 0; i < K; ++i) {
            EXPECT_EQ(std::isnan(alpha[i + K * t]), t >= zeroStep) << t;
            EXPECT_EQ(std::isnan(beta[i + K * t]), t <= zeroStep - 1) << t;
        }
    }
    EXPECT_EQ(c[zeroStep], 0.0);
    EXPECT_EQ(d[zeroStep - 1], 0.0);
    // Outputs 4 and 5 are gamma and xi. Each step of gamma has a NaN factor, beta at steps 0 and
    // 1, alpha at steps 2 and 3. For the move from step 1 to step 2 both factors are finite, but
    // the zero column makes every product 0 and the normalisation 0/0.
    for (int k : {4, 5})
        for (double value : call.out(k))
            EXPECT_TRUE(std::isnan(value));
}

// K and T are read as the host reads a scalar: the real part of the first element, truncated toward zero.
TEST(Chainsweep, CountsAreTruncatedAndTransitionShapeDoesNotMatter)
{
    Model m = randomModel(3, 4, 11);
    Call reference = runModel(m);
    // The transition goes in as a 1 x 27 row here and as 3 x 3 x 3 in runModel. Both hold
    // K*K*(T-1) = 27 values in the same order, so the results must not differ by a bit.
    Array prior = row(m.prior), flat = row(m.transition), emission = doubleArray({3, 4}, m.emission);
    struct Counts {
        const char *name;
        Array K, T;
    };
    // Every row must come out as K = 3 and T = 4. The NaN and infinite values sit in the imaginary
    // part or in a later element, so a reading that touched them would be refused or give another
    // count.
    Counts table[] = {
        {"fractions", scalar(3.9), scalar(4.5)},
        {"complex, an infinite imaginary part", complexArray({1, 1}, {3}, {INFINITY}), complexArray({1, 1}, {4.2}, {notANumber})},
        {"first element of a row", row({3, notANumber}), row({4, INFINITY})},
    };
    for (const Counts &counts : table) {
        Call call = run({prior.get(), flat.get(), emission.get(), counts.K.get(), counts.T.get()});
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
        // The workspace is freed before the call returns: the host has nothing left to release.
        EXPECT_EQ(full.result.releasedArrays, 0);
        EXPECT_EQ(full.result.releasedBlocks, 0);
        for (int nlhs = 0; nlhs <= 6; ++nlhs) {
            std::string label = "K=" + std::to_string(K) + " T=" + std::to_string(T) + " nlhs=" + std::to_string(nlhs);
            Call call = run(inputs, nlhs);
            ASSERT_TRUE(call.result.returned()) << label << ": " << call.result.error;
            EXPECT_TRUE(call.result.faults.empty()) << label;
            ASSERT_EQ(call.result.outputs.size(), (size_t)(nlhs > 1 ? nlhs : 1)) << label;
            for (size_t k = 0; k < call.result.outputs.size(); ++k)
                EXPECT_TRUE(bitsEqual(call.out((int)k), full.out((int)k))) << label << " output " << k;
            // One array per slot: so none for xi below six.
            EXPECT_EQ(call.result.count("mxSetData"), nlhs > 1 ? nlhs : 1) << label;
            EXPECT_EQ(threeExtentArraysOfLastCall(), nlhs >= 6 ? 1 : 0) << label;
            if (nlhs < 6 && K > 5 && T < K) {
                EXPECT_LT(largestBlockOfLastCall(), (int64_t)K * K) << label;
            }
        }
    }
}

// Calls large enough to be shared out among threads give the reference's bits
// with one thread, two, three, sixteen and one per core (the variable unset):
// few states, whose passes each keep to one thread; more, whose forward
// steps are shared within a group (K = 130); and more again, whose backward
// steps are shared too (K = 260).
TEST(Chainsweep, EveryThreadCountGivesTheSameBits)
{
    ThreadsVariable restore;
    // The model is drawn once per size, outside the loop over thread counts, so that every count
    // works on the same input and must give the same reference bits.
    const int sizes[][2] = {{4, 70000}, {24, 2000}, {130, 130}, {260, 64}};
    uint64_t seed = 500;
    for (auto &size : sizes) {
        Model m = randomModel(size[0], size[1], seed++);
        // A null pointer stands for leaving the variable unset. The cast is needed because the
        // braced list must have one element type, and a bare nullptr would not deduce to const
        // char *.
        for (const char *threads : {"1", "2", "3", "16", static_cast<const char *>(nullptr)}) {
            // The same Plugin object serves every round, so a new value takes effect only if it is
            // read at each call and not kept from the first one.
            setThreadsVariable(threads);
            // Adds the thread count to any failure raised inside expectMatchesReference, whose own
            // messages give just K and T.
            SCOPED_TRACE(std::string("TILESWEEP_THREADS=") + (threads ? threads : "(unset)"));
            expectMatchesReference(m, runModel(m));
        }
    }
}

// The workspace does not depend on the thread count: where one thread
// just fits in the host's memory, every thread count fits, with the same
// peak and the same bits, for each form of a call; one byte less and one
// thread does not fit. With xi summed, the workspace beyond the
// results stays far below a step-sized block.
TEST(Chainsweep, EveryThreadCountFitsWhereOneThreadJustFits)
{
    ThreadsVariable restore;
    Array xi = text(u"xi"), sum = text(u"sum");
    // One form of a call: its size, how many results it asks for, whether it passes one matrix for
    // all moves, and whether xi is summed. Each form may need a different workspace, so each finds
    // its own memory limit below.
    struct Case {
        int K, T, nlhs;
        bool fixed, summed;
    };
    const Case cases[] = {{64, 300, 6, false, false}, {260, 64, 6, false, false}, {260, 64, 4, false, false},
                          {260, 64, 2, false, false}, {4, 70000, 6, false, false}, {260, 64, 6, false, true},
                          {64, 400, 6, true, true},   {260, 64, 6, true, false}};
    uint64_t seed = 700;
    for (const Case &c : cases) {
        std::string label = "K=" + std::to_string(c.K) + " T=" + std::to_string(c.T) + " nlhs=" +
                            std::to_string(c.nlhs) + (c.fixed ? " one matrix" : "") + (c.summed ? " xi summed" : "");
        Model m = c.fixed ? randomFixedModel(c.K, c.T, seed++) : randomModel(c.K, c.T, seed++);
        ModelInputs model(m);
        std::vector<const mxArray *> inputs = c.summed ? model.with({xi.get(), sum.get()}) : model.with();
        // The run with one thread sets the standard. Its peak becomes the memory limit and its
        // outputs the bits expected of every other thread count, so it must come before the loop.
        setThreadsVariable("1");
        Call one{callPlugin(chainsweep(), c.nlhs, inputs)};
        ASSERT_TRUE(one.result.returned()) << label << ": " << one.result.error;
        int64_t fits = one.result.peakBytes;
        // Value-initialised, so every option other than the limit set next stays zero.
        MexhostCallOptions tooLittle{};
        // One byte below the measured peak must end in the plug-in's own out-of-memory error. This
        // also shows that the peak is a tight limit, without which the runs at exactly that limit
        // would prove little.
        tooLittle.maxTotalBytes = fits - 1;
        EXPECT_EQ(callPlugin(chainsweep(), c.nlhs, inputs, tooLittle).errorId, "chainsweep:outOfMemory") << label;
        if (c.summed) {
            // Eight bytes for each value of the six results: K*K for the summed xi, K*T each for
            // alpha, beta and gamma, and T each for the two scales. For K = 260, T = 64 that is
            // 117648 values or 941184 bytes.
            int64_t resultBytes = 8 * ((int64_t)c.K * c.K + 3 * (int64_t)c.K * c.T + 2 * (int64_t)c.T);
            // What the peak holds beyond the results must stay under a quarter of a xi with every
            // step. For K = 260, T = 64 the bound is 8*67600*63/4 = 8517600 bytes, so keeping all
            // slices and adding them at the end would fail.
            EXPECT_LT(fits - resultBytes, 8 * (int64_t)c.K * c.K * (c.T - 1) / 4) << label;
        }
        MexhostCallOptions justEnough{};
        justEnough.maxTotalBytes = fits;
        for (const char *threads : {"2", "3", "16", "256", static_cast<const char *>(nullptr)}) {
            setThreadsVariable(threads);
            std::string where = label + " TILESWEEP_THREADS=" + (threads ? threads : "(unset)");
            Call call{callPlugin(chainsweep(), c.nlhs, inputs, justEnough)};
            ASSERT_TRUE(call.result.returned()) << where << ": " << call.result.error;
            // Equality, and not just fitting, is asked for: a thread count that used less memory
            // would also break the rule that the workspace does not depend on it.
            EXPECT_EQ(call.result.peakBytes, fits) << where;
            for (int k = 0; k < c.nlhs; ++k)
                EXPECT_TRUE(bitsEqual(call.out(k), one.out(k))) << where << " output " << k;
        }
    }
}

// One row of a refusal table. The inputs are bare pointers, so the arrays they name must stay
// alive while the table is used. The error id has to match exactly, while the message need only
// contain the given text, which lets a row quote just the telling part.
struct BadCall {
    const char *name;
    std::vector<const mxArray *> inputs;
    const char *errorId;
    const char *message;
};

// The call ends in its refusal, named and identified, with nothing made and no fault.
void expectRefusedBeforeCreatingAnything(const BadCall &bad)
{
    Call call = run(bad.inputs);
    EXPECT_FALSE(call.result.returned()) << bad.name;
    // rfind with position 0 can match only at the very start, so this tests for the prefix without
    // searching the rest of the message.
    EXPECT_EQ(call.result.error.rfind("chainsweep: ", 0), 0u) << bad.name << ": " << call.result.error;
    EXPECT_NE(call.result.error.find(bad.message), std::string::npos) << bad.name << ": " << call.result.error;
    EXPECT_EQ(call.result.errorId, bad.errorId) << bad.name;
    // Counts the two calls that create result arrays. Blocks from mxMalloc are not part of this
    // sum.
    EXPECT_EQ(call.result.count("mxCreateDoubleMatrix_700") + call.result.count("mxCreateNumericArray_700"), 0)
        << bad.name;
    EXPECT_TRUE(call.result.faults.empty()) << bad.name;
}

TEST(Chainsweep, RefusesBadInputsBeforeCreatingAnything)
{
    // These three form a good model for K = 2, T = 2. Each row below spoils one input or one
    // count, and the final call uses them unchanged.
    Array prior = row({0.5, 0.5}), transition = row({0.5, 0, 0.5, 1}), emission = row({1, 1, 1, 0.5});
    // The two values of 3e9 in size lie outside the signed 32-bit range, which ends at 2147483647,
    // so they can be refused only if the range is tested before the conversion to an integer.
    Array two = scalar(2), three = scalar(3), minusOne = scalar(-1), zero = scalar(0), nanValue = scalar(notANumber);
    Array infinity = scalar(INFINITY), huge = scalar(3e9), tooNegative = scalar(-3e9), empty = doubleArray({0, 0}, {});
    Array shortPrior = row({1.0}), shortEmission = row({1, 1, 1});
    // Neither one matrix (K*K = 4 values) nor a slice for each of two moves (8).
    Array threeValues = row({0.5, 0.5, 0.5}), fiveValues = row({0.5, 0, 0.5, 1, 0.5});
    // The imaginary parts are all zero, yet the array is stored as complex and has to be refused
    // for that, not for its values.
    Array complexPrior = complexArray({1, 2}, {0.5, 0.5}, {0, 0});
    float singles[] = {0.5f, 0.5f};
    Array singlePrior = numericArray(mxSINGLE_CLASS, {1, 2}, singles);
    // Holds the same 0.5, 0.5 as the good prior, one stored value in each column, so the storage
    // form is the one thing wrong with it.
    Array sparsePrior = sparse(1, 2, {0, 1, 2}, {0, 0}, {0.5, 0.5});
    Array cell = Array(mxhostCreateCell(2, std::vector<int32_t>{1, 1}.data()));
    // K = 50000 gives K*K = 2500000000, past 2147483647. T = 1e9 is itself in range, but with K =
    // 2 the long form needs 4*999999999 = 3999999996 values.
    Array bigK = scalar(50000), bigT = scalar(1e9);
    // Some rows break two rules and so fix the order of the checks: with K = 50000 the prior's
    // count is wrong as well, yet the size error must win. Four transition values at T = 3 pass as
    // one matrix, so the complaint there is about the emission, 4 values against 6, and not about
    // the transition.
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
        {"transition short of one matrix", {prior.get(), threeValues.get(), emission.get(), two.get(), three.get()}, "chainsweep:valueCount", "transition holds 3 values, but K*K*(T-1) = 8"},
        {"transition between one matrix and a slice per move", {prior.get(), fiveValues.get(), emission.get(), two.get(), three.get()}, "chainsweep:valueCount", "transition holds 5 values, but K*K*(T-1) = 8"},
        {"one matrix, emission short", {prior.get(), transition.get(), emission.get(), two.get(), three.get()}, "chainsweep:valueCount", "emission holds 4 values, but K*T = 6"},
        {"emission short", {prior.get(), transition.get(), shortEmission.get(), two.get(), two.get()}, "chainsweep:valueCount", "emission holds 3 values"},
        {"prior complex", {complexPrior.get(), transition.get(), emission.get(), two.get(), two.get()}, "chainsweep:class", "prior must be a full, real double array"},
        {"prior single", {singlePrior.get(), transition.get(), emission.get(), two.get(), two.get()}, "chainsweep:class", "prior must be a full, real double array"},
        {"prior sparse", {sparsePrior.get(), transition.get(), emission.get(), two.get(), two.get()}, "chainsweep:class", "prior must be a full, real double array"},
        {"emission a cell", {prior.get(), transition.get(), cell.get(), two.get(), two.get()}, "chainsweep:class", "emission must be a full, real double array"},
        {"K*K beyond 32 bits", {prior.get(), transition.get(), emission.get(), bigK.get(), two.get()}, "chainsweep:size", "K*K exceeds"},
        {"K*K*(T-1) beyond 32 bits", {prior.get(), fiveValues.get(), emission.get(), two.get(), bigT.get()}, "chainsweep:size", "K*K*(T-1) = 3999999996 exceeds the 32-bit range"},
        {"one matrix, xi for each step beyond 32 bits", {prior.get(), transition.get(), emission.get(), two.get(), bigT.get()}, "chainsweep:size", "xi for each step, K*K*(T-1) = 3999999996 values, exceeds the 32-bit range"},
    };
    // All rows run in the same host session, so a refusal that left something behind could show up
    // in the rows after it or in the good call at the end.
    for (const BadCall &bad : table)
        expectRefusedBeforeCreatingAnything(bad);
    // The host goes on: a good call right after works.
    EXPECT_TRUE(run({prior.get(), transition.get(), emission.get(), two.get(), two.get()}).result.returned());
}

// One K x K matrix for every move gives, in each of the six results, the bits
// and the shape of the call with the matrix repeated for each move, whatever
// the matrix's own shape. With T = 1 and 2 the one matrix is the long form.
TEST(Chainsweep, OneMatrixForEveryMoveGivesTheRepeatedMatrixsBits)
{
    struct Case {
        int K, T;
        std::vector<int32_t> matrixDims;
    };
    const Case cases[] = {{2, 3, {2, 2}},     {3, 7, {1, 9}},   {5, 9, {5, 5, 1}}, {9, 6, {9, 9}}, {33, 5, {33, 33}},
                          {1, 4, {1, 1}},     {0, 3, {0, 0}},   {4, 1, {4, 4}},    {4, 2, {4, 4}}, {12, 50, {144, 1}}};
    uint64_t seed = 900;
    for (const Case &c : cases) {
        std::string label = "K=" + std::to_string(c.K) + " T=" + std::to_string(c.T);
        Model fixed = randomFixedModel(c.K, c.T, seed++);
        Model repeated = repeatedModel(fixed);
        Array prior = row(fixed.prior), matrix = doubleArray(c.matrixDims, fixed.transition);
        Array emission = doubleArray({c.K, c.T}, fixed.emission), K = scalar(c.K), T = scalar(c.T);
        Call call = run({prior.get(), matrix.get(), emission.get(), K.get(), T.get()});
        // Nothing the size of the repeated matrix is made but xi itself (an
        // array of three extents), where that size outgrows the other results.
        int64_t largest = largestBlockOfLastCall(false);
        expectMatchesReference(repeated, call);
        Call longForm = runModel(repeated);
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(dimsOf(call.result.output(k)), dimsOf(longForm.result.output(k))) << label << " output " << k;
            EXPECT_TRUE(bitsEqual(call.out(k), longForm.out(k))) << label << " output " << k;
        }
        if (c.T > 2 && c.K > 5) {
            EXPECT_LT(largest, (int64_t)c.K * c.K * (c.T - 1)) << label;
        }
    }
}

// "xi", "sum" makes xi K x K: each entry +0.0 plus that entry of every step's
// xi, in increasing step order, with per-step matrices and with one fixed
// matrix. The first five results are those of the call without the option,
// and "xi", "steps" gives that call's six.
TEST(Chainsweep, SummedXiIsEachStepsXiAddedInStepOrder)
{
    struct Case {
        const char *name;
        int K, T;
        bool fixed;
    };
    const Case cases[] = {{"per-step matrices", 3, 5, false}, {"one matrix", 3, 5, true},
                          {"one matrix", 9, 40, true},        {"per-step matrices", 64, 3, false},
                          {"one matrix", 70, 4, true},        {"one step, no xi to add", 4, 1, false},
                          {"two steps", 4, 2, false},         {"one state", 1, 6, true},
                          {"no states", 0, 4, true},          {"negative zeros", 3, 6, true}};
    Array xi = text(u"xi"), sum = text(u"sum"), steps = text(u"steps");
    uint64_t seed = 1000;
    for (const Case &c : cases) {
        std::string label = std::string(c.name) + " K=" + std::to_string(c.K) + " T=" + std::to_string(c.T);
        Model m = c.fixed ? randomFixedModel(c.K, c.T, seed++) : randomModel(c.K, c.T, seed++);
        // The row's name switches this case on, so renaming it in the table would quietly turn the
        // test of signed zeros off.
        bool negativeZeros = std::string(c.name) == "negative zeros";
        if (negativeZeros) {
            // Element 0 + K*1 is A(0,1), which makes xi(0,1) a product with -0.0 at every move.
            // The single matrix serves all moves, so changing one element is enough. The prior of
            // state 2 becomes -0.0 too, to bring a signed zero into the forward pass.
            m.transition[0 + c.K * 1] = -0.0;
            m.prior[2] = -0.0;
        }
        // The reference takes a slice per move, so a single matrix is repeated for it. The plug-in
        // below still gets the single matrix as it is.
        ForwardBackwardResult want = referenceForwardBackward(m.prior, c.fixed ? repeatedModel(m).transition : m.transition,
                                                              m.emission, c.K, c.T);
        ModelInputs inputs(m);
        Call plain = run(inputs.with());
        Call summed = run(inputs.with({xi.get(), sum.get()}));
        ASSERT_TRUE(summed.result.returned()) << label << ": " << summed.result.error;
        Call byStep = run(inputs.with({xi.get(), steps.get()}));
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(dimsOf(byStep.result.output(k)), dimsOf(plain.result.output(k))) << label << " output " << k;
            EXPECT_TRUE(bitsEqual(byStep.out(k), plain.out(k))) << label << " steps, output " << k;
            if (k < 5) {
                EXPECT_EQ(dimsOf(summed.result.output(k)), dimsOf(plain.result.output(k))) << label << " output " << k;
                EXPECT_TRUE(bitsEqual(summed.out(k), plain.out(k))) << label << " sum, output " << k;
            }
        }
        EXPECT_TRUE(bitsEqual(plain.out(5), want.xi)) << label;
        // The shape is K x K for every row of the table. With one step there are no slices to add
        // and the result is K x K of +0.0, and with no states it is 0 x 0.
        EXPECT_EQ(dimsOf(summed.result.output(5)), (std::vector<int32_t>{c.K, c.K})) << label;
        // The expected sum is built from the reference's slices in step order. Floating-point
        // addition depends on the order, so adding partial sums from separate ranges of steps
        // would in general give other bits.
        EXPECT_TRUE(bitsEqual(summed.out(5), summedOverSteps(want.xi, c.K, c.T))) << label;
        if (negativeZeros) {
            // xi(0, 1) is -0.0 at every step, and a sum from +0.0 of negative zeros is +0.0.
            for (int t = 0; t + 1 < c.T; ++t)
                EXPECT_TRUE(std::signbit(plain.out(5)[c.K + c.K * c.K * t]) && plain.out(5)[c.K + c.K * c.K * t] == 0.0);
            EXPECT_FALSE(std::signbit(summed.out(5)[c.K])) << label;
        }
    }
}

// Names and values match in any case, and a later pair overrides an earlier one.
TEST(Chainsweep, OptionsMatchInAnyCaseAndTheLastPairCounts)
{
    Model m = randomFixedModel(3, 5, 1100);
    ModelInputs inputs(m);
    Call plain = run(inputs.with());
    // Built from the plain call's own slices, K = 3 and T = 5, so this test depends on the effect
    // of the options and not on the reference.
    std::vector<double> wantSum = summedOverSteps(plain.out(5), 3, 5);
    Array xi = text(u"xi"), upperXi = text(u"XI"), mixedXi = text(u"xI");
    Array sum = text(u"sum"), mixedSum = text(u"Sum"), steps = text(u"steps"), upperSteps = text(u"STEPS");
    struct Accepted {
        const char *name;
        std::vector<const mxArray *> options;
        bool summed;
    };
    // The last two rows hold the same two choices in opposite order and expect opposite outcomes.
    // If the first pair counted, or if summing once switched on stayed on, one of them would fail.
    const Accepted table[] = {
        {"xi sum", {xi.get(), sum.get()}, true},
        {"XI Sum", {upperXi.get(), mixedSum.get()}, true},
        {"xI STEPS", {mixedXi.get(), upperSteps.get()}, false},
        {"sum, then steps", {xi.get(), sum.get(), xi.get(), steps.get()}, false},
        {"steps, then sum", {xi.get(), steps.get(), upperXi.get(), sum.get()}, true},
    };
    for (const Accepted &accepted : table) {
        Call call = run(inputs.with(accepted.options));
        ASSERT_TRUE(call.result.returned()) << accepted.name << ": " << call.result.error;
        // The shape tells the two forms apart before any value is compared: 3 x 3 when summed, 3 x
        // 3 x 4 for the T - 1 = 4 moves otherwise.
        EXPECT_EQ(dimsOf(call.result.output(5)), accepted.summed ? (std::vector<int32_t>{3, 3})
                                                                 : (std::vector<int32_t>{3, 3, 4}))
            << accepted.name;
        EXPECT_TRUE(bitsEqual(call.out(5), accepted.summed ? wantSum : plain.out(5))) << accepted.name;
    }
}

// With "xi", "sum", each output count gets the full call's bits in each slot
// it has, and the call makes nothing of K*K*(T-1) values, with one matrix as
// with one per move: no array of three extents, and no block that large.
TEST(Chainsweep, EachOutputCountWithSummedXiGetsTheFullCallsBitsAndNoStepSizedBlock)
{
    const int sizes[][2] = {{3, 40}, {12, 50}, {70, 4}};
    Array xi = text(u"xi"), sum = text(u"sum");
    uint64_t seed = 1200;
    for (auto &size : sizes) {
        const int K = size[0], T = size[1];
        for (bool fixed : {false, true}) {
            Model m = fixed ? randomFixedModel(K, T, seed++) : randomModel(K, T, seed++);
            ModelInputs inputs(m);
            std::vector<const mxArray *> withSum = inputs.with({xi.get(), sum.get()});
            Call full = run(withSum);
            ASSERT_TRUE(full.result.returned()) << full.result.error;
            for (int nlhs = 0; nlhs <= 6; ++nlhs) {
                std::string label = std::string(fixed ? "one matrix" : "per-step matrices") + " K=" + std::to_string(K) +
                                    " T=" + std::to_string(T) + " nlhs=" + std::to_string(nlhs);
                Call call = run(withSum, nlhs);
                ASSERT_TRUE(call.result.returned()) << label << ": " << call.result.error;
                EXPECT_TRUE(call.result.faults.empty()) << label;
                EXPECT_EQ(threeExtentArraysOfLastCall(), 0) << label;
                EXPECT_LT(largestBlockOfLastCall(), (int64_t)K * K * (T - 1)) << label;
                for (size_t k = 0; k < call.result.outputs.size(); ++k)
                    EXPECT_TRUE(bitsEqual(call.out((int)k), full.out((int)k))) << label << " output " << k;
            }
        }
    }
}

// Options that are not "xi" with "sum" or "steps", in text, are refused
// before anything is made: a misspelt option passed over would give a result
// of the wrong shape.
TEST(Chainsweep, RefusesBadOptionsBeforeCreatingAnything)
{
    Model m = randomFixedModel(2, 4, 1300);
    ModelInputs inputs(m);
    Array xi = text(u"xi"), sum = text(u"sum"), steps = text(u"steps"), none = text(u""), xj = text(u"xj");
    Array xis = text(u"xis"), total = text(u"total"), summed = text(u"summed");
    // Units past one byte: 'i' + 0x100 is no 'i', and a character outside ASCII shows as '?'.
    Array wideI = text(u"x\u0169"), accented = text(u"\u00e9t\u00e9");
    // The name has 36 characters. The message expected below shows the first 32 of them followed
    // by three dots, so the length of a name cannot stretch the message without limit.
    Array longName = text(u"transitions_are_fixed_for_every_step");
    Array number = scalar(99), one = scalar(1);
    uint8_t asBytes[] = {'x', 'i'};
    // The bytes spell xi, but the class is uint8 and not char, so the class has to be tested and
    // not just the contents.
    Array bytes = numericArray(mxUINT8_CLASS, {1, 2}, asBytes);
    Array cell = Array(mxhostCreateCell(2, std::vector<int32_t>{1, 1}.data()));
    // Inputs are counted from 1 and the model takes five, so the first pair is inputs 6 and 7 and
    // the second 8 and 9. The rows for later pairs check that the number moves along with the
    // pair.
    const BadCall table[] = {
        {"a sixth input that is no option", inputs.with({number.get()}), "chainsweep:option", "input 6 must be an option name in a char array, such as \"xi\""},
        {"a name in bytes, not text", inputs.with({bytes.get(), sum.get()}), "chainsweep:option", "input 6 must be an option name"},
        {"a cell for a name", inputs.with({cell.get(), sum.get()}), "chainsweep:option", "input 6 must be an option name"},
        {"no value", inputs.with({xi.get()}), "chainsweep:option", "option \"xi\" (input 6) has no value: give \"sum\" or \"steps\""},
        {"no value in the second pair", inputs.with({xi.get(), sum.get(), xi.get()}), "chainsweep:option", "option \"xi\" (input 8) has no value"},
        {"unknown name", inputs.with({xj.get(), sum.get()}), "chainsweep:option", "unknown option \"xj\" (input 6); the options are \"xi\" and \"lengths\""},
        {"a name longer than xi", inputs.with({xis.get(), sum.get()}), "chainsweep:option", "unknown option \"xis\""},
        {"an empty name", inputs.with({none.get(), sum.get()}), "chainsweep:option", "unknown option \"\" (input 6)"},
        {"a unit past one byte", inputs.with({wideI.get(), sum.get()}), "chainsweep:option", "unknown option \"x?\""},
        {"a long name, cut short", inputs.with({longName.get(), sum.get()}), "chainsweep:option", "unknown option \"transitions_are_fixed_for_every_...\""},
        {"unknown name in the second pair", inputs.with({xi.get(), sum.get(), accented.get(), steps.get()}), "chainsweep:option", "unknown option \"?t?\" (input 8)"},
        {"a value that is no text", inputs.with({xi.get(), one.get()}), "chainsweep:option", "option \"xi\" must be \"sum\" or \"steps\" in a char array (input 7)"},
        {"unknown value", inputs.with({xi.get(), total.get()}), "chainsweep:option", "option \"xi\" must be \"sum\" or \"steps\", not \"total\" (input 7)"},
        {"a value longer than sum", inputs.with({xi.get(), summed.get()}), "chainsweep:option", "not \"summed\""},
        {"an empty value", inputs.with({xi.get(), none.get()}), "chainsweep:option", "not \"\" (input 7)"},
    };
    for (const BadCall &bad : table)
        expectRefusedBeforeCreatingAnything(bad);
    EXPECT_TRUE(run(inputs.with({xi.get(), sum.get()})).result.returned());
}

// With one matrix for every move, T is bound by K*T alone when xi is summed;
// xi for each step must still fit 32 bits.
TEST(Chainsweep, OneMatrixWithSummedXiIsNotBoundByTheStepsXi)
{
    // T = 1e9 with K = 2 lies between the two limits: K*T = 2000000000 fits in 32 bits, K*K*(T-1)
    // = 3999999996 does not. The emission is left at 4 values, so the call ends at the count check
    // and no array of that length is needed.
    Array prior = row({0.5, 0.5}), matrix = row({0.5, 0, 0.5, 1}), emission = row({1, 1, 1, 0.5});
    Array K = scalar(2), T = scalar(1e9), xi = text(u"xi"), sum = text(u"sum");
    std::vector<const mxArray *> inputs = {prior.get(), matrix.get(), emission.get(), K.get(), T.get()};
    // The emission count is wrong here as well, but the size of xi is checked first, so the error
    // is about size. In the two later calls that check no longer applies, and the emission count
    // is what they report.
    Call byStep = run(inputs);
    EXPECT_EQ(byStep.result.errorId, "chainsweep:size") << byStep.result.error;
    inputs.insert(inputs.end(), {xi.get(), sum.get()});
    Call summed = run(inputs);
    EXPECT_EQ(summed.result.errorId, "chainsweep:valueCount") << summed.result.error;
    EXPECT_NE(summed.result.error.find("emission holds 4 values, but K*T = 2000000000"), std::string::npos)
        << summed.result.error;
    // Fewer than six results want no xi at all.
    Call likelihood = run({prior.get(), matrix.get(), emission.get(), K.get(), T.get()}, 2);
    // Two results are the alphas and the forward scales. With xi not asked for, its size must not
    // stop the call, even without the option to sum it.
    EXPECT_EQ(likelihood.result.errorId, "chainsweep:valueCount") << likelihood.result.error;
}

// ---- Many sequences in one call: "lengths" ----

namespace {

// N sequences of a K-state model, each with its own prior, emission columns
// and slices (or one matrix for every move of every sequence).
struct Sequences {
    // The sequences lie one after another with no separators, so the lengths alone say where each
    // begins. A prior or matrix that is shared is stored once, which is why the sizes of the two
    // vectors depend on the flags.
    int K;
    std::vector<int> lengths;
    bool fixed, priorPerSequence;
    std::vector<double> priors, transition, emission;  // K*N (or K), K*K*(T-N) (or K*K), K*T
    int T() const
    {
        int T = 0;
        for (int L : lengths)
            T += L;
        return T;
    }
    // A sequence of L steps has L - 1 moves, and none lead from one sequence to the next. Lengths
    // 5, 1, 7, 2 give 15 steps and 15 - 4 = 11 moves.
    int moves() const { return T() - (int)lengths.size(); }
};

// Draws a separate model for each sequence from consecutive seeds and joins the parts. What is
// shared comes from the first model. The later ones are still drawn in full, so the emission
// columns do not depend on whether the prior is shared.
Sequences randomSequences(int K, const std::vector<int> &lengths, bool fixed, bool priorPerSequence, uint64_t seed)
{
    Sequences s{K, lengths, fixed, priorPerSequence, {}, {}, {}};
    uint64_t next = seed;
    for (size_t n = 0; n < lengths.size(); ++n) {
        Model m = fixed ? randomFixedModel(K, lengths[n], next++) : randomModel(K, lengths[n], next++);
        if (n == 0 || priorPerSequence)
            s.priors.insert(s.priors.end(), m.prior.begin(), m.prior.end());
        if (!fixed)
            s.transition.insert(s.transition.end(), m.transition.begin(), m.transition.end());
        else if (n == 0)
            s.transition = m.transition;
        s.emission.insert(s.emission.end(), m.emission.begin(), m.emission.end());
    }
    return s;
}

// The six results of one call per sequence through the host, put side by
// side as the many-sequence call promises them; with summed, xi is +0.0 plus
// every step's xi of every sequence in order.
std::vector<std::vector<double>> oneCallPerSequence(const Sequences &s, bool summed)
{
    std::vector<std::vector<double>> sideBySide(6);
    // Two positions are needed because they advance differently, columns by L and moves by L - 1.
    // For lengths 5, 1, 7, 2 the third sequence starts at column 6 but at move 4, since the
    // sequence of one step uses a column and no slice.
    size_t column = 0, move = 0, K = s.K;
    for (size_t n = 0; n < s.lengths.size(); ++n) {
        int L = s.lengths[n];
        const double *prior = s.priors.data() + (s.priorPerSequence ? K * n : 0);
        // Cuts out the L - 1 slices of this sequence. For L = 1 both ends of the range are equal
        // and the vector is empty, which the plug-in accepts because one step needs no transition.
        std::vector<double> transition = s.fixed ? s.transition
                                                 : std::vector<double>(s.transition.begin() + K * K * move,
                                                                       s.transition.begin() + K * K * (move + L - 1));
        Array priorIn = row(std::vector<double>(prior, prior + K));
        Array transitionIn = row(transition);
        Array emission = doubleArray({s.K, L}, std::vector<double>(s.emission.begin() + K * column,
                                                                   s.emission.begin() + K * (column + L)));
        Array KIn = scalar(s.K), TIn = scalar(L);
        Call call = run({priorIn.get(), transitionIn.get(), emission.get(), KIn.get(), TIn.get()});
        EXPECT_TRUE(call.result.returned()) << call.result.error;
        // All six results store their steps in the last extent, so appending the flat values puts
        // the sequences side by side. A sequence of one step appends nothing to xi.
        for (int k = 0; k < 6; ++k) {
            std::vector<double> part = call.out(k);
            sideBySide[k].insert(sideBySide[k].end(), part.begin(), part.end());
        }
        column += L;
        move += L - 1;
    }
    // The sum is taken over all slices at once, since adding one sum per sequence would round
    // differently. summedOverSteps takes a number of steps and adds one slice fewer, so 11 moves
    // are passed as 12.
    if (summed)
        sideBySide[5] = summedOverSteps(sideBySide[5], s.K, s.moves() + 1);
    return sideBySide;
}

// Keeps the lengths as an array but leaves them out of with(), so that each test chooses where the
// option goes, or swaps in other lengths. The prior is K x N when each sequence has its own and K
// x 1 when they share one.
struct SequencesInputs {
    Array prior, transition, emission, K, T, lengths;
    explicit SequencesInputs(const Sequences &s)
        : prior(doubleArray({s.K, s.priorPerSequence ? (int32_t)s.lengths.size() : 1}, s.priors)),
          transition(row(s.transition)), emission(doubleArray({s.K, s.T()}, s.emission)), K(scalar(s.K)),
          T(scalar(s.T())), lengths(row(std::vector<double>(s.lengths.begin(), s.lengths.end())))
    {
    }
    std::vector<const mxArray *> with(const std::vector<const mxArray *> &options) const
    {
        std::vector<const mxArray *> inputs = {prior.get(), transition.get(), emission.get(), K.get(), T.get()};
        inputs.insert(inputs.end(), options.begin(), options.end());
        return inputs;
    }
};

std::string labelOf(const Sequences &s)
{
    std::string label = "K=" + std::to_string(s.K) + " lengths";
    for (int L : s.lengths)
        label += " " + std::to_string(L);
    return label + (s.fixed ? ", one matrix" : ", a slice per move") +
           (s.priorPerSequence ? ", a prior each" : ", one prior");
}

}  // namespace

// Every result of one call over N sequences is the results of one call per
// sequence put side by side, bit for bit, with "xi" for each step or summed,
// the options in either order, at every thread count; sequences of one step
// add no slice of xi.
TEST(ChainsweepSequences, GiveTheBitsOfOneCallPerSequence)
{
    struct Case {
        int K;
        std::vector<int> lengths;
        bool fixed, priorPerSequence;
    };
    // Three sequences of one step have no moves at all, so xi is K x K x 0. None of the rows has
    // exactly one move: the host would drop that trailing extent of 1, and the shape table further
    // down would not match.
    const Case cases[] = {
        {3, {5, 1, 7, 2}, false, true},    {3, {5, 1, 7, 2}, true, false},  {4, {9}, true, true},
        {2, {1, 1, 1}, false, true},       {2, {1, 1, 1}, true, false},     {5, {2, 2, 3, 1, 6}, true, true},
        {1, {4, 3}, false, false},         {0, {3, 2}, true, false},        {8, {40, 17, 64, 3}, true, false},
        {70, {6, 9, 1, 5}, false, true},   {70, {30, 12}, true, true},      {16, {200, 150, 90}, true, true},
    };
    Array xi = text(u"xi"), sum = text(u"sum"), steps = text(u"steps"), lengthsName = text(u"lengths");
    ThreadsVariable saved;
    uint64_t seed = 2500;
    for (const Case &c : cases) {
        Sequences s = randomSequences(c.K, c.lengths, c.fixed, c.priorPerSequence, seed);
        // Each case uses one seed per sequence, counting up from its own start. A gap of 100 keeps
        // the seeds of neighbouring cases apart.
        seed += 100;
        std::string label = labelOf(s);
        setThreadsVariable("1");
        std::vector<std::vector<double>> want = oneCallPerSequence(s, false);
        std::vector<double> wantSum = summedOverSteps(want[5], s.K, s.moves() + 1);
        SequencesInputs inputs(s);
        for (const char *threads : {"1", "3", "16"}) {
            setThreadsVariable(threads);
            std::string at = label + ", " + threads + " threads";
            // The two calls give the options in opposite order, lengths first here and last in the
            // next. Between them they cover both the order and the two forms of xi.
            Call bySteps = run(inputs.with({lengthsName.get(), inputs.lengths.get(), xi.get(), steps.get()}));
            Call summed = run(inputs.with({xi.get(), sum.get(), lengthsName.get(), inputs.lengths.get()}));
            ASSERT_TRUE(bySteps.result.returned()) << at << ": " << bySteps.result.error;
            ASSERT_TRUE(summed.result.returned()) << at << ": " << summed.result.error;
            // The third extent of xi is the number of moves over all sequences, not T - 1 as in a
            // call for one sequence.
            const std::vector<int32_t> shapes[6] = {{c.K, s.T()}, {1, s.T()}, {c.K, s.T()}, {1, s.T()}, {c.K, s.T()},
                                                    {c.K, c.K, s.moves()}};
            for (int k = 0; k < 6; ++k) {
                EXPECT_EQ(dimsOf(bySteps.result.output(k)), shapes[k]) << at << " output " << k;
                EXPECT_TRUE(bitsEqual(bySteps.out(k), want[k])) << at << " output " << k;
                if (k < 5) {
                    EXPECT_TRUE(bitsEqual(summed.out(k), want[k])) << at << " summed, output " << k;
                }
            }
            EXPECT_EQ(dimsOf(summed.result.output(5)), (std::vector<int32_t>{c.K, c.K})) << at;
            EXPECT_TRUE(bitsEqual(summed.out(5), wantSum)) << at << " summed xi";
            EXPECT_TRUE(summed.result.faults.empty() && bySteps.result.faults.empty()) << at;
        }
    }
}

// One sequence named by "lengths" is the call without it, to the bit; and
// the lengths may come in any real numeric class and shape.
TEST(ChainsweepSequences, OneSequenceIsThePlainCallAndLengthsTakeAnyNumericClass)
{
    Model m = randomFixedModel(4, 12, 2600);
    ModelInputs inputs(m);
    Array lengthsName = text(u"LENGTHS"), twelve = scalar(12);
    Call plain = run(inputs.with());
    Call named = run(inputs.with({lengthsName.get(), twelve.get()}));
    ASSERT_TRUE(named.result.returned()) << named.result.error;
    for (int k = 0; k < 6; ++k)
        EXPECT_TRUE(bitsEqual(named.out(k), plain.out(k))) << "output " << k;

    // Has a sequence of one step in the middle, so lengths misread because of their class would
    // shift where the last sequence starts, and not merely change a size.
    Sequences s = randomSequences(3, {4, 1, 6}, true, false, 2700);
    SequencesInputs many(s);
    Call asDoubles = run(many.with({lengthsName.get(), many.lengths.get()}));
    ASSERT_TRUE(asDoubles.result.returned()) << asDoubles.result.error;
    int32_t asInt32[] = {4, 1, 6};
    uint8_t asUint8[] = {4, 1, 6};
    float asSingle[] = {4, 1, 6};
    int64_t asInt64[] = {4, 1, 6};
    // Each class comes with a shape of its own: a column, two rows and a 1 x 1 x 3 array. The
    // lengths are therefore taken in storage order, whatever the extents are.
    Array int32Lengths = numericArray(mxINT32_CLASS, {3, 1}, asInt32);
    Array uint8Lengths = numericArray(mxUINT8_CLASS, {1, 3}, asUint8);
    Array singleLengths = numericArray(mxSINGLE_CLASS, {1, 1, 3}, asSingle);
    Array int64Lengths = numericArray(mxINT64_CLASS, {1, 3}, asInt64);
    for (const mxArray *lengths : {int32Lengths.get(), uint8Lengths.get(), singleLengths.get(), int64Lengths.get()}) {
        Call call = run(many.with({lengthsName.get(), lengths}));
        ASSERT_TRUE(call.result.returned()) << call.result.error;
        for (int k = 0; k < 6; ++k)
            EXPECT_TRUE(bitsEqual(call.out(k), asDoubles.out(k))) << mxGetClassID(lengths) << " output " << k;
    }
}

// Lengths that are no lengths of these steps, and a prior or transition of a
// count that fits neither form, are refused with chainsweep:lengths before
// anything is made.
TEST(ChainsweepSequences, RefusesBadLengthsAndCountsBeforeCreatingAnything)
{
    Sequences s = randomSequences(2, {3, 1, 2}, false, true, 2800);  // T = 6, N = 3: 3 moves
    SequencesInputs in(s);
    Array name = text(u"lengths"), xi = text(u"xi"), sum = text(u"sum");
    // Each of the rows with a zero, a negative or a fractional length still sums to T = 6, as in
    // 2.5 + 1 + 2.5. A check of the sum alone would let them pass, so each element has to be
    // tested by itself.
    Array empty = doubleArray({0, 0}, {}), zero = row({3, 0, 3}), negative = row({3, -1, 4}), fraction = row({2.5, 1, 2.5});
    Array nanLength = row({3, notANumber, 2}), infinite = row({3, INFINITY, 2}), tooFew = row({3, 1, 1});
    Array tooMany = row({3, 1, 3}), word = text(u"3 1 2"), cell = Array(mxhostCreateCell(2, std::vector<int32_t>{1, 1}.data()));
    Array complexLengths = complexArray({1, 3}, {3, 1, 2}, {0, 0, 0});
    Array sparseLengths = sparse(1, 3, {0, 1, 2, 3}, {0, 0, 0}, {3, 1, 2});
    uint8_t truth[] = {1, 1, 1};
    Array logical = numericArray(mxLOGICAL_CLASS, {1, 3}, truth);
    // K = 2 and N = 3 allow a prior of 2 or 6 values. Three is no multiple of K, while four would
    // be the priors of just two sequences, a count that a test for multiples of K would accept.
    Array priorOfThree = row({0.5, 0.5, 0.5}), priorOfFour = row({0.5, 0.5, 0.5, 0.5});
    Array fiveValues = row({0.5, 0.5, 0.5, 0.5, 0.5}), twoSlices = row(std::vector<double>(8, 0.5));
    Array allSlicesOfOne = row(std::vector<double>(20, 0.5));  // K*K*(T-1) = 20: as if one sequence
    std::vector<const mxArray *> good = in.with({name.get(), in.lengths.get()});
    auto withLengths = [&](const mxArray *lengths) { return in.with({name.get(), lengths}); };
    // Swaps one input of the good call, working on a copy so that the good list stays intact for
    // the other rows and the last check. The index counts from 0, so 0 is the prior and 1 the
    // transition.
    auto replaced = [&](int k, const mxArray *input) {
        std::vector<const mxArray *> inputs = good;
        inputs[k] = input;
        return inputs;
    };
    const char *id = "chainsweep:lengths";
    // With lengths given, a wrong count of prior or transition values is reported under the
    // lengths id and not as a value count, because the counts that are allowed depend on N.
    // Elements in the messages are counted from 1.
    const BadCall table[] = {
        {"empty", withLengths(empty.get()), id, "\"lengths\" (input 7) is empty"},
        {"a zero", withLengths(zero.get()), id, "element 2 is 0"},
        {"negative", withLengths(negative.get()), id, "element 2 is -1"},
        {"a fraction", withLengths(fraction.get()), id, "positive whole numbers that sum to T = 6; element 1 is 2.5"},
        {"NaN", withLengths(nanLength.get()), id, "element 2 is NaN"},
        {"Inf", withLengths(infinite.get()), id, "element 2 is Inf"},
        {"summing to less", withLengths(tooFew.get()), id, "\"lengths\" sum to 5, but T = 6"},
        {"summing to more", withLengths(tooMany.get()), id, "\"lengths\" sum to 7, but T = 6"},
        {"text", withLengths(word.get()), id, "must be a full, real numeric array"},
        {"a cell", withLengths(cell.get()), id, "must be a full, real numeric array"},
        {"logical", withLengths(logical.get()), id, "must be a full, real numeric array"},
        {"complex", withLengths(complexLengths.get()), id, "must be a full, real numeric array"},
        {"sparse", withLengths(sparseLengths.get()), id, "must be a full, real numeric array"},
        {"prior neither K nor K*N", replaced(0, priorOfThree.get()), id, "prior must hold K = 2 values, or K*N = 6 for N sequences, not 3"},
        {"prior of K*(N-1)", replaced(0, priorOfFour.get()), id, "not 4"},
        {"transition neither K*K nor K*K*(T-N)", replaced(1, fiveValues.get()), id, "transition must hold K*K = 4 values, or K*K*(T-N) = 12 for the moves of N sequences, not 5"},
        {"transition too short", replaced(1, twoSlices.get()), id, "not 8"},
        {"transition for one long sequence", replaced(1, allSlicesOfOne.get()), id, "not 20"},
        {"no value", in.with({xi.get(), sum.get(), name.get()}), "chainsweep:option", "option \"lengths\" (input 8) has no value: give the length of each sequence"},
    };
    for (const BadCall &bad : table)
        expectRefusedBeforeCreatingAnything(bad);
    EXPECT_TRUE(run(good).result.returned());
}

// MATLAB makes "xi" in double quotes a string object; the option's name and
// value are read as the host's char makes them. Here a string-like class of
// the test's own, which the host's class and char serve through
// mexCallMATLAB; other objects are still refused, and text costs no call back.
namespace {

// Stands in for the host's knowledge of its string objects. An object is recognised by its address
// alone, so the callbacks must be handed the very arrays that the test registered. calls counts
// the use of both callbacks together.
struct StringObjects {
    std::vector<std::pair<const mxArray *, std::u16string>> strings;
    int calls = 0;
    const std::u16string *find(const mxArray *array) const
    {
        for (const auto &entry : strings)
            if (entry.first == array)
                return &entry.second;
        return nullptr;
    }
};

// Builds a 1 x n char array, as the host's own functions would return. For no characters the array
// is 1 x 0 and the copy is skipped, so its data pointer is not used.
mxArray *charRow(const std::u16string &characters)
{
    int32_t dims[2] = {1, (int32_t)characters.size()};
    mxArray *text = mxCreateNumericArray_700(2, dims, mxCHAR_CLASS, mxREAL);
    if (!characters.empty())
        std::copy(characters.begin(), characters.end(), static_cast<char16_t *>(mxGetData(text)));
    return text;
}

// Answers for the host's class function: the registered objects are strings, and every other array
// gets the name of a class that is no string, which the plug-in must refuse as option text.
void classOfObject(int, mxArray *plhs[], int, mxArray *prhs[], void *context)
{
    auto *objects = static_cast<StringObjects *>(context);
    ++objects->calls;
    plhs[0] = charRow(objects->find(prhs[0]) ? u"string" : u"containers.Map");
}

void charOfObject(int, mxArray *plhs[], int, mxArray *prhs[], void *context)
{
    auto *objects = static_cast<StringObjects *>(context);
    ++objects->calls;
    const std::u16string *characters = objects->find(prhs[0]);
    // mexErrMsgIdAndTxt does not return, so the null pointer is not dereferenced on the next line.
    if (characters == nullptr)
        mexErrMsgIdAndTxt("char:invalid", "char: wrong type argument");
    plhs[0] = charRow(*characters);
}

}  // namespace

TEST(ChainsweepSequences, OptionsAsStringObjectsReadAsTheHostsCharMakesThem)
{
    const int32_t one[2] = {1, 1};
    auto object = [&]() { return Array(mxhostCreateArray(mxUNKNOWN_CLASS, 2, one, mxREAL, nullptr, nullptr)); };
    Array xiString = object(), sumString = object(), lengthsString = object(), stepsString = object();
    Array totalString = object(), otherObject = object();
    StringObjects objects;
    objects.strings = {{xiString.get(), u"xi"}, {sumString.get(), u"Sum"}, {lengthsString.get(), u"lengths"},
                       {stepsString.get(), u"steps"}, {totalString.get(), u"total"}};
    mxhostRegisterFunction("class", classOfObject, &objects);
    mxhostRegisterFunction("char", charOfObject, &objects);

    Sequences s = randomSequences(3, {4, 2, 5}, true, true, 2900);
    SequencesInputs in(s);
    Array xi = text(u"xi"), sum = text(u"sum"), lengths = text(u"lengths");
    Call asText = run(in.with({xi.get(), sum.get(), lengths.get(), in.lengths.get()}));
    ASSERT_TRUE(asText.result.returned()) << asText.result.error;
    EXPECT_EQ(objects.calls, 0) << "text needs no call back";
    Call asStrings = run(in.with({xiString.get(), sumString.get(), lengthsString.get(), in.lengths.get()}));
    ASSERT_TRUE(asStrings.result.returned()) << asStrings.result.error;
    EXPECT_EQ(asStrings.result.count("mexCallMATLAB"), 6);
    for (int k = 0; k < 6; ++k)
        EXPECT_TRUE(bitsEqual(asStrings.out(k), asText.out(k))) << "output " << k;
    Call mixed = run(in.with({lengths.get(), in.lengths.get(), xiString.get(), stepsString.get()}));
    ASSERT_TRUE(mixed.result.returned()) << mixed.result.error;
    EXPECT_EQ(dimsOf(mixed.result.output(5)), (std::vector<int32_t>{3, 3, 8}));

    const BadCall table[] = {
        {"an object that is no string", in.with({otherObject.get(), sum.get()}), "chainsweep:option", "input 6 must be an option name"},
        {"a value that is no string", in.with({xi.get(), otherObject.get()}), "chainsweep:option", "option \"xi\" must be \"sum\" or \"steps\" in a char array (input 7)"},
        {"an unknown value", in.with({xiString.get(), totalString.get()}), "chainsweep:option", "not \"total\" (input 7)"},
        {"lengths as a string", in.with({lengths.get(), lengthsString.get()}), "chainsweep:lengths", "must be a full, real numeric array"},
    };
    // The host's class and char make arrays of their own; the plug-in makes none.
    for (const BadCall &bad : table) {
        Call call = run(bad.inputs);
        EXPECT_EQ(call.result.errorId, bad.errorId) << bad.name << ": " << call.result.error;
        EXPECT_NE(call.result.error.find(bad.message), std::string::npos) << bad.name << ": " << call.result.error;
        EXPECT_EQ(call.result.count("mxSetData"), 0) << bad.name;
        EXPECT_TRUE(call.result.faults.empty()) << bad.name;
    }
    mxhostRegisterFunction("class", nullptr, nullptr);
    mxhostRegisterFunction("char", nullptr, nullptr);
}

// An input of more elements than the 32-bit interface counts is refused,
// whichever input it is, before its data is read: here arrays of no data.
TEST(ChainsweepSequences, RefusesAnInputTheInterfaceCannotCountBeforeReadingIt)
{
    if (sizeof(size_t) < 8)
        GTEST_SKIP() << "a 32-bit host cannot count such an array either";
    // Each extent fits in 32 bits but the product, 2147549184, does not. Read as a signed 32-bit
    // number it would come out negative, so the check has to be made in a wider type.
    const int32_t huge[2] = {65536, 32769};  // 2^31 + 2^16 elements
    Array uncountable(mxhostCreateArray(mxUNKNOWN_CLASS, 2, huge, mxREAL, nullptr, nullptr));
    Model m = randomFixedModel(2, 4, 3000);
    ModelInputs inputs(m);
    Array lengths = text(u"lengths");
    Array four = scalar(4);
    // Seven inputs: the five of the model, then the option's name and its value. Each round builds
    // a new list, so exactly one input is uncountable at a time.
    for (int k = 0; k < 7; ++k) {
        std::vector<const mxArray *> call = inputs.with({lengths.get(), four.get()});
        call[k] = uncountable.get();
        Call refused = run(call);
        EXPECT_EQ(refused.result.errorId, "chainsweep:size") << "input " << k + 1 << ": " << refused.result.error;
        EXPECT_NE(refused.result.error.find("(input " + std::to_string(k + 1) + ") holds more than 2^31 - 1 values"),
                  std::string::npos) << refused.result.error;
        // None of the calls that reach the data of an array may have been made, not even for K and
        // T. All seven inputs must therefore be checked for their size before the first is read,
        // also when the uncountable one comes last.
        EXPECT_EQ(refused.result.count("mxGetPr") + refused.result.count("mxGetData") +
                      refused.result.count("mxGetScalar"), 0) << "input " << k + 1;
    }
}
