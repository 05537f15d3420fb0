// chainsweep's thread table on the engine, each call's way chosen by the
// times of the calls like it and run as the entry point runs it: for K in 2,
// 4, ..., 512 and T in 100, 2000, 20000 (leaving out sizes whose transitions and results pass 1 GB), a matrix for
// each step with two results (alpha and its scales) and six (xi for every
// step), and the fitting form (one matrix, six results with xi summed). Each
// run times one thread and every core in turn, round after round, each a
// few calls in a row; a run gives the ratio of their medians, and the table
// the median ratio over the runs with their range. Every ratio should be at least 0.95.
// The results' pages are those of the call before (the steady state of a
// loop that reassigns its results), or with "fresh" fresh pages for every
// call (a loop that keeps them); the pool's workers are kept parked, as the
// entry points keep them.
// Usage: chainsweep_threads [runs [rounds [K [form: 0 two, 1 six, 2 fitting, -1 all [fresh]]]]].
#include "forward_backward_plan.h"
#include "parallel.h"
#include "random_model.h"
#include "wall_clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tilesweep;

namespace {

struct Call {
    Model model;
    TransitionLayout layout;
    std::vector<double> alpha, c, beta, d, gamma, xi, work;
    ForwardBackwardResults results;
    bool fresh = false;

    Call(int K, int T, int form)
        : model(form == 2 ? randomFixedModel(K, T, 27) : randomModel(K, T, 27)),
          layout(form == 2 ? TRANSITION_FIXED : TRANSITION_PER_STEP), alpha(size_t(K) * T), c(T)
    {
        results = {0, alpha.data(), c.data(), nullptr, nullptr, nullptr, nullptr};
        if (form > 0) {
            beta.resize(size_t(K) * T);
            d.resize(T);
            gamma.resize(size_t(K) * T);
            xi.resize(form == 2 ? size_t(K) * K : size_t(K) * K * (T - 1));
            results = {WANT_BETA | WANT_GAMMA | WANT_XI | (form == 2 ? uint32_t(WANT_XI_SUM) : 0u), alpha.data(), c.data(),
                       beta.data(), d.data(), gamma.data(), xi.data()};
        }
    }
    // The results on fresh pages, as a loop that keeps every call's results
    // has them: each made anew, its pages touched first by the call.
    void freshResults()
    {
        uint32_t wanted = results.wanted;
        int K = model.K, T = model.T;
        alpha = std::vector<double>();
        alpha = std::vector<double>(size_t(K) * T);
        c = std::vector<double>(T);
        results.alpha = alpha.data();
        results.forwardScale = c.data();
        if (wanted != 0) {
            beta = std::vector<double>();
            gamma = std::vector<double>();
            xi = std::vector<double>();
            beta = std::vector<double>(size_t(K) * T);
            d = std::vector<double>(T);
            gamma = std::vector<double>(size_t(K) * T);
            xi = std::vector<double>(layout == TRANSITION_FIXED ? size_t(K) * K : size_t(K) * K * (T - 1));
            results.beta = beta.data();
            results.backwardScale = d.data();
            results.gamma = gamma.data();
            results.xi = xi.data();
        }
    }
    void run(int32_t threads)
    {
        if (fresh)
            freshResults();
        ForwardBackwardRequest request{model.K, model.T, layout, results.wanted, 1, nullptr, 0, threads,
                                       vectorVariantChosen(), 0};
        MeasuredChoiceTicket choice;
        ForwardBackwardPlan plan = forwardBackwardPlanChosen(&request, &choice);
        size_t doubles = size_t(forwardBackwardWorkDoubles(&plan));
        if (work.size() < doubles)
            work.assign(doubles, 0.0);
        int stopped = forwardBackwardRun(&plan, model.prior.data(), model.transition.data(), model.emission.data(),
                                         &results, work.data(), nullptr);
        forwardBackwardChosenRan(&choice, !stopped);
        lastParts = plan.team.parts;
        lastUngrouped = plan.passesUngrouped;
    }
    // The threads of the way the last call ran ("2u": with each pass on one thread).
    int32_t lastParts = 1;
    int lastUngrouped = 0;
};

// The time of a call that follows one of the same thread count: the fastest
// of two, after one that finds the caches as the other thread count left
// them (a team's results in its threads' caches), as a loop of such calls
// runs.
double callsInARow(Call &call, int32_t threads)
{
    call.run(threads);
    double best = 1e30;
    for (int k = 0; k < 2; ++k) {
        double t0 = seconds();
        call.run(threads);
        best = std::min(best, seconds() - t0);
    }
    return best;
}

}  // namespace

int main(int argc, char **argv)
{
    int runs = argc > 1 ? std::atoi(argv[1]) : 5, rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    int onlyK = argc > 3 ? std::atoi(argv[3]) : 0, onlyForm = argc > 4 ? std::atoi(argv[4]) : -1;
    bool fresh = argc > 5 && std::string(argv[5]) == "fresh";
    int32_t cores = parallelThreadCount();
    // The workers parked between calls, as the entry point keeps them.
    parallelPoolKeep();
    const char *forms[] = {"two results, a matrix per step", "six results, a matrix per step",
                           "fitting form: six, \"xi\", \"sum\", one matrix"};
    std::printf("\nchainsweep on the engine, all cores (%d) ÷ one thread: one thread's time ÷ all cores' time, "
                "median over %d runs of %d rounds (range); threads of the way the last call ran (u: each pass on one thread); results on %s\n\n",
                cores, runs, rounds, fresh ? "fresh pages" : "the pages of the call before");
    std::printf("| form | K | T | one thread | threads | ratio |\n|---|---:|---:|---:|---:|---:|\n");
    for (int form = 0; form < 3; ++form)
        for (int K = 2; K <= 512; K *= 2) {
            if ((onlyK && K != onlyK) || (onlyForm >= 0 && form != onlyForm))
                continue;
            for (int T : {100, 2000, 20000}) {
                // The fitting form's model is drawn as the per-step one is.
                if (8.0 * (double(K) * K * (T - 1) * (form == 1 ? 2 : 1) + 3.0 * K * T + 2.0 * T) > 1e9)
                    continue;
                Call call(K, T, form);
                call.fresh = fresh;
                std::vector<double> ratios, ones;
                for (int r = 0; r < runs; ++r) {
                    std::vector<double> one, all;
                    for (int k = 0; k < rounds; ++k) {
                        one.push_back(callsInARow(call, 1));
                        all.push_back(callsInARow(call, cores));
                    }
                    ratios.push_back(median(one) / median(all));
                    ones.push_back(median(one));
                }
                double lo = *std::min_element(ratios.begin(), ratios.end());
                double hi = *std::max_element(ratios.begin(), ratios.end());
                std::printf("| %s | %d | %d | %.3f ms | %d%s | %.2f (%.2f–%.2f)%s |\n", forms[form], K, T,
                            1e3 * median(ones), call.lastParts, call.lastUngrouped ? "u" : "", median(ratios), lo, hi,
                            median(ratios) < 0.95 ? " **below**" : "");
                std::fflush(stdout);
            }
        }
    return 0;
}
