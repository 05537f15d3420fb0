// chainsweep where the threads asked for outnumber the cores: the process
// bound to one core, to two (its affinity mask, as taskset sets it), and to
// two of which one is kept busy by a thread spinning beside the call,
// TILESWEEP_THREADS at 1, 8, 64 and 256, K = 256, T = 500, one matrix for
// every move, xi summed, six outputs, through the standalone host. Prints
// the fastest of several calls of each setting, its ratio to one thread on
// the same cores (the goal: at most 1.5) and whether its results have one
// thread's bits. Linux only (the affinity mask); a plug-in other than the one
// built beside it may be named on the command line.
#include "mexhost.h"
#include "random_model.h"
#include "threads_variable.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

using namespace tilesweep;

namespace {

struct Outputs {
    std::vector<mxArray *> arrays = std::vector<mxArray *>(6, nullptr);
    ~Outputs() { clear(); }
    void clear()
    {
        for (mxArray *&array : arrays) {
            if (array != nullptr)
                mxhostDestroyArray(array);
            array = nullptr;
        }
    }
};

bool sameBits(const mxArray *a, const mxArray *b)
{
    size_t count = mxGetNumberOfElements(a);
    return count == mxGetNumberOfElements(b) && std::memcmp(mxGetPr(a), mxGetPr(b), 8 * count) == 0;
}

}  // namespace

int main(int argc, char **argv)
{
#ifndef __linux__
    (void)argc;
    (void)argv;
    std::printf("chainsweep_crowded: Linux only\n");
    return 0;
#else
    const char *path = argc > 1 ? argv[1] : TILESWEEP_CHAINSWEEP_PLUGIN;
    MexPlugin *plugin = mexhostOpen(path);
    if (plugin == nullptr) {
        std::fprintf(stderr, "chainsweep_crowded: %s\n", mexhostOpenError());
        return 1;
    }
    const int K = 256, T = 500, rounds = 7;
    Model m = randomFixedModel(K, T, 27);
    int32_t priorDims[] = {1, K}, matrixDims[] = {K, K}, emissionDims[] = {K, T}, one[] = {1, 1}, xiDims[] = {1, 2},
            sumDims[] = {1, 3};
    double k = K, t = T;
    const char16_t xiText[] = u"xi", sumText[] = u"sum";
    std::vector<mxArray *> inputs = {
        mxhostCreateArray(mxDOUBLE_CLASS, 2, priorDims, mxREAL, m.prior.data(), nullptr),
        mxhostCreateArray(mxDOUBLE_CLASS, 2, matrixDims, mxREAL, m.transition.data(), nullptr),
        mxhostCreateArray(mxDOUBLE_CLASS, 2, emissionDims, mxREAL, m.emission.data(), nullptr),
        mxhostCreateArray(mxDOUBLE_CLASS, 2, one, mxREAL, &k, nullptr),
        mxhostCreateArray(mxDOUBLE_CLASS, 2, one, mxREAL, &t, nullptr),
        mxhostCreateArray(mxCHAR_CLASS, 2, xiDims, mxREAL, xiText, nullptr),
        mxhostCreateArray(mxCHAR_CLASS, 2, sumDims, mxREAL, sumText, nullptr)};
    MexhostCallOptions options{};
    options.functionName = "chainsweep";
    auto call = [&](Outputs &outputs) {
        outputs.clear();
        auto start = std::chrono::steady_clock::now();
        int status = mxhostCall(mexhostEntry(plugin), 6, outputs.arrays.data(), (int)inputs.size(),
                                const_cast<const mxArray **>(inputs.data()), &options);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return status == MEXHOST_RETURNED ? seconds : -1.0;
    };

    cpu_set_t all;
    sched_getaffinity(0, sizeof all, &all);
    ThreadsVariable restore;
    std::printf("\nchainsweep with more threads asked for than cores (standalone host; K = %d, T = %d, one matrix, "
                "xi summed, six outputs; fastest of %d rounds that take the settings in turn; goal: at most 1.5 times one thread)\n\n"
                "| cores | TILESWEEP_THREADS | time | ÷ one thread | bits as one thread |\n|---|---|---|---|---|\n",
                K, T, rounds);
    // The third set: two cores, one of them kept busy by a thread that spins
    // throughout, as a machine busy with other work is.
    for (int set = 0; set < 3; ++set) {
        const int cores = set == 0 ? 1 : 2;
        const bool busy = set == 2;
        cpu_set_t bound;
        CPU_ZERO(&bound);
        // The last cores of the mask, where a machine's own work is least often.
        for (int cpu = CPU_SETSIZE - 1, taken = 0; cpu >= 0 && taken < cores; --cpu) {
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &bound);
                ++taken;
            }
        }
        if (CPU_COUNT(&bound) < cores || sched_setaffinity(0, sizeof bound, &bound) != 0)
            continue;
        std::atomic<bool> stopSpinning{false};
        std::thread spinner;
        if (busy) {
            int first = 0;
            while (!CPU_ISSET(first, &bound))
                ++first;
            spinner = std::thread([&stopSpinning, first] {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(first, &one);
                pthread_setaffinity_np(pthread_self(), sizeof one, &one);
                while (!stopSpinning.load(std::memory_order_relaxed)) {
                }
            });
        }
        // Rounds that take the settings in turn, so that a load that comes
        // and goes on the machine falls on every setting alike.
        const char *settings[] = {"1", "8", "64", "256"};
        Outputs results[4];
        double fastest[4] = {-1.0, -1.0, -1.0, -1.0};
        for (int round = 0; round < rounds; ++round) {
            for (int s = 0; s < 4; ++s) {
                setThreadsVariable(settings[s]);
                double seconds = call(results[s]);
                if (seconds >= 0 && (fastest[s] < 0 || seconds < fastest[s]))
                    fastest[s] = seconds;
            }
        }
        for (int s = 0; s < 4; ++s) {
            bool same = fastest[s] >= 0;
            for (int k = 0; k < 6 && same; ++k)
                same = sameBits(results[s].arrays[k], results[0].arrays[k]);
            std::printf("| %d%s | %s | %.3f s | %.2f | %s |\n", cores, busy ? ", one kept busy" : "", settings[s],
                        fastest[s], fastest[s] / fastest[0], same ? "yes" : "NO");
        }
        std::fflush(stdout);
        if (busy) {
            stopSpinning.store(true);
            spinner.join();
        }
    }
    sched_setaffinity(0, sizeof all, &all);
    for (mxArray *array : inputs)
        mxhostDestroyArray(array);
    mexhostClose(plugin);
    return 0;
#endif
}
