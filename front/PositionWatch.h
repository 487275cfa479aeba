#pragma once
// One document position watched through a search: after every iteration,
// how many agents hold it as their hypothesis (the cluster at that position,
// active or not), and the first iteration after which any agent did. Runs
// and studies watch a generated target with it, or a position the user names.
// Watching only reads the agents: it draws nothing and changes no run.

#include <cstdint>
#include <optional>

#include "engine/SDNLib.h"
#include "run/RunListeners.h"

namespace lexidrift::front {

// The agents of `network` whose hypothesis is `position`.
std::int32_t AgentsHolding(const TSDN& network, std::int32_t position);

class TPositionWatch : public TRunDisplay {
public:
    explicit TPositionWatch(std::int32_t position) : FPosition(position) {}
    // Counts after an iteration.
    void Observe(const TSDN& network);
    void IterationDone(const TSDN& network) override { Observe(network); }

    std::int32_t Position() const { return FPosition; }
    // The count after the last iteration observed.
    std::int32_t Count() const { return FCount; }
    // The first iteration after which an agent held the position.
    std::optional<std::int32_t> Found() const { return FFound; }

private:
    std::int32_t FPosition;
    std::int32_t FCount = 0;
    std::optional<std::int32_t> FFound;
};

}  // namespace lexidrift::front
