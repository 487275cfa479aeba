#pragma once
// The longest document the tool takes, in characters (bytes). Positions are
// 32-bit integers, and a hypothesis is drawn from the document's length plus
// the search string's: half the integer range leaves that sum room for any
// search string shorter than the document limit itself. The desktop's "Load
// text file" and the command line refuse longer files alike.

#include <cstdint>
#include <limits>

namespace lexidrift {

inline constexpr std::int64_t MaxDocumentLength = std::numeric_limits<std::int32_t>::max() / 2;

}  // namespace lexidrift
