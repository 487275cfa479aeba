#pragma once
// The hot loops of the SDS cycle, written once per agent class. When every
// agent of a network is of the network's own class, the loops call the
// agents' operations by qualified name, which the compiler inlines; the
// behaviour is the virtual one because the dynamic type is known.

#include "engine/SDNLib.h"

namespace lexidrift {

template <class A> inline void InteractAs(A& self, TAgent& other) {
    if (self.Active) {
        if (other.Active)
            self.A::ActiveMeetsActive(other);
        else
            self.A::ActiveMeetsInactive(other);
    } else {
        if (other.Active)
            self.A::InactiveMeetsActive(other);
        else
            self.A::InactiveMeetsInactive(other);
    }
}

template <class A> void TSDN::TestPhaseOf() {
    const std::int32_t m = ClampedFeatureCount();
    TModel& model = *FModel;
    TRandomSource& random = ProcessRandom();
    std::int32_t active = 0;
    for (auto& owned : Agents) {
        A& agent = static_cast<A&>(*owned);
        agent.A::SetFeature(model.FeatureAt(random.RandomBelow(m)));
        if (agent.A::TestHypothesis()) ++active;
    }
    FActiveCount = active;
}

template <class A> void TSDN::ContactPassOf() {
    const std::int32_t n = Population();
    TRandomSource& random = ProcessRandom();
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t j = random.RandomBelow(n);
        InteractAs<A>(static_cast<A&>(*AgentPtr(i)), *AgentPtr(j));
    }
}

template <class A> void TSDN::ReseedPassOf() {
    for (auto& owned : Agents) {
        A& agent = static_cast<A&>(*owned);
        if (agent.NeedsNewHypothesis()) agent.A::RandomHypothesis();
    }
}

// Calls f.template operator()<A>() with the concrete agent class.
template <class F> inline void WithAgentClass(TAgentClass agentClass, F&& f) {
    switch (agentClass) {
        case TAgentClass::Text: f.template operator()<TTextAgent>(); break;
        case TAgentClass::Tandem: f.template operator()<TTandemAgent>(); break;
        case TAgentClass::Combination: f.template operator()<TCombinationAgent>(); break;
    }
}

}  // namespace lexidrift
