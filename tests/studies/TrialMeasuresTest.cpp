// Per-trial convergence on curves whose answer is worked out by hand.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "studies/TrialMeasures.h"

namespace lexidrift {
namespace {

TEST(TrialMeasures, TailLength) {
    EXPECT_EQ(TailLength(1000, 0.5), 500);
    EXPECT_EQ(TailLength(3, 0.5), 2);  // rounded up
    EXPECT_EQ(TailLength(1, 0.1), 1);
    EXPECT_EQ(TailLength(10, 1.0), 10);
    EXPECT_EQ(TailLength(0, 0.5), 0);
}

TEST(TrialMeasures, KnownAnswers) {
    const auto band = TConvergenceRule::Band;
    const auto passage = TConvergenceRule::Passage;
    const std::optional<std::int32_t> never;
    const struct {
        const char* what;
        std::vector<std::int32_t> counts;
        std::int32_t population;
        TConvergenceRule rule;
        std::optional<std::int32_t> convergence;
        double level;
    } cases[] = {
        // Tail 60 61 59 60, level 60, band 2 agents (58..62): the trial
        // stays inside from the fourth iteration on.
        {"settles", {0, 10, 40, 60, 60, 61, 59, 60}, 100, {band, 2, 0.9, 0.5}, 4, 60},
        {"steady from the start", {5, 5, 5, 5}, 100, {band, 2, 0.9, 0.5}, 1, 5},
        // The stay begins exactly where the tail begins: still converged.
        {"stay as long as the tail", {0, 0, 0, 0, 50, 52, 51, 50}, 100, {band, 2, 0.9, 0.5}, 5, 50.75},
        // Tail 0 52 51 50, level 38.25: the tail itself leaves the band.
        {"tail leaves the band", {0, 0, 0, 0, 0, 52, 51, 50}, 100, {band, 2, 0.9, 0.5}, never, 38.25},
        {"oscillates", {10, 50, 20, 60, 30, 70, 10, 80}, 100, {band, 2, 0.9, 0.5}, never, 47.5},
        // Nothing found: a level of 0 is no convergence, by either rule.
        {"nothing found", {0, 0, 0, 0}, 100, {band, 2, 0.9, 0.5}, never, 0},
        {"nothing found, passage", {0, 0, 0, 0}, 100, {passage, 2, 0.9, 0.5}, never, 0},
        // The band is (199 x 1) div 100 = 1 agent, not 1.99: 28 is outside 29..31.
        {"band truncated as the halting test's", {10, 28, 30, 31, 29, 30}, 199, {band, 1, 0.9, 0.5}, 3, 30},
        // Level 29.5: with a band of 1.99 the 28 would be inside.
        {"band truncated, level between counts", {10, 28, 29, 30}, 199, {band, 1, 0.9, 0.5}, 3, 29.5},
        {"wider band", {10, 28, 30, 31, 29, 30}, 199, {band, 2, 0.9, 0.5}, 2, 30},
        // First passage to 0.9 x 60 = 54 and to 0.5 x 60 = 30.
        {"passage 0.9", {0, 10, 40, 60, 60, 61, 59, 60}, 100, {passage, 2, 0.9, 0.5}, 4, 60},
        {"passage 0.5", {0, 10, 40, 60, 60, 61, 59, 60}, 100, {passage, 2, 0.5, 0.5}, 3, 60},
        // A passage counts the first time, even if the trial drops again.
        {"passage before a dip", {0, 58, 20, 60, 60, 60}, 100, {passage, 2, 0.9, 0.5}, 2, 60},
        // A whole-curve tail: level 30, band 29..31 over all of it.
        {"tail of every iteration", {28, 30, 31, 30}, 100, {band, 1, 0.9, 1.0}, never, 29.75},
    };
    for (const auto& c : cases) {
        const TTrialMeasure m = MeasureTrial(c.counts, c.population, c.rule);
        EXPECT_EQ(m.Convergence, c.convergence) << c.what;
        EXPECT_DOUBLE_EQ(m.Level, c.level) << c.what;
    }
}

TEST(TrialMeasures, RuleNames) {
    EXPECT_EQ(RuleKind("band"), TConvergenceRule::Band);
    EXPECT_EQ(RuleKind("passage"), TConvergenceRule::Passage);
    EXPECT_FALSE(RuleKind("averaged"));
    EXPECT_STREQ(RuleName(TConvergenceRule::Passage), "passage");
}

}  // namespace
}  // namespace lexidrift
