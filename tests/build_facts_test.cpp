// tilesweep_facts through the standalone host: the build's kernel variants
// against the processor's own answer (CPUID and XGETBV read here, and on
// Linux /proc/cpuinfo's flags), the thread cap with what set it, and its
// refusals.
#include "host_call.h"
#include "parallel.h"
#include "threads_variable.h"
#include "vector_variants.h"

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

using namespace tilesweep;

namespace {

const Plugin &facts()
{
    static Plugin plugin("tilesweep_facts");
    return plugin;
}

// The facts, key by key, from one call.
std::map<std::string, std::string> callFacts()
{
    CallResult call = callPlugin(facts(), 1, {});
    EXPECT_TRUE(call.returned()) << call.error;
    std::map<std::string, std::string> found;
    if (!call.returned())
        return found;
    EXPECT_EQ(mxGetClassID(call.output(0)), mxUINT8_CLASS);
    EXPECT_EQ(dimsOf(call.output(0)).at(0), 1);
    std::string text(static_cast<const char *>(mxGetData(call.output(0))), mxGetNumberOfElements(call.output(0)));
    EXPECT_EQ(text.back(), '\n');
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        size_t space = line.find(' ');
        found[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return found;
}

// The variants this processor and its operating system run, narrowest
// first, from CPUID and XGETBV as the processor's manuals give them.
std::string variantsTheProcessorRuns()
{
    std::string runs = "sse2";
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 27)))  // OSXSAVE: the system saves what it enables
        return runs;
    unsigned saved, savedHigh;
    __asm__ volatile("xgetbv" : "=a"(saved), "=d"(savedHigh) : "c"(0));
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return runs;
    bool ymmSaved = (saved & 0x6) == 0x6, zmmSaved = (saved & 0xe6) == 0xe6;
    if (ymmSaved && (b & (1u << 5)))
        runs += " avx2";
    if (zmmSaved && (b & (1u << 16)))
        runs += " avx512";
#endif
    return runs;
}

}  // namespace

TEST(BuildFacts, EveryVariantIsBuiltAndTheWidestTheProcessorRunsIsChosen)
{
    std::map<std::string, std::string> found = callFacts();
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    EXPECT_EQ(found["variants"], "sse2 avx2 avx512");
#endif
    std::string runs = variantsTheProcessorRuns();
    EXPECT_EQ(found["runs"], runs);
    std::string widest = runs.substr(runs.rfind(' ') + 1);
    EXPECT_EQ(found["chosen"], widest);
    EXPECT_EQ(found["bits"], widest == "avx512" ? "512" : widest == "avx2" ? "256" : "128");
    EXPECT_EQ(found["version"].find_first_not_of("0123456789."), std::string::npos) << found["version"];
}

#if defined(__linux__)
TEST(BuildFacts, TheVariantsThatRunAreThoseProcCpuinfoLists)
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, flags;
    while (std::getline(cpuinfo, line))
        if (line.compare(0, 5, "flags") == 0) {
            flags = " " + line.substr(line.find(':') + 1) + " ";
            break;
        }
    ASSERT_FALSE(flags.empty()) << "/proc/cpuinfo lists no flags";
    std::string runs = "sse2";
    if (flags.find(" avx2 ") != std::string::npos)
        runs += " avx2";
    if (flags.find(" avx512f ") != std::string::npos)
        runs += " avx512";
    EXPECT_EQ(callFacts()["runs"], runs);
}
#endif

TEST(BuildFacts, TheThreadCapSaysWhatSetIt)
{
    ThreadsVariable restore;
    setThreadsVariable(nullptr);
    std::map<std::string, std::string> cores = callFacts();
    int32_t coreCount = std::stoi(cores["threads"]);
    EXPECT_GE(coreCount, 1);
    EXPECT_NE(cores["threadsFrom"], "TILESWEEP_THREADS");
    ParallelThreadSource source;
    EXPECT_EQ(parallelThreadCountFrom(&source), coreCount);
    EXPECT_EQ(cores["threadsFrom"], parallelThreadSourceName(source));

    struct Case {
        const char *variable;
        int32_t threads;
        std::string from;
    };
    const Case table[] = {
        {"1", 1, "TILESWEEP_THREADS"},
        {"100000", coreCount, cores["threadsFrom"]},
        {"-3", coreCount, cores["threadsFrom"]},
        {"", coreCount, cores["threadsFrom"]},
    };
    for (const Case &c : table) {
        setThreadsVariable(c.variable);
        std::map<std::string, std::string> found = callFacts();
        EXPECT_EQ(found["threads"], std::to_string(c.threads)) << "TILESWEEP_THREADS=" << c.variable;
        EXPECT_EQ(found["threadsFrom"], c.from) << "TILESWEEP_THREADS=" << c.variable;
    }
}

TEST(BuildFacts, InputsAndSecondResultsAreRefused)
{
    Array one = scalar(1);
    CallResult withInput = callPlugin(facts(), 1, {one.get()});
    EXPECT_EQ(withInput.errorId, "tilesweep_facts:inputCount");
    EXPECT_EQ(withInput.error, "tilesweep_facts: expected no inputs");
    EXPECT_EQ(mxGetPr(one.get())[0], 1.0);
    CallResult twoResults = callPlugin(facts(), 2, {});
    EXPECT_EQ(twoResults.errorId, "tilesweep_facts:outputCount");
    EXPECT_TRUE(callPlugin(facts(), 0, {}).returned());
}
