#pragma once
// Random test material for the search: a document made of blocks (distractors,
// filler blocks, then the planted target) and its search string.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace lexidrift {

inline constexpr const char* GeneratorAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::int32_t GeneratorAlphabetSize = 52;
inline constexpr char FillerCharacter = '0';

// Raised for a model size of 0, where the block count would divide by zero.
class EGeneratorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TSearchSpaceText {
    std::string Document;
    std::string Model;
};

// A block of `length` characters, about (100 - matchPercent) % of them the
// filler. Offsets past the 52-letter alphabet continue it cyclically.
std::string CreateBlock(std::int32_t length, std::int32_t matchPercent);

// Trunc(value x 100) of a single-precision fraction, the product taken exactly.
std::int32_t PercentOf(float fraction);

TSearchSpaceText CreateSearchSpace(std::int32_t searchSpaceSize, std::int32_t modelSize, float instantiation,
                                   float noiseLevel, float noiseFrequency);

// The five arguments of CreateSearchSpace as one value (the settings record
// reads them all at once: GeneratorArguments in settings/Settings.h).
struct TGeneratorArguments {
    std::int32_t SearchSpaceSize = 0;
    std::int32_t ModelSize = 0;
    float Instantiation = 0.0f;
    float NoiseLevel = 0.0f;
    float NoiseFrequency = 0.0f;
};
inline TSearchSpaceText CreateSearchSpace(const TGeneratorArguments& a) {
    return CreateSearchSpace(a.SearchSpaceSize, a.ModelSize, a.Instantiation, a.NoiseLevel, a.NoiseFrequency);
}

}  // namespace lexidrift
