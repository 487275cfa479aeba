#pragma once
// The two live images of a run: the agent image (ActivityImage, one cell per
// agent) and the cluster image (ClusterImage, one cell per document
// position), their start-up set-up, their drawing and the agent click.

#include <QString>
#include <cstdint>
#include <functional>

#include "common/BlitzLib.h"
#include "engine/SDNLib.h"
#include "visual/ImageLib.h"

namespace lexidrift {

inline constexpr const char* ActivityImageHint =
    "Each pixel represents the state of a single agent: black represents an inactive agent, while a colour "
    "represents a specific hypothesis";
inline constexpr const char* ClusterImageHint =
    "Each pixel represents a possible hypothesis in the search space.  The brighter a given pixel, the more "
    "agents clustered at the corresponding hypothesis";

struct TImageWindows {
    TImageForm* ActivityImage = nullptr;
    TImageForm* ClusterImage = nullptr;
};

// Creates and sets up both windows, owned by `owner`, in the start-up order:
// the agent image (its creation's palette, then the one it keeps) and then the
// cluster image (its creation's palette, then the grey ramp) - 2295 draws of
// the process-wide random source. A left click on the agent image calls
// `selectAgent` with the agent under the pointer in the network that
// `network` returns (none: no click effect).
TImageWindows CreateImageWindows(QWidget* owner, std::function<const TSDN*()> network,
                                 std::function<void(const TAgent&)> selectAgent);

// The index of the agent whose cell square holds pixel (x, y) of an image
// area `areaWidth` pixels wide with cells `pitch` pixels apart, or -1 when no
// agent of a population of `population` is there.
std::int32_t AgentPixelClicked(std::int32_t x, std::int32_t y, std::int32_t pitch, std::int32_t areaWidth,
                               std::int32_t population);

// The agent image's caption for a lattice. Not the activity graph's "Agent
// Activity" alone: a window list, Alt+Tab or a screen reader would show two
// windows of one name that a user cannot tell apart.
inline constexpr const char* LatticeImageCaption = "Agent Activity (Lattice)";

// Run start: a lattice gives the agent image the lattice's grid and the
// caption LatticeImageCaption (a fully connected network keeps what the
// image has); then the image is cleared. Showing and placing is the caller's.
void PrepareAgentImage(TImageForm& image, const TSDN& network);
// Run start: "Agent Clustering", 100 x rows cells, cleared.
void PrepareClusterImage(TImageForm& image, std::int32_t rows);

// The display step: the network draws its agents into the agent image's
// buffer, which is then presented.
void DrawAgents(TImageForm& image, const TSDN& network);
// Raises the cell of every agent's hypothesis by 16 grey levels (at most 255)
// in a buffer with `cols` cells per row; column 0 and cells outside the
// buffer are never written.
void DrawClusterCells(const TBitmap8& buffer, std::int32_t cols, std::int32_t pitch, const TSDN& network);
// Clears the cluster image, draws every agent's hypothesis, presents it.
void DrawClusters(TImageForm& image, const TSDN& network);

}  // namespace lexidrift
