// Cluster analysis on populations set up by hand: which groups become
// clusters, their counts and order, the representatives, and the two orders
// of the agents.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "EngineSupport.h"

using namespace lexidrift;
using namespace lexidrift::test;

namespace {

// Each case is a list of agents with fixed hypotheses and activity plus the records expected from
// it. The one test body writes the list into a network, runs AnalyseClusters directly with no test
// phase before it, and then checks the records, the population order and the sorted order.
// Hypotheses may therefore lie far outside the three-character document.
struct TMember {
    std::int32_t Hypothesis;
    bool Active;
};

struct TClusterCase {
    const char* Name;
    std::vector<TMember> Members;  // in population order
    // Expected records, largest first (no two of equal count here).
    std::vector<std::pair<std::int32_t, std::int32_t>> Clusters;
};

// Only active agents count towards size: in the first case five agents hold 7 but two are active,
// so 9 with its three active agents comes first.
const TClusterCase ClusterCases[] = {
    {"FiveAtSevenThreeAtNine",
     {{7, false}, {9, true}, {7, true}, {9, true}, {7, false}, {7, true}, {9, true}, {7, false}},
     {{9, 3}, {7, 2}}},
    {"NoActiveAgent", {{1, false}, {2, false}, {1, false}}, {}},
    {"InactiveOnlyHypothesisGivesNone", {{4, false}, {4, false}, {-5, true}, {6, false}}, {{-5, 1}}},
    {"KeysFarApart", {{2000000000, true}, {-2000000000, true}, {0, false}, {-2000000000, true}},
     {{-2000000000, 2}, {2000000000, 1}}},
    {"ThreeSizes", {{-2, true}, {3, true}, {3, true}, {-2, true}, {3, true}, {0, true}, {3, false}},
     {{3, 3}, {-2, 2}, {0, 1}}},
};

class Clusters : public ::testing::TestWithParam<std::tuple<TClusterCase, bool>> {};

TEST_P(Clusters, RecordsFollowTheActiveMembers) {
    const auto& [c, mirrors] = GetParam();
    TTextSearch doc("abc");
    TSDN net(TAgentClass::Text, 0, &doc);
    Populate(net, static_cast<std::int32_t>(c.Members.size()), mirrors);
    for (std::size_t i = 0; i < c.Members.size(); ++i) {
        TTextAgent& a = TextAgentAt(net, static_cast<std::int32_t>(i));
        // Both fields get the value, so no agent holds a pending hypothesis that differs from its
        // current one.
        a.Hypothesis = a.NextHypothesis = c.Members[i].Hypothesis;
        a.Active = c.Members[i].Active;
    }
    // Taken before the analysis, as the reference for the membership and order checks below.
    const auto order = PopulationOrder(net);

    net.AnalyseClusters();

    // Fatal on a mismatch, because the checks below index both lists by the same positions.
    ASSERT_EQ(net.ClusterCount(), static_cast<std::int32_t>(c.Clusters.size()));
    for (std::size_t k = 0; k < c.Clusters.size(); ++k) {
        const TAgentCluster* record = net.ClusterAt(static_cast<std::int32_t>(k));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->Count, c.Clusters[k].second);
        // The representative is one of the group, possibly an inactive one.
        EXPECT_EQ(static_cast<const TTextAgent*>(record->Agent)->Hypothesis, c.Clusters[k].first);
        EXPECT_NE(std::find(order.begin(), order.end(), record->Agent), order.end());
    }
    EXPECT_EQ(net.ClusterAt(-1), nullptr);
    EXPECT_EQ(net.ClusterAt(net.ClusterCount()), nullptr);
    EXPECT_EQ(net.BestAgent(), c.Clusters.empty() ? nullptr : net.ClusterAt(0)->Agent);
    EXPECT_EQ(net.LargestClusterSize(), c.Clusters.empty() ? 0 : c.Clusters[0].second);

    EXPECT_EQ(PopulationOrder(net), order);
    const auto& sorted = net.SortedAgents();
    ASSERT_EQ(sorted.size(), order.size());
    // Neighbours may be equal, since agents of one group share a hypothesis. KeysFarApart has keys
    // 4000000000 apart, more than a 32-bit difference can hold.
    for (std::size_t i = 1; i < sorted.size(); ++i) EXPECT_LE(sorted[i - 1]->HypothesisKey(), sorted[i]->HypothesisKey());
    // Sorting copies by address compares the two lists regardless of order, so a lost or repeated
    // agent shows.
    std::vector<const TAgent*> a(sorted.begin(), sorted.end()), b = order;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);

    net.ClearClusters();
    EXPECT_EQ(net.ClusterCount(), 0);
    EXPECT_EQ(net.BestAgent(), nullptr);
}

// Five cases times two dispatch modes give ten tests, with names such as NoActiveAgent_Fast.
INSTANTIATE_TEST_SUITE_P(Analysis, Clusters,
                         ::testing::Combine(::testing::ValuesIn(ClusterCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).Name) +
                                    (std::get<1>(info.param) ? "_Virtual" : "_Fast");
                         });

}  // namespace
