#pragma once
// The loops of the SDS cycle on agent objects, written once per agent class:
// the general path, for populations that the kernels on the agent arrays
// (AgentArrays.cpp, Kernels.h) do not take, such as agents with a model,
// document or context mode of their own. When every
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
    explicit TLocalRandom(TRandomSource& global) : Global(global), Local(global.State()) {}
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
    // Branch-free as well: which pair of states meets is random.
    const bool take = !self.Active & otherActive;
    self.NextHypothesis = take ? otherHypothesis : self.NextHypothesis;
    const std::uint8_t mode = self.ContextMode;
    const bool sensitive = (mode != cmNone) & (mode != cmFree);
    const bool drop = self.Active & otherActive & ((mode == cmFree) | (sensitive & (otherHypothesis == self.Hypothesis)));
    self.KeepHypothesis = (self.KeepHypothesis | take) & !drop;
}

template <class A> void TSDN::TestPhaseOf() {
    const std::int32_t m = FeatureCountForDraws();
    const TModel& model = *FModel;
    const std::size_t n = Agents.size();
    ActiveOf.resize(n);
    HypothesisOf.resize(n);
    // The features as (offset, character) pairs, and the shared document:
    // an agent whose search space is the network's is tested against them
    // directly, the others through their own references.
    FeatureTable.resize(static_cast<std::size_t>(m));
    for (std::int32_t k = 0; k < m; ++k) {
        const auto& f = static_cast<const TTextFeature&>(*model.FeatureAt(k));
        FeatureTable[static_cast<std::size_t>(k)] = {model.FeatureAt(k), f.Offset, f.Character};
    }
    const TFeatureEntry* features = FeatureTable.data();
    const auto* shared = dynamic_cast<const TTextSearch*>(FSearchSpace);
    const char* text = shared ? shared->Text.data() : nullptr;
    const std::size_t length = shared ? shared->Text.size() : 0;
    TLocalRandom local(Random());
    TRandomSource& random = *local;
    // Plain pointers: the agents' byte-sized stores would otherwise make the
    // compiler reload every vector's data pointer in every pass.
    TAgent* const* agents = Agents.data();
    std::uint8_t* activeOut = ActiveOf.data();
    std::int32_t* hypothesisOut = HypothesisOf.data();
    std::int32_t active = 0;
    for (std::size_t i = 0; i < n; ++i) {
        A& agent = static_cast<A&>(*agents[i]);
        const TFeatureEntry& feature = features[random.RandomBelow(m)];
        agent.A::SetFeature(feature.Feature);
        const auto passed = static_cast<std::uint8_t>(
            shared && agent.SearchSpace == shared ? agent.TestAgainst(text, length, feature.Offset, feature.Character)
                                                  : agent.A::TestHypothesis());
        active += passed;
        activeOut[i] = passed;
        hypothesisOut[i] = agent.Hypothesis;
    }
    FActiveCount = active;
    CopiesFresh = true;
}

template <class A> void TSDN::ContactPassOf() {
    const std::int32_t n = Population();
    TLocalRandom local(Random());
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
    TLocalRandom local(Random());
    std::uint32_t seed = (*local).State();
    TAgent* const* agents = Agents.data();
    const std::size_t n = Agents.size();
    // L and M of the network's own document and model, read once; an agent
    // with references of its own reads its own.
    const auto* shared = dynamic_cast<const TTextSearch*>(FSearchSpace);
    const std::int32_t sharedL = shared ? shared->Length() : 0;
    const std::int32_t sharedM = FModel ? FModel->FeatureCount() : 0;
    for (std::size_t i = 0; i < n; ++i) {
        A& agent = static_cast<A&>(*agents[i]);
        const bool own = shared && agent.SearchSpace == shared && agent.Model == FModel;
        const std::int32_t l = own ? sharedL : agent.Text().Length();
        const std::int32_t m = own ? sharedM : (agent.Model ? agent.Model->FeatureCount() : 0);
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
