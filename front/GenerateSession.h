#pragma once
// A random document with a planted target and its search string, as "Generate
// and copy to main window" makes them, for the command line and the Python
// module alike.

#include <cstdint>
#include <string>

#include "front/SettingsFlags.h"

namespace lexidrift::front {

struct TGenerateRequest {
    SearchSettings Settings;  // the search-space settings
    std::uint32_t Seed = DefaultSeed();
};

struct TGenerateOutcome {
    std::string Document;
    std::string Model;
    std::uint32_t StartingSeed = 0;
    std::uint32_t FinalSeed = 0;
};

// Throws EConvertError for a setting that does not convert and
// EGeneratorError for arguments the generator refuses.
TGenerateOutcome Generate(const TGenerateRequest& request);

}  // namespace lexidrift::front
