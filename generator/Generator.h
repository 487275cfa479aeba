#pragma once
// Random test material for the search: a document made of blocks (distractors,
// filler blocks, then the planted target) and its search string.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Random.h"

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

// Every draw comes from `random`, the process-wide source unless another is
// handed in; the draws and their order do not depend on which.

// A block of `length` characters, about (100 - matchPercent) % of them the
// filler. Offsets past the 52-letter alphabet continue it cyclically.
std::string CreateBlock(std::int32_t length, std::int32_t matchPercent, TRandomSource& random = ProcessRandom());

// Trunc(value x 100) of a single-precision fraction, the product taken exactly.
std::int32_t PercentOf(float fraction);

TSearchSpaceText CreateSearchSpace(std::int32_t searchSpaceSize, std::int32_t modelSize, float instantiation,
                                   float noiseLevel, float noiseFrequency, TRandomSource& random = ProcessRandom());

// The five arguments of CreateSearchSpace as one value (the settings record
// reads them all at once: GeneratorArguments in settings/Settings.h).
struct TGeneratorArguments {
    std::int32_t SearchSpaceSize = 0;
    std::int32_t ModelSize = 0;
    float Instantiation = 0.0f;
    float NoiseLevel = 0.0f;
    float NoiseFrequency = 0.0f;
};
inline TSearchSpaceText CreateSearchSpace(const TGeneratorArguments& a, TRandomSource& random = ProcessRandom()) {
    return CreateSearchSpace(a.SearchSpaceSize, a.ModelSize, a.Instantiation, a.NoiseLevel, a.NoiseFrequency, random);
}

// A block of `length` characters keeping exactly `kept` of its letters
// (clamped to 0 .. length). It draws as CreateBlock does, one real and then
// the positions, so a document made with it differs from the usual one only
// in its target.
std::string CreateBlockKeeping(std::int32_t length, std::int32_t kept, TRandomSource& random = ProcessRandom());

// CreateSearchSpace with a target that keeps exactly `targetKept` letters
// instead of the instantiation's rounded share (which gives 6 or 7 of 10 at
// random for 0.7); the instantiation is then not used.
TSearchSpaceText CreateSearchSpaceKeeping(const TGeneratorArguments& a, std::int32_t targetKept,
                                          TRandomSource& random = ProcessRandom());

// Where a generated document's blocks are and what each keeps: the target
// (always the last block) and every distractor, read from the document and
// its model as CreateSearchSpace lays them out.
struct TPlantedBlock {
    std::int32_t Position = 0;  // the hypothesis that aligns the model with the block (from 1)
    std::int32_t Kept = 0;      // letters of the model it keeps
    std::string Letters;        // the block itself: its kept letters, the filler elsewhere
};
struct TGroundTruth {
    TPlantedBlock Target;
    std::vector<TPlantedBlock> Distractors;
    double TargetQuality() const { return Letters == 0 ? 0.0 : static_cast<double>(Target.Kept) / Letters; }
    std::int32_t Letters = 0;  // the model's length
};
TGroundTruth GroundTruthOf(const TSearchSpaceText& generated, const TGeneratorArguments& a);

}  // namespace lexidrift
