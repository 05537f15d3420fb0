// More results asked for than a plug-in gives, through the standalone host:
// refused with <function>:outputCount before any work, whatever the inputs,
// on tilearray's numeric path and its hand-over to xtilearray alike; the
// host goes on, and as many results as the plug-in gives are still served.
#include "host_call.h"

#include <algorithm>
#include <string>

using namespace tilesweep;

namespace {

int xtilearrayCalls = 0;

void countingXtilearray(int, mxArray *plhs[], int, mxArray *[], void *)
{
    ++xtilearrayCalls;
    plhs[0] = mxCreateDoubleMatrix_700(1, 1, mxREAL);
}

}  // namespace

TEST(OutputCount, MoreResultsThanAPluginGivesAreRefusedBeforeAnyWork)
{
    Plugin chainsweep("chainsweep"), chainpath("chainpath"), tilearray("tilearray"), unitsum("unitsum");
    Array prior = row({0.5, 0.5}), transition = row({0.5, 0, 0.5, 1}), emission = row({1, 1, 1, 0.5});
    Array two = scalar(2), matrix = doubleArray({2, 2}, {1, 2, 3, 4}), counts = row({2, 3});
    Array cell = Array(mxhostCreateCell(2, std::vector<int32_t>{1, 2}.data()));
    Array sparseSource = sparse(2, 2, {0, 1, 2}, {0, 1}, {1, 2});
    int8_t bytes[] = {1, 2};
    Array int8s = numericArray(mxINT8_CLASS, {1, 2}, bytes);
    struct Case {
        const char *name;
        const Plugin &plugin;
        int gives;
        std::vector<const mxArray *> inputs;
    };
    const Case table[] = {
        {"chainsweep", chainsweep, 6, {prior.get(), transition.get(), emission.get(), two.get(), two.get()}},
        {"chainsweep without inputs", chainsweep, 6, {}},
        {"chainpath", chainpath, 2, {prior.get(), transition.get(), emission.get(), two.get(), two.get()}},
        {"chainpath without inputs", chainpath, 2, {}},
        {"tilearray, numeric", tilearray, 1, {matrix.get(), counts.get()}},
        {"tilearray, counts one by one", tilearray, 1, {matrix.get(), two.get(), two.get()}},
        {"tilearray, a cell for xtilearray", tilearray, 1, {cell.get(), counts.get()}},
        {"tilearray, a sparse matrix for xtilearray", tilearray, 1, {sparseSource.get(), two.get()}},
        {"tilearray without counts", tilearray, 1, {matrix.get()}},
        {"unitsum", unitsum, 2, {matrix.get()}},
        {"unitsum of a sparse matrix", unitsum, 2, {sparseSource.get()}},
        {"unitsum of int8", unitsum, 2, {int8s.get()}},
        {"unitsum without inputs", unitsum, 2, {}},
    };
    mxhostRegisterFunction("xtilearray", countingXtilearray, nullptr);
    for (const Case &c : table) {
        for (int nlhs : {c.gives + 1, c.gives + 5}) {
            std::string label = std::string(c.name) + ", nlhs " + std::to_string(nlhs);
            xtilearrayCalls = 0;
            CallResult call = callPlugin(c.plugin, nlhs, c.inputs);
            EXPECT_FALSE(call.returned()) << label;
            EXPECT_EQ(call.errorId, c.plugin.name() + ":outputCount") << label;
            EXPECT_EQ(call.error, c.plugin.name() + ": asked for " + std::to_string(nlhs) + " results, but it gives " +
                                      std::to_string(c.gives))
                << label;
            // Nothing read, made or handed on: the refusal is the call's one host operation.
            EXPECT_EQ(call.log, std::vector<std::string>{"mexErrMsgIdAndTxt"}) << label;
            EXPECT_EQ(call.allocations, 0) << label;
            EXPECT_EQ(xtilearrayCalls, 0) << label;
            EXPECT_TRUE(call.faults.empty()) << label;
            for (const Array &output : call.outputs)
                EXPECT_EQ(output, nullptr) << label;
        }
    }
    // As many results as each gives are served, the host going on after the refusals.
    EXPECT_TRUE(callPlugin(chainsweep, 6, table[0].inputs).returned());
    EXPECT_TRUE(callPlugin(chainpath, 2, table[2].inputs).returned());
    EXPECT_TRUE(callPlugin(tilearray, 1, table[4].inputs).returned());
    EXPECT_TRUE(callPlugin(tilearray, 1, table[6].inputs).returned());
    EXPECT_EQ(xtilearrayCalls, 1);
    EXPECT_TRUE(callPlugin(unitsum, 2, table[9].inputs).returned());
    mxhostRegisterFunction("xtilearray", nullptr, nullptr);
}

// Every plug-in of source/mex/plugins.txt, a new one included with no line
// here, refuses more results than it gives before it reads any input, and
// says how many it gives.
TEST(OutputCount, EveryPluginRefusesTooManyResultsFirst)
{
    for (const char *name : {TILESWEEP_PLUGIN_NAMES}) {
        Plugin plugin(name);
        CallResult call = callPlugin(plugin, 99, {});
        EXPECT_FALSE(call.returned()) << name;
        EXPECT_EQ(call.errorId, std::string(name) + ":outputCount") << name;
        std::string prefix = std::string(name) + ": asked for 99 results, but it gives ";
        EXPECT_EQ(call.error.rfind(prefix, 0), 0u) << name << ": " << call.error;
        std::string count = call.error.substr(std::min(prefix.size(), call.error.size()));
        EXPECT_FALSE(count.empty()) << name;
        EXPECT_EQ(count.find_first_not_of("0123456789"), std::string::npos) << name << ": " << call.error;
        EXPECT_EQ(call.log, std::vector<std::string>{"mexErrMsgIdAndTxt"}) << name;
        EXPECT_EQ(call.allocations, 0) << name;
    }
}
