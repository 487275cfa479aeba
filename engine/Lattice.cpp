// The lattice network: agents on a torus of W x H cells, each contacting an
// agent within a (2n+1) x (2n+1) square centred on itself.

#include "common/WrapArithmetic.h"
#include "engine/SDNCycle.h"

namespace lexidrift {

TLatticeSDN::TLatticeSDN(TAgentClass agentClass, std::int32_t latticeWidth, std::int32_t latticeHeight,
                         std::int32_t radius, TSearchSpace* searchSpace, TRandomSource& random)
    : TSDN(agentClass, WrapMul(latticeWidth, latticeHeight), searchSpace, random),
      LatticeWidth(latticeWidth),
      LatticeHeight(latticeHeight),
      Radius(radius) {}

std::int32_t TLatticeSDN::ContactOf(std::int32_t row, std::int32_t col, TRandomSource& random) const {
    const std::int32_t w = LatticeWidth;
    const std::int32_t h = LatticeHeight;
    const std::int32_t n = Radius;
    // Row draw first, then column draw; wrapping repeats while outside, so a
    // radius larger than the grid wraps several times.
    row += n - random.RandomBelow(2 * n + 1);
    col += n - random.RandomBelow(2 * n + 1);
    while (col < 0 || col >= w) col = WrapToRange(col, 0, w - 1);
    while (row < 0 || row >= h) row = WrapToRange(row, 0, h - 1);
    return row * w + col;
}

template <class A> void TLatticeSDN::ContactPassOf() {
    const std::int32_t population = Population();
    TLocalRandom local(Random());
    TAgent* const* agents = AgentData();
    const bool copies = std::is_same_v<A, TTextAgent> && PassiveCopiesUsable();
    const std::uint8_t* active = ActiveOf.data();
    const std::int32_t* hypothesis = HypothesisOf.data();
    // Agent i sits at row i div W, column i mod W; walk both along with i.
    std::int32_t row = 0, col = 0;
    for (std::int32_t i = 0; i < population; ++i) {
        const std::int32_t j = ContactOf(row, col, *local);
        if (++col == LatticeWidth) {
            col = 0;
            ++row;
        }
        // With fewer agents than cells a contact can fall on an empty cell;
        // AgentAt reports the index error and the phase ends there.
        if (j >= population) AgentAt(j);
        if (copies) {
            PassiveContact(static_cast<TTextAgent&>(*agents[i]), active[j] != 0, hypothesis[j]);
        } else {
            InteractAs<A>(static_cast<A&>(*agents[i]), *agents[j]);
        }
    }
}

void TLatticeSDN::DiffusionPhase() {
    // A width or height below 1 (read from a text that failed its check)
    // leaves no cell to contact: report the index error of a contact on an
    // empty cell rather than divide by zero or wrap without end.
    if ((LatticeWidth < 1 || LatticeHeight < 1) && Population() > 0)
        throw EListIndexError("List index out of bounds: the lattice has no cells");
    // The arrays hold the state: let them do it; else the objects.
    if (Population() > 0 && EnterArrays()) {
        const std::int32_t empty =
            Arrays.LatticeDiffuse(AgentClass(), {LatticeWidth, LatticeHeight, Radius}, ReseedArguments(), Random());
        if (empty >= 0) ThrowIndexError(empty);
        return;
    }
    EnterObjects();
    if (Uniform()) {
        WithAgentClass(AgentClass(), [this]<class A>() { ContactPassOf<A>(); });
    } else {
        const std::int32_t population = Population();
        for (std::int32_t i = 0; i < population; ++i) {
            const std::int32_t j = ContactOf(i / LatticeWidth, i % LatticeWidth, Random());
            AgentAt(i).Interact(AgentAt(j));
        }
    }
    ReseedPass();
}

}  // namespace lexidrift
