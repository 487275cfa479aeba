#pragma once
// Small helpers shared by the engine tests: agent snapshots, cluster sets and
// an agent class that forces the networks onto virtual dispatch.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "common/Random.h"
#include "engine/SDNLib.h"
#include "engine/TextLib.h"

namespace lexidrift::test {

// The same class as A, overriding nothing. A network cannot tell that such an
// agent behaves like one of its own class, so it runs the plain virtual loops.
template <class A> class TMirror final : public A {
public:
    using A::A;
};

inline std::unique_ptr<TTextAgent> CreateMirror(TAgentClass kind, TSearchSpace* space) {
    switch (kind) {
        case TAgentClass::Tandem: return std::make_unique<TMirror<TTandemAgent>>(space);
        case TAgentClass::Combination: return std::make_unique<TMirror<TCombinationAgent>>(space);
        case TAgentClass::Text: break;
    }
    return std::make_unique<TMirror<TTextAgent>>(space);
}

// Replaces the population by `n` agents of the network's class, either made by
// the network itself (the devirtualized loops) or mirrors added one by one.
inline void Populate(TSDN& net, std::int32_t n, bool mirrors) {
    if (!mirrors) {
        net.CreateAgents(n);
        return;
    }
    net.ClearAgents();
    for (std::int32_t i = 0; i < n; ++i) net.AddAgent(CreateMirror(net.AgentClass(), net.SearchSpace()));
}

inline TTextAgent& TextAgentAt(const TSDN& net, std::int32_t i) { return static_cast<TTextAgent&>(net.AgentAt(i)); }

struct TAgentState {
    std::int32_t Hypothesis = 0;
    std::int32_t NextHypothesis = 0;
    bool Active = false;
    bool KeepHypothesis = false;
    bool Recruited = false;
    bool operator==(const TAgentState&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const TAgentState& s) {
    return os << "{h " << s.Hypothesis << ", next " << s.NextHypothesis << ", active " << s.Active << ", keep "
              << s.KeepHypothesis << ", recruited " << s.Recruited << "}";
}

inline TAgentState StateOf(const TAgent& agent) {
    const auto& a = static_cast<const TTextAgent&>(agent);
    return {a.Hypothesis, a.NextHypothesis, a.Active, a.KeepHypothesis, a.Recruited};
}

inline std::vector<TAgentState> StatesOf(const TSDN& net) {
    std::vector<TAgentState> states;
    for (std::int32_t i = 0; i < net.Population(); ++i) states.push_back(StateOf(net.AgentAt(i)));
    return states;
}

// The cluster records as (hypothesis, count), sorted: the order among equal
// clusters is free, so comparisons use the set.
inline std::vector<std::pair<std::int32_t, std::int32_t>> ClusterSet(const TSDN& net) {
    std::vector<std::pair<std::int32_t, std::int32_t>> set;
    for (std::int32_t i = 0; i < net.ClusterCount(); ++i) {
        const TAgentCluster* c = net.ClusterAt(i);
        set.emplace_back(static_cast<const TTextAgent*>(c->Agent)->Hypothesis, c->Count);
    }
    std::sort(set.begin(), set.end());
    return set;
}

inline std::vector<const TAgent*> PopulationOrder(const TSDN& net) {
    std::vector<const TAgent*> order;
    for (std::int32_t i = 0; i < net.Population(); ++i) order.push_back(&net.AgentAt(i));
    return order;
}

}  // namespace lexidrift::test
