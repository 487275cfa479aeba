#pragma once
// The hot loops of the SDS cycle, written once per agent class. When every
// agent of a network is of the network's own class, the loops call the
// agents' operations by qualified name, which the compiler inlines; the
// behaviour is the virtual one because the dynamic type is known. The loops
// draw from a local copy of the process-wide random source, written back when
// the loop ends (also when it ends with an error), so the state stays in a
// register; the sequence of draws is unchanged.

#include <type_traits>

#include "engine/SDNLib.h"

namespace lexidrift {

class TLocalRandom {
public:
    TLocalRandom() : Global(ProcessRandom()), Local(Global.State()) {}
    ~TLocalRandom() { Global.SetState(Local.State()); }
    TLocalRandom(const TLocalRandom&) = delete;
    TLocalRandom& operator=(const TLocalRandom&) = delete;
    TRandomSource& operator*() { return Local; }

private:
    TRandomSource& Global;
    TRandomSource Local;
};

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

// One contact of a passive agent, read from the test phase's copies: the
// base interactions of an agent that pulls, with the context rule.
inline void PassiveContact(TTextAgent& self, bool otherActive, std::int32_t otherHypothesis) {
    const bool take = !self.Active & otherActive;
    self.NextHypothesis = take ? otherHypothesis : self.NextHypothesis;
    bool drop = false;
    if (self.Active & otherActive) {
        switch (self.ContextMode) {
            case cmNone: break;
            case cmFree: drop = true; break;
            default: drop = otherHypothesis == self.Hypothesis; break;
        }
    }
    self.KeepHypothesis = (self.KeepHypothesis | take) & !drop;
}

template <class A> void TSDN::TestPhaseOf() {
    const std::int32_t m = ClampedFeatureCount();
    const TModel& model = *FModel;
    const std::size_t n = Agents.size();
    ActiveOf.resize(n);
    HypothesisOf.resize(n);
    TLocalRandom local;
    TRandomSource& random = *local;
    // Plain pointers: the agents' byte-sized stores would otherwise make the
    // compiler reload every vector's data pointer in every pass.
    TAgent* const* agents = Agents.data();
    std::uint8_t* activeOut = ActiveOf.data();
    std::int32_t* hypothesisOut = HypothesisOf.data();
    std::int32_t active = 0;
    for (std::size_t i = 0; i < n; ++i) {
        A& agent = static_cast<A&>(*agents[i]);
        agent.A::SetFeature(model.FeatureAt(random.RandomBelow(m)));
        const auto passed = static_cast<std::uint8_t>(agent.A::TestHypothesis());
        active += passed;
        activeOut[i] = passed;
        hypothesisOut[i] = agent.Hypothesis;
    }
    FActiveCount = active;
    CopiesFresh = true;
}

template <class A> void TSDN::ContactPassOf() {
    const std::int32_t n = Population();
    TLocalRandom local;
    TRandomSource& random = *local;
    TAgent* const* agents = Agents.data();
    if constexpr (std::is_same_v<A, TTextAgent>) {
        if (PassiveCopiesUsable()) {
            const std::uint8_t* active = ActiveOf.data();
            const std::int32_t* hypothesis = HypothesisOf.data();
            for (std::int32_t i = 0; i < n; ++i) {
                const std::int32_t j = random.RandomBelow(n);
                PassiveContact(static_cast<TTextAgent&>(*agents[i]), active[j] != 0, hypothesis[j]);
            }
            return;
        }
    }
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t j = random.RandomBelow(n);
        InteractAs<A>(static_cast<A&>(*agents[i]), *agents[j]);
    }
}

template <class A> void TSDN::ReseedPassOf() {
    // Branch-free too: the draw is made only for agents that need it, by
    // advancing the state conditionally; the sequence of draws is the same.
    TLocalRandom local;
    std::uint32_t seed = (*local).State();
    TAgent* const* agents = Agents.data();
    const std::size_t n = Agents.size();
    for (std::size_t i = 0; i < n; ++i) {
        A& agent = static_cast<A&>(*agents[i]);
        const std::int32_t l = agent.Text().Length();
        const std::int32_t m = agent.Model ? agent.Model->FeatureCount() : 0;
        const bool need = agent.NeedsNewHypothesis();
        const std::uint32_t advanced = TRandomSource::Step(seed);
        seed = need ? advanced : seed;
        const std::int32_t drawn = TRandomSource::Scale(advanced, l + m) + 1 - m;
        agent.NextHypothesis = need ? drawn : agent.NextHypothesis;
    }
    (*local).SetState(seed);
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
