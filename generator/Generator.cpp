/*
 * Builds random search texts and later measures what was planted in them. Each block starts as a
 * cyclic run of the alphabet and has some positions overwritten by the filler. Lay joins the
 * blocks into a document, distractors first, then filler blocks, then the target, and both public
 * CreateSearchSpace variants go through it. GroundTruthOf draws nothing: it reads the same layout
 * back from the finished document, so its block arithmetic has to stay in step with Lay's. The
 * order of the draws is part of the result, because moving one changes every text that follows
 * from the same generator state.
 */
#include "generator/Generator.h"

#include <cmath>
#include <optional>

#include "common/Random.h"

namespace lexidrift {

// The share of filler is rounded at random: u is added before the cut, so the fraction is the
// chance of one more replacement. For 10 letters at 69 % the product is 310, and 3.1 + u gives 3
// replacements, or 4 once u reaches 0.9. The real is drawn even for an empty block, which keeps
// the sequence of draws the same.
std::string CreateBlock(std::int32_t length, std::int32_t matchPercent, TRandomSource& random) {
    std::string block;
    if (length > 0) {
        block.resize(static_cast<std::size_t>(length));
        for (std::int32_t i = 0; i < length; ++i) block[static_cast<std::size_t>(i)] = GeneratorAlphabet[i % GeneratorAlphabetSize];
    }
    const long double u = random.RandomReal();
    // The product is an integer (in 64 bits: percents arrive from any text);
    // the division is real; Trunc cuts toward zero.
    const std::int64_t product = static_cast<std::int64_t>(length) * (100 - static_cast<std::int64_t>(matchPercent));
    const long double k = std::trunc(u + static_cast<long double>(product) / 100.0L);
    // More replacements than positions (a negative percent) would never end
    // the rejection sampling: at most every position becomes the filler.
    std::int64_t replacements = static_cast<std::int64_t>(k);
    if (replacements > length) replacements = length;
    // The alphabet has no filler character, so a filler marks a position already taken. Drawing
    // again until a letter is hit makes each pass replace exactly one new position.
    for (std::int64_t r = 0; r < replacements; ++r) {
        std::int32_t p = 1 + random.RandomBelow(length);
        while (block[static_cast<std::size_t>(p - 1)] == FillerCharacter) p = 1 + random.RandomBelow(length);
        block[static_cast<std::size_t>(p - 1)] = FillerCharacter;
    }
    return block;
}

std::string CreateBlockKeeping(std::int32_t length, std::int32_t kept, TRandomSource& random) {
    std::string block;
    if (length <= 0) return block;
    block.resize(static_cast<std::size_t>(length));
    for (std::int32_t i = 0; i < length; ++i) block[static_cast<std::size_t>(i)] = GeneratorAlphabet[i % GeneratorAlphabetSize];
    // The real that decides CreateBlock's rounding is drawn and not needed.
    (void)random.RandomReal();
    // With the count fixed here, 10 letters keeping 7 get exactly 3 replacements. A kept count
    // outside the block is clamped first, so the loop below can't run out of letters to replace.
    const std::int32_t replacements = length - (kept < 0 ? 0 : kept > length ? length : kept);
    for (std::int32_t r = 0; r < replacements; ++r) {
        std::int32_t p = 1 + random.RandomBelow(length);
        while (block[static_cast<std::size_t>(p - 1)] == FillerCharacter) p = 1 + random.RandomBelow(length);
        block[static_cast<std::size_t>(p - 1)] = FillerCharacter;
    }
    return block;
}

std::int32_t PercentOf(float fraction) {
    // float x 100 in double is exact (24 + 7 bits), so truncation sees the
    // true product: 0.7f gives 69.99999880... and so 69.
    const double product = std::trunc(static_cast<double>(fraction) * 100.0);
    // Written as a negation so that NaN, which fails every comparison, also ends here. Converting
    // NaN or a value outside the 32-bit range to an integer is undefined, so both limits are
    // tested before the cast.
    if (!(product > -2147483648.0)) return INT32_MIN;
    if (product > 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(product);
}

namespace {
// Counts the blocks that make up a fraction of q, cut toward zero: 10 blocks at 0.7f give 6, since
// 0.7f lies just below 0.7. Lay and GroundTruthOf both call it, so they agree on the number of
// distractors.
std::int32_t TruncProduct(std::int32_t q, float fraction) {
    const long double product = std::trunc(static_cast<long double>(q) * static_cast<long double>(fraction));
    if (!(product > -2147483648.0)) return INT32_MIN;
    if (product > 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(product);
}
}  // namespace

namespace {
TSearchSpaceText Lay(std::int32_t searchSpaceSize, std::int32_t modelSize, float instantiation, float noiseLevel,
                     float noiseFrequency, std::optional<std::int32_t> targetKept, TRandomSource& random) {
    TSearchSpaceText result;
    result.Model = CreateBlock(modelSize, 100, random);
    // The target is drawn before the distractors although it is appended last. Drawing it where it
    // is appended would change every document.
    const std::string target =
        targetKept ? CreateBlockKeeping(modelSize, *targetKept, random)
                   : CreateBlock(modelSize, PercentOf(instantiation), random);
    if (modelSize == 0) throw EGeneratorError("Division by zero: the model size is 0");
    // Whole blocks only: a size of 105 with a model of 10 gives q = 10, and the remaining 5
    // characters are dropped.
    const std::int32_t q = searchSpaceSize / modelSize;
    const std::int32_t g = TruncProduct(q, noiseFrequency);
    const std::int32_t noisePercent = PercentOf(noiseLevel);
    for (std::int32_t i = 0; i < g; ++i) result.Document += CreateBlock(modelSize, noisePercent, random);
    // At percent 0 these blocks are filler throughout. With q = 10 and g = 2 there are 7 of them,
    // and the target makes 10 blocks. The count is taken in 64 bits because g can be as low as
    // INT32_MIN.
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(q) - g - 1; ++i) result.Document += CreateBlock(modelSize, 0, random);
    result.Document += target;
    return result;
}
}  // namespace

TSearchSpaceText CreateSearchSpace(std::int32_t searchSpaceSize, std::int32_t modelSize, float instantiation,
                                   float noiseLevel, float noiseFrequency, TRandomSource& random) {
    return Lay(searchSpaceSize, modelSize, instantiation, noiseLevel, noiseFrequency, std::nullopt, random);
}

TSearchSpaceText CreateSearchSpaceKeeping(const TGeneratorArguments& a, std::int32_t targetKept, TRandomSource& random) {
    return Lay(a.SearchSpaceSize, a.ModelSize, a.Instantiation, a.NoiseLevel, a.NoiseFrequency, targetKept, random);
}

TGroundTruth GroundTruthOf(const TSearchSpaceText& generated, const TGeneratorArguments& a) {
    TGroundTruth truth;
    const std::int32_t l = static_cast<std::int32_t>(generated.Model.size());
    truth.Letters = l;
    // Without a model, or with a document shorter than one block, the target stays at its defaults
    // and only Letters is set.
    if (l == 0 || generated.Document.size() < static_cast<std::size_t>(l)) return truth;
    const auto block = [&](std::size_t start) {
        TPlantedBlock b;
        b.Position = static_cast<std::int32_t>(start) + 1;
        b.Letters = generated.Document.substr(start, static_cast<std::size_t>(l));
        // A letter counts as kept when it equals the model's at the same offset; the filler never
        // does, as a generated model consists of letters.
        for (std::int32_t i = 0; i < l; ++i)
            if (b.Letters[static_cast<std::size_t>(i)] == generated.Model[static_cast<std::size_t>(i)]) ++b.Kept;
        return b;
    };
    // Counted from the document itself, not from q: the target is appended even when q is 0, or
    // when distractors already fill all q blocks.
    const std::size_t blocks = generated.Document.size() / static_cast<std::size_t>(l);
    truth.Target = block((blocks - 1) * static_cast<std::size_t>(l));
    // The distractors lead the document, as many as the noise frequency makes.
    const std::int32_t q = a.SearchSpaceSize / (a.ModelSize == 0 ? 1 : a.ModelSize);
    std::int32_t g = TruncProduct(q, a.NoiseFrequency);
    if (g < 0) g = 0;
    // The second condition stops before the last block, so the target is never listed as a
    // distractor.
    for (std::int32_t i = 0; i < g && static_cast<std::size_t>(i) + 1 < blocks; ++i)
        truth.Distractors.push_back(block(static_cast<std::size_t>(i) * static_cast<std::size_t>(l)));
    return truth;
}

}  // namespace lexidrift
