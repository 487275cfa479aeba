// Cost of one Iterate per agent: fully connected networks of growing
// population, lattices with small and large radii, and a long document.
// Run: ./build/bench/engine_bench  (or `make bench`)

#include <benchmark/benchmark.h>

#include <memory>

#include "common/Random.h"
#include "engine/SDNLib.h"
#include "generator/Generator.h"

using namespace lexidrift;

namespace {

struct TBenchSearch {
    TTextSearch Document;
    TTextModel Model;
    explicit TBenchSearch(std::int32_t size) {
        ProcessRandom().SetState(0);
        const auto text = CreateSearchSpace(size, 10, 0.7f, 0.5f, 0.2f);
        Document.Text = text.Document;
        Model.SetText(text.Model);
    }
};

void Iterate(benchmark::State& state, TSDN& network, TBenchSearch& search) {
    network.SetModel(&search.Model);
    network.SetSearchSpace(&search.Document);
    network.Reset();
    // Let the clusters form, so the steady state is measured as well as the start.
    for (int i = 0; i < 20; ++i) network.Iterate();
    for (auto _ : state) network.Iterate();
    state.counters["ns_per_agent"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * network.Population(),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FullyConnected(benchmark::State& state) {
    TBenchSearch search(500);
    TSDN network(TAgentClass::Text, static_cast<std::int32_t>(state.range(0)), nullptr);
    Iterate(state, network, search);
}
BENCHMARK(BM_FullyConnected)->Arg(1000)->Arg(10000)->Arg(32768)->Unit(benchmark::kMicrosecond);

void BM_FullyConnectedRecruitment(benchmark::State& state) {
    TBenchSearch search(500);
    TSDN network(static_cast<TAgentClass>(state.range(0)), 10000, nullptr);
    network.SetContextMode(cmSensitive);
    Iterate(state, network, search);
}
BENCHMARK(BM_FullyConnectedRecruitment)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_Lattice200(benchmark::State& state) {
    TBenchSearch search(500);
    TLatticeSDN network(TAgentClass::Text, 200, 200, static_cast<std::int32_t>(state.range(0)), nullptr);
    Iterate(state, network, search);
}
BENCHMARK(BM_Lattice200)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_LongDocument(benchmark::State& state) {
    TBenchSearch search(50000);
    TSDN network(TAgentClass::Text, 10000, nullptr);
    Iterate(state, network, search);
}
BENCHMARK(BM_LongDocument)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
