#include "generator/Generator.h"

#include <cmath>

#include "common/Random.h"

namespace lexidrift {

std::string CreateBlock(std::int32_t length, std::int32_t matchPercent) {
    std::string block;
    if (length > 0) {
        block.resize(static_cast<std::size_t>(length));
        for (std::int32_t i = 0; i < length; ++i) block[static_cast<std::size_t>(i)] = GeneratorAlphabet[i % GeneratorAlphabetSize];
    }
    const long double u = RandomReal();
    // The product is an integer (in 64 bits: percents arrive from any text);
    // the division is real; Trunc cuts toward zero.
    const std::int64_t product = static_cast<std::int64_t>(length) * (100 - static_cast<std::int64_t>(matchPercent));
    const long double k = std::trunc(u + static_cast<long double>(product) / 100.0L);
    // More replacements than positions (a negative percent) would never end
    // the rejection sampling: at most every position becomes the filler.
    std::int64_t replacements = static_cast<std::int64_t>(k);
    if (replacements > length) replacements = length;
    for (std::int64_t r = 0; r < replacements; ++r) {
        std::int32_t p = 1 + RandomBelow(length);
        while (block[static_cast<std::size_t>(p - 1)] == FillerCharacter) p = 1 + RandomBelow(length);
        block[static_cast<std::size_t>(p - 1)] = FillerCharacter;
    }
    return block;
}

std::int32_t PercentOf(float fraction) {
    // float x 100 in double is exact (24 + 7 bits), so truncation sees the
    // true product: 0.7f gives 69.99999880... and so 69.
    const double product = std::trunc(static_cast<double>(fraction) * 100.0);
    if (!(product > -2147483648.0)) return INT32_MIN;
    if (product > 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(product);
}

namespace {
std::int32_t TruncProduct(std::int32_t q, float fraction) {
    const long double product = std::trunc(static_cast<long double>(q) * static_cast<long double>(fraction));
    if (!(product > -2147483648.0)) return INT32_MIN;
    if (product > 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(product);
}
}  // namespace

TSearchSpaceText CreateSearchSpace(std::int32_t searchSpaceSize, std::int32_t modelSize, float instantiation,
                                   float noiseLevel, float noiseFrequency) {
    TSearchSpaceText result;
    result.Model = CreateBlock(modelSize, 100);
    const std::string target = CreateBlock(modelSize, PercentOf(instantiation));
    if (modelSize == 0) throw EGeneratorError("Division by zero: the model size is 0");
    const std::int32_t q = searchSpaceSize / modelSize;
    const std::int32_t g = TruncProduct(q, noiseFrequency);
    const std::int32_t noisePercent = PercentOf(noiseLevel);
    for (std::int32_t i = 0; i < g; ++i) result.Document += CreateBlock(modelSize, noisePercent);
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(q) - g - 1; ++i) result.Document += CreateBlock(modelSize, 0);
    result.Document += target;
    return result;
}

}  // namespace lexidrift
