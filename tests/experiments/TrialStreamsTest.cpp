// Per-trial random streams: the seed derivation against values worked out
// apart from this code, the mixing function's avalanche, and trials that draw
// the same whatever ran before them in the process.

#include <gtest/gtest.h>

#include <bitset>
#include <set>
#include <string>
#include <vector>

#include "Recorders.h"
#include "common/Random.h"
#include "engine/TextLib.h"
#include "experiments/Experiment.h"
#include "experiments/TrialStreams.h"

namespace lexidrift {
namespace {

// Worked out with a separate script from the formulas in docs/cli.md:
// mix(x) = x ^= x>>16; x *= 0x7feb352d; x ^= x>>15; x *= 0x846ca68b; x ^= x>>16,
// key = mix(mix(s ^ 0x9e3779b9) ^ p), trial = mix(key ^ t), space = mix(key ^ 0xffffffff).
TEST(TrialSeeds, MatchTheDocumentedDerivation) {
    struct TMix {
        std::uint32_t In, Out;
    } mixes[] = {{0u, 0u}, {1u, 1753845952u}, {0x80000000u, 3427483940u}, {0xdeadbeefu, 3861431939u}};
    for (const auto& m : mixes) EXPECT_EQ(MixSeed(m.In), m.Out) << m.In;

    struct TTrial {
        std::uint32_t Start;
        std::int32_t Point, Trial;
        std::uint32_t Seed;
    } trials[] = {{0u, 0, 0, 2488251732u},  {11u, 0, 0, 3512571845u}, {11u, 0, 1, 3509152244u},
                  {11u, 1, 0, 3023852228u}, {11u, 1, 2, 119651206u},  {11u, 3, 2, 207847972u},
                  {0xffffffffu, 49, 9999, 77006u}};
    for (const auto& t : trials)
        EXPECT_EQ(TrialSeed(t.Start, t.Point, t.Trial), t.Seed) << t.Start << " " << t.Point << " " << t.Trial;

    struct TSpace {
        std::uint32_t Start;
        std::int32_t Point;
        std::uint32_t Seed;
    } spaces[] = {{0u, 0, 1662533285u}, {11u, 0, 1723857877u}, {11u, 3, 55443788u}};
    for (const auto& s : spaces) EXPECT_EQ(SearchSpaceSeed(s.Start, s.Point), s.Seed) << s.Start << " " << s.Point;
}

TEST(TrialSeeds, EveryInputBitFlipsAboutHalfTheOutputBits) {
    // For each input bit, the share of output bits that flip with it, over
    // many inputs: near one half for each pair of bits, so no seed is near
    // its neighbour's.
    TRandomSource inputs(12345);
    constexpr int samples = 4000;
    std::vector<std::vector<int>> flips(32, std::vector<int>(32, 0));
    for (int n = 0; n < samples; ++n) {
        const std::uint32_t x = inputs.Next();
        const std::uint32_t y = MixSeed(x);
        for (int i = 0; i < 32; ++i) {
            const std::uint32_t d = y ^ MixSeed(x ^ (1u << i));
            for (int j = 0; j < 32; ++j) flips[i][j] += (d >> j) & 1u;
        }
    }
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j) {
            const double share = static_cast<double>(flips[i][j]) / samples;
            EXPECT_GT(share, 0.42) << "input bit " << i << ", output bit " << j;
            EXPECT_LT(share, 0.58) << "input bit " << i << ", output bit " << j;
        }
}

TEST(TrialSeeds, TheTrialsOfAPointAndItsSearchSpaceNeverShareASeed) {
    for (const std::uint32_t start : {0u, 11u, 0xdeadbeefu}) {
        for (std::int32_t point = 0; point < 3; ++point) {
            std::set<std::uint32_t> seeds;
            for (std::int32_t trial = 0; trial < 10000; ++trial) seeds.insert(TrialSeed(start, point, trial));
            EXPECT_EQ(seeds.size(), 10000u);
            EXPECT_EQ(seeds.count(SearchSpaceSeed(start, point)), 0u);
        }
        EXPECT_NE(TrialSeed(start, 0, 1), TrialSeed(start, 1, 0));
    }
}

struct TNetworkCase {
    const char* Name;
    bool Lattice;
    TAgentClass Agents;
    bool Weak;
};

// A trial's counts depend on its seed alone: not on the trials that the same
// network ran before, nor on the generator's state before it.
TEST(PerTrialStreams, ATrialDrawsTheSameWhateverRanBefore) {
    TTextSearch document("xxabcdexxxabcqexxxxabzdexxxxxxabcdexxabxxxabcdxx");
    TTextModel model("abcde");
    const TNetworkCase cases[] = {
        {"full, passive", false, TAgentClass::Text, false},
        {"full, active recruitment, weak", false, TAgentClass::Tandem, true},
        {"lattice, combination", true, TAgentClass::Combination, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto make = [&] {
            std::unique_ptr<TSDN> n = c.Lattice ? std::make_unique<TLatticeSDN>(c.Agents, 12, 10, 2, nullptr)
                                                : std::make_unique<TSDN>(c.Agents, 150, nullptr);
            n->SetSearchSpace(&document);
            n->SetModel(&model);
            return n;
        };
        const auto fresh = make();
        ProcessRandom().SetState(1);
        const TTrialCurve alone = RunSeededTrial(*fresh, c.Weak, 77, 1, 3, 30);
        ASSERT_EQ(alone.Counts.size(), 30u);

        const auto used = make();
        ProcessRandom().SetState(99);
        RunSeededTrial(*used, c.Weak, 77, 0, 0, 45);
        RunSeededTrial(*used, c.Weak, 77, 2, 5, 12);
        const TTrialCurve after = RunSeededTrial(*used, c.Weak, 77, 1, 3, 30);
        EXPECT_EQ(after.Counts, alone.Counts);
        EXPECT_EQ(after.EndSeed, alone.EndSeed);
        // Another trial of the point draws otherwise.
        EXPECT_NE(RunSeededTrial(*used, c.Weak, 77, 1, 4, 30).Counts, alone.Counts);
    }
}

TEST(PerTrialStreams, AverageSumsTheTrialsInOrderAndEndsWhereTheLastTrialEnded) {
    TTextSearch document("qqabcdeqqqqabcqeqqqqabzdeqq");
    TTextModel model("abcde");
    TSDN network(TAgentClass::Text, 80, nullptr);
    network.SetSearchSpace(&document);
    network.SetModel(&model);
    SearchSettings settings;
    TPerTrialStreams streams(5);

    std::vector<TTrialCurve> curves;
    for (std::int32_t t = 0; t < 3; ++t) curves.push_back(RunSeededTrial(network, false, 5, 2, t, 20));

    testing::TRecorder progress;
    ProcessRandom().SetState(123);
    const TDataArray data = streams.AverageTrials(network, settings, progress, 2, 3, 20);
    ASSERT_EQ(data.size(), 20u);
    for (std::size_t i = 0; i < data.size(); ++i) {
        const long double sum = static_cast<long double>(curves[0].Counts[i]) + curves[1].Counts[i] + curves[2].Counts[i];
        EXPECT_EQ(data[i], sum / 3.0L) << i;
    }
    EXPECT_EQ(ProcessRandom().State(), curves[2].EndSeed);
    const std::vector<std::string> expected{"ShowProgress",  "ResetProgress", "SetProgressMax 3",
                                            "SetProgress 1", "SetProgress 2", "SetProgress 3"};
    EXPECT_EQ(progress.Log, expected);

    // The search space of a point is drawn from its own seed.
    streams.BeforeSearchSpace(4);
    EXPECT_EQ(ProcessRandom().State(), SearchSpaceSeed(5, 4));
    // The sequential streams leave the generator alone.
    ProcessRandom().SetState(42);
    SequentialStreams().BeforeSearchSpace(4);
    EXPECT_EQ(ProcessRandom().State(), 42u);
}

// An experiment handed a source of its own draws from it alone (its
// network, the generated search spaces, per-trial streams seeding it) exactly
// what the same experiment draws from the process-wide source.
TEST(OwnSources, ExperimentDrawsAsOnTheProcessSourceAndLeavesItAlone) {
    struct TCase {
        const char* Name;
        TParameterToVary Kind;
        bool PerTrial;
    } cases[] = {
        {"search space sweep, sequential", pvSearchSpaceSize, false},
        {"search space sweep, per trial", pvSearchSpaceSize, true},
        {"lattice model sweep, per trial", pvModelSize, true},
        {"average activity, sequential", pvAverageActivity, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SearchSettings settings;
        settings.ParameterToVary = c.Kind;
        settings.Population = "60";
        settings.Trials = "2";
        settings.ExperimentMaxIterations = "6";
        if (c.Kind == pvModelSize) {
            settings.NetworkKind = nkLattice;
            settings.LatticeWidth = "8";
            settings.LatticeHeight = "6";
            settings.RecruitmentMode = rmCombination;
        }
        struct TOutcome {
            std::vector<std::string> Log;
            std::vector<TExperimentResult::TSweepPoint> Points;
            TDataArray Data;
            std::uint32_t End = 0;
        };
        const auto run = [&](TRandomSource& random) {
            testing::TRecorder r;
            r.Answers = {20, 30, 3};
            TPerTrialStreams streams(7, random);
            TExperiment experiment(settings, TExperimentSinks{r, r, r, r, r}, random);
            if (c.PerTrial) experiment.SetTrialStreams(&streams);
            const TExperimentResult& result = experiment.DoStatsClick();
            EXPECT_TRUE(result.Completed());
            return TOutcome{r.Log, result.Points, result.Data, random.State()};
        };
        ProcessRandom().SetState(11);
        const TOutcome shared = run(ProcessRandom());
        TRandomSource own(11);
        ProcessRandom().SetState(0x5EED);
        const TOutcome alone = run(own);
        EXPECT_EQ(alone.Log, shared.Log);
        ASSERT_EQ(alone.Points.size(), shared.Points.size());
        for (std::size_t i = 0; i < alone.Points.size(); ++i) {
            EXPECT_EQ(alone.Points[i].Value, shared.Points[i].Value);
            EXPECT_EQ(alone.Points[i].Convergence, shared.Points[i].Convergence);
        }
        EXPECT_EQ(alone.Data, shared.Data);
        EXPECT_EQ(alone.End, shared.End);
        EXPECT_NE(alone.End, 11u);
        EXPECT_EQ(ProcessRandom().State(), 0x5EEDu);
    }

    // A trial run apart (as a worker does) ends where its network's source ends.
    TTextSearch document("qqabcdeqqqqabcqeqqqqabzdeqq");
    TTextModel model("abcde");
    TSDN shared(TAgentClass::Combination, 70, nullptr);
    shared.SetSearchSpace(&document);
    shared.SetModel(&model);
    const TTrialCurve onShared = RunSeededTrial(shared, false, 5, 1, 2, 15);
    EXPECT_EQ(onShared.EndSeed, ProcessRandom().State());
    TRandomSource own(0);
    TSDN alone(TAgentClass::Combination, 70, nullptr, own);
    alone.SetSearchSpace(&document);
    alone.SetModel(&model);
    ProcessRandom().SetState(0x5EED);
    const TTrialCurve onOwn = RunSeededTrial(alone, false, 5, 1, 2, 15);
    EXPECT_EQ(onOwn.Counts, onShared.Counts);
    EXPECT_EQ(onOwn.EndSeed, onShared.EndSeed);
    EXPECT_EQ(ProcessRandom().State(), 0x5EEDu);
}

}  // namespace
}  // namespace lexidrift
