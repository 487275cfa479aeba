// One whole search through the C++ API: a 10000-agent network, 1000
// iterations of the default document, exactly the run that
// bench/python_overhead.py makes from Python. The two together give the cost
// of the Python call around the same engine work.
// Run: ./build/bench/run_api_bench  (or bench/python_overhead.py for both)

#include <benchmark/benchmark.h>

#include <vector>

#include "common/Random.h"
#include "generator/Generator.h"
#include "run/SearchRun.h"

using namespace lexidrift;

namespace {

// What a C++ caller gives a run at the least: its document and search string.
class TPlainInput : public TRunInput {
public:
    TPlainInput(std::string document, std::string search) : Document(std::move(document)), Search(std::move(search)) {}
    std::string SearchString() const override { return Search; }
    std::string MemoText() const override { return Document; }
    std::string Document, Search;
};

// The trace as the Python module keeps it: one element per column after
// every iteration.
class TTraceDisplay : public TRunDisplay {
public:
    void IterationDone(const TSDN& network) override {
        Iteration.push_back(network.Iteration);
        ActiveCount.push_back(network.ActiveCount());
        ActivityPercent.push_back(network.ActivityPercent());
        LargestCluster.push_back(network.LargestClusterSize());
        ClusterCount.push_back(network.ClusterCount());
    }
    std::vector<std::int32_t> Iteration, ActiveCount, LargestCluster, ClusterCount;
    std::vector<double> ActivityPercent;
};

std::uint32_t DesktopFirstRunSeed() {
    TRandomSource r(0);
    r.Skip(StartupPaletteDraws);
    return r.State();
}

template <bool Trace>
void RunThroughCppApi(benchmark::State& state) {
    ProcessRandom().SetState(0);
    const TSearchSpaceText text = CreateSearchSpace(500, 10, 0.7f, 0.5f, 0.2f);
    TPlainInput input(text.Document, text.Model);
    SearchSettings settings;
    settings.Population = std::to_string(state.range(0));
    settings.TerminationMode = tmGoToMaxIterations;
    settings.MaxIterations = std::to_string(state.range(1));
    for (auto _ : state) {
        ProcessRandom().SetState(DesktopFirstRunSeed());
        TSearchRun run(settings, input);
        TTraceDisplay trace;
        if (Trace) run.AddDisplay(trace);
        run.StartSearchClick();
        benchmark::DoNotOptimize(run.Network()->Iteration);
    }
}
// One run per repetition: a run is long enough to time alone, and every
// repetition starts from the same state.
void BM_RunThroughCppApi(benchmark::State& state) { RunThroughCppApi<false>(state); }
// The same with the trace kept, as the Python call keeps it.
void BM_RunThroughCppApiWithTrace(benchmark::State& state) { RunThroughCppApi<true>(state); }
BENCHMARK(BM_RunThroughCppApi)->Args({10000, 1000})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunThroughCppApiWithTrace)->Args({10000, 1000})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
