// The agent image: one cell per agent, black when inactive, the colour of
// its hypothesis when active.

#include "engine/SDNLib.h"

#include <typeinfo>

namespace lexidrift {

std::uint8_t TSDN::CellColour(std::int32_t index) const {
    // On the kernel path the document is a plain TTextSearch, whose colour
    // of a hypothesis needs no agent object.
    if (Arrays.Holds()) {
        const std::int32_t word = Arrays.Contact(index);
        return word == NoContact ? 0 : static_cast<std::uint8_t>(HypothesisColour(word));
    }
    const TAgent& agent = *AgentPtr(index);
    if (!agent.Active || !SearchSpace()) return 0;
    return static_cast<std::uint8_t>(SearchSpace()->ColourIndex(agent));
}

void TSDN::PrepareCells() const {
    // A document of a derived class may colour hypotheses its own way.
    if (Arrays.Holds() && (!Arrays.ConfigUniform() || typeid(*SearchSpace()) != typeid(TTextSearch))) EnterObjects();
}

void TSDN::DrawAgents(const TBitmap8& buffer, std::int32_t areaWidth, std::int32_t areaHeight,
                      std::int32_t pitch) const {
    if (pitch <= 0) return;
    PrepareCells();
    const std::int32_t rows = areaHeight / pitch;
    const std::int32_t cols = areaWidth / pitch;
    const std::int32_t population = Population();
    for (std::int32_t r = 0; r < rows; ++r) {
        for (std::int32_t c = 0; c < cols; ++c) {
            const std::int32_t i = r * cols + c;
            if (i >= population) return;
            PutCell(buffer, c * pitch, r * pitch, pitch, CellColour(i));
        }
    }
}

void TLatticeSDN::DrawAgents(const TBitmap8& buffer, std::int32_t, std::int32_t, std::int32_t pitch) const {
    PrepareCells();
    const std::int32_t population = Population();
    for (std::int32_t r = 0; r < LatticeHeight; ++r) {
        for (std::int32_t c = 0; c < LatticeWidth; ++c) {
            const std::int32_t i = r * LatticeWidth + c;
            // A population swept below W x H leaves cells without an agent.
            if (i >= population) return;
            PutCell(buffer, c * pitch, r * pitch, pitch, CellColour(i));
        }
    }
}

}  // namespace lexidrift
