// Cost of one Iterate per agent (the ns_per_agent counter), each engine
// figure beside a plain serial loop of the same work that this file carries:
// the same draws one after the other, the same tests, contacts and re-seeds
// on plain arrays, and a count of the clusters. The engine runs with each
// kernel set the processor can run (/portable, /avx2, /avx512).
//
// Run pinned to one core, with repetitions, and read the medians:
//   taskset -c 2 ./build/bench/engine_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// (`make bench` does this.)

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Random.h"
#include "engine/Kernels.h"
#include "engine/SDNLib.h"
#include "generator/Generator.h"

using namespace lexidrift;

namespace {

struct TBenchSearch {
    TTextSearch Document;
    TTextModel Model;
    explicit TBenchSearch(std::int32_t size) {
        ProcessRandom().SetState(0);
        const auto text = CreateSearchSpace(std::min(size, 50000), 10, 0.7f, 0.5f, 0.2f);
        Document.Text = text.Document;
        // Longer documents repeat the generated one.
        while (static_cast<std::int32_t>(Document.Text.size()) < size) Document.Text += text.Document;
        Document.Text.resize(static_cast<std::size_t>(size));
        Model.SetText(text.Model);
    }
};

struct TShape {
    TAgentClass Kind = TAgentClass::Text;
    TContextMode Mode = cmNone;
    std::int32_t Population = 10000;
    std::int32_t Width = 0;  // 0: fully connected
    std::int32_t Height = 0;
    std::int32_t Radius = 0;
    std::int32_t DocumentSize = 500;
    bool Derived = false;  // a class derived from the network, overriding no phase
};

// The serial reference: one agent after the other, every draw from the
// generator in turn, the clusters counted over the whole key range.
class TSerialReference {
public:
    TSerialReference(const TShape& shape, const TBenchSearch& search)
        : Shape(shape), Text(search.Document.Text), Search(ModelText(search.Model)),
          N(static_cast<std::size_t>(shape.Population)), Hypothesis(N), Next(N), Active(N), Keep(N), Recruited(N),
          Counts(Text.size() + Search.size() + 2) {}

    void Reset(TRandomSource& r) {
        for (auto& next : Next) {
            r.RandomBelow(M());
            next = r.RandomBelow(L() + M()) + 1 - M();
        }
    }

    // Written without branches where the outcome is a coin toss, as a
    // careful serial loop would be; every draw waits for the one before.
    void Iterate(TRandomSource& r) {
        // Plain pointers: a byte store could otherwise alias every vector's
        // data pointer and force a reload after it.
        std::int32_t* const Hypothesis = this->Hypothesis.data();
        std::int32_t* const Next = this->Next.data();
        std::uint8_t* const Active = this->Active.data();
        std::uint8_t* const Keep = this->Keep.data();
        std::uint8_t* const Recruited = this->Recruited.data();
        std::int32_t* const Counts = this->Counts.data();
        const char* const Text = this->Text.data();
        const char* const Search = this->Search.data();
        const auto length = static_cast<std::uint64_t>(L());
        ActiveCount = 0;
        for (std::size_t i = 0; i < N; ++i) {
            const std::int32_t k = r.RandomBelow(M());
            const std::int32_t h = Hypothesis[i] = Next[i];
            const auto index = static_cast<std::uint64_t>(static_cast<std::int64_t>(h) + k - 1);
            const bool inside = index < length;
            const bool pass = inside & (Text[inside ? index : length] == Search[static_cast<std::size_t>(k)]);
            Active[i] = pass;
            Keep[i] = pass;
            Recruited[i] = false;
            ActiveCount += pass;
        }
        // Clusters: one count per key (inactive agents into a spare slot),
        // the number of keys and the largest, then the counts cleared.
        Clusters = Largest = 0;
        const std::size_t spare = this->Counts.size() - 1;
        for (std::size_t i = 0; i < N; ++i) {
            const std::size_t slot = Active[i] ? static_cast<std::size_t>(Hypothesis[i] - 1 + M()) : spare;
            const std::int32_t c = ++Counts[slot];
            Clusters += (c == 1) & (slot != spare);
            Largest = std::max(Largest, slot != spare ? c : 0);
        }
        for (std::size_t i = 0; i < N; ++i) Counts[Active[i] ? static_cast<std::size_t>(Hypothesis[i] - 1 + M()) : spare] = 0;
        const auto n = static_cast<std::int32_t>(N);
        for (std::int32_t i = 0; i < n; ++i) {
            std::int32_t j;
            if (Shape.Width == 0) {
                j = r.RandomBelow(n);
            } else {
                const std::int32_t w = Shape.Width, h = Shape.Height, rad = Shape.Radius;
                std::int32_t row = i / w + rad - r.RandomBelow(2 * rad + 1);
                std::int32_t col = i % w + rad - r.RandomBelow(2 * rad + 1);
                while (col < 0 || col >= w) col = col < 0 ? col + w : col - w;
                while (row < 0 || row >= h) row = row < 0 ? row + h : row - h;
                j = row * w + col;
            }
            Interact(static_cast<std::size_t>(i), static_cast<std::size_t>(j), Hypothesis, Next, Active, Keep, Recruited);
        }
        std::uint32_t seed = r.State();
        for (std::size_t i = 0; i < N; ++i) {
            const std::uint32_t advanced = TRandomSource::Step(seed);
            seed = Keep[i] ? seed : advanced;
            const std::int32_t drawn = TRandomSource::Scale(advanced, L() + M()) + 1 - M();
            Next[i] = Keep[i] ? Next[i] : drawn;
        }
        r.SetState(seed);
    }

    std::int32_t ActiveCount = 0, Clusters = 0, Largest = 0;

private:
    static std::string ModelText(const TTextModel& model) {
        std::string s;
        for (std::int32_t k = 0; k < model.FeatureCount(); ++k) s += model.TextFeatureAt(k).Character;
        return s;
    }
    std::int32_t L() const { return static_cast<std::int32_t>(Text.size()); }
    std::int32_t M() const { return static_cast<std::int32_t>(Search.size()); }

    void Interact(std::size_t i, std::size_t j, const std::int32_t* Hypothesis, std::int32_t* Next,
                  const std::uint8_t* Active, std::uint8_t* Keep, std::uint8_t* Recruited) const {
        const bool self = Active[i], other = Active[j];
        const bool sensitive = Shape.Mode == cmSensitive && Hypothesis[j] == Hypothesis[i];
        const bool drop = self & other & ((Shape.Mode == cmFree) | sensitive);
        if (Shape.Kind == TAgentClass::Text) {
            const bool take = !self & other;
            Next[i] = take ? Hypothesis[j] : Next[i];
            Keep[i] = (Keep[i] | take) & !drop;
            return;
        }
        const bool push = self & !other & !Recruited[j];
        Next[j] = push ? Hypothesis[i] : Next[j];
        Recruited[j] = static_cast<std::uint8_t>(Recruited[j] | push);
        Keep[j] = static_cast<std::uint8_t>(Keep[j] | push);
        const bool pull = (Shape.Kind == TAgentClass::Combination) & !self & other & !Recruited[i];
        Next[i] = pull ? Hypothesis[j] : Next[i];
        Keep[i] = (Keep[i] | pull) & !drop;
    }

    TShape Shape;
    std::string Text, Search;
    std::size_t N;
    std::vector<std::int32_t> Hypothesis, Next;
    std::vector<std::uint8_t> Active, Keep, Recruited;
    std::vector<std::int32_t> Counts;
};

// What a user's network that only adds a display looks like to the engine.
class TDerivedSDN : public TSDN {
public:
    using TSDN::TSDN;
    void DrawAgents(const TBitmap8&, std::int32_t, std::int32_t, std::int32_t) const override {}
};

std::unique_ptr<TSDN> MakeNetwork(const TShape& shape) {
    std::unique_ptr<TSDN> net;
    if (shape.Derived)
        net = std::make_unique<TDerivedSDN>(shape.Kind, shape.Population, nullptr);
    else if (shape.Width == 0)
        net = std::make_unique<TSDN>(shape.Kind, shape.Population, nullptr);
    else
        net = std::make_unique<TLatticeSDN>(shape.Kind, shape.Width, shape.Height, shape.Radius, nullptr);
    return net;
}

void Report(benchmark::State& state, std::int32_t population) {
    state.counters["ns_per_agent"] = benchmark::Counter(static_cast<double>(state.iterations()) * population,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void RunEngine(benchmark::State& state, const TShape& shape, const TKernelSet* set) {
    if (!set) {
        state.SkipWithError("this processor cannot run that kernel set");
        return;
    }
    const TKernelSet& saved = CurrentKernels();
    UseKernels(*set);
    TBenchSearch search(shape.DocumentSize);
    auto net = MakeNetwork(shape);
    net->SetModel(&search.Model);
    net->SetSearchSpace(&search.Document);
    net->SetContextMode(shape.Mode);
    net->Reset();
    // Let the clusters form, so the steady state is measured as well as the start.
    for (int i = 0; i < 20; ++i) net->Iterate();
    for (auto _ : state) net->Iterate();
    Report(state, net->Population());
    UseKernels(saved);
}

void RunReference(benchmark::State& state, const TShape& shape) {
    TBenchSearch search(shape.DocumentSize);
    // The reference is checked against the engine once, so the two do the
    // same work.
    auto net = MakeNetwork(shape);
    net->SetModel(&search.Model);
    net->SetSearchSpace(&search.Document);
    net->SetContextMode(shape.Mode);
    TSerialReference ref(shape, search);
    ProcessRandom().SetState(1);
    net->Reset();
    TRandomSource r(1);
    ref.Reset(r);
    for (int i = 0; i < 20; ++i) {
        net->Iterate();
        ref.Iterate(r);
    }
    if (r.State() != ProcessRandom().State() || ref.ActiveCount != net->ActiveCount() ||
        ref.Clusters != net->ClusterCount() || ref.Largest != net->LargestClusterSize()) {
        state.SkipWithError("the serial reference and the engine disagree");
        return;
    }
    for (auto _ : state) ref.Iterate(r);
    Report(state, shape.Population);
}

// Registers the reference and the engine with each kernel set of this build
// for one shape, the sets side by side.
void Register(const std::string& name, const TShape& shape) {
    benchmark::RegisterBenchmark((name + "/reference").c_str(), [shape](benchmark::State& s) { RunReference(s, shape); })
        ->Unit(benchmark::kMicrosecond);
    for (const char* set : KernelNames())
        benchmark::RegisterBenchmark((name + "/" + set).c_str(),
                                     [shape, set](benchmark::State& s) { RunEngine(s, shape, KernelsNamed(set)); })
            ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    for (const std::int32_t n : {1000, 10000, 32768}) {
        TShape s;
        s.Population = n;
        Register("FullyConnected/" + std::to_string(n), s);
    }
    for (const auto kind : {TAgentClass::Tandem, TAgentClass::Combination}) {
        TShape s;
        s.Kind = kind;
        s.Mode = cmSensitive;
        Register(std::string("FullyConnected/10000/") + AgentClassName(kind), s);
    }
    for (const std::int32_t side : {100, 200})
        for (const std::int32_t radius : {1, 50}) {
            TShape s;
            s.Width = s.Height = side;
            s.Population = side * side;
            s.Radius = radius;
            Register("Lattice/" + std::to_string(side) + "x" + std::to_string(side) + "/radius" + std::to_string(radius), s);
        }
    {
        TShape s;
        s.Derived = true;
        Register("FullyConnected/10000/derived", s);
    }
    for (const std::int32_t size : {50000, 1000000}) {
        TShape s;
        s.DocumentSize = size;
        Register("FullyConnected/10000/document" + std::to_string(size), s);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
