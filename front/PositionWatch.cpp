/*
 * Counts the agents that hold a given position, by a scan of the whole population.
 */
#include "front/PositionWatch.h"

namespace lexidrift::front {

std::int32_t AgentsHolding(const TSDN& network, std::int32_t position) {
    std::int32_t count = 0;
    const std::int32_t population = network.Population();
    for (std::int32_t i = 0; i < population; ++i)
        if (network.AgentHypothesis(i) == position) ++count;
    return count;
}

void TPositionWatch::Observe(const TSDN& network) {
    FCount = AgentsHolding(network, FPosition);
    // Set once: a cluster that dissolves and forms again keeps its first iteration.
    if (FCount > 0 && !FFound) FFound = network.Iteration;
}

}  // namespace lexidrift::front
