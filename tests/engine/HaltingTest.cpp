// The halting test on scripted observations: the watched value is fed through
// LargestClusterSize, which the test reads through the virtual table.

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "EngineSupport.h"

using namespace lexidrift;
using namespace lexidrift::test;

namespace {

class TScriptedSDN : public TSDN {
public:
    explicit TScriptedSDN(std::int32_t population) : TSDN(TAgentClass::Text, population, nullptr) {}
    std::int32_t LargestClusterSize() const override { return Observation; }
    std::int32_t Observation = 0;
};

struct THaltingCase {
    const char* Name;
    std::int32_t Population, Threshold, Tolerance, SteadyState;
    bool AutoDetect;
    std::vector<std::int32_t> Observations;  // one HasConverged call each
    bool Converged;                          // the answer of the last call
};

const std::vector<std::int32_t> Steady30 = {30, 31, 29, 30, 30, 31, 30, 29, 30, 30, 31, 30, 30};

std::vector<std::int32_t> With(std::vector<std::int32_t> v, std::size_t index, std::int32_t value) {
    v[index] = value;
    return v;
}
std::vector<std::int32_t> Repeat(std::int32_t value, std::size_t count, std::int32_t last) {
    std::vector<std::int32_t> v(count - 1, value);
    v.push_back(last);
    return v;
}

const THaltingCase HaltingCases[] = {
    {"MeanThirty", 100, 20, 2, 100, true, Steady30, true},
    {"FifthIs26OutsideTheBand", 100, 20, 2, 100, true, With(Steady30, 4, 26), false},
    {"FifthIs27InsideTheBand", 100, 20, 2, 100, true, With(Steady30, 4, 27), true},
    {"BelowThreshold", 100, 31, 2, 100, true, Steady30, false},
    {"FreshHistoryCountsZeros", 100, 20, 2, 100, true, {30}, false},
    {"EarlyWhenBandReachesZero", 100, 1, 50, 100, true, {40}, true},
    {"TenAgentsThresholdFive", 10, 5, 2, 100, true, {0}, true},
    {"ManualInBand", 200, 20, 2, 75, false, Repeat(150, 13, 146), true},
    {"ManualUpperEdge", 200, 20, 2, 75, false, Repeat(154, 13, 150), true},
    {"ManualBelowBand", 200, 20, 2, 75, false, Repeat(150, 13, 145), false},
    {"ManualAboveBand", 200, 20, 2, 75, false, Repeat(150, 13, 155), false},
    {"ManualIgnoresTheMean", 200, 20, 2, 75, false, Repeat(150, 12, 150), false},  // zeros still in the window
    // Sum 25: level 25 div 13 = 1 and band -1..3, so 4 lies outside (a
    // rounded level 2 would accept it).
    {"MeanIsTruncated", 100, 1, 2, 100, true, {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1}, false},
    {"WindowIsCyclic", 100, 20, 2, 100, true, [] {
         auto v = Repeat(90, 13, 90);
         v.insert(v.begin(), {0, 0, 0});  // overwritten by the last three
         return v;
     }(), true},
    // Percents far outside 0..100 wrap in 32 bits: 32768 x 65536 = 2^31 is
    // INT_MIN, so the threshold level is negative and 0 passes it.
    {"ThresholdProductWraps", 32768, 65536, 2, 100, true, {0}, true},
    // 32768 x INT_MAX wraps to -32768: a negative band holds nothing.
    {"ToleranceProductWraps", 32768, 1, INT_MAX, 100, true, Repeat(400, 13, 400), false},
    // 32768 x INT_MIN wraps to 0: the manual level is 0.
    {"SteadyStateProductWraps", 32768, 1, 2, INT_MIN, false, Repeat(400, 13, 400), true},
    {"HugeObservationsWrapTheSum", 100, 1, 2, 100, true, Repeat(INT_MAX, 13, INT_MAX), false},
};

class Halting : public ::testing::TestWithParam<THaltingCase> {};

TEST_P(Halting, AnswersTheLastObservation) {
    const THaltingCase& c = GetParam();
    TScriptedSDN net(c.Population);
    net.SetThreshold(c.Threshold);
    net.SetTolerance(c.Tolerance);
    net.SetSteadyState(c.SteadyState);
    net.AutoDetect = c.AutoDetect;
    bool converged = false;
    for (const std::int32_t v : c.Observations) {
        net.Observation = v;
        converged = net.HasConverged();
    }
    EXPECT_EQ(converged, c.Converged);
    EXPECT_EQ(net.HistoryCursor(), static_cast<std::int32_t>(c.Observations.size() % 13));
    EXPECT_EQ(net.History()[(c.Observations.size() - 1) % 13], c.Observations.back());
}

INSTANTIATE_TEST_SUITE_P(Examples, Halting, ::testing::ValuesIn(HaltingCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(HaltingSettings, DefaultsAndClearHistory) {
    TScriptedSDN net(10);
    EXPECT_EQ(net.GetThreshold(), 20);
    EXPECT_EQ(net.GetTolerance(), 2);
    EXPECT_EQ(net.GetSteadyState(), 100);
    EXPECT_TRUE(net.AutoDetect);
    EXPECT_FALSE(net.WeakHalting);
    net.Observation = 5;
    net.HasConverged();
    net.ClearHistory();
    EXPECT_EQ(net.HistoryCursor(), 0);
    for (const std::int32_t h : net.History()) EXPECT_EQ(h, 0);
}

// Two equally good positions: the activity converges, neither cluster does.
TEST(HaltingSettings, WeakHaltingWatchesAllActiveAgents) {
    TTextSearch doc("abab");
    TTextModel model("ab");
    for (const bool weak : {true, false}) {
        TSDN net(TAgentClass::Text, 20, nullptr);
        net.SetModel(&model);
        net.SetSearchSpace(&doc);
        for (std::int32_t i = 0; i < 20; ++i) TextAgentAt(net, i).NextHypothesis = i % 2 ? 1 : 3;
        net.TestPhase();
        net.AnalyseClusters();
        ASSERT_EQ(net.ActiveCount(), 20);
        ASSERT_EQ(net.LargestClusterSize(), 10);
        net.SetThreshold(60);  // level 12
        net.WeakHalting = weak;
        bool converged = false;
        for (int call = 0; call < 13; ++call) converged = net.HasConverged();
        EXPECT_EQ(converged, weak);
        EXPECT_EQ(net.History()[0], weak ? 20 : 10);
    }
}

}  // namespace
