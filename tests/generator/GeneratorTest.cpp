// The search-space generator: its draws, the worked example with the
// defaults, the edge cases of its five numbers, and the sizes the settings
// allow but the 52-letter alphabet does not cover.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "common/Random.h"
#include "generator/Generator.h"
#include "settings/Settings.h"

using namespace lexidrift;

namespace {

const std::string Alphabet = GeneratorAlphabet;

std::int32_t FillerCount(const std::string& s) {
    return static_cast<std::int32_t>(std::count(s.begin(), s.end(), FillerCharacter));
}

// A block of length L holds at offset i either letter i (mod 52) or the filler.
void ExpectBlockShape(const std::string& block, std::int32_t length) {
    // A failed ASSERT leaves this helper only, before it can index past a short block; the calling
    // test goes on.
    ASSERT_EQ(static_cast<std::int32_t>(block.size()), length);
    for (std::int32_t i = 0; i < length; ++i) {
        const char c = block[static_cast<std::size_t>(i)];
        if (c != FillerCharacter) {
            // The letters start over after 52: in a block of 60, offset 52 must hold the first
            // letter again.
            EXPECT_EQ(c, Alphabet[static_cast<std::size_t>(i % 52)]) << "offset " << i;
        }
    }
}

// Cuts the document from the front; a last piece may be shorter. The length must be positive, as a
// step of 0 would never end.
std::vector<std::string> Blocks(const std::string& document, std::int32_t length) {
    std::vector<std::string> blocks;
    for (std::size_t i = 0; i < document.size(); i += static_cast<std::size_t>(length))
        blocks.push_back(document.substr(i, static_cast<std::size_t>(length)));
    return blocks;
}

TEST(Generator, PercentOfTruncatesTheSinglePrecisionProduct) {
    // 0.7 as a float lies just below 0.7, so a hundred times it is 69.9999988 and truncates to 69;
    // 0.9 gives 89 the same way. The float nearest 0.6 lies just above it, hence 60.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"0.7", 69}, {"0.5", 50}, {"0.9", 89}, {"0.2", 20}, {"0.3", 30},
        {"0.6", 60}, {"0.8", 80}, {"1", 100}, {"0", 0},     {"-0.5", -50},
    };
    for (const auto& [text, percent] : cases) EXPECT_EQ(PercentOf(RealSetting(text)), percent) << text;
}

// One real, then one position draw below L per attempt, rejected ones included.
TEST(Generator, CreateBlockDrawsOneRealThenOnePositionPerAttempt) {
    // The lengths stay within 52, because the expected block is cut from one run of the alphabet.
    // Percent 150 makes the share of filler negative, and 0 replaces the whole block.
    const std::pair<std::int32_t, std::int32_t> cases[] = {{10, 50}, {10, 0}, {10, 100}, {1, 0}, {52, 30}, {7, 33}, {3, 150}};
    for (const auto& [length, percent] : cases) {
        for (const std::uint32_t seed : {0u, 99u, 0xDEADBEEFu}) {
            SCOPED_TRACE("L " + std::to_string(length) + ", P " + std::to_string(percent) + ", seed " +
                         std::to_string(seed));
            ProcessRandom().SetState(seed);
            const std::string block = CreateBlock(length, percent);

            // Replays the draws by hand from the same seed, in the order the generator must make
            // them.
            TRandomSource hand(seed);
            std::string expected = Alphabet.substr(0, static_cast<std::size_t>(length));
            const double u = hand.RandomReal();
            // For L = 7 and P = 33 this is u + 4.69: 4 fillers while u is below 0.31, otherwise 5.
            // For L = 3 and P = 150 it is u - 1.5, which truncates to -1 or 0, so the loop below
            // does not run.
            const auto k = static_cast<std::int32_t>(u + length * (100 - percent) / 100.0);
            for (std::int32_t r = 0; r < k; ++r) {
                std::int32_t p;
                // Positions count from 1. One that already holds the filler is drawn again, and
                // each such retry moves the generator on.
                do p = 1 + hand.RandomBelow(length);
                while (expected[static_cast<std::size_t>(p - 1)] == FillerCharacter);
                expected[static_cast<std::size_t>(p - 1)] = FillerCharacter;
            }
            EXPECT_EQ(block, expected);
            EXPECT_EQ(FillerCount(block), std::max(0, k));
            // Equal states show that the number of draws matches too, which equal blocks alone
            // would not prove.
            EXPECT_EQ(ProcessRandom().State(), hand.State());
        }
    }
}

TEST(Generator, DefaultsGiveTheWorkedExample) {
    const SearchSettings defaults;
    // Instantiation 0.7 becomes 69 percent, so the target loses Trunc(u + 3.1) letters: 3 while u
    // is below 0.9, otherwise 4. Both counts have to turn up among the 40 seeds.
    bool lostThree = false, lostFour = false;
    for (std::uint32_t seed = 0; seed < 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ProcessRandom().SetState(seed * 7919u);
        const auto space = CreateSearchSpace(IntSetting(defaults.SearchSpaceSize), IntSetting(defaults.ModelSize),
                                             RealSetting(defaults.ModelInstantiation), RealSetting(defaults.NoiseLevel),
                                             RealSetting(defaults.NoiseFrequency));
        EXPECT_EQ(space.Model, "abcdefghij");
        ASSERT_EQ(space.Document.size(), 500u);
        const auto blocks = Blocks(space.Document, 10);
        ASSERT_EQ(blocks.size(), 50u);
        for (std::size_t b = 0; b < 50; ++b) ExpectBlockShape(blocks[b], 10);
        // 50 blocks at frequency 0.2 give 10 distractors, and each loses Trunc(u + 5) = 5 letters
        // whatever u is.
        for (std::size_t b = 0; b < 10; ++b) EXPECT_EQ(FillerCount(blocks[b]), 5) << "distractor " << b;
        for (std::size_t b = 10; b < 49; ++b) EXPECT_EQ(blocks[b], std::string(10, '0')) << "filler block " << b;
        const std::int32_t lost = FillerCount(space.Document.substr(490));  // positions 491 to 500
        EXPECT_TRUE(lost == 3 || lost == 4) << lost;
        lostThree |= lost == 3;
        lostFour |= lost == 4;
    }
    EXPECT_TRUE(lostThree && lostFour);
}

struct TSpaceCase {
    const char* Name;
    std::int32_t Size, ModelSize;
    float Instantiation, NoiseLevel, NoiseFrequency;
    std::int32_t Length;        // of the document
    std::int32_t Distractors;   // leading blocks
    std::int32_t TargetFiller;  // filler characters in the target (-1: not fixed)
    // Checked on the leading distractors only, so it has no effect in rows where Distractors is 0.
    std::int32_t DistractorFiller;
};

// With q = Size / ModelSize in whole blocks, the target normally takes the last of them: 505 / 10
// gives 50 blocks and 500 characters. At frequency 1 all q blocks are distractors and the target
// comes on top, 110 characters for 100. When q is 0, as for 7 / 10, the target still stands.
// ModelSize60 has 4 blocks, a quarter of them distractors, each with 30 of 60 letters lost.
const TSpaceCase SpaceCases[] = {
    {"InstantiationOne", 100, 10, 1.0f, 0.5f, 0.2f, 100, 2, 0, 5},
    {"InstantiationZero", 100, 10, 0.0f, 0.5f, 0.2f, 100, 2, 10, 5},
    {"NoiseLevelZero", 100, 10, 0.7f, 0.0f, 0.5f, 100, 5, -1, 10},
    {"NoiseLevelOne", 100, 10, 0.7f, 1.0f, 0.5f, 100, 5, -1, 0},
    {"NoiseFrequencyOne", 100, 10, 0.7f, 0.5f, 1.0f, 110, 10, -1, 5},  // (q + 1) L
    {"NoiseFrequencyZero", 100, 10, 0.7f, 0.5f, 0.0f, 100, 0, -1, 0},
    {"SmallerThanTheModel", 7, 10, 0.7f, 0.5f, 0.2f, 10, 0, -1, 0},  // the target alone
    {"RemainderDropped", 505, 10, 0.7f, 0.5f, 0.2f, 500, 10, -1, 5},
    {"PercentAboveHundred", 50, 10, 1.5f, 0.5f, 0.2f, 50, 1, 0, 5},
    {"NegativeInstantiationAllFiller", 50, 10, -0.5f, 0.5f, 0.2f, 50, 1, 10, 5},
    {"NegativeNoiseLevelAllFiller", 50, 10, 0.7f, -3.0f, 0.4f, 50, 2, -1, 10},
    {"ModelSize60", 240, 60, 1.0f, 0.5f, 0.25f, 240, 1, 0, 30},
    {"ModelSize910", 500, 910, 0.7f, 0.5f, 0.2f, 910, 0, -1, 0},
};

// Holds no state; it only carries the table row to the test.
class SearchSpace : public ::testing::TestWithParam<TSpaceCase> {};

TEST_P(SearchSpace, BlocksInOrder) {
    const TSpaceCase& c = GetParam();
    ProcessRandom().SetState(123);
    const auto space = CreateSearchSpace(c.Size, c.ModelSize, c.Instantiation, c.NoiseLevel, c.NoiseFrequency);
    std::string model;
    for (std::int32_t i = 0; i < c.ModelSize; ++i) model += Alphabet[static_cast<std::size_t>(i % 52)];
    EXPECT_EQ(space.Model, model);
    // Has to stop the test on a mismatch, since blocks.back() below needs at least one block.
    ASSERT_EQ(static_cast<std::int32_t>(space.Document.size()), c.Length);
    const auto blocks = Blocks(space.Document, c.ModelSize);
    for (const auto& block : blocks) ExpectBlockShape(block, c.ModelSize);
    const std::string filler(static_cast<std::size_t>(c.ModelSize), FillerCharacter);
    // Leaves out the last block, the target, which is checked on its own below.
    for (std::size_t b = 0; b + 1 < blocks.size(); ++b) {
        if (static_cast<std::int32_t>(b) < c.Distractors) {
            EXPECT_EQ(FillerCount(blocks[b]), c.DistractorFiller) << "distractor " << b;
        } else {
            EXPECT_EQ(blocks[b], filler) << "filler block " << b;
        }
    }
    // At instantiation 0.7 the count hangs on the real drawn (3 or 4 of 10), so those rows give -1
    // and only the block's shape is checked.
    if (c.TargetFiller >= 0) {
        EXPECT_EQ(FillerCount(blocks.back()), c.TargetFiller);
    }
}

// The row's name becomes part of the test name, so it must be unique and made of letters and
// digits without spaces.
INSTANTIATE_TEST_SUITE_P(Generator, SearchSpace, ::testing::ValuesIn(SpaceCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Generator, ModelSizeZeroOrNegative) {
    ProcessRandom().SetState(1);
    // Zero is refused with an exception, while a negative size passes and yields an empty document
    // and model, even with percentages outside 0 to 100.
    EXPECT_THROW(CreateSearchSpace(500, 0, 0.7f, 0.5f, 0.2f), EGeneratorError);
    for (const float percent : {0.7f, 1.5f, -0.5f}) {
        const auto space = CreateSearchSpace(500, -5, percent, percent, 0.2f);
        EXPECT_EQ(space.Document, "");
        EXPECT_EQ(space.Model, "");
    }
}

// A source handed in serves every draw: the reference document of seed 0
// (doc500.txt, and the state gen-seed0.json ends with) comes out of it while
// the process-wide source stays where it was.
TEST(Generator, DrawsFromTheSourceHandedIn) {
    // Binary mode keeps the bytes as stored, so the comparison is exact.
    std::ifstream file(std::string(LEXIDRIFT_FIXTURES) + "/doc500.txt", std::ios::binary);
    std::ostringstream reference;
    reference << file.rdbuf();
    // A fixture that cannot be opened reads as empty and stops the test here.
    ASSERT_EQ(reference.str().size(), 500u);
    // A state unlike the seed of the source handed in, so a stray draw from the process-wide
    // source would show at the end.
    ProcessRandom().SetState(0x5EED);
    TRandomSource own(0);
    const auto space = CreateSearchSpace(TGeneratorArguments{500, 10, 0.7f, 0.5f, 0.2f}, own);
    EXPECT_EQ(space.Document, reference.str());
    EXPECT_EQ(space.Model, "abcdefghij");
    EXPECT_EQ(own.State(), 3825186190u);
    EXPECT_EQ(ProcessRandom().State(), 0x5EEDu);
}

}  // namespace

namespace {

// The target with an exact kept count, and what a generated document says
// about its planted blocks.
TEST(GeneratorGroundTruth, ExactKeptCountAndWhereTheBlocksAre) {
    // With L = 20 and instantiation 0.75 the share is exact (5 letters
    // lost, Trunc(u + 5) = 5), so asking for 15 kept letters draws exactly
    // what the usual generator draws.
    const TGeneratorArguments a{1000, 20, 0.75f, 0.4f, 0.1f};
    ProcessRandom().SetState(1234);
    const TSearchSpaceText usual = CreateSearchSpace(a);
    const std::uint32_t after = ProcessRandom().State();
    ProcessRandom().SetState(1234);
    const TSearchSpaceText exact = CreateSearchSpaceKeeping(a, 15);
    EXPECT_EQ(exact.Document, usual.Document);
    EXPECT_EQ(exact.Model, usual.Model);
    // Asking for a kept count must use up the same draws as the usual path, or whatever is drawn
    // next would differ.
    EXPECT_EQ(ProcessRandom().State(), after);

    const TGroundTruth truth = GroundTruthOf(exact, a);
    EXPECT_EQ(truth.Letters, 20);
    EXPECT_EQ(truth.Target.Position, 981);  // the 50th block, from 1
    EXPECT_EQ(truth.Target.Kept, 15);
    // Position counts from 1 and substr from 0, hence 980 for 981.
    EXPECT_EQ(truth.Target.Letters, exact.Document.substr(980));
    EXPECT_DOUBLE_EQ(truth.TargetQuality(), 0.75);
    ASSERT_EQ(truth.Distractors.size(), 5u);  // Trunc(50 x 0.1)
    for (std::size_t i = 0; i < truth.Distractors.size(); ++i) {
        EXPECT_EQ(truth.Distractors[i].Position, static_cast<std::int32_t>(20 * i + 1));
        // Level 0.4 loses Trunc(u + 12) = 12 of 20 letters.
        EXPECT_EQ(truth.Distractors[i].Kept, 8);  // 40 % of 20
    }
    // Every kept count from none to all, whatever the instantiation says.
    for (std::int32_t k = 0; k <= 20; ++k) {
        ProcessRandom().SetState(99);
        // Frequency 0 leaves no distractors, so filler blocks come before the target.
        // Instantiation 0.7 would by itself lose 6 or 7 letters; k has to override it.
        const TSearchSpaceText t = CreateSearchSpaceKeeping({200, 20, 0.7f, 0.0f, 0.0f}, k);
        const std::string target = t.Document.substr(t.Document.size() - 20);
        EXPECT_EQ(20 - FillerCount(target), k) << k;
        ExpectBlockShape(target, 20);
        EXPECT_EQ(GroundTruthOf(t, {200, 20, 0.7f, 0.0f, 0.0f}).Target.Kept, k);
    }
}

TEST(GeneratorGroundTruth, TheWorkedExampleWithTheDefaults) {
    // The defaults' document from seed 0 (lexidrift-cli generate --seed 0):
    // the target "ab0def0h0j" at 491, ten distractors keeping 5 each.
    ProcessRandom().SetState(0);
    const TGeneratorArguments a{500, 10, 0.7f, 0.5f, 0.2f};
    const TSearchSpaceText t = CreateSearchSpace(a);
    const TGroundTruth truth = GroundTruthOf(t, a);
    EXPECT_EQ(truth.Target.Position, 491);
    EXPECT_EQ(truth.Target.Letters, "ab0def0h0j");
    // The filler stands at offsets 2, 6 and 8, so 7 of 10 letters are left.
    EXPECT_EQ(truth.Target.Kept, 7);
    ASSERT_EQ(truth.Distractors.size(), 10u);
    EXPECT_EQ(truth.Distractors[0].Letters, "00c00fgh0j");
    for (const TPlantedBlock& d : truth.Distractors) EXPECT_EQ(d.Kept, 5);
    // The tenth block starts after 9 x 10 characters, at 91 counting from 1.
    EXPECT_EQ(truth.Distractors[9].Position, 91);
}

}  // namespace
