// forwardBackward on random models, beside one memcpy of its transition array
// and beside the traffic the recursion cannot avoid: the forward and the
// backward pass each read the transition array, in opposite orders, and xi,
// as large, is written once.
#include "bench_support.h"
#include "forward_backward.h"
#include "random_model.h"

#include <memory>
#include <string>
#include <vector>

namespace tilesweep {
namespace {

// A model with its results and working storage, all touched before timing.
struct Sweep {
    Model model;
    std::vector<double> alpha, forwardScale, beta, backwardScale, gamma, xi;
    std::vector<double> transitionWork, forwardAccumulator, previousForward, backwardAccumulator, nextBackward,
        posterior, pairwise;
    ForwardBackwardWork work;

    Sweep(int K, int T)
        : model(randomModel(K, T, 7)), alpha(size_t(K) * T), forwardScale(T), beta(size_t(K) * T),
          backwardScale(T), gamma(size_t(K) * T), xi(size_t(K) * K * (T - 1)), transitionWork(size_t(K) * K),
          forwardAccumulator(K), previousForward(K), backwardAccumulator(K), nextBackward(K), posterior(K),
          pairwise(size_t(K) * K)
    {
        work = {transitionWork.data(), forwardAccumulator.data(), previousForward.data(),
                backwardAccumulator.data(), nextBackward.data(), posterior.data(), pairwise.data()};
    }

    void run()
    {
        forwardBackward(model.prior.data(), model.transition.data(), model.emission.data(), model.K, model.T,
                        alpha.data(), forwardScale.data(), beta.data(), backwardScale.data(), gamma.data(),
                        xi.data(), &work);
    }
};

void registerSize(int K, int T)
{
    std::string row = "chainsweep/K=" + std::to_string(K) + "/T=" + std::to_string(T);
    std::string kernel = row + "/kernel";
    withRepetitions(benchmark::RegisterBenchmark(kernel.c_str(), [kernel, K, T](benchmark::State &state) {
        Sweep &sweep = currentFixture<Sweep>(kernel, [K, T] { return std::make_unique<Sweep>(K, T); });
        for (auto _ : state) {
            sweep.run();
            benchmark::ClobberMemory();
        }
        state.counters["multiplyAdds"] = 3.0 * K * K * (T - 1);
    }));
    size_t transitionBytes = sizeof(double) * size_t(K) * K * (T - 1);
    registerMemcpyBound((row + "/memcpy").c_str(), transitionBytes);
    registerReadThenMemcpyBound((row + "/traffic").c_str(), transitionBytes);
}

}  // namespace

void registerChainsweepBenchmarks()
{
    const int sizes[][2] = {{4, 100000}, {64, 5000}, {64, 10000}, {512, 200}};
    for (auto &size : sizes)
        registerSize(size[0], size[1]);
}

}  // namespace tilesweep
