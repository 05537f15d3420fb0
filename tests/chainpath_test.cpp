// chainpath through the standalone host: the most probable path against a
// brute-force maximum over every path and a log-space reference, ties, the
// edges (T = 1, K = 1, K = 0, no possible path, values that are no weights),
// lengths against one call per sequence, one matrix against its slices,
// thread counts and instruction sets, interrupts, and refused inputs.
#include "host_call.h"
#include "random_model.h"
#include "threads_variable.h"
#include "viterbi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace tilesweep;

namespace {

const Plugin &chainpath()
{
    static Plugin plugin("chainpath");
    return plugin;
}

const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// A model with one matrix for every move, drawn without the slices that
// randomFixedModel draws first (K*K*(T-1) values, too many for a 32-bit
// process at the sizes the larger tests take).
Model oneMatrixModel(int K, int T, uint64_t seed)
{
    Model m = randomFixedModel(K, 3, seed);
    m.T = T;
    SplitMix random(seed + 1);
    m.emission.resize((size_t)K * T);
    for (double &e : m.emission)
        e = random.unit();
    return m;
}

// A model's inputs as arrays, the transition as the model holds it (slices or one matrix).
struct PathInputs {
    Model model;
    Array prior, transition, emission, K, T;
    explicit PathInputs(const Model &m)
        : model(m), prior(row(m.prior)), transition(row(m.transition)), emission(doubleArray({m.K, m.T}, m.emission)),
          K(scalar(m.K)), T(scalar(m.T))
    {
    }
    std::vector<const mxArray *> with(const std::vector<const mxArray *> &options = {}) const
    {
        std::vector<const mxArray *> inputs = {prior.get(), transition.get(), emission.get(), K.get(), T.get()};
        inputs.insert(inputs.end(), options.begin(), options.end());
        return inputs;
    }
    bool unchanged() const
    {
        return bitsEqual(realValues(prior.get()), model.prior) && bitsEqual(realValues(transition.get()), model.transition) &&
               bitsEqual(realValues(emission.get()), model.emission);
    }
};

struct Decoded {
    CallResult result;
    std::vector<double> path() const { return realValues(result.output(0)); }
    std::vector<double> logProbability() const { return realValues(result.output(1)); }
};

Decoded decode(const PathInputs &inputs, const std::vector<const mxArray *> &options = {}, int nlhs = 2)
{
    return Decoded{callPlugin(chainpath(), nlhs, inputs.with(options))};
}

// Entry (i, j) of the move into step t (t >= 1) of a one-sequence model.
double move(const Model &m, int i, int j, int t)
{
    size_t slice = m.transition.size() == (size_t)m.K * m.K ? 0 : (size_t)m.K * m.K * (t - 1);
    return m.transition[slice + i + (size_t)m.K * j];
}

// The log of a path's joint probability with the observations, in long double.
long double pathLog(const Model &m, const std::vector<int> &states)
{
    long double sum = std::log((long double)m.prior[states[0]] * m.emission[states[0]]);
    for (int t = 1; t < m.T; ++t)
        sum += std::log((long double)move(m, states[t - 1], states[t], t) * m.emission[states[t] + (size_t)m.K * t]);
    return sum;
}

// Every one of the K^T paths: the largest probability, computed as a plain product.
std::vector<int> bruteForcePath(const Model &m, double *best)
{
    std::vector<int> states(m.T, 0), top;
    *best = -1.0;
    for (;;) {
        double p = m.prior[states[0]] * m.emission[states[0]];
        for (int t = 1; t < m.T; ++t)
            p = p * move(m, states[t - 1], states[t], t) * m.emission[states[t] + (size_t)m.K * t];
        if (p > *best) {
            *best = p;
            top = states;
        }
        int t = 0;
        while (t < m.T && ++states[t] == m.K)
            states[t++] = 0;
        if (t == m.T)
            return top;
    }
}

// The Viterbi recursion in log space, long double: the largest log-probability.
long double logSpaceBest(const Model &m)
{
    std::vector<long double> d(m.K), next(m.K);
    for (int j = 0; j < m.K; ++j)
        d[j] = std::log((long double)m.prior[j] * m.emission[j]);
    for (int t = 1; t < m.T; ++t) {
        for (int j = 0; j < m.K; ++j) {
            long double top = -INFINITY;
            for (int i = 0; i < m.K; ++i)
                top = std::max(top, d[i] + std::log((long double)move(m, i, j, t)));
            next[j] = top + std::log((long double)m.emission[j + (size_t)m.K * t]);
        }
        d.swap(next);
    }
    long double top = -INFINITY;
    for (long double value : d)
        top = std::max(top, value);
    return top;
}

std::vector<int> statesOf(const std::vector<double> &path)
{
    std::vector<int> states;
    for (double state : path)
        states.push_back((int)state - 1);
    return states;
}

TEST(Chainpath, TheWorkedExampleTiesAtTheLastStepToTheLowestState)
{
    Model m{2, 2, {0.5, 0.5}, {0.5, 0, 0.5, 1}, {1, 1, 1, 0.5}};
    PathInputs inputs(m);
    Decoded call = decode(inputs);
    ASSERT_TRUE(call.result.returned()) << call.result.error;
    EXPECT_EQ(call.path(), (std::vector<double>{1, 1}));
    EXPECT_EQ(dimsOf(call.result.output(1)), (std::vector<int32_t>{1, 1}));
    EXPECT_NEAR(call.logProbability()[0], std::log(0.25), 1e-15);
}

TEST(Chainpath, MatchesTheBestOfEveryPath)
{
    uint64_t seed = 1;
    for (int K = 1; K <= 4; ++K)
        for (int T = 1; T <= 6; ++T) {
            if (std::pow(K, T) > 5000)
                continue;
            for (bool fixed : {false, true}) {
                if (fixed && T < 3)
                    continue;
                std::string label = "K=" + std::to_string(K) + " T=" + std::to_string(T) + (fixed ? " one matrix" : "");
                Model m = fixed ? randomFixedModel(K, T, seed++) : randomModel(K, T, seed++);
                double best;
                std::vector<int> want = bruteForcePath(m, &best);
                PathInputs inputs(m);
                Decoded call = decode(inputs);
                ASSERT_TRUE(call.result.returned()) << label << ": " << call.result.error;
                EXPECT_EQ(statesOf(call.path()), want) << label;
                EXPECT_NEAR(call.logProbability()[0], std::log(best), 1e-13 * T) << label;
            }
        }
}

// A different path counts as right only when it is as probable within rounding.
TEST(Chainpath, LargerModelsAsProbableAsTheLogSpaceBest)
{
    struct Case {
        int K, T;
        bool fixed;
    };
    const Case cases[] = {{8, 400, false}, {9, 300, true}, {33, 200, false}, {64, 300, true}, {300, 20, true}};
    uint64_t seed = 90;
    for (const Case &c : cases) {
        std::string label = "K=" + std::to_string(c.K) + " T=" + std::to_string(c.T) + (c.fixed ? " one matrix" : "");
        Model m = c.fixed ? oneMatrixModel(c.K, c.T, seed++) : randomModel(c.K, c.T, seed++);
        PathInputs inputs(m);
        Decoded call = decode(inputs);
        ASSERT_TRUE(call.result.returned()) << label << ": " << call.result.error;
        long double best = logSpaceBest(m);
        long double tolerance = 1e-12L * std::fabs(best) + 1e-12L;
        std::vector<int> states = statesOf(call.path());
        for (int state : states)
            ASSERT_TRUE(state >= 0 && state < c.K) << label;
        EXPECT_NEAR((double)pathLog(m, states), (double)best, (double)tolerance) << label;
        EXPECT_NEAR(call.logProbability()[0], (double)best, (double)tolerance) << label;
    }
}

TEST(Chainpath, TiesGoToTheLowestStateAtEveryStep)
{
    // Every path equally probable: state 1 throughout.
    Model uniform{4, 5, std::vector<double>(4, 0.25), std::vector<double>(16, 0.25), std::vector<double>(20, 1.0)};
    PathInputs inputs(uniform);
    Decoded call = decode(inputs);
    ASSERT_TRUE(call.result.returned()) << call.result.error;
    EXPECT_EQ(call.path(), std::vector<double>(5, 1.0));
    // States 2 and 3 tie at every step, state 1 is worse: 2 throughout.
    Model pair{3, 4, {0.2, 0.4, 0.4}, {0.1, 0.1, 0.1, 0.45, 0.45, 0.45, 0.45, 0.45, 0.45},
               std::vector<double>(12, 0.5)};
    PathInputs pairInputs(pair);
    Decoded pairCall = decode(pairInputs);
    ASSERT_TRUE(pairCall.result.returned()) << pairCall.result.error;
    EXPECT_EQ(pairCall.path(), std::vector<double>(4, 2.0));
}

TEST(Chainpath, OneStepOneStateAndNoStates)
{
    // T = 1: the largest prior(j) * e(j), no transition read.
    Model one{3, 1, {0.2, 0.5, 0.3}, {}, {0.9, 0.3, 0.5}};
    PathInputs oneInputs(one);
    Decoded first = decode(oneInputs);
    ASSERT_TRUE(first.result.returned()) << first.result.error;
    EXPECT_EQ(first.path(), std::vector<double>{1});
    EXPECT_EQ(first.logProbability()[0], viterbiLog(0.2 * 0.9));
    // K = 1: the only path, its log the sum of the steps' logs.
    Model single{1, 4, {0.5}, {0.5, 0.25, 1.0}, {0.5, 0.5, 2.0, 1.0}};
    PathInputs singleInputs(single);
    Decoded only = decode(singleInputs);
    ASSERT_TRUE(only.result.returned()) << only.result.error;
    EXPECT_EQ(only.path(), std::vector<double>(4, 1.0));
    EXPECT_NEAR(only.logProbability()[0], std::log(0.25 * 0.25 * 0.5 * 1.0), 1e-15);
    // K = 0: no state, so no path.
    Model none{0, 3, {}, {}, {}};
    PathInputs noneInputs(none);
    Decoded empty = decode(noneInputs);
    ASSERT_TRUE(empty.result.returned()) << empty.result.error;
    ASSERT_EQ(empty.path().size(), 3u);
    for (double state : empty.path())
        EXPECT_TRUE(std::isnan(state));
    EXPECT_EQ(empty.logProbability()[0], -infinity);
}

// What each sequence gets when its values allow no path or are no weights;
// with lengths, the others are decoded as on their own.
TEST(Chainpath, SequencesWithoutAPathOrWithValuesThatAreNoWeights)
{
    struct Case {
        const char *name;
        int zeroColumn; // an emission column of zeros, or -1
        int where;      // 0 prior, 1 transition, 2 emission
        size_t index;
        double value;
        double logProbability;
    };
    const Case cases[] = {
        {"a step that no state can be in", 5, 2, 0, 0.5, -infinity},
        {"every prior 0", 0, 0, 0, 0.0, -infinity},
        {"a NaN emission", -1, 2, 3 * 2 + 1, notANumber, notANumber},
        {"a NaN after a step with no path", 3, 2, 3 * 6 + 1, notANumber, notANumber},
        {"an infinite emission", -1, 2, 3 * 4 + 2, infinity, notANumber},
        {"a negative transition", -1, 1, 9 * 2 + 4, -0.5, notANumber},
        {"a NaN transition never the best", -1, 1, 9 * 3 + 1, notANumber, notANumber},
        {"a NaN prior", -1, 0, 2, notANumber, notANumber},
    };
    for (const Case &c : cases) {
        Model m = randomModel(3, 9, 500);
        std::vector<double> *values[] = {&m.prior, &m.transition, &m.emission};
        (*values[c.where])[c.index] = c.value;
        if (std::string(c.name) == "every prior 0")
            std::fill(m.prior.begin(), m.prior.end(), 0.0);
        if (c.zeroColumn >= 0)
            for (int j = 0; j < 3; ++j)
                m.emission[3 * c.zeroColumn + j] = 0.0;
        PathInputs inputs(m);
        Decoded call = decode(inputs);
        ASSERT_TRUE(call.result.returned()) << c.name << ": " << call.result.error;
        for (double state : call.path())
            EXPECT_TRUE(std::isnan(state)) << c.name;
        double got = call.logProbability()[0];
        if (std::isnan(c.logProbability))
            EXPECT_TRUE(std::isnan(got)) << c.name << ": " << got;
        else
            EXPECT_EQ(got, c.logProbability) << c.name;
        EXPECT_TRUE(inputs.unchanged()) << c.name;
    }
}

// Sequence n of a model with lengths, as a model of its own.
Model sequenceOf(const Model &all, const std::vector<int> &lengths, int n, bool priorPerSequence, bool fixed)
{
    int start = 0, slices = 0;
    for (int k = 0; k < n; ++k) {
        start += lengths[k];
        slices += lengths[k] - 1;
    }
    int K = all.K, L = lengths[n];
    Model m{K, L, {}, {}, {}};
    m.prior.assign(all.prior.begin() + (priorPerSequence ? K * n : 0), all.prior.begin() + (priorPerSequence ? K * n : 0) + K);
    if (fixed)
        m.transition = all.transition;
    else
        m.transition.assign(all.transition.begin() + (size_t)K * K * slices,
                            all.transition.begin() + (size_t)K * K * (slices + L - 1));
    m.emission.assign(all.emission.begin() + (size_t)K * start, all.emission.begin() + (size_t)K * (start + L));
    return m;
}

TEST(Chainpath, LengthsGiveTheBitsOfOneCallPerSequence)
{
    ThreadsVariable restore;
    const std::vector<int> lengths = {5, 1, 40, 2, 17, 3, 60, 1, 9};
    int T = 0;
    for (int L : lengths)
        T += L;
    uint64_t seed = 300;
    for (int K : {1, 3, 8, 13}) {
        for (bool fixed : {false, true})
            for (bool priorPerSequence : {false, true}) {
                std::string label = "K=" + std::to_string(K) + (fixed ? " one matrix" : "") +
                                    (priorPerSequence ? " a prior each" : "");
                Model all = fixed ? randomFixedModel(K, T, seed++) : randomModel(K, T + 1 - (int)lengths.size(), seed++);
                all.T = T;
                if (!fixed) {
                    Model moves = randomModel(K, T - (int)lengths.size() + 1, seed++);
                    all.transition = moves.transition;
                    all.emission = randomModel(K, T, seed++).emission;
                }
                if (priorPerSequence)
                    for (size_t n = 1; n < lengths.size(); ++n) {
                        Model other = randomModel(K, 1, seed++);
                        all.prior.insert(all.prior.end(), other.prior.begin(), other.prior.end());
                    }
                // A sequence with no possible path among the others.
                for (int j = 0; j < K; ++j)
                    all.emission[(size_t)K * 7 + j] = 0.0;
                PathInputs inputs(all);
                std::vector<double> lengthValues(lengths.begin(), lengths.end());
                Array L = row(lengthValues), name = text(u"lengths");
                for (const char *threads : {"1", "4"}) {
                    setThreadsVariable(threads);
                    Decoded call = decode(inputs, {name.get(), L.get()});
                    ASSERT_TRUE(call.result.returned()) << label << ": " << call.result.error;
                    ASSERT_EQ(dimsOf(call.result.output(1)), (std::vector<int32_t>{1, (int32_t)lengths.size()}));
                    std::vector<double> path = call.path(), logs = call.logProbability();
                    int start = 0;
                    for (size_t n = 0; n < lengths.size(); ++n) {
                        Model one = sequenceOf(all, lengths, (int)n, priorPerSequence, fixed);
                        // One matrix for a sequence of up to two steps is also its one slice.
                        if (fixed && one.T < 3)
                            one.transition.resize((size_t)K * K * (one.T - 1));
                        PathInputs oneInputs(one);
                        Decoded alone = decode(oneInputs);
                        ASSERT_TRUE(alone.result.returned()) << label << " sequence " << n << ": " << alone.result.error;
                        EXPECT_TRUE(bitsEqual(std::vector<double>(path.begin() + start, path.begin() + start + lengths[n]),
                                              alone.path()))
                            << label << " sequence " << n;
                        EXPECT_TRUE(bitsEqual({logs[n]}, alone.logProbability())) << label << " sequence " << n;
                        start += lengths[n];
                    }
                }
            }
    }
}

TEST(Chainpath, OneMatrixGivesTheBitsOfItsSlices)
{
    for (int K : {2, 7, 8, 17, 64}) {
        Model fixed = randomFixedModel(K, 120, 40 + K);
        Model slices = fixed;
        slices.transition.clear();
        for (int s = 0; s + 1 < fixed.T; ++s)
            slices.transition.insert(slices.transition.end(), fixed.transition.begin(), fixed.transition.end());
        PathInputs fixedInputs(fixed), sliceInputs(slices);
        Decoded one = decode(fixedInputs), each = decode(sliceInputs);
        ASSERT_TRUE(one.result.returned() && each.result.returned()) << one.result.error << each.result.error;
        EXPECT_TRUE(bitsEqual(one.path(), each.path())) << "K=" << K;
        EXPECT_TRUE(bitsEqual(one.logProbability(), each.logProbability())) << "K=" << K;
    }
}

TEST(Chainpath, EveryThreadCountGivesTheSameBits)
{
    ThreadsVariable restore;
    std::vector<double> lengthValues;
    for (int n = 0; n < 60; ++n)
        lengthValues.push_back(20 + (n * 37) % 90);
    int T = 0;
    for (double L : lengthValues)
        T += (int)L;
    Model m = oneMatrixModel(24, T, 77);
    PathInputs inputs(m);
    Array L = row(lengthValues), name = text(u"lengths");
    setThreadsVariable("1");
    Decoded first = decode(inputs, {name.get(), L.get()});
    ASSERT_TRUE(first.result.returned()) << first.result.error;
    for (const char *threads : {"2", "3", "8", "256", static_cast<const char *>(nullptr)}) {
        setThreadsVariable(threads);
        Decoded call = decode(inputs, {name.get(), L.get()});
        ASSERT_TRUE(call.result.returned()) << call.result.error;
        EXPECT_TRUE(bitsEqual(call.path(), first.path())) << (threads ? threads : "unset");
        EXPECT_TRUE(bitsEqual(call.logProbability(), first.logProbability())) << (threads ? threads : "unset");
    }
}

// One long sequence with many states at every thread count, and what it
// answers for a step no state can be in and a value that is no weight.
TEST(Chainpath, OneSequenceOfManyStatesGivesTheSameBitsAtEveryThreadCount)
{
    ThreadsVariable restore;
    struct Case {
        int K, T;
        bool fixed;
    };
    const Case cases[] = {{130, 400, true}, {257, 60, false}, {300, 200, true}};
    for (const Case &c : cases) {
        Model m = c.fixed ? oneMatrixModel(c.K, c.T, 60 + c.K) : randomModel(c.K, c.T, 60 + c.K);
        std::string label = "K=" + std::to_string(c.K) + (c.fixed ? " one matrix" : "");
        PathInputs inputs(m);
        setThreadsVariable("1");
        Decoded first = decode(inputs);
        ASSERT_TRUE(first.result.returned()) << label << ": " << first.result.error;
        for (const char *threads : {"2", "3", "8", static_cast<const char *>(nullptr)}) {
            setThreadsVariable(threads);
            Decoded call = decode(inputs);
            ASSERT_TRUE(call.result.returned()) << label << ": " << call.result.error;
            EXPECT_TRUE(bitsEqual(call.path(), first.path())) << label << " " << (threads ? threads : "unset");
            EXPECT_TRUE(bitsEqual(call.logProbability(), first.logProbability())) << label;
        }
        // A step no state can be in, and a value that is no weight, answer as on one thread.
        for (int k = 0; k < 2; ++k) {
            Model bad = m;
            if (k == 0)
                std::fill(bad.emission.begin() + (size_t)c.K * (c.T / 2), bad.emission.begin() + (size_t)c.K * (c.T / 2 + 1), 0.0);
            else
                bad.emission[(size_t)c.K * (c.T - 1) + c.K - 1] = notANumber;
            PathInputs badInputs(bad);
            setThreadsVariable("4");
            Decoded call = decode(badInputs);
            ASSERT_TRUE(call.result.returned()) << label << ": " << call.result.error;
            for (double state : call.path())
                EXPECT_TRUE(std::isnan(state)) << label;
            double lp = call.logProbability()[0];
            EXPECT_TRUE(k == 0 ? lp == -infinity : std::isnan(lp)) << label << ": " << lp;
        }
    }
}

// Each instruction set the CPU runs, through the kernels themselves.
TEST(Chainpath, EveryInstructionSetGivesTheSameBits)
{
    for (int K : {1, 5, 8, 16, 31, 40, 257}) {
        for (bool fixed : {false, true}) {
            int T = K > 100 ? 12 : 150;
            Model m = fixed ? randomFixedModel(K, T, 900 + K) : randomModel(K, T, 900 + K);
            std::vector<double> reference, referenceLog;
            for (int v = 0; v < VECTOR_VARIANTS; ++v) {
                if (!vectorVariantRuns((VectorVariant)v))
                    continue;
                ViterbiRequest request = {K, T, fixed, 1, nullptr, 0, 1, (VectorVariant)v};
                ViterbiPlan plan = viterbiPlan(&request);
                std::vector<unsigned char> work((size_t)plan.workBytes);
                std::vector<double> path(T), logProbability(1);
                ASSERT_EQ(viterbiRun(&plan, m.prior.data(), m.transition.data(), m.emission.data(), path.data(),
                                     logProbability.data(), work.data(), nullptr),
                          0);
                if (reference.empty()) {
                    reference = path;
                    referenceLog = logProbability;
                }
                std::string label = std::string(vectorVariantName((VectorVariant)v)) + " K=" + std::to_string(K) +
                                    (fixed ? " one matrix" : "");
                EXPECT_TRUE(bitsEqual(path, reference)) << label;
                EXPECT_TRUE(bitsEqual(logProbability, referenceLog)) << label;
            }
        }
    }
}

TEST(Chainpath, ItsLogIsWithinAnUlpOfTheLibrarys)
{
    SplitMix random(5);
    for (int k = 0; k < 20000; ++k) {
        double x = std::ldexp(random.unit(), (int)(random.next() % 2100) - 1070);
        if (!(x > 0))
            continue;
        double got = viterbiLog(x), want = std::log(x);
        EXPECT_LE(std::fabs(got - want), std::fabs(std::nextafter(want, 0.0) - want) + 1e-300) << std::hexfloat << x;
    }
    EXPECT_EQ(viterbiLog(1.0), 0.0);
    EXPECT_EQ(viterbiLog(std::numeric_limits<double>::denorm_min()), std::log(std::numeric_limits<double>::denorm_min()));
}

TEST(Chainpath, OneOutputIsThePathAndThreeAreRefused)
{
    Model m = randomModel(3, 6, 8);
    PathInputs inputs(m);
    Decoded both = decode(inputs);
    for (int nlhs : {0, 1}) {
        Decoded call = decode(inputs, {}, nlhs);
        ASSERT_TRUE(call.result.returned()) << call.result.error;
        ASSERT_EQ(call.result.outputs.size(), 1u);
        EXPECT_TRUE(bitsEqual(call.path(), both.path()));
        EXPECT_EQ(dimsOf(call.result.output(0)), (std::vector<int32_t>{1, 6}));
    }
    Decoded three = decode(inputs, {}, 3);
    EXPECT_EQ(three.result.errorId, "chainpath:outputCount");
}

TEST(Chainpath, RefusesBadInputsAsChainsweepDoesWithTheInputsIntact)
{
    Model m = randomModel(2, 4, 11);
    PathInputs inputs(m);
    Array single = numericArray(mxSINGLE_CLASS, {1, 2}, std::vector<float>{0.5f, 0.5f}.data());
    Array few = row({0.5, 0.5, 0.5}), cell = text(u"xi"), steps = text(u"steps"), lengths = text(u"lengths");
    Array badLengths = row({2, 1}), fractional = row({2.5, 1.5}), K = scalar(2), T = scalar(4), zero = scalar(0);
    struct Case {
        const char *name;
        std::vector<const mxArray *> inputs;
        const char *errorId, *message;
    };
    const Case cases[] = {
        {"four inputs", {inputs.prior.get(), inputs.transition.get(), inputs.emission.get(), K.get()},
         "chainpath:inputCount", "expected five inputs"},
        {"a single prior", {single.get(), inputs.transition.get(), inputs.emission.get(), K.get(), T.get()},
         "chainpath:class", "prior must be a full, real double array"},
        {"too few transitions", {inputs.prior.get(), few.get(), inputs.emission.get(), K.get(), T.get()},
         "chainpath:valueCount", "transition holds 3 values, but K*K*(T-1) = 12"},
        {"T = 0", {inputs.prior.get(), inputs.transition.get(), inputs.emission.get(), K.get(), zero.get()},
         "chainpath:range", "T must be at least 1"},
        {"xi", inputs.with({cell.get(), steps.get()}), "chainpath:option",
         "unknown option \"xi\" (input 6); the only option is \"lengths\""},
        {"lengths with no value", inputs.with({lengths.get()}), "chainpath:option", "has no value"},
        {"lengths that sum to 3", inputs.with({lengths.get(), badLengths.get()}), "chainpath:lengths",
         "\"lengths\" sum to 3, but T = 4"},
        {"lengths not whole", inputs.with({lengths.get(), fractional.get()}), "chainpath:lengths",
         "element 1 is 2.5"},
    };
    for (const Case &c : cases) {
        CallResult call = callPlugin(chainpath(), 2, c.inputs);
        EXPECT_FALSE(call.returned()) << c.name;
        EXPECT_EQ(call.errorId, c.errorId) << c.name;
        EXPECT_EQ(call.error.rfind("chainpath: ", 0), 0u) << c.name << ": " << call.error;
        EXPECT_NE(call.error.find(c.message), std::string::npos) << c.name << ": " << call.error;
        EXPECT_EQ(call.count("mxCreateDoubleMatrix_700"), 0) << c.name;
        EXPECT_TRUE(call.faults.empty()) << c.name;
        EXPECT_TRUE(inputs.unchanged()) << c.name;
    }
}

TEST(Chainpath, RunsOutOfMemoryAsItsOwnError)
{
    Model m = oneMatrixModel(40, 3000, 12);
    PathInputs inputs(m);
    Decoded whole = decode(inputs);
    ASSERT_TRUE(whole.result.returned()) << whole.result.error;
    MexhostCallOptions tooLittle{};
    tooLittle.maxTotalBytes = whole.result.peakBytes - 1;
    CallResult call = callPlugin(chainpath(), 2, inputs.with(), tooLittle);
    EXPECT_EQ(call.errorId, "chainpath:outOfMemory") << call.error;
    EXPECT_TRUE(inputs.unchanged());
    // The backpointers take a byte per state and step with up to 256 states.
    EXPECT_LT(whole.result.peakBytes, 40 * 3000 * 1 + 8 * 3000 * 2 + 8 * 40 * 48 + 4096);
}

TEST(Chainpath, AnInterruptEndsTheCallAndTheNextGivesTheSameBits)
{
    ThreadsVariable restore;
    // One sequence of many states, stopped between its runs of steps.
    for (const char *threads : {"1", "4"}) {
        setThreadsVariable(threads);
        Model m = oneMatrixModel(200, 4000, 14);
        PathInputs inputs(m);
        Decoded whole = decode(inputs);
        ASSERT_TRUE(whole.result.returned()) << whole.result.error;
        MexhostCallOptions options{};
        options.interruptAfterPolls = 2;
        CallResult call = callPlugin(chainpath(), 2, inputs.with(), options);
        EXPECT_TRUE(call.interrupted()) << threads << ": " << call.error;
        EXPECT_TRUE(inputs.unchanged());
        Decoded again = decode(inputs);
        ASSERT_TRUE(again.result.returned()) << again.result.error;
        EXPECT_TRUE(bitsEqual(again.path(), whole.path()));
    }
    for (const char *threads : {"1", "4"}) {
        setThreadsVariable(threads);
        std::vector<double> lengthValues(8, 2000.0);
        Model m = oneMatrixModel(64, 16000, 13);
        PathInputs inputs(m);
        Array L = row(lengthValues), name = text(u"lengths");
        Decoded whole = decode(inputs, {name.get(), L.get()});
        ASSERT_TRUE(whole.result.returned()) << whole.result.error;
        ASSERT_GE(whole.result.interruptPolls, 2) << threads;
        MexhostCallOptions options{};
        options.interruptAfterPolls = 1;
        CallResult call = callPlugin(chainpath(), 2, inputs.with({name.get(), L.get()}), options);
        EXPECT_TRUE(call.interrupted()) << threads << ": " << call.error;
        for (size_t k = 0; k < call.outputs.size(); ++k)
            EXPECT_EQ(call.output(k), nullptr) << threads;
        EXPECT_TRUE(inputs.unchanged());
        Decoded again = decode(inputs, {name.get(), L.get()});
        ASSERT_TRUE(again.result.returned()) << again.result.error;
        EXPECT_TRUE(bitsEqual(again.path(), whole.path()));
    }
}

} // namespace
