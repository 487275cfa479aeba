// One whole search through the C++ API: a 10000-agent network, 1000
// iterations of the default document, exactly the run that
// bench/python_overhead.py makes from Python. The two together give the cost
// of the Python call around the same engine work.
// Run: ./build/bench/run_api_bench  (or bench/python_overhead.py for both)

#include <benchmark/benchmark.h>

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

std::uint32_t DesktopFirstRunSeed() {
    TRandomSource r(0);
    r.Skip(StartupPaletteDraws);
    return r.State();
}

void BM_RunThroughCppApi(benchmark::State& state) {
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
        run.StartSearchClick();
        benchmark::DoNotOptimize(run.Network()->Iteration);
    }
}
// One run per repetition: a run is long enough to time alone, and every
// repetition starts from the same state.
BENCHMARK(BM_RunThroughCppApi)->Args({10000, 1000})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
