// The lattice network: agents on a torus of W x H cells, each contacting an
// agent within a (2n+1) x (2n+1) square centred on itself.

#include "engine/SDNCycle.h"

namespace lexidrift {

TLatticeSDN::TLatticeSDN(TAgentClass agentClass, std::int32_t latticeWidth, std::int32_t latticeHeight,
                         std::int32_t radius, TSearchSpace* searchSpace)
    : TSDN(agentClass, WrapMul(latticeWidth, latticeHeight), searchSpace),
      LatticeWidth(latticeWidth),
      LatticeHeight(latticeHeight),
      Radius(radius) {}

std::int32_t TLatticeSDN::ContactOf(std::int32_t i) {
    const std::int32_t w = LatticeWidth;
    const std::int32_t h = LatticeHeight;
    const std::int32_t n = Radius;
    TRandomSource& random = ProcessRandom();
    // Row draw first, then column draw.
    std::int32_t row = i / w + n - random.RandomBelow(2 * n + 1);
    std::int32_t col = i % w + n - random.RandomBelow(2 * n + 1);
    while (col < 0 || col >= w) col = WrapToRange(col, 0, w - 1);
    while (row < 0 || row >= h) row = WrapToRange(row, 0, h - 1);
    return row * w + col;
}

template <class A> void TLatticeSDN::ContactPassOf() {
    const std::int32_t population = Population();
    for (std::int32_t i = 0; i < population; ++i) {
        const std::int32_t j = ContactOf(i);
        // With fewer agents than cells a contact can fall on an empty cell;
        // AgentAt reports the index error and the phase ends there.
        TAgent& other = j < population ? *AgentPtr(j) : AgentAt(j);
        InteractAs<A>(static_cast<A&>(*AgentPtr(i)), other);
    }
}

void TLatticeSDN::DiffusionPhase() {
    if (Uniform()) {
        WithAgentClass(AgentClass(), [this]<class A>() { ContactPassOf<A>(); });
    } else {
        const std::int32_t population = Population();
        for (std::int32_t i = 0; i < population; ++i) {
            const std::int32_t j = ContactOf(i);
            AgentAt(i).Interact(AgentAt(j));
        }
    }
    ReseedPass();
}

}  // namespace lexidrift
