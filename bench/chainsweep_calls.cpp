// Whole chainsweep calls through the standalone host, asking for all six
// results or for the forward messages and scales alone: the time of each, and
// whether the call got by without a block as large as xi (the host refuses
// every block beyond a limit set just below xi's bytes).
#include "bench_support.h"
#include "mexhost.h"
#include "random_model.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tilesweep {
namespace {

// The plug-in and its five inputs as caller-owned host arrays.
struct ChainsweepCall {
    MexPlugin *plugin;
    std::vector<mxArray *> inputs;
    int64_t xiBytes;

    ChainsweepCall(int K, int T) : plugin(mexhostOpen(TILESWEEP_CHAINSWEEP_PLUGIN)), xiBytes(8ll * K * K * (T - 1))
    {
        if (plugin == nullptr)
            throw std::runtime_error(mexhostOpenError());
        Model model = randomModel(K, T, 7);
        int32_t priorDims[] = {1, K}, transitionDims[] = {K, K, T - 1}, emissionDims[] = {K, T}, one[] = {1, 1};
        double k = K, t = T;
        inputs = {mxhostCreateArray(mxDOUBLE_CLASS, 2, priorDims, mxREAL, model.prior.data(), nullptr),
                  mxhostCreateArray(mxDOUBLE_CLASS, 3, transitionDims, mxREAL, model.transition.data(), nullptr),
                  mxhostCreateArray(mxDOUBLE_CLASS, 2, emissionDims, mxREAL, model.emission.data(), nullptr),
                  mxhostCreateArray(mxDOUBLE_CLASS, 2, one, mxREAL, &k, nullptr),
                  mxhostCreateArray(mxDOUBLE_CLASS, 2, one, mxREAL, &t, nullptr)};
    }
    ~ChainsweepCall()
    {
        for (mxArray *input : inputs)
            mxhostDestroyArray(input);
        mexhostClose(plugin);
    }

    // MEXHOST_RETURNED or MEXHOST_ERROR; the results are released at once.
    int run(int nlhs, const MexhostCallOptions *options = nullptr)
    {
        std::vector<mxArray *> outputs(size_t(nlhs), nullptr);
        int status = mxhostCall(mexhostEntry(plugin), nlhs, outputs.data(), int(inputs.size()),
                                const_cast<const mxArray **>(inputs.data()), options);
        for (mxArray *output : outputs)
            if (output != nullptr)
                mxhostDestroyArray(output);
        return status;
    }
};

void registerCall(int K, int T, int nlhs)
{
    std::string row = "chainsweep-call/K=" + std::to_string(K) + "/T=" + std::to_string(T) +
                      "/nlhs=" + std::to_string(nlhs);
    std::string owner = "chainsweep-call/K=" + std::to_string(K) + "/T=" + std::to_string(T);
    withRepetitions(benchmark::RegisterBenchmark(row.c_str(), [owner, K, T, nlhs](benchmark::State &state) {
        ChainsweepCall &call =
            currentFixture<ChainsweepCall>(owner, [K, T] { return std::make_unique<ChainsweepCall>(K, T); });
        MexhostCallOptions belowXi{0, call.xiBytes - 1, nullptr, 0, 0};
        state.counters["withoutXiSizedBlock"] = call.run(nlhs, &belowXi) == MEXHOST_RETURNED;
        for (auto _ : state) {
            if (call.run(nlhs) != MEXHOST_RETURNED)
                state.SkipWithError(mxhostLastError());
        }
    }));
}

}  // namespace

void registerChainsweepCallBenchmarks()
{
    for (int nlhs : {6, 2})
        registerCall(64, 10000, nlhs);
}

}  // namespace tilesweep
