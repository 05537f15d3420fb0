// chainsweep's memory per thread count, through the standalone host: for
// each call, the most bytes the call held at once (its results and its
// workspace) with TILESWEEP_THREADS at 1, 2, 4, 16 and 256, and the
// workspace beyond the results; and for one matrix with xi summed at
// K = 64, T = 10^5, the peak and the largest block the call log shows, and
// the same steps as 1000 sequences in one call at each thread count.
// Prints a table; a plug-in other than the one built beside it may be named
// on the command line (to measure an earlier build, say).
#include "mexhost.h"
#include "random_model.h"
#include "threads_variable.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace tilesweep;

namespace {

struct Form {
    int K, T;
    bool fixed, summed;
};

std::string mib(int64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", bytes / 1048576.0);
    return text;
}

// The bytes of six results: alpha, beta and gamma K x T, the two scales, and
// xi for each step or summed.
int64_t formResultBytes(const Form &f)
{
    int64_t K = f.K, T = f.T;
    return 8 * (3 * K * T + 2 * T + (f.summed ? K * K : K * K * (T - 1)));
}

// The largest block the last call made, in bytes, from the call log.
int64_t largestBlockOfLastCall(int K, int T)
{
    int64_t largest = 0;
    for (int32_t i = 0; i < mxhostLogLength(); ++i) {
        std::string operation = mxhostLogOperation(i);
        int64_t bytes = 0;
        if (operation == "mxCreateDoubleMatrix_700")
            bytes = 8 * mxhostLogArgument(i, 0) * mxhostLogArgument(i, 1);
        else if (operation == "mxCreateNumericArray_700")
            bytes = 8 * (int64_t)K * K * (T - 1);  // the log keeps no extents: xi for each step
        else if (operation == "mxMalloc" || operation == "mxRealloc")
            bytes = mxhostLogArgument(i, 0);
        largest = bytes > largest ? bytes : largest;
    }
    return largest;
}

// The inputs of a call of six results, made once for every thread count.
struct CallInputs {
    std::vector<mxArray *> arrays;

    CallInputs(const Form &f, const Model &m)
    {
        int32_t priorDims[] = {1, f.K}, matrixDims[] = {f.K, f.K}, stepDims[] = {f.K, f.K, f.T - 1},
                emissionDims[] = {f.K, f.T}, one[] = {1, 1}, xiDims[] = {1, 2}, sumDims[] = {1, 3};
        double k = f.K, t = f.T;
        const char16_t xiText[] = u"xi", sumText[] = u"sum";
        arrays = {mxhostCreateArray(mxDOUBLE_CLASS, 2, priorDims, mxREAL, m.prior.data(), nullptr),
                  f.fixed ? mxhostCreateArray(mxDOUBLE_CLASS, 2, matrixDims, mxREAL, m.transition.data(), nullptr)
                          : mxhostCreateArray(mxDOUBLE_CLASS, 3, stepDims, mxREAL, m.transition.data(), nullptr),
                  mxhostCreateArray(mxDOUBLE_CLASS, 2, emissionDims, mxREAL, m.emission.data(), nullptr),
                  mxhostCreateArray(mxDOUBLE_CLASS, 2, one, mxREAL, &k, nullptr),
                  mxhostCreateArray(mxDOUBLE_CLASS, 2, one, mxREAL, &t, nullptr)};
        if (f.summed) {
            arrays.push_back(mxhostCreateArray(mxCHAR_CLASS, 2, xiDims, mxREAL, xiText, nullptr));
            arrays.push_back(mxhostCreateArray(mxCHAR_CLASS, 2, sumDims, mxREAL, sumText, nullptr));
        }
    }
    ~CallInputs()
    {
        for (mxArray *array : arrays)
            mxhostDestroyArray(array);
    }
    CallInputs(const CallInputs &) = delete;
    CallInputs &operator=(const CallInputs &) = delete;

    // One call of six results; its peak bytes, or -1 when it failed.
    int64_t peakOfCall(MexEntry entry) const
    {
        std::vector<mxArray *> outputs(6, nullptr);
        MexhostCallOptions options{};
        options.functionName = "chainsweep";
        int status = mxhostCall(entry, 6, outputs.data(), (int)arrays.size(),
                                const_cast<const mxArray **>(arrays.data()), &options);
        for (mxArray *array : outputs)
            if (array != nullptr)
                mxhostDestroyArray(array);
        return status == MEXHOST_RETURNED ? mxhostPeakBytes() : -1;
    }
};

}  // namespace

int main(int argc, char **argv)
{
    const char *path = argc > 1 ? argv[1] : TILESWEEP_CHAINSWEEP_PLUGIN;
    MexPlugin *plugin = mexhostOpen(path);
    if (plugin == nullptr) {
        std::fprintf(stderr, "chainsweep_memory: %s\n", mexhostOpenError());
        return 1;
    }
    ThreadsVariable restore;
    std::printf("\nchainsweep's peak memory per thread count (standalone host, six outputs; workspace = "
                "peak - results)\n\n| call | results | TILESWEEP_THREADS | peak | workspace |\n|---|---|---|---|---|\n");
    const Form forms[] = {{1000, 300, false, false}, {2000, 17, false, false}};
    uint64_t seed = 11;
    for (const Form &f : forms) {
        CallInputs inputs(f, randomModel(f.K, f.T, seed++));
        for (const char *threads : {"1", "2", "4", "16", "256"}) {
            setThreadsVariable(threads);
            int64_t peak = inputs.peakOfCall(mexhostEntry(plugin));
            std::printf("| K = %d, T = %d | %s | %s | %s | %s |\n", f.K, f.T, mib(formResultBytes(f)).c_str(), threads,
                        peak < 0 ? "failed" : mib(peak).c_str(), peak < 0 ? "-" : mib(peak - formResultBytes(f)).c_str());
            std::fflush(stdout);
        }
    }

    std::printf("\nOne matrix for every step, xi summed, K = 64, T = 10^5, every core: the peak from the call, "
                "the largest block from its log\n\n| results | peak | workspace | largest block | "
                "K*K*(T-1) doubles |\n|---|---|---|---|---|\n");
    Form summed = {64, 100000, true, true};
    CallInputs inputs(summed, randomFixedModel(summed.K, summed.T, seed++));
    setThreadsVariable(nullptr);
    int64_t peak = inputs.peakOfCall(mexhostEntry(plugin));
    std::printf("| %s | %s | %s | %s | %s |\n", mib(formResultBytes(summed)).c_str(), peak < 0 ? "failed" : mib(peak).c_str(),
                peak < 0 ? "-" : mib(peak - formResultBytes(summed)).c_str(),
                mib(largestBlockOfLastCall(summed.K, summed.T)).c_str(),
                mib(8ll * summed.K * summed.K * (summed.T - 1)).c_str());

    // Many sequences in one call: the workspace is the team's and the pair
    // sums', never a sequence's results, and the same at every thread count.
    std::printf("\nOne matrix for every step, xi summed, K = 64, N = 1000 sequences of 100 steps (T = 10^5) "
                "in one call (\"lengths\")\n\n| results | TILESWEEP_THREADS | peak | workspace |\n|---|---|---|---|\n");
    const int32_t lengthsDims[] = {1, 1000}, nameDims[] = {1, 7};
    std::vector<double> lengths(1000, 100.0);
    const char16_t lengthsText[] = u"lengths";
    inputs.arrays.push_back(mxhostCreateArray(mxCHAR_CLASS, 2, nameDims, mxREAL, lengthsText, nullptr));
    inputs.arrays.push_back(mxhostCreateArray(mxDOUBLE_CLASS, 2, lengthsDims, mxREAL, lengths.data(), nullptr));
    for (const char *threads : {"1", "2", "4", "16", "256"}) {
        setThreadsVariable(threads);
        int64_t manyPeak = inputs.peakOfCall(mexhostEntry(plugin));
        std::printf("| %s | %s | %s | %s |\n", mib(formResultBytes(summed)).c_str(), threads,
                    manyPeak < 0 ? "failed" : mib(manyPeak).c_str(),
                    manyPeak < 0 ? "-" : mib(manyPeak - formResultBytes(summed)).c_str());
        std::fflush(stdout);
    }
    mexhostClose(plugin);
    return 0;
}
