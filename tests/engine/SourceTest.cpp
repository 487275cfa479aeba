// Networks drawing from random sources of their own: two of them run in
// turns must each give what it gives alone on the process-wide source from
// the same seed (so every kernel set and the general path advance the
// handed-in source exactly as they advance the process-wide one), and the
// process-wide source must not move.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineSupport.h"
#include "engine/Kernels.h"

using namespace lexidrift;
using namespace lexidrift::test;

namespace {

const std::string Document = "xabcabxbcaabcqabzzcab";
const std::string Search = "abc";

struct TSourceCase {
    const char* Name;
    std::int32_t Width;  // 0: fully connected
    std::int32_t Height;
    std::int32_t Radius;
    std::int32_t Population;  // below Width x Height: contacts on empty cells end some diffusion phases
    TContextMode Mode;
};

const TSourceCase Cases[] = {
    {"Full", 0, 0, 0, 40, cmNone},
    {"FullSensitive", 0, 0, 0, 40, cmSensitive},
    {"Lattice8x5", 8, 5, 1, 40, cmFree},
    {"Lattice4x3Radius7", 4, 3, 7, 12, cmNone},
    {"SparseLattice8x5", 8, 5, 2, 30, cmNone},
};

class TKernelScope {
public:
    explicit TKernelScope(const TKernelSet& set) : Saved(CurrentKernels()) { UseKernels(set); }
    ~TKernelScope() { UseKernels(Saved); }

private:
    const TKernelSet& Saved;
};

// What one iteration leaves, read without moving the state out of the arrays.
struct TStepRecord {
    std::vector<std::int32_t> Hypotheses;
    std::int32_t Active = 0;
    std::int32_t Largest = 0;
    std::int32_t Clusters = 0;
    std::uint32_t Source = 0;
    std::string Error;
    bool operator==(const TStepRecord&) const = default;
};

// The three ways a network runs its cycle: the kernels on the arrays; the
// loops devirtualized for agents of its own class (here one of them has a
// context mode of its own); virtual dispatch (agents it cannot tell apart).
enum class TPath { Kernels, OwnClassLoops, Virtual };
const char* PathName(TPath p) {
    return p == TPath::Kernels ? "kernels" : p == TPath::OwnClassLoops ? "own-class loops" : "virtual dispatch";
}

struct TCaseRun {
    TTextSearch Doc{Document};
    TTextModel Model{Search};
    std::unique_ptr<TSDN> Net;

    TCaseRun(const TSourceCase& c, TAgentClass kind, TPath path, TRandomSource& random) {
        if (c.Width == 0)
            Net = std::make_unique<TSDN>(kind, c.Population, nullptr, random);
        else
            Net = std::make_unique<TLatticeSDN>(kind, c.Width, c.Height, c.Radius, nullptr, random);
        Populate(*Net, c.Population, path == TPath::Virtual);
        Net->SetModel(&Model);
        Net->SetSearchSpace(&Doc);
        Net->SetContextMode(c.Mode);
        if (path == TPath::OwnClassLoops) Net->AgentAt(0).ContextMode = c.Mode == cmFree ? cmSensitive : cmFree;
    }

    TStepRecord Step() {
        TStepRecord r;
        try {
            Net->Iterate();
        } catch (const EListIndexError& e) {
            r.Error = e.what();
        }
        for (std::int32_t i = 0; i < Net->Population(); ++i) r.Hypotheses.push_back(Net->AgentHypothesis(i));
        r.Active = Net->ActiveCount();
        r.Largest = Net->LargestClusterSize();
        r.Clusters = Net->ClusterCount();
        r.Source = Net->Random().State();
        return r;
    }
};

constexpr int Iterations = 25;

struct TRunRecord {
    std::vector<TStepRecord> Steps;
    std::vector<TAgentState> Final;
    std::vector<std::pair<std::int32_t, std::int32_t>> FinalClusters;
};

// The network alone, on the process-wide source: how every network drew
// before sources could be handed in.
TRunRecord Alone(const TSourceCase& c, TAgentClass kind, TPath path, std::uint32_t seed) {
    ProcessRandom().SetState(seed);
    TCaseRun run(c, kind, path, ProcessRandom());
    run.Net->Reset();
    TRunRecord record;
    for (int it = 0; it < Iterations; ++it) record.Steps.push_back(run.Step());
    record.Final = StatesOf(*run.Net);
    record.FinalClusters = ClusterSet(*run.Net);
    return record;
}

TEST(OwnSources, TwoNetworksInTurnsDrawAsEachAloneAndLeaveTheProcessSourceAlone) {
    const TAgentClass kinds[] = {TAgentClass::Text, TAgentClass::Tandem, TAgentClass::Combination};
    for (const TKernelSet* set : AvailableKernels()) {
        TKernelScope scope(*set);
        for (const TSourceCase& c : Cases) {
            for (const TAgentClass kind : kinds) {
                for (const TPath path : {TPath::Kernels, TPath::OwnClassLoops, TPath::Virtual}) {
                    SCOPED_TRACE(std::string(set->Name) + " " + c.Name + " " + AgentClassName(kind) + " " +
                                 PathName(path));
                    const TRunRecord aloneA = Alone(c, kind, path, 0xA11CEu);
                    const TRunRecord aloneB = Alone(c, kind, path, 0xB0Bu);
                    ASSERT_NE(aloneA.Steps.back().Hypotheses, aloneB.Steps.back().Hypotheses);

                    TRandomSource sourceA(0xA11CEu), sourceB(0xB0Bu);
                    TCaseRun a(c, kind, path, sourceA), b(c, kind, path, sourceB);
                    ASSERT_EQ(&a.Net->Random(), &sourceA);
                    ProcessRandom().SetState(0x5EED);
                    a.Net->Reset();
                    b.Net->Reset();
                    for (int it = 0; it < Iterations; ++it) {
                        SCOPED_TRACE("iteration " + std::to_string(it + 1));
                        const TStepRecord stepA = a.Step();
                        const TStepRecord stepB = b.Step();
                        EXPECT_EQ(a.Net->RunsKernels(), path == TPath::Kernels);
                        ASSERT_EQ(stepA, aloneA.Steps[static_cast<std::size_t>(it)]);
                        ASSERT_EQ(stepB, aloneB.Steps[static_cast<std::size_t>(it)]);
                    }
                    EXPECT_EQ(StatesOf(*a.Net), aloneA.Final);
                    EXPECT_EQ(ClusterSet(*a.Net), aloneA.FinalClusters);
                    EXPECT_EQ(StatesOf(*b.Net), aloneB.Final);
                    EXPECT_EQ(ClusterSet(*b.Net), aloneB.FinalClusters);
                    EXPECT_EQ(ProcessRandom().State(), 0x5EEDu);
                }
            }
        }
    }
}

}  // namespace
