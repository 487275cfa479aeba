// Contacts on the lattice: who contacts whom, draw for draw, with wrapping
// around the torus; and a lattice with fewer agents than cells.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "EngineSupport.h"

using namespace lexidrift;
using namespace lexidrift::test;

namespace {

// Records every contact instead of interacting; never keeps its hypothesis, so
// each diffusion phase re-seeds every probe (one draw each).
class TProbe : public TTextAgent {
public:
    TProbe(std::int32_t index, std::vector<std::pair<std::int32_t, std::int32_t>>* log)
        : TTextAgent(nullptr), Index(index), Log(log) {}
    void Interact(TAgent& other) override { Log->emplace_back(Index, static_cast<TProbe&>(other).Index); }
    std::int32_t Index;
    std::vector<std::pair<std::int32_t, std::int32_t>>* Log;
};

struct TLatticeCase {
    const char* Name;
    std::int32_t Width, Height, Radius;
    std::int32_t Extra;  // agents beyond the W x H cells
    int Phases;
    std::set<std::pair<std::int32_t, std::int32_t>> CellsOfAgentZero;  // (row, col); empty: every cell
};

const TLatticeCase LatticeCases[] = {
    {"OneByOne", 1, 1, 1, 0, 20, {{0, 0}}},
    {"AgentZeroOn100x100", 100, 100, 1, 0, 60,
     {{99, 99}, {99, 0}, {99, 1}, {0, 99}, {0, 0}, {0, 1}, {1, 99}, {1, 0}, {1, 1}}},
    {"OneWide", 1, 6, 2, 0, 50, {{4, 0}, {5, 0}, {0, 0}, {1, 0}, {2, 0}}},
    {"Radius50On10x10", 10, 10, 50, 0, 1500, {}},
    {"ThreeByFour", 3, 4, 2, 0, 200, {}},  // 2n + 1 = 5 > W: every column, unequally
    {"AgentsBeyondTheGrid", 4, 3, 1, 5, 40, {{2, 3}, {2, 0}, {2, 1}, {0, 3}, {0, 0}, {0, 1}, {1, 3}, {1, 0}, {1, 1}}},
};

class LatticeContacts : public ::testing::TestWithParam<TLatticeCase> {};

TEST_P(LatticeContacts, RowDrawThenColumnDrawWrapped) {
    const TLatticeCase& c = GetParam();
    TTextSearch doc("abcdef");
    TTextModel model("ab");
    std::vector<std::pair<std::int32_t, std::int32_t>> log;
    TLatticeSDN net(TAgentClass::Text, c.Width, c.Height, c.Radius, nullptr);
    net.ClearAgents();
    const std::int32_t cells = c.Width * c.Height;
    const std::int32_t population = cells + c.Extra;
    for (std::int32_t i = 0; i < population; ++i) net.AddAgent(std::make_unique<TProbe>(i, &log));
    net.SetModel(&model);
    net.SetSearchSpace(&doc);

    ProcessRandom().SetState(31337);
    TRandomSource hand(31337);
    std::vector<std::pair<std::int32_t, std::int32_t>> expected;
    std::set<std::pair<std::int32_t, std::int32_t>> cellsOfZero;
    const std::int32_t w = c.Width, h = c.Height, n = c.Radius;
    for (int phase = 0; phase < c.Phases; ++phase) {
        net.DiffusionPhase();
        for (std::int32_t i = 0; i < population; ++i) {
            const std::int32_t row = i / w + n - hand.RandomBelow(2 * n + 1);
            const std::int32_t col = i % w + n - hand.RandomBelow(2 * n + 1);
            const std::int32_t r = ((row % h) + h) % h, k = ((col % w) + w) % w;
            expected.emplace_back(i, r * w + k);
            if (i == 0) cellsOfZero.emplace(r, k);
        }
        for (std::int32_t i = 0; i < population; ++i) hand.Next();  // every probe re-seeded
    }
    ASSERT_EQ(log, expected);
    EXPECT_EQ(ProcessRandom().State(), hand.State());
    if (c.CellsOfAgentZero.empty()) {
        EXPECT_EQ(static_cast<std::int32_t>(cellsOfZero.size()), cells);
    } else {
        EXPECT_EQ(cellsOfZero, c.CellsOfAgentZero);
    }
    for (const auto& contact : log) EXPECT_LT(contact.second, cells);  // nobody contacts beyond the grid
}

INSTANTIATE_TEST_SUITE_P(Wrap, LatticeContacts, ::testing::ValuesIn(LatticeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// With fewer agents than cells a contact can fall on an empty cell: the
// diffusion phase ends there with an index error; the agents whose turn had
// not come, and the re-seed pass, are left undone.
class SparseLattice : public ::testing::TestWithParam<bool> {};

TEST_P(SparseLattice, EmptyCellEndsTheDiffusionPhase) {
    const bool mirrors = GetParam();
    TTextSearch doc("xabcabxbcaabc");
    TTextModel model("abc");
    TLatticeSDN net(TAgentClass::Text, 10, 10, 1, nullptr);
    Populate(net, 50, mirrors);
    net.SetModel(&model);
    net.SetSearchSpace(&doc);
    ProcessRandom().SetState(4711);
    net.Reset();
    net.TestPhase();
    net.AnalyseClusters();
    const auto before = StatesOf(net);

    // The first agent whose contact falls on rows 5 to 9.
    const std::uint32_t seed = ProcessRandom().State();
    TRandomSource hand(seed);
    std::int32_t failing = -1;
    for (std::int32_t i = 0; i < 50 && failing < 0; ++i) {
        const std::int32_t row = i / 10 + 1 - hand.RandomBelow(3);
        const std::int32_t col = i % 10 + 1 - hand.RandomBelow(3);
        if (((row + 10) % 10) * 10 + (col + 10) % 10 >= 50) failing = i;
    }
    ASSERT_GE(failing, 0);

    EXPECT_THROW(net.DiffusionPhase(), EListIndexError);
    EXPECT_EQ(ProcessRandom().State(), hand.State());  // two draws per agent up to the failing one
    const auto after = StatesOf(net);
    for (std::int32_t i = 0; i < 50; ++i) {
        const auto& b = before[static_cast<std::size_t>(i)];
        const auto& a = after[static_cast<std::size_t>(i)];
        if (i >= failing) {
            EXPECT_EQ(a, b) << "agent " << i;
        } else if (!a.KeepHypothesis) {
            EXPECT_EQ(a.NextHypothesis, b.NextHypothesis) << "re-seeded agent " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lattice, SparseLattice, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Virtual" : "Fast"); });

}  // namespace

namespace {

// A width or height below 1 (a text that failed its check is still read) leaves
// no cell to contact: the diffusion phase must end with the index error, not
// divide by zero or wrap without end. Both dimensions negative still give a
// positive population.
TEST(Lattice, NoCellsEndsTheDiffusionPhaseWithAnIndexError) {
    struct TCase {
        std::int32_t Width, Height, Agents;  // Agents < 0: the population W x H
    };
    const TCase cases[] = {{-1, -1, -1}, {-3, -4, -1}, {0, 5, 3}, {5, 0, 3}, {-2, 3, 4}};
    TTextSearch doc("abcabc");
    TTextModel model("abc");
    for (const auto& c : cases) {
        for (const bool mirrors : {false, true}) {
            SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height) + (mirrors ? " virtual" : " fast"));
            TLatticeSDN net(TAgentClass::Text, c.Width, c.Height, 1, nullptr);
            const std::int32_t agents = c.Agents < 0 ? c.Width * c.Height : c.Agents;
            Populate(net, agents, mirrors);
            net.SetModel(&model);
            net.SetSearchSpace(&doc);
            ProcessRandom().SetState(3);
            net.Reset();
            EXPECT_THROW(net.Iterate(), EListIndexError);
            EXPECT_EQ(net.Iteration, 1);
        }
    }
}

}  // namespace
