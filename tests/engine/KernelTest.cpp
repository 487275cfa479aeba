// The kernels on the agent arrays against the general path (mirror agents,
// plain virtual dispatch), draw for draw and after every iteration: both
// networks, the three agent kinds, the three context modes, each kernel set
// this machine can run, and documents at the edges (empty, shorter than the
// search string, a million characters, replaced mid-run).

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

#include "EngineSupport.h"
#include "engine/Kernels.h"

using namespace lexidrift;
using namespace lexidrift::test;

namespace {

const std::string Search = "abc";

std::string Repeated(const std::string& unit, std::size_t length) {
    std::string text;
    while (text.size() < length) text += unit;
    text.resize(length);
    return text;
}

struct TDocumentCase {
    const char* Name;
    std::string First;
    std::string Second;  // replaces First after ReplaceAt iterations (never when empty and ReplaceAt is 0)
    int ReplaceAt;
};

const std::string Partial = "xabcabxbcaabcqabzzcab";

const TDocumentCase Documents[] = {
    {"Partial", Partial, "", 0},
    {"Empty", "", "", 0},
    {"ShorterThanSearch", "ab", "", 0},
    {"Million", Repeated("zzzzzzzabcazzzzzzzzzzqzzzzabzzzzzzzzzzzzzzzzz", 1000000), "", 0},
    {"ReplacedByLonger", Partial, Repeated(Partial + "qqabc", 5000), 12},
    {"ReplacedByEmpty", Partial, "", 12},
    {"ReplacedByShorter", Repeated(Partial, 3000), "bc", 12},
    // Same length, other characters: the match table must notice.
    {"EditedInPlace", Partial, "xabcabxbcqabcqabzzcqb", 12},
};

struct TShape {
    const char* Name;
    std::int32_t Width;  // 0: fully connected
    std::int32_t Height;
    std::int32_t Radius;
    std::int32_t Agents;  // may differ from Width x Height
};

const TShape Shapes[] = {
    {"Full61", 0, 0, 0, 61},
    // A last block of one agent after full blocks of eight and of sixteen.
    {"Full33", 0, 0, 0, 33},
    {"Lattice11x3", 11, 3, 1, 33},
    {"Lattice8x5", 8, 5, 1, 40},
    {"Lattice5x4Radius9", 5, 4, 9, 20},
    {"Lattice3x7MoreAgents", 3, 7, 1, 26},   // agents beyond the grid
    // Rows of agents more than one period beyond the grid: one correction
    // of a coordinate does not bring it back.
    {"Lattice3x2ManyMoreAgents", 3, 2, 1, 40},
    {"Lattice6x6FewerAgents", 6, 6, 1, 30},  // empty cells: the index error
};

void PrintTo(const TShape& shape, std::ostream* os) { *os << shape.Name; }
void PrintTo(const TDocumentCase& document, std::ostream* os) { *os << document.Name; }

std::unique_ptr<TSDN> MakeNetwork(TAgentClass kind, const TShape& shape, bool mirrors, TTextSearch& doc,
                                  TTextModel& model, TContextMode mode) {
    std::unique_ptr<TSDN> net;
    if (shape.Width == 0)
        net = std::make_unique<TSDN>(kind, 0, nullptr);
    else
        net = std::make_unique<TLatticeSDN>(kind, shape.Width, shape.Height, shape.Radius, nullptr);
    Populate(*net, shape.Agents, mirrors);
    net->SetModel(&model);
    net->SetSearchSpace(&doc);
    net->SetContextMode(mode);
    return net;
}

// The clusters in order: the representative's population index and the count.
std::vector<std::pair<std::int32_t, std::int32_t>> ClusterList(const TSDN& net) {
    std::vector<std::pair<std::int32_t, std::int32_t>> list;
    const auto order = PopulationOrder(net);
    for (std::int32_t k = 0; k < net.ClusterCount(); ++k) {
        const TAgentCluster* c = net.ClusterAt(k);
        const auto at = std::find(order.begin(), order.end(), c->Agent) - order.begin();
        list.emplace_back(static_cast<std::int32_t>(at), c->Count);
    }
    return list;
}

std::vector<std::int32_t> HypothesesOf(const TSDN& net) {
    std::vector<std::int32_t> h;
    for (std::int32_t i = 0; i < net.Population(); ++i) h.push_back(net.AgentHypothesis(i));
    return h;
}

// Every set this processor runs; the sets of this build it cannot run are
// named in a skipped test below.
std::vector<const TKernelSet*> KernelSets() { return AvailableKernels(); }

class TKernelScope {
public:
    explicit TKernelScope(const TKernelSet& set) : Saved(CurrentKernels()) { UseKernels(set); }
    ~TKernelScope() { UseKernels(Saved); }

private:
    const TKernelSet& Saved;
};

// Runs `net` for one iteration from `state`, catching an index error.
struct TStep {
    std::uint32_t State;
    std::string Error;
};
TStep Step(TSDN& net, std::uint32_t state) {
    ProcessRandom().SetState(state);
    std::string error;
    try {
        net.Iterate();
    } catch (const EListIndexError& e) {
        error = e.what();
    }
    return {ProcessRandom().State(), error};
}

using TKernelCase = std::tuple<TAgentClass, TContextMode, TShape, TDocumentCase>;

class KernelPath : public ::testing::TestWithParam<TKernelCase> {};

TEST_P(KernelPath, MatchesTheGeneralPathAfterEveryIteration) {
    const auto& [kind, mode, shape, document] = GetParam();
    for (const TKernelSet* set : KernelSets()) {
        SCOPED_TRACE(set->Name);
        TKernelScope scope(*set);
        TTextSearch doc(document.First);
        TTextModel model(Search);
        // `watched` is looked at through its agent objects after every
        // iteration; `alone` only through what needs no agent objects, so its
        // state stays in the arrays from one iteration to the next.
        auto watched = MakeNetwork(kind, shape, false, doc, model, mode);
        auto alone = MakeNetwork(kind, shape, false, doc, model, mode);
        auto general = MakeNetwork(kind, shape, true, doc, model, mode);

        ProcessRandom().SetState(0x5EEDu);
        watched->Reset();
        const std::uint32_t afterReset = ProcessRandom().State();
        ProcessRandom().SetState(0x5EEDu);
        alone->Reset();
        ASSERT_EQ(ProcessRandom().State(), afterReset);
        ProcessRandom().SetState(0x5EEDu);
        general->Reset();
        ASSERT_EQ(ProcessRandom().State(), afterReset);
        ASSERT_EQ(StatesOf(*watched), StatesOf(*general));

        std::uint32_t sw = afterReset, sa = afterReset, sg = afterReset;
        int errors = 0;
        for (int it = 1; it <= 30; ++it) {
            SCOPED_TRACE("iteration " + std::to_string(it));
            if (it == document.ReplaceAt + 1 && document.ReplaceAt > 0) doc.Text = document.Second;
            const TStep w = Step(*watched, sw);
            const TStep a = Step(*alone, sa);
            const TStep g = Step(*general, sg);
            sw = w.State, sa = a.State, sg = g.State;
            ASSERT_EQ(w.Error, g.Error);
            ASSERT_EQ(a.Error, g.Error);
            errors += !g.Error.empty();
            ASSERT_EQ(sw, sg);
            ASSERT_EQ(sa, sg);
            ASSERT_TRUE(alone->RunsKernels());
            ASSERT_FALSE(general->RunsKernels());
            ASSERT_EQ(alone->ActiveCount(), general->ActiveCount());
            ASSERT_EQ(alone->ClusterCount(), general->ClusterCount());
            ASSERT_EQ(alone->LargestClusterSize(), general->LargestClusterSize());
            ASSERT_EQ(HypothesesOf(*alone), HypothesesOf(*general));

            ASSERT_EQ(watched->ActiveCount(), general->ActiveCount());
            ASSERT_EQ(watched->ClusterCount(), general->ClusterCount());
            ASSERT_EQ(ClusterList(*watched), ClusterList(*general));
            ASSERT_EQ(StatesOf(*watched), StatesOf(*general));
            for (std::int32_t i = 0; i < general->Population(); ++i)
                ASSERT_EQ(watched->AgentAt(i).Feature, general->AgentAt(i).Feature) << "agent " << i;
        }
        ASSERT_EQ(StatesOf(*alone), StatesOf(*general));
        ASSERT_EQ(ClusterList(*alone), ClusterList(*general));
        // Agents beyond a grid's cells are never contacted; with fewer agents
        // than cells a contact falls on an empty cell sooner or later.
        if (shape.Width != 0 && shape.Agents < shape.Width * shape.Height) {
            EXPECT_GT(errors, 0);
        } else {
            EXPECT_EQ(errors, 0);
        }
    }
}

// The search string changed between iterations (same length, other
// characters, then longer): the kernels test against the new one.
TEST(KernelPath, FollowsAModelChangedMidRun) {
    for (const TKernelSet* set : KernelSets()) {
        SCOPED_TRACE(set->Name);
        TKernelScope scope(*set);
        for (const TAgentClass kind : {TAgentClass::Text, TAgentClass::Combination}) {
            TTextSearch doc(Repeated(Partial, 400));
            TTextModel model(Search);
            auto kernels = MakeNetwork(kind, Shapes[0], false, doc, model, cmSensitive);
            auto general = MakeNetwork(kind, Shapes[0], true, doc, model, cmSensitive);
            ProcessRandom().SetState(77);
            kernels->Reset();
            std::uint32_t sk = ProcessRandom().State();
            ProcessRandom().SetState(77);
            general->Reset();
            std::uint32_t sg = ProcessRandom().State();
            for (int it = 1; it <= 30; ++it) {
                SCOPED_TRACE("iteration " + std::to_string(it));
                if (it == 11) model.SetText("abz");
                if (it == 21) model.SetText("zqabx");
                sk = Step(*kernels, sk).State;
                sg = Step(*general, sg).State;
                ASSERT_TRUE(kernels->RunsKernels());
                ASSERT_EQ(sk, sg);
                ASSERT_EQ(kernels->ActiveCount(), general->ActiveCount());
                ASSERT_EQ(HypothesesOf(*kernels), HypothesesOf(*general));
                ASSERT_EQ(kernels->LargestClusterSize(), general->LargestClusterSize());
            }
            ASSERT_EQ(StatesOf(*kernels), StatesOf(*general));
        }
    }
}

// Models a search string does not make: features at offsets of their own
// (out of order, repeated, far apart) and more features than the match
// table holds, over documents short enough for the table and too long for
// it.
struct TModelCase {
    const char* Name;
    std::vector<std::pair<char, std::int32_t>> Features;  // character, offset
    std::size_t DocumentLength;
};

void PrintTo(const TModelCase& c, std::ostream* os) { *os << c.Name; }

std::vector<std::pair<char, std::int32_t>> Consecutive(const std::string& text) {
    std::vector<std::pair<char, std::int32_t>> f;
    for (std::size_t k = 0; k < text.size(); ++k) f.emplace_back(text[k], static_cast<std::int32_t>(k));
    return f;
}

const TModelCase ModelCases[] = {
    {"OffsetsOutOfOrderShort", {{'c', 2}, {'a', 0}, {'b', 1}, {'a', 3}}, 500},
    {"OffsetsOutOfOrderLong", {{'c', 2}, {'a', 0}, {'b', 1}, {'a', 3}}, 70000},
    {"OffsetsApartShort", {{'a', 0}, {'z', 40}, {'b', 7}}, 500},
    {"OffsetsApartLong", {{'a', 0}, {'z', 40}, {'b', 7}}, 70000},
    {"FortyFeatures", Consecutive(Repeated("abczq", 40)), 500},
};

class KernelModels : public ::testing::TestWithParam<TModelCase> {};

TEST_P(KernelModels, MatchTheGeneralPath) {
    const TModelCase& c = GetParam();
    for (const TKernelSet* set : KernelSets()) {
        SCOPED_TRACE(set->Name);
        TKernelScope scope(*set);
        TTextSearch doc(Repeated("zzabcazqzzzzzbzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzbcaqq", c.DocumentLength));
        TTextModel model;
        for (const auto& [character, offset] : c.Features) model.AddFeature(std::make_unique<TTextFeature>(character, offset));
        for (const TAgentClass kind : {TAgentClass::Text, TAgentClass::Tandem}) {
            auto kernels = MakeNetwork(kind, Shapes[0], false, doc, model, cmSensitive);
            auto general = MakeNetwork(kind, Shapes[0], true, doc, model, cmSensitive);
            ProcessRandom().SetState(99);
            kernels->Reset();
            std::uint32_t sk = ProcessRandom().State();
            ProcessRandom().SetState(99);
            general->Reset();
            std::uint32_t sg = ProcessRandom().State();
            std::int32_t active = 0;
            for (int it = 1; it <= 25; ++it) {
                SCOPED_TRACE("iteration " + std::to_string(it));
                sk = Step(*kernels, sk).State;
                sg = Step(*general, sg).State;
                ASSERT_TRUE(kernels->RunsKernels());
                ASSERT_EQ(sk, sg);
                ASSERT_EQ(kernels->ActiveCount(), general->ActiveCount());
                ASSERT_EQ(HypothesesOf(*kernels), HypothesesOf(*general));
                ASSERT_EQ(kernels->ClusterCount(), general->ClusterCount());
                ASSERT_EQ(kernels->LargestClusterSize(), general->LargestClusterSize());
                active += general->ActiveCount();
            }
            ASSERT_EQ(StatesOf(*kernels), StatesOf(*general));
            EXPECT_GT(active, 0) << "the document should pass some tests";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelModels, ::testing::ValuesIn(ModelCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Agents of the network's own kind handed to AddAgent join the kernels; one
// agent with a context mode of its own sends the whole population to the
// general path, and restoring the mode brings it back, with no difference in
// the run.
TEST(KernelPath, OwnAgentsAddedOneByOneAndAModeOfTheirOwn) {
    TTextSearch doc(Repeated(Partial, 200));
    TTextModel model(Search);
    TSDN added(TAgentClass::Text, 0, nullptr), general(TAgentClass::Text, 0, nullptr);
    for (int i = 0; i < 45; ++i) {
        added.AddAgent(CreateAgent(TAgentClass::Text, nullptr));
        general.AddAgent(CreateMirror(TAgentClass::Text, nullptr));
    }
    for (TSDN* net : {&added, &general}) {
        net->SetModel(&model);
        net->SetSearchSpace(&doc);
        net->SetContextMode(cmFree);
    }
    ProcessRandom().SetState(5);
    added.Reset();
    std::uint32_t sa = ProcessRandom().State();
    ProcessRandom().SetState(5);
    general.Reset();
    std::uint32_t sg = ProcessRandom().State();
    for (int it = 1; it <= 30; ++it) {
        SCOPED_TRACE("iteration " + std::to_string(it));
        if (it == 10) added.AgentAt(7).ContextMode = general.AgentAt(7).ContextMode = cmSensitive;
        if (it == 20) added.AgentAt(7).ContextMode = general.AgentAt(7).ContextMode = cmFree;
        sa = Step(added, sa).State;
        sg = Step(general, sg).State;
        ASSERT_EQ(added.RunsKernels(), it < 10 || it >= 20);
        ASSERT_EQ(sa, sg);
        ASSERT_EQ(StatesOf(added), StatesOf(general));
        ASSERT_EQ(ClusterList(added), ClusterList(general));
    }
}

// Runs a kernel network and one of mirror agents side by side from one
// seed, comparing states, draws and clusters after every iteration.
void ExpectSameRun(TSDN& kernels, TSDN& general, int iterations) {
    ProcessRandom().SetState(0xC0FFEEu);
    kernels.Reset();
    std::uint32_t sk = ProcessRandom().State();
    ProcessRandom().SetState(0xC0FFEEu);
    general.Reset();
    std::uint32_t sg = ProcessRandom().State();
    for (int it = 1; it <= iterations; ++it) {
        SCOPED_TRACE("iteration " + std::to_string(it));
        const TStep k = Step(kernels, sk), g = Step(general, sg);
        sk = k.State, sg = g.State;
        ASSERT_EQ(k.Error, g.Error);
        ASSERT_TRUE(kernels.RunsKernels());
        ASSERT_EQ(sk, sg);
        ASSERT_EQ(HypothesesOf(kernels), HypothesesOf(general));
        ASSERT_EQ(kernels.LargestClusterSize(), general.LargestClusterSize());
        ASSERT_EQ(StatesOf(kernels), StatesOf(general));
    }
}

// Radii too large for wrap tables (the contacts wrap by arithmetic), on
// lattices whose sides differ, so that a row wrapped by the width or a
// column by the height shows.
TEST(KernelPath, LatticesBeyondTheWrapTables) {
    constexpr std::int32_t Huge = (1 << 20) + 1;
    const TShape shapes[] = {{"Lattice5x3", 5, 3, Huge, 15}, {"Lattice2x7", 2, 7, Huge, 14}};
    for (const TKernelSet* set : KernelSets()) {
        SCOPED_TRACE(set->Name);
        TKernelScope scope(*set);
        for (const TShape& shape : shapes) {
            SCOPED_TRACE(shape.Name);
            for (const TAgentClass kind : {TAgentClass::Text, TAgentClass::Tandem, TAgentClass::Combination}) {
                SCOPED_TRACE(AgentClassName(kind));
                TTextSearch doc(Repeated(Partial, 60));
                TTextModel model(Search);
                auto kernels = MakeNetwork(kind, shape, false, doc, model, cmSensitive);
                auto general = MakeNetwork(kind, shape, true, doc, model, cmSensitive);
                ExpectSameRun(*kernels, *general, 8);
            }
        }
    }
}

// An agent made active at the hypothesis that marks inactive agents in the
// arrays cannot be told from an inactive one there: such a population stays
// on the general path, with the run of the general path.
TEST(KernelPath, AnActiveAgentAtTheInactiveMarkerStaysGeneral) {
    for (const TKernelSet* set : KernelSets()) {
        SCOPED_TRACE(set->Name);
        TKernelScope scope(*set);
        for (const TShape& shape : {Shapes[0], Shapes[1]}) {
            for (const TAgentClass kind : {TAgentClass::Text, TAgentClass::Tandem, TAgentClass::Combination}) {
                SCOPED_TRACE(std::string(shape.Name) + " " + AgentClassName(kind));
                TTextSearch doc(Repeated(Partial, 60));
                TTextModel model(Search);
                auto kernels = MakeNetwork(kind, shape, false, doc, model, cmNone);
                auto general = MakeNetwork(kind, shape, true, doc, model, cmNone);
                for (TSDN* net : {kernels.get(), general.get()}) {
                    ProcessRandom().SetState(3);
                    net->Reset();
                    // Every third agent active at the marker, the others inactive.
                    for (std::int32_t i = 0; i < net->Population(); ++i) {
                        TTextAgent& a = TextAgentAt(*net, i);
                        a.Active = i % 3 == 0;
                        if (a.Active) a.Hypothesis = NoContact;
                        a.KeepHypothesis = a.Active;
                    }
                }
                ProcessRandom().SetState(11);
                kernels->DiffusionPhase();
                const std::uint32_t sk = ProcessRandom().State();
                ProcessRandom().SetState(11);
                general->DiffusionPhase();
                ASSERT_EQ(sk, ProcessRandom().State());
                EXPECT_FALSE(kernels->RunsKernels());
                ASSERT_EQ(StatesOf(*kernels), StatesOf(*general));
                kernels->AnalyseClusters();
                general->AnalyseClusters();
                ASSERT_EQ(ClusterList(*kernels), ClusterList(*general));
            }
        }
    }
}

// Says plainly which kernel sets this processor could not test.
TEST(KernelSets, EveryOneOfThisBuildRunsHere) {
    std::string missing;
    for (const char* name : KernelNames())
        if (!KernelsNamed(name)) missing += std::string(missing.empty() ? "" : ", ") + name;
    if (!missing.empty()) GTEST_SKIP() << "this processor cannot run the kernel sets " << missing << ": not tested";
    EXPECT_EQ(AvailableKernels().size(), KernelNames().size());
}

std::string KernelCaseName(const ::testing::TestParamInfo<TKernelCase>& info) {
    const auto& [kind, mode, shape, document] = info.param;
    const char* modes[] = {"None", "Free", "Sensitive"};
    return std::string(AgentClassName(kind) + 1) + "_" + modes[mode] + "_" + shape.Name + "_" + document.Name;
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelPath,
                         ::testing::Combine(::testing::Values(TAgentClass::Text, TAgentClass::Tandem,
                                                              TAgentClass::Combination),
                                            ::testing::Values(cmNone, cmFree, cmSensitive),
                                            ::testing::ValuesIn(Shapes), ::testing::ValuesIn(Documents)),
                         KernelCaseName);

}  // namespace
