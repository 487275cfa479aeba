// Running studies: each trial is the experiments' seeded trial of its cell,
// the records are the same for any number of workers and any split into
// shards, and the passive steady state comes out as the theory says.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/Random.h"
#include "engine/TextLib.h"
#include "experiments/Averaging.h"
#include "experiments/TrialStreams.h"
#include "studies/Study.h"

namespace lexidrift {
namespace {

TStudyRequest SmallStudy() {
    TStudyRequest r;
    r.Base.SearchSpaceSize = "300";
    r.Base.NoiseFrequency = "0.1";
    r.Design.AddFactor("population=100,300", r.Base);
    r.Design.AddFactor("recruitment=passive,active", r.Base);
    r.Trials = 5;
    r.Iterations = 60;
    r.Seed = 77;
    r.KeepCurves = true;
    return r;
}

void ExpectSameTrials(const TStudyResult& a, const TStudyResult& b) {
    ASSERT_EQ(a.Trials.size(), b.Trials.size());
    for (std::size_t i = 0; i < a.Trials.size(); ++i) {
        EXPECT_EQ(a.Trials[i].Cell, b.Trials[i].Cell);
        EXPECT_EQ(a.Trials[i].Trial, b.Trials[i].Trial);
        EXPECT_EQ(a.Trials[i].Largest, b.Trials[i].Largest) << i;
        EXPECT_EQ(a.Trials[i].Active, b.Trials[i].Active) << i;
        EXPECT_EQ(a.Trials[i].EndSeed, b.Trials[i].EndSeed);
        EXPECT_EQ(a.Trials[i].TargetFound, b.Trials[i].TargetFound);
        EXPECT_EQ(a.Trials[i].Measure.Convergence, b.Trials[i].Measure.Convergence);
        EXPECT_EQ(a.Trials[i].Measure.Level, b.Trials[i].Measure.Level);
    }
}

TEST(Study, TrialIsTheExperimentsSeededTrialOfItsCell) {
    TStudyRequest r = SmallStudy();
    TStudyProgress quiet;
    const TStudyResult result = RunStudy(r, quiet);
    ASSERT_TRUE(result.Complete());
    ASSERT_EQ(result.Trials.size(), 20u);
    // Cell 3 (population 300, active) trial 2, rebuilt by hand: the cell's
    // search space from its seed, the experiments' seeded trial.
    SearchSettings s = r.Base;
    s.Population = "300";
    s.RecruitmentMode = rmActiveRecruitment;
    ProcessRandom().SetState(SearchSpaceSeed(77, 3));
    TSearchSpaceText text = CreateSearchSpace(GeneratorArguments(s));
    TTextSearch search(text.Document);
    TTextModel model(text.Model);
    auto network = CreateNetwork(s);
    network->SetSearchSpace(&search);
    network->SetModel(&model);
    const TTrialCurve curve = RunSeededTrial(*network, false, 77, 3, 2, 60);
    const TStudyTrial& trial = result.Trials[3 * 5 + 2];
    EXPECT_EQ(trial.Cell, 3);
    EXPECT_EQ(trial.Trial, 2);
    EXPECT_EQ(trial.Seed, TrialSeed(77, 3, 2));
    EXPECT_EQ(trial.Largest, curve.Counts);
    EXPECT_EQ(trial.EndSeed, curve.EndSeed);
    // The same trial counting every active agent, as weak halting does.
    EXPECT_EQ(trial.Active, RunSeededTrial(*network, true, 77, 3, 2, 60).Counts);
    EXPECT_EQ(result.Cells[3].Population, 300);
    EXPECT_EQ(result.Cells[3].Truth->Target.Position, 291);
}

TEST(Study, AnyWorkersAndShardsGiveTheSameRecords) {
    TStudyProgress quiet;
    TStudyRequest r = SmallStudy();
    const TStudyResult one = RunStudy(r, quiet);
    r.Workers = 3;
    const TStudyResult three = RunStudy(r, quiet);
    ASSERT_TRUE(three.Complete()) << three.Error;
    ExpectSameTrials(one, three);
    // Three shards, two of them with two workers each, put together.
    TStudyResult merged;
    merged.Cells = one.Cells;
    for (std::int32_t k = 0; k < 3; ++k) {
        TStudyRequest shard = SmallStudy();
        shard.ShardIndex = k;
        shard.ShardCount = 3;
        shard.Workers = k == 0 ? 1 : 2;
        TStudyResult part = RunStudy(shard, quiet);
        ASSERT_TRUE(part.Complete());
        for (auto& t : part.Trials) merged.Trials.push_back(std::move(t));
    }
    std::sort(merged.Trials.begin(), merged.Trials.end(),
              [](const TStudyTrial& a, const TStudyTrial& b) { return a.Cell * 5 + a.Trial < b.Cell * 5 + b.Trial; });
    SummariseCells(merged, 5);
    ExpectSameTrials(one, merged);
    for (std::size_t c = 0; c < one.Cells.size(); ++c) {
        EXPECT_EQ(one.Cells[c].Level.Mean, merged.Cells[c].Level.Mean);
        EXPECT_EQ(one.Cells[c].Convergence.NotConverged, merged.Cells[c].Convergence.NotConverged);
        EXPECT_EQ(one.Cells[c].Level.Mean, three.Cells[c].Level.Mean);
    }
}

// Without kept curves a finished trial holds its measures only: a study of
// many long trials must not keep every trial's per-iteration counts.
TEST(Study, TrialsWithoutKeptCurvesHoldNoIterationStorage) {
    TStudyProgress quiet;
    for (const std::int32_t workers : {1, 2}) {
        TStudyRequest r = SmallStudy();
        r.KeepCurves = false;
        r.Workers = workers;
        const TStudyResult result = RunStudy(r, quiet);
        ASSERT_TRUE(result.Complete()) << result.Error;
        ASSERT_EQ(result.Trials.size(), 20u);
        for (const TStudyTrial& t : result.Trials) {
            EXPECT_EQ(t.Largest.capacity(), 0u) << workers;
            EXPECT_EQ(t.Active.capacity(), 0u) << workers;
            EXPECT_EQ(t.Watched.capacity(), 0u) << workers;
            EXPECT_TRUE(t.Done);
        }
    }
}

// A stop request keeps the trials finished so far and says so.
TEST(Study, StopKeepsFinishedTrials) {
    struct TStopAfter : TStudyProgress {
        std::int64_t Done = 0;
        void Progress(std::int64_t done, std::int64_t) override { Done = done; }
        bool StopRequested() override { return Done >= 7; }
    };
    for (const std::int32_t workers : {1, 2}) {
        TStopAfter stop;
        TStudyRequest r = SmallStudy();
        r.Workers = workers;
        // Trials long enough that a worker is still on its trial when the
        // command asks it to stop.
        r.Iterations = 3000;
        const TStudyResult result = RunStudy(r, stop);
        EXPECT_TRUE(result.Stopped);
        EXPECT_FALSE(result.Complete());
        EXPECT_GE(result.Trials.size(), 7u);
        EXPECT_LT(result.Trials.size(), 20u);
        EXPECT_EQ(result.Cells[0].Finished, 5);
        EXPECT_LT(result.Cells[3].Finished, 5);
    }
}

// Passive diffusion on a document whose only match keeps k of 20 letters:
// an agent holding the target stays active with probability a = k / 20,
// and an inactive one copies an active agent's hypothesis with probability
// p, so the active share settles where p = a (p + (1 - p) p), at 2 - 1/a.
TEST(Study, PassiveSteadyStateIsTwoMinusOneOverQuality) {
    TStudyRequest r;
    r.Base.ModelSize = "20";
    r.Base.SearchSpaceSize = "20000";
    r.Base.NoiseLevel = "0";
    r.Base.NoiseFrequency = "0";
    r.Base.Population = "1000";
    r.Design.AddFactor("target-kept=14,17,20", r.Base);
    r.Trials = 6;
    r.Iterations = 400;
    r.Workers = 2;
    TStudyProgress quiet;
    const TStudyResult result = RunStudy(r, quiet);
    ASSERT_TRUE(result.Complete());
    for (const TStudyCell& cell : result.Cells) {
        const double a = cell.Truth->TargetQuality();
        const double theory = 2 - 1 / a;
        EXPECT_TRUE((cell.Level.Lower <= theory && theory <= cell.Level.Upper) ||
                    std::fabs(cell.Level.Mean - theory) <= 0.002)
            << "quality " << a << ": " << cell.Level.Mean << " in " << cell.Level.Lower << ".." << cell.Level.Upper
            << ", theory " << theory;
        EXPECT_EQ(cell.Level.N, 6);
    }
}

}  // namespace
}  // namespace lexidrift
