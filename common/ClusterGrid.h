#pragma once
// The grid of the cluster image: one cell per document position,
// ClusterImageColumns to a row, and at least ClusterImageMinimumRows rows, so
// that a short document still shows as a band rather than a line.

#include <algorithm>
#include <cstdint>

namespace lexidrift {

inline constexpr std::int32_t ClusterImageColumns = 100;
inline constexpr std::int32_t ClusterImageMinimumRows = 20;

// Cluster image rows for a document of `length` characters.
inline std::int32_t ClusterRows(std::int32_t length) {
    return std::max(ClusterImageMinimumRows, length / ClusterImageColumns + 1);
}

}  // namespace lexidrift
