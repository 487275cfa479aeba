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
#include "experiments/TrialStreams.h"

namespace lexidrift {
namespace {

// Worked out with a separate script from the formulas in the README:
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

}  // namespace
}  // namespace lexidrift
