// Networks derived from TSDN: a class that overrides no phase stays on the
// kernels and draws as the network itself; one that watches the records from
// inside a phase sees those of the last analysis; one that runs a phase of
// its own on the agent objects gets the general path for that phase and the
// kernels for the others, and still draws as a population on the general
// path throughout.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "EngineSupport.h"

using namespace lexidrift;
using namespace lexidrift::test;

namespace {

const std::string Document = "xabcabxbcaabcqabzzcab";
const std::string Search = "abc";

// A display of its own and nothing else.
template <class Base> class TDecorated : public Base {
public:
    using Base::Base;
    void DrawAgents(const TBitmap8&, std::int32_t, std::int32_t, std::int32_t) const override {}
};

// The cluster records as (representative's population index, count), which
// do not depend on when the representative's fields are read.
using TRecords = std::vector<std::pair<std::int32_t, std::int32_t>>;
TRecords RecordsOf(const TSDN& net) {
    std::map<const TAgent*, std::int32_t> index;
    for (std::int32_t i = 0; i < net.Population(); ++i) index[&net.AgentAt(i)] = i;
    TRecords records;
    for (std::int32_t c = 0; c < net.ClusterCount(); ++c) records.emplace_back(index.at(net.ClusterAt(c)->Agent), net.ClusterAt(c)->Count);
    return records;
}

// Reads the records right after this class's test phase, before Iterate
// analyses again; in every other iteration only, so that some analyses are
// never asked for.
template <class Base> class TWatching : public Base {
public:
    using Base::Base;
    void TestPhase() override {
        Base::TestPhase();
        if (this->Iteration % 2 == 1) return;
        SeenOnKernels[this->Iteration] = this->RunsKernels();
        Seen[this->Iteration] = RecordsOf(*this);
    }
    std::map<std::int32_t, TRecords> Seen;
    std::map<std::int32_t, bool> SeenOnKernels;
};

struct TRunTrace {
    std::vector<std::int32_t> Hypotheses;
    std::int32_t Active, Clusters, Largest;
    std::uint32_t Source;
    bool operator==(const TRunTrace&) const = default;
};
TRunTrace TraceOf(const TSDN& net) {
    TRunTrace t{{}, net.ActiveCount(), net.ClusterCount(), net.LargestClusterSize(), net.Random().State()};
    for (std::int32_t i = 0; i < net.Population(); ++i) t.Hypotheses.push_back(net.AgentHypothesis(i));
    return t;
}

template <class Net> std::unique_ptr<Net> Make(TAgentClass kind, TTextSearch& doc, TTextModel& model, TRandomSource& random) {
    std::unique_ptr<Net> net;
    if constexpr (std::is_base_of_v<TLatticeSDN, Net>)
        net = std::make_unique<Net>(kind, 8, 5, 1, nullptr, random);
    else
        net = std::make_unique<Net>(kind, 40, nullptr, random);
    net->SetModel(&model);
    net->SetSearchSpace(&doc);
    net->SetContextMode(cmSensitive);
    return net;
}

template <class Derived, class Plain> void ExpectSameRunAsThePlainNetwork(TAgentClass kind) {
    TTextSearch doc(Document);
    TTextModel model(Search);
    TRandomSource derivedSource(0xD00D), plainSource(0xD00D);
    auto derived = Make<Derived>(kind, doc, model, derivedSource);
    auto plain = Make<Plain>(kind, doc, model, plainSource);
    derived->Reset();
    plain->Reset();
    std::vector<TRecords> plainRecords;
    for (int it = 1; it <= 30; ++it) {
        SCOPED_TRACE("iteration " + std::to_string(it));
        derived->Iterate();
        plain->Iterate();
        EXPECT_TRUE(derived->RunsKernels());
        ASSERT_EQ(TraceOf(*derived), TraceOf(*plain));
        // Reading them moves the plain network's state into the objects;
        // its next phase takes it back.
        plainRecords.push_back(RecordsOf(*plain));
    }
    if constexpr (requires { derived->Seen; }) {
        ASSERT_EQ(derived->Seen.size(), plainRecords.size() / 2);
        for (const auto& [iteration, records] : derived->Seen) {
            EXPECT_EQ(records, plainRecords[static_cast<std::size_t>(iteration - 2)]) << "test phase of iteration " << iteration;
            EXPECT_TRUE(derived->SeenOnKernels.at(iteration));
        }
    }
}

TEST(DerivedNetwork, OverridingNoPhaseStaysOnTheKernelsAndDrawsAsTheNetwork) {
    for (const TAgentClass kind : {TAgentClass::Text, TAgentClass::Tandem, TAgentClass::Combination}) {
        SCOPED_TRACE(AgentClassName(kind));
        ExpectSameRunAsThePlainNetwork<TDecorated<TSDN>, TSDN>(kind);
        ExpectSameRunAsThePlainNetwork<TDecorated<TLatticeSDN>, TLatticeSDN>(kind);
    }
}

TEST(DerivedNetwork, RecordsReadInsideATestPhaseAreThoseOfTheLastAnalysis) {
    for (const TAgentClass kind : {TAgentClass::Text, TAgentClass::Combination}) {
        SCOPED_TRACE(AgentClassName(kind));
        ExpectSameRunAsThePlainNetwork<TWatching<TSDN>, TSDN>(kind);
        ExpectSameRunAsThePlainNetwork<TWatching<TLatticeSDN>, TLatticeSDN>(kind);
    }
}

// The phases called one by one: the records stay those of the last analysis
// through any number of test phases.
TEST(DerivedNetwork, RecordsOutlastRepeatedTestPhases) {
    TTextSearch doc(Document);
    TTextModel model(Search);
    TRandomSource sourceA(0xBEE), sourceB(0xBEE);
    TSDN a(TAgentClass::Tandem, 40, nullptr, sourceA), b(TAgentClass::Tandem, 40, nullptr, sourceB);
    for (TSDN* net : {&a, &b}) {
        net->SetModel(&model);
        net->SetSearchSpace(&doc);
        net->Reset();
        for (int it = 0; it < 6; ++it) net->Iterate();
    }
    const TRecords analysed = RecordsOf(a);
    ASSERT_FALSE(analysed.empty());
    for (int tests = 1; tests <= 3; ++tests) {
        b.TestPhase();
        EXPECT_TRUE(b.RunsKernels());
    }
    EXPECT_EQ(RecordsOf(b), analysed);
}

// A diffusion phase of its own on the agent objects: an inactive agent takes
// the hypothesis of its right-hand neighbour when that one is active, then
// this class's re-seed pass.
class TNeighbourSDN : public TSDN {
public:
    using TSDN::TSDN;
    void DiffusionPhase() override {
        const std::int32_t n = Population();
        for (std::int32_t i = 0; i < n; ++i) {
            auto& self = TextAgentAt(*this, i);
            const auto& right = TextAgentAt(*this, (i + 1) % n);
            if (!self.Active && right.Active) {
                self.NextHypothesis = right.Hypothesis;
                self.KeepHypothesis = true;
            }
        }
        ReseedPass();
    }
};

TEST(DerivedNetwork, APhaseOfItsOwnRunsOnTheObjectsAndTheOthersOnTheKernels) {
    TTextSearch doc(Document);
    TTextModel model(Search);
    TRandomSource ownSource(0xFACE), mirrorSource(0xFACE);
    TNeighbourSDN own(TAgentClass::Text, 40, nullptr, ownSource);
    TNeighbourSDN mirrored(TAgentClass::Text, 40, nullptr, mirrorSource);
    Populate(mirrored, 40, true);  // the general path for every phase
    for (TSDN* net : {static_cast<TSDN*>(&own), static_cast<TSDN*>(&mirrored)}) {
        net->SetModel(&model);
        net->SetSearchSpace(&doc);
        net->Reset();
    }
    std::int32_t sawClusters = 0;
    for (int it = 1; it <= 30; ++it) {
        SCOPED_TRACE("iteration " + std::to_string(it));
        own.TestPhase();
        own.AnalyseClusters();
        EXPECT_TRUE(own.RunsKernels());
        own.DiffusionPhase();
        EXPECT_FALSE(own.RunsKernels());
        mirrored.Iterate();
        EXPECT_FALSE(mirrored.RunsKernels());
        ASSERT_EQ(StatesOf(own), StatesOf(mirrored));
        ASSERT_EQ(own.ActiveCount(), mirrored.ActiveCount());
        ASSERT_EQ(ClusterSet(own), ClusterSet(mirrored));
        ASSERT_EQ(ownSource.State(), mirrorSource.State());
        sawClusters += own.ClusterCount() > 0;
    }
    EXPECT_GT(sawClusters, 0);
}

}  // namespace
