// The iteration cycle of both networks: the order of every random draw, the
// devirtualized loops against plain virtual dispatch, small and empty
// populations, and reproducibility from a seed state.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

#include "EngineSupport.h"

using namespace lexidrift;
using namespace lexidrift::test;

namespace {

// A document in which many positions match the search string in part.
const std::string Document = "xabcabxbcaabcqabzzcab";
// Counted from 1, it occurs whole in Document at positions 2 and 11, and in part at others such as
// 5 ("abx") and 7 ("xbc"), so agents can pass a test at several competing positions.
const std::string Search = "abc";

struct TTopology {
    const char* Name;
    std::int32_t Width;  // 0: fully connected
    std::int32_t Height;
    std::int32_t Radius;
    // The fully connected case gets the same 40 agents as the 8 x 5 lattice; the 4 x 3 lattice has
    // one agent in each of its 12 cells, so a wrapped contact lands on an existing agent.
    std::int32_t Population() const { return Width == 0 ? 40 : Width * Height; }
};

const TTopology Topologies[] = {
    {"Full", 0, 0, 0},
    {"Lattice8x5", 8, 5, 1},
    {"Lattice4x3Radius7", 4, 3, 7},  // wraps several times
};

// The agents are put in place before the model and the context mode are set, because agents made
// by CreateAgents start without a model and with cmNone. The network is given the addresses of doc
// and model, so both must outlive it.
std::unique_ptr<TSDN> MakeNetwork(TAgentClass kind, const TTopology& topology, bool mirrors, TTextSearch& doc,
                                  TTextModel& model, TContextMode mode) {
    std::unique_ptr<TSDN> net;
    if (topology.Width == 0)
        net = std::make_unique<TSDN>(kind, topology.Population(), nullptr);
    else
        net = std::make_unique<TLatticeSDN>(kind, topology.Width, topology.Height, topology.Radius, nullptr);
    Populate(*net, topology.Population(), mirrors);
    net->SetModel(&model);
    net->SetSearchSpace(&doc);
    net->SetContextMode(mode);
    return net;
}

// A plain reading of the cycle on plain records, drawing from its own source:
// the reference for the order of the draws and for every agent's state.
class TReference {
public:
    // The seed must be the state given to the process source, or the two runs differ from the
    // first draw. Agents start value-initialized, one record per place in the population.
    TReference(TAgentClass kind, TContextMode mode, const TTopology& topology, std::uint32_t seed)
        : Kind(kind), Mode(mode), Topology(topology), Random(seed),
          Agents(static_cast<std::size_t>(topology.Population())) {}

    // Two draws per agent, interleaved: 40 agents take 80 draws. Drawing all features first would
    // hand the same numbers to other agents. Hypothesis and Active keep their old values until the
    // next test.
    void Reset() {
        for (auto& a : Agents) {
            Random.RandomBelow(M());  // the feature; the test phase draws its own
            a.NextHypothesis = RandomHypothesis();
        }
    }

    // Each pass must finish before the next starts. Interact reads Active and Hypothesis of both
    // agents, so all tests come first; and an agent late in the order can still recruit an early
    // one, so nobody is re-seeded until all contacts are done.
    void Iterate() {
        ActiveCount = 0;
        for (auto& a : Agents) {
            const std::int32_t k = Random.RandomBelow(M());
            // Contacts write only NextHypothesis, so the hypothesis tested here stays fixed for
            // the rest of the iteration, whatever the order of the agents.
            a.Hypothesis = a.NextHypothesis;
            // Positions count from 1. Hypothesis 2 with k = 1 gives p = 3, the 'b' in Document[2],
            // which equals Search[1], so the agent is active. The sum is widened to 64 bits so
            // that it cannot overflow.
            const std::int64_t p = static_cast<std::int64_t>(a.Hypothesis) + k;
            // The range checks must precede the comparison, as they keep the index inside
            // Document. Hypothesis -2 with k = 2 gives p = 0, so the agent is inactive without any
            // character being read.
            a.Active = p >= 1 && p <= L() && Document[static_cast<std::size_t>(p - 1)] == Search[static_cast<std::size_t>(k)];
            // Recruitment lasts for one diffusion phase; a mark left over from the last iteration
            // would block new recruiting.
            a.Recruited = false;
            // An active agent keeps its hypothesis unless a contact frees it, and an inactive one
            // loses it unless a contact supplies another.
            a.KeepHypothesis = a.Active;
            ActiveCount += a.Active;
        }
        Clusters.clear();
        for (const auto& a : Agents)
            if (a.Active) ++Clusters[a.Hypothesis];
        const auto n = static_cast<std::int32_t>(Agents.size());
        // Each contact takes effect at once, so an agent recruited by an earlier one is already
        // marked when a later contact reaches it. Interact itself draws nothing, which keeps the
        // contact draws consecutive.
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t j = Contact(i);
            Interact(Agents[static_cast<std::size_t>(i)], Agents[static_cast<std::size_t>(j)]);
        }
        // KeepHypothesis is final only now. An active agent freed by its context mode is re-seeded
        // here just like an inactive one that found nothing.
        for (auto& a : Agents)
            if (!a.KeepHypothesis) a.NextHypothesis = RandomHypothesis();
    }

    std::vector<std::pair<std::int32_t, std::int32_t>> ClusterSet() const { return {Clusters.begin(), Clusters.end()}; }

    TAgentClass Kind;
    TContextMode Mode;
    TTopology Topology;
    // Separate from the process source, so the network and the reference can run in turn without
    // taking each other's numbers.
    TRandomSource Random;
    std::vector<TAgentState> Agents;
    std::map<std::int32_t, std::int32_t> Clusters;
    std::int32_t ActiveCount = 0;

private:
    static std::int32_t L() { return static_cast<std::int32_t>(Document.size()); }
    static std::int32_t M() { return static_cast<std::int32_t>(Search.size()); }
    // For 21 characters and a search string of 3 the draw is 0 to 23 and the result -2 to 21. A
    // start before the text can still match in part: from -1, the third character falls on
    // position 1.
    std::int32_t RandomHypothesis() { return Random.RandomBelow(L() + M()) + 1 - M(); }

    // One draw when fully connected, two on a lattice. The result can be i itself in both cases,
    // so Interact must cope with an agent that meets itself.
    std::int32_t Contact(std::int32_t i) {
        const auto n = static_cast<std::int32_t>(Agents.size());
        if (Topology.Width == 0) return Random.RandomBelow(n);
        const std::int32_t w = Topology.Width, h = Topology.Height, r = Topology.Radius;
        // The draw is subtracted: with radius 1, draws 0, 1 and 2 give offsets +1, 0 and -1. Row
        // and column are drawn in separate statements because C++ does not fix the evaluation
        // order of the operands within one sum.
        const std::int32_t row = i / w + r - Random.RandomBelow(2 * r + 1);  // row draw first
        const std::int32_t col = i % w + r - Random.RandomBelow(2 * r + 1);
        // The remainder of a negative number is negative or zero in C++, hence the added h and the
        // second remainder. On the 4 x 3 lattice with radius 7, row -7 gives -7 % 3 = -1, then 2,
        // so the contact is in the last row.
        return ((row % h) + h) % h * w + ((col % w) + w) % w;
    }

    // The agent whose turn it is comes first, and the roles are not symmetric. When both are the
    // same record the two mixed branches cannot apply, and only the context rule can have an
    // effect.
    void Interact(TAgentState& self, TAgentState& other) const {
        if (!self.Active && other.Active) {
            // Text agents always pull, Tandem agents do not, and a Combination agent pulls only if
            // nobody has recruited it yet, so that a pushed hypothesis is not replaced by a pulled
            // one.
            const bool pulls = Kind == TAgentClass::Text || (Kind == TAgentClass::Combination && !self.Recruited);
            if (pulls) {
                self.NextHypothesis = other.Hypothesis;
                self.KeepHypothesis = true;
            }
        } else if (self.Active && !other.Active) {
            // The first push wins, since Recruited stops later ones. Pulling does not set
            // Recruited, so an active Combination agent can still overwrite what an inactive one
            // pulled earlier in the same phase.
            if (Kind != TAgentClass::Text && !other.Recruited) {
                other.NextHypothesis = self.Hypothesis;
                // Without KeepHypothesis the re-seed pass would overwrite the hypothesis just
                // handed over.
                other.Recruited = other.KeepHypothesis = true;
            }
        } else if (self.Active && other.Active) {
            // Under cmFree a meeting with any active agent frees self; under cmNone none does.
            // Every other value, 7 included, frees self only when both hold the same hypothesis.
            // The other agent is left unchanged.
            if (Mode == cmFree || (Mode != cmNone && other.Hypothesis == self.Hypothesis)) self.KeepHypothesis = false;
        }
    }
};

using TCycleCase = std::tuple<TAgentClass, TContextMode, TTopology>;

// The networks hold pointers to Doc and Model; as fixture members these outlive the networks,
// which are locals of the test bodies.
class Cycle : public ::testing::TestWithParam<TCycleCase> {
protected:
    TTextSearch Doc{Document};
    TTextModel Model{Search};
};

// Invariants of the cluster list and the two agent orders after an iteration.
void ExpectClusterInvariants(const TSDN& net, const std::vector<const TAgent*>& populationOrder) {
    // Contacts are drawn as population indices, so the sorting done by the cluster analysis must
    // not disturb this order.
    EXPECT_EQ(PopulationOrder(net), populationOrder);
    std::int32_t sum = 0;
    for (std::int32_t i = 0; i < net.ClusterCount(); ++i) {
        sum += net.ClusterAt(i)->Count;
        if (i > 0) {
            EXPECT_GE(net.ClusterAt(i - 1)->Count, net.ClusterAt(i)->Count);
        }
    }
    EXPECT_EQ(sum, net.ActiveCount());
    EXPECT_EQ(net.LargestClusterSize(), net.ClusterCount() ? net.ClusterAt(0)->Count : 0);
    const auto& sorted = net.SortedAgents();
    // A failure here ends only this helper; the calling test goes on to its next statement.
    ASSERT_EQ(sorted.size(), populationOrder.size());
    // Grouped by the keys of the analysis, which were the current hypotheses
    // (the diffusion phase has moved the next ones since).
    const auto tested = [](const TAgent* a) { return static_cast<const TTextAgent*>(a)->Hypothesis; };
    for (std::size_t i = 1; i < sorted.size(); ++i) EXPECT_LE(tested(sorted[i - 1]), tested(sorted[i]));
    // Comparing sorted copies shows that the analysis only permutes the agents: a lost or doubled
    // pointer would make the two lists differ even though their sizes agree.
    std::vector<const TAgent*> a(sorted.begin(), sorted.end()), b = populationOrder;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
}

// The devirtualized loops (agents made by the network) must behave exactly
// like virtual dispatch (mirror agents added one by one), draw for draw.
TEST_P(Cycle, FastLoopsMatchVirtualDispatch) {
    const auto& [kind, mode, topology] = GetParam();
    auto fast = MakeNetwork(kind, topology, false, Doc, Model, mode);
    auto plain = MakeNetwork(kind, topology, true, Doc, Model, mode);
    const auto fastOrder = PopulationOrder(*fast);
    const auto plainOrder = PopulationOrder(*plain);

    // Each network runs on its own random state, both from the same seed.
    ProcessRandom().SetState(0xC0FFEEu);
    fast->Reset();
    std::uint32_t fastState = ProcessRandom().State();
    ProcessRandom().SetState(0xC0FFEEu);
    plain->Reset();
    std::uint32_t plainState = ProcessRandom().State();
    ASSERT_EQ(fastState, plainState);
    std::int32_t sawClusters = 0;
    for (int it = 1; it <= 60; ++it) {
        SCOPED_TRACE("iteration " + std::to_string(it));
        // Both networks draw from the one process source, so each gets its own saved state back
        // before it runs. Otherwise the second would continue where the first stopped.
        ProcessRandom().SetState(fastState);
        fast->Iterate();
        fastState = ProcessRandom().State();
        ProcessRandom().SetState(plainState);
        plain->Iterate();
        plainState = ProcessRandom().State();

        ASSERT_EQ(StatesOf(*fast), StatesOf(*plain));
        ASSERT_EQ(fast->ActiveCount(), plain->ActiveCount());
        ASSERT_EQ(ClusterSet(*fast), ClusterSet(*plain));
        ASSERT_EQ(fast->LargestClusterSize(), plain->LargestClusterSize());
        ASSERT_EQ(fastState, plainState);
        ExpectClusterInvariants(*fast, fastOrder);
        ExpectClusterInvariants(*plain, plainOrder);
        // Counts the iterations with at least two clusters. With one cluster or none, the order of
        // the cluster list would hardly be tested.
        sawClusters += fast->ClusterCount() > 1;
    }
    EXPECT_GT(sawClusters, 0) << "the fixture should give competing partial matches";
}

// Both loops against the plain reading of the cycle with a hand-driven source:
// Reset alternates feature and hypothesis draws; Iterate draws N features,
// N contacts (lattice: row, then column), then one hypothesis per re-seed.
TEST_P(Cycle, DrawsInTheStatedOrder) {
    const auto& [kind, mode, topology] = GetParam();
    for (const bool mirrors : {false, true}) {
        SCOPED_TRACE(mirrors ? "virtual dispatch" : "fast loops");
        auto net = MakeNetwork(kind, topology, mirrors, Doc, Model, mode);
        TReference ref(kind, mode, topology, 0xBADC0DEu);
        ProcessRandom().SetState(0xBADC0DEu);
        net->Reset();
        ref.Reset();
        ASSERT_EQ(ProcessRandom().State(), ref.Random.State());
        for (int it = 1; it <= 40; ++it) {
            SCOPED_TRACE("iteration " + std::to_string(it));
            net->Iterate();
            ref.Iterate();
            ASSERT_EQ(StatesOf(*net), ref.Agents);
            ASSERT_EQ(net->ActiveCount(), ref.ActiveCount);
            ASSERT_EQ(ClusterSet(*net), ref.ClusterSet());
            // Equal states show that both made the same number of draws. Two draws swapped in
            // order would leave this state equal, but would show up in the agents' states compared
            // above.
            ASSERT_EQ(ProcessRandom().State(), ref.Random.State());
            ASSERT_EQ(net->Iteration, it);
        }
    }
}

// GoogleTest needs unique names made of letters, digits and underscores. The first character of
// the class name is dropped, and the check on mode keeps the value 7 from indexing past the three
// entries of modes.
std::string CycleName(const ::testing::TestParamInfo<TCycleCase>& info) {
    const auto& [kind, mode, topology] = info.param;
    const char* modes[] = {"None", "Free", "Sensitive"};
    return std::string(AgentClassName(kind) + 1) + "_" + (mode <= cmSensitive ? modes[mode] : "OtherMode") + "_" +
           topology.Name;
}

// Three classes, four modes and three topologies give 36 cases for each test of the fixture. Mode
// 7 has no name and pins down how an unlisted value behaves.
INSTANTIATE_TEST_SUITE_P(Networks, Cycle,
                         ::testing::Combine(::testing::Values(TAgentClass::Text, TAgentClass::Tandem,
                                                              TAgentClass::Combination),
                                            ::testing::Values(cmNone, cmFree, cmSensitive,
                                                              static_cast<TContextMode>(7)),
                                            ::testing::ValuesIn(Topologies)),
                         CycleName);

// ---------------------------------------------------------------------------

TEST(Network, ResetDrawsAndLeavesStateAndClusters) {
    TTextSearch doc("xab");
    TTextModel model("ab");
    TSDN net(TAgentClass::Text, 3, nullptr);
    net.SetModel(&model);
    net.SetSearchSpace(&doc);
    ProcessRandom().SetState(77);
    net.Reset();
    net.Iterate();
    net.HasConverged();
    const auto clusters = ClusterSet(net);
    const auto before = StatesOf(net);

    const std::uint32_t seed = ProcessRandom().State();
    TRandomSource hand(seed);
    net.Reset();
    for (std::int32_t i = 0; i < 3; ++i) {
        // Feature first, then hypothesis, agent by agent; hand must be called in just this order.
        // With 3 characters and a search string of 2 the hypothesis is a draw below 5 less 1, so
        // -1 to 3.
        EXPECT_EQ(net.AgentAt(i).Feature, model.FeatureAt(hand.RandomBelow(2)));
        EXPECT_EQ(TextAgentAt(net, i).NextHypothesis, hand.RandomBelow(5) - 1);
        EXPECT_EQ(TextAgentAt(net, i).Hypothesis, before[static_cast<std::size_t>(i)].Hypothesis);
        EXPECT_EQ(net.AgentAt(i).Active, before[static_cast<std::size_t>(i)].Active);
        EXPECT_EQ(net.AgentAt(i).KeepHypothesis, before[static_cast<std::size_t>(i)].KeepHypothesis);
    }
    EXPECT_EQ(ProcessRandom().State(), hand.State());
    EXPECT_EQ(net.Iteration, 0);
    EXPECT_EQ(net.ActiveCount(), 0);
    EXPECT_EQ(net.HistoryCursor(), 0);
    for (const std::int32_t h : net.History()) EXPECT_EQ(h, 0);
    // After a Reset the old clusters stand beside an active count of 0, so the rule that cluster
    // sizes add up to the active count holds only once an iteration has run.
    EXPECT_EQ(ClusterSet(net), clusters);
}

TEST(Network, CreateAgentsGivesBareAgentsAndDropsClusters) {
    TTextSearch doc("aaaa");
    TTextModel model("a");
    TSDN net(TAgentClass::Combination, 4, nullptr);
    EXPECT_EQ(net.AgentAt(0).SearchSpace, nullptr);  // made before the network had one
    net.SetModel(&model);
    net.SetSearchSpace(&doc);
    net.SetContextMode(cmFree);
    ProcessRandom().SetState(5);
    net.Reset();
    net.Iterate();
    ASSERT_GT(net.ClusterCount(), 0);
    net.SetThreshold(40);

    // The new agents take over the network's search space but neither its model nor its context
    // mode, so a caller must set those two again before iterating. The threshold belongs to the
    // network and survives.
    net.CreateAgents(6);
    EXPECT_EQ(net.Population(), 6);
    EXPECT_EQ(net.ClusterCount(), 0);
    EXPECT_EQ(net.BestAgent(), nullptr);
    EXPECT_EQ(net.GetThreshold(), 40);
    for (std::int32_t i = 0; i < 6; ++i) {
        const TAgent& a = net.AgentAt(i);
        EXPECT_NE(dynamic_cast<const TCombinationAgent*>(&a), nullptr);
        EXPECT_EQ(a.Model, nullptr);
        EXPECT_EQ(a.Feature, nullptr);
        EXPECT_EQ(a.SearchSpace, &doc);
        EXPECT_EQ(a.ContextMode, cmNone);
        EXPECT_FALSE(a.Active);
    }
}

TEST(Network, AgentAtOutsideThePopulationThrows) {
    TSDN net(TAgentClass::Text, 3, nullptr);
    // The last valid index is 2; 3 is the first one past the end. The two extremes would expose a
    // check that does arithmetic on the index before comparing it.
    for (const std::int32_t index : {-1, 3, 4, INT32_MIN, INT32_MAX}) EXPECT_THROW(net.AgentAt(index), EListIndexError);
    EXPECT_NO_THROW(net.AgentAt(2));
    TSDN empty(TAgentClass::Tandem, 0, nullptr);
    EXPECT_THROW(empty.AgentAt(0), EListIndexError);
}

TEST(Network, PopulationOfOneContactsItself) {
    TTextSearch doc("aaaa");
    TTextModel model("a");
    for (const TContextMode mode : {cmNone, cmFree, cmSensitive}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TSDN net(TAgentClass::Text, 1, nullptr);
        net.SetModel(&model);
        net.SetSearchSpace(&doc);
        net.SetContextMode(mode);
        ProcessRandom().SetState(9);
        net.Reset();
        int activeIterations = 0;
        for (int it = 0; it < 50; ++it) {
            // Copies the state before the iteration, so that hand can replay the same draws
            // afterwards.
            TRandomSource hand(ProcessRandom().State());
            net.Iterate();
            const TTextAgent& a = TextAgentAt(net, 0);
            // The agent meets itself, so when active it always meets its own hypothesis: both
            // cmFree and cmSensitive free it, and only cmNone lets it keep it. An iteration thus
            // takes two draws, or three with the re-seed.
            const bool reseeded = !a.Active || mode != cmNone;
            EXPECT_EQ(a.KeepHypothesis, !reseeded);
            hand.Next();  // feature
            // A draw below 1 can only give 0, but it still advances the source and so cannot be
            // skipped.
            EXPECT_EQ(hand.RandomBelow(1), 0);  // the contact: always agent 0
            if (reseeded) {
                EXPECT_EQ(a.NextHypothesis, hand.RandomBelow(5));
            } else {
                EXPECT_EQ(a.NextHypothesis, a.Hypothesis);
            }
            EXPECT_EQ(ProcessRandom().State(), hand.State());
            activeIterations += a.Active;
        }
        EXPECT_GT(activeIterations, 0);
    }
}

TEST(Network, EmptyPopulationOnlyCountsIterations) {
    TTextSearch doc("abc");
    TTextModel model;  // no feature is needed without agents
    TSDN full(TAgentClass::Text, 0, nullptr);
    // A width of 0 gives 0 x 5 = 0 agents. No agent takes a turn, so no row or column is worked
    // out and nothing is divided by the width.
    TLatticeSDN lattice(TAgentClass::Tandem, 0, 5, 1, nullptr);
    for (TSDN* net : {&full, static_cast<TSDN*>(&lattice)}) {
        net->SetModel(&model);
        net->SetSearchSpace(&doc);
        ProcessRandom().SetState(42);
        net->Reset();
        net->Iterate();
        net->Iterate();
        EXPECT_EQ(net->Iteration, 2);
        EXPECT_EQ(net->ActiveCount(), 0);
        EXPECT_EQ(net->ClusterCount(), 0);
        EXPECT_EQ(net->BestAgent(), nullptr);
        EXPECT_EQ(ProcessRandom().State(), 42u);
    }
}

// Nobody passes a test: nobody pushes or is pulled, so the re-seed pass draws
// once for every agent.
TEST(Network, WithoutActiveAgentsEveryAgentIsReseeded) {
    TTextSearch doc("zzzzzz");
    TTextModel model("ab");
    for (const TAgentClass kind : {TAgentClass::Text, TAgentClass::Tandem, TAgentClass::Combination}) {
        SCOPED_TRACE(AgentClassName(kind));
        TSDN net(kind, 25, nullptr);
        net.SetModel(&model);
        net.SetSearchSpace(&doc);
        ProcessRandom().SetState(8);
        net.Reset();
        for (int it = 0; it < 5; ++it) {
            TRandomSource hand(ProcessRandom().State());
            net.Iterate();
            EXPECT_EQ(net.ActiveCount(), 0);
            EXPECT_EQ(net.ClusterCount(), 0);
            // Each draw moves the source one step whatever its range, so plain Next calls can
            // stand in for the 25 feature and 25 contact draws whose values do not matter here.
            for (int draw = 0; draw < 2 * 25; ++draw) hand.Next();  // features, contacts
            for (std::int32_t i = 0; i < 25; ++i) {
                // Six characters and a search string of 2 give a draw below 8 less 1, so -1 to 6.
                EXPECT_EQ(TextAgentAt(net, i).NextHypothesis, hand.RandomBelow(8) - 1);
                EXPECT_FALSE(TextAgentAt(net, i).Recruited);
            }
            EXPECT_EQ(ProcessRandom().State(), hand.State());
        }
    }
}

struct TTraceRow {
    std::int32_t Active, Largest, Clusters;
    bool operator==(const TTraceRow&) const = default;
};

// Sets the seed before Reset, because Reset already draws. The network may have run before: Reset
// and the first test replace whatever would influence the new run.
std::vector<TTraceRow> Trace(TSDN& net, std::uint32_t seed, int iterations) {
    ProcessRandom().SetState(seed);
    net.Reset();
    std::vector<TTraceRow> trace;
    for (int i = 0; i < iterations; ++i) {
        net.Iterate();
        trace.push_back({net.ActiveCount(), net.LargestClusterSize(), net.ClusterCount()});
    }
    return trace;
}

TEST(Network, SameSeedReproducesTheRun) {
    TTextSearch doc(Document);
    TTextModel model(Search);
    for (const bool lattice : {false, true}) {
        auto make = [&] {
            // Both kinds have 63 agents, 9 x 7 on the lattice.
            std::unique_ptr<TSDN> net = lattice ? std::make_unique<TLatticeSDN>(TAgentClass::Combination, 9, 7, 2, nullptr)
                                                : std::make_unique<TSDN>(TAgentClass::Text, 63, nullptr);
            net->SetModel(&model);
            net->SetSearchSpace(&doc);
            net->SetContextMode(cmSensitive);
            return net;
        };
        auto net = make();
        const auto first = Trace(*net, 2024, 30);
        const auto finalStates = StatesOf(*net);
        // Must be read before the next Trace call, which sets the process source anew.
        const std::uint32_t finalSeed = ProcessRandom().State();
        EXPECT_EQ(Trace(*net, 2024, 30), first);  // the same agents after a second Reset
        auto other = make();
        EXPECT_EQ(Trace(*other, 2024, 30), first);  // a new network
        EXPECT_EQ(StatesOf(*other), finalStates);
        EXPECT_EQ(ProcessRandom().State(), finalSeed);
        // Comes last because it changes the agents and the source that the checks above compare.
        // It shows that the trace does depend on the seed.
        EXPECT_NE(Trace(*other, 2025, 30), first);
    }
}

TEST(Network, ActivityPercentDividesInExtendedPrecision) {
    // 1945 of 2051 agents: the extended quotient rounds to a different double
    // than the plain double quotient does.
    const std::int32_t population = 2051, active = 1945;
    TTextSearch doc("a");
    TTextModel model("a");
    TSDN net(TAgentClass::Text, population, nullptr);
    net.SetModel(&model);
    net.SetSearchSpace(&doc);
    // Set by hand instead of by Reset, to fix the active count. The only feature is 'a' and the
    // text is one character long, so hypothesis 1 always passes and 0 always fails, whatever is
    // drawn.
    for (std::int32_t i = 0; i < population; ++i) TextAgentAt(net, i).NextHypothesis = i < active ? 1 : 0;
    net.TestPhase();
    ASSERT_EQ(net.ActiveCount(), active);
    // Divided as long double and rounded to double once, at the end; the expected value must take
    // the same path to be equal to the last bit.
    const double extended = static_cast<double>(194500.0L / 2051.0L);
    EXPECT_EQ(net.ActivityPercent(), extended);
    // Where long double is no wider than double, both quotients are the same and there is no
    // difference to check.
    if constexpr (sizeof(long double) > sizeof(double)) {
        EXPECT_NE(extended, 194500.0 / 2051.0);
    }
}

}  // namespace
