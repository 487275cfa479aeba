#pragma once
// A random document with a planted target and its search string, as "Generate
// and copy to main window" makes them, for the command line and the Python
// module alike.

#include <cstdint>
#include <optional>
#include <string>

#include "front/SettingsFlags.h"
#include "generator/Generator.h"

namespace lexidrift::front {

struct TGenerateRequest {
    SearchSettings Settings;  // the search-space settings
    std::uint32_t Seed = DefaultSeed();
    // The target keeps exactly this many letters instead of the model
    // instantiation's rounded share (0 to the model size).
    std::optional<std::int32_t> TargetKept;
};

struct TGenerateOutcome {
    std::string Document;
    std::string Model;
    std::uint32_t StartingSeed = 0;
    std::uint32_t FinalSeed = 0;
    TGroundTruth Truth;  // where the target and the distractors are, and what each keeps
};

// Throws EConvertError for a setting that does not convert and
// EGeneratorError for arguments the generator refuses; TUsageError for a
// kept count outside 0 to the model size.
TGenerateOutcome Generate(const TGenerateRequest& request);

}  // namespace lexidrift::front
