// The agent image: one cell per agent, black when inactive, the colour of
// its hypothesis when active.

#include "engine/SDNLib.h"

namespace lexidrift {

namespace {
std::uint8_t AgentColour(const TAgent& agent, const TSearchSpace* space) {
    if (!agent.Active || !space) return 0;
    return static_cast<std::uint8_t>(space->ColourIndex(agent));
}
}  // namespace

void TSDN::DrawAgents(const TBitmap8& buffer, std::int32_t areaWidth, std::int32_t areaHeight,
                      std::int32_t pitch) const {
    if (pitch <= 0) return;
    const std::int32_t rows = areaHeight / pitch;
    const std::int32_t cols = areaWidth / pitch;
    const std::int32_t population = Population();
    for (std::int32_t r = 0; r < rows; ++r) {
        for (std::int32_t c = 0; c < cols; ++c) {
            const std::int32_t i = r * cols + c;
            if (i >= population) return;
            PutCell(buffer, c * pitch, r * pitch, pitch, AgentColour(*AgentPtr(i), SearchSpace()));
        }
    }
}

void TLatticeSDN::DrawAgents(const TBitmap8& buffer, std::int32_t, std::int32_t, std::int32_t pitch) const {
    const std::int32_t population = Population();
    for (std::int32_t r = 0; r < LatticeHeight; ++r) {
        for (std::int32_t c = 0; c < LatticeWidth; ++c) {
            const std::int32_t i = r * LatticeWidth + c;
            // A population swept below W x H leaves cells without an agent.
            if (i >= population) return;
            PutCell(buffer, c * pitch, r * pitch, pitch, AgentColour(*AgentPtr(i), SearchSpace()));
        }
    }
}

}  // namespace lexidrift
