// The kernel benchmarks, each row beside the bounds it is measured against.
#include "bench_support.h"

int main(int argc, char **argv)
{
    tilesweep::registerPeakBenchmarks();
    tilesweep::registerChainsweepBenchmarks();
    tilesweep::registerChainpathBenchmarks();
    tilesweep::registerTilearrayBenchmarks();
    tilesweep::registerUnitsumBenchmarks();
    tilesweep::registerChainsweepCallBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
