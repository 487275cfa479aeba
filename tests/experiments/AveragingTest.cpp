// The measuring machinery: averaging over trials, the tail mean, the
// steadiness band and the convergence point, with their roundings.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Recorders.h"
#include "common/Random.h"
#include "experiments/Averaging.h"

namespace lexidrift {
namespace {

SearchSettings WithTolerance(const std::string& tolerance) {
    SearchSettings s;
    s.NoiseTolerance = tolerance;
    return s;
}

struct TConvergenceCase {
    const char* Name;
    TDataArray Data;
    const char* Tolerance;
    std::int32_t Expected;
};

TEST(ConvergencePoint, FindsTheFirstIndexOfTheSteadyTail) {
    const TConvergenceCase cases[] = {
        {"rising then flat", {0, 50, 100, 100, 100}, "2", 2},
        {"a dip after the first value", {100, 90, 100, 100}, "2", 2},
        {"a single element", {42}, "2", 0},
        {"flat", {7, 7, 7, 7}, "2", 0},
        {"all zeros", {0, 0, 0}, "2", 0},
        {"strictly rising with tolerance 0", {1, 2, 3, 4, 5}, "0", 4},
        {"inside the band from the start", {99, 101, 100, 100}, "2", 0},
        {"negative tolerance, all above 0", {5, 6, 7}, "-1", 3},
        {"negative tolerance, a tail of zeros passes", {5, 3, 0, 0}, "-1", 2},
        {"hexadecimal tolerance text", {0, 50, 100, 100, 100}, "$2", 2},
        {"empty curve", {}, "2", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ConvergencePoint(c.Data, WithTolerance(c.Tolerance)), c.Expected);
    }
}

TEST(ConvergencePoint, ReadsTheToleranceStrictly) {
    for (const char* bad : {"", "2.5", "abc", "2 "}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ConvergencePoint({1, 2, 3}, WithTolerance(bad)), EConvertError);
    }
}

TEST(TailMean, SumsInExtendedPrecisionAndRoundsToSingle) {
    EXPECT_EQ(TailMean({0, 50, 100, 100, 100}, 0), 70.0f);
    EXPECT_EQ(TailMean({0, 50, 100, 100, 100}, 1), 87.5f);
    EXPECT_EQ(TailMean({42}, 0), 42.0f);
    // 1/3 survives only as its nearest single-precision value.
    EXPECT_EQ(TailMean({1.0L / 3.0L}, 0), static_cast<float>(1.0L / 3.0L));
    // A huge element next to small ones: a float sum would lose the 1s.
    const TDataArray big{16777216.0L, 1, 1, 1, 1};
    EXPECT_EQ(TailMean(big, 0), static_cast<float>((16777216.0L + 4) / 5));
    EXPECT_EQ(TailMean({1, 2}, 2), 0.0f);  // empty tail
}

TEST(IsSteadyFrom, ComparesSingleValuesWithInclusiveSingleEnds) {
    struct TCase {
        const char* Name;
        TDataArray Data;
        std::int32_t From;
        float Tolerance;
        long double Mean;
        bool Expected;
    } cases[] = {
        {"both band ends are inside", {98, 102}, 0, 2, 100, true},
        {"just below the lower end", {97.99L}, 0, 2, 100, false},
        {"just above the upper end", {102.01L}, 0, 2, 100, false},
        // Below 98 in extended precision, 98 once rounded to single.
        {"rounded onto the lower end", {98.0L - 1e-9L}, 0, 2, 100, true},
        {"only the range from From counts", {0, 100, 100}, 1, 2, 100, true},
        {"empty range", {1, 2}, 2, 2, 100, true},
        {"negative band around 0", {0, 0}, 0, -5, 0, true},
        {"negative band excludes the mean", {100}, 0, -5, 100, false},
        // 97.5 +- 1.95: 95.55 and 99.45, the first 100 falls outside.
        {"the band is a share of the mean", {100, 90, 100, 100}, 0, 2, 97.5L, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(IsSteadyFrom(c.Data, c.From, c.Tolerance, c.Mean), c.Expected);
    }
}

// A network whose measure follows a script: trial k, iteration i gives
// Script[k][i - 1]. Its cycle draws nothing.
class TScriptedNetwork : public TSDN {
public:
    explicit TScriptedNetwork(std::vector<std::vector<std::int32_t>> script)
        : TSDN(TAgentClass::Text, 0, nullptr), Script(std::move(script)) {}
    void TestPhase() override {
        if (Iteration == 1) ++Trial;
        ++Iterations;
    }
    void AnalyseClusters() override {}
    void DiffusionPhase() override {}
    std::int32_t LargestClusterSize() const override {
        return Script[static_cast<std::size_t>(Trial - 1)][static_cast<std::size_t>(Iteration - 1)];
    }
    std::vector<std::vector<std::int32_t>> Script;
    std::int32_t Trial = 0;
    std::int32_t Iterations = 0;
};

TEST(AverageTrials, AveragesEachIterationOverTheTrialsAndReportsProgress) {
    TScriptedNetwork network({{10, 1, 0}, {20, 2, 0}, {30, 6, 1}, {20, 3, 0}});
    SearchSettings settings;
    testing::TRecorder progress;
    const TDataArray data = AverageTrials(network, settings, progress, 4, 3);
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0], 20.0L);
    EXPECT_EQ(data[1], 3.0L);
    EXPECT_EQ(data[2], 0.25L);
    EXPECT_EQ(network.Iterations, 12);  // exactly T x M iterations
    const std::vector<std::string> expected{"ShowProgress", "ResetProgress", "SetProgressMax 4", "SetProgress 1",
                                            "SetProgress 2", "SetProgress 3",  "SetProgress 4"};
    EXPECT_EQ(progress.Log, expected);

    // Three trials of 10, 20 and 30 in their only iteration.
    TScriptedNetwork three({{10}, {20}, {30}});
    EXPECT_EQ(AverageTrials(three, settings, progress, 3, 1), TDataArray{20.0L});
    // The average keeps extended precision: 1/3 is not rounded to double.
    TScriptedNetwork third({{1}, {0}, {0}});
    EXPECT_EQ(AverageTrials(third, settings, progress, 3, 1)[0], 1.0L / 3.0L);
}

// Stops between trials when asked, never inside one.
class TStopAfter : public TProgressSink {
public:
    explicit TStopAfter(std::int32_t trials) : Trials(trials) {}
    void SetProgress(std::int32_t p) override { Done = p; }
    bool StopRequested() const override { return Done >= Trials; }
    std::int32_t Trials;
    std::int32_t Done = 0;
};

TEST(AverageTrials, StopsOnlyBetweenTrials) {
    TScriptedNetwork network({{1, 1}, {1, 1}, {1, 1}});
    SearchSettings settings;
    TStopAfter stop(2);
    EXPECT_THROW(AverageTrials(network, settings, stop, 3, 2), EExperimentStopped);
    EXPECT_EQ(network.Iterations, 4);
    // A request after the last trial leaves the finished average intact.
    TScriptedNetwork last({{1}, {3}});
    TStopAfter late(2);
    EXPECT_EQ(AverageTrials(last, settings, late, 2, 1), TDataArray{2.0L});
}

TEST(RunTrial, RecordsTheMeasureOfTheSelectedHalting) {
    // "a" everywhere: most agents are active, spread over many positions, so
    // the active count and the largest cluster differ.
    TTextSearch document(std::string(40, 'a'));
    TTextModel model("a");
    for (const bool weak : {false, true}) {
        SCOPED_TRACE(weak ? "weak" : "strong");
        ProcessRandom().SetState(7);
        TSDN network(TAgentClass::Text, 200, nullptr);
        network.SetSearchSpace(&document);
        network.SetModel(&model);
        TDataArray data(3, 0.0L);
        RunTrial(network, weak, data, 3);
        EXPECT_EQ(network.Iteration, 3);
        EXPECT_NE(network.ActiveCount(), network.LargestClusterSize());
        const std::int32_t expected = weak ? network.ActiveCount() : network.LargestClusterSize();
        EXPECT_EQ(data[2], static_cast<long double>(expected));
        EXPECT_GT(data[0], 0.0L);
    }
}

}  // namespace
}  // namespace lexidrift
