// Network construction, population, and the iteration cycle of TSDN.

#include "engine/SDNLib.h"

#include <new>
#include <string>
#include <typeinfo>

#include "common/WrapArithmetic.h"
#include "engine/SDNCycle.h"

namespace lexidrift {

namespace {
bool IsOfClass(const TAgent& agent, TAgentClass agentClass) {
    switch (agentClass) {
        case TAgentClass::Text: return typeid(agent) == typeid(TTextAgent);
        case TAgentClass::Tandem: return typeid(agent) == typeid(TTandemAgent);
        case TAgentClass::Combination: return typeid(agent) == typeid(TCombinationAgent);
    }
    return false;
}
}  // namespace

TSDN::TSDN(TAgentClass agentClass, std::int32_t population, TSearchSpace* searchSpace, TRandomSource& random)
    : FRandom(&random), FAgentClass(agentClass) {
    // The agents are made while the network's search space is still empty.
    CreateAgents(population);
    FSearchSpace = searchSpace;
}

TSDN::~TSDN() {
    ClearAgents();
    ClearClusters();
}

void TSDN::AddAgent(std::unique_ptr<TAgent> agent) {
    // An agent of another kind than AgentClass switches the hot loops to
    // virtual dispatch for as long as it lives in the population.
    if (!agent) throw std::invalid_argument("AddAgent: no agent");
    // The records of the last analysis stay those of the agents it saw.
    MaterialiseClusters();
    EnterObjects();
    if (!IsOfClass(*agent, FAgentClass)) ++ForeignAgents;
    // The state now lives in the objects; the next engine operation checks
    // whether the population may go back to the arrays (once, not per agent).
    Agents.push_back(agent.release());
    SortedStale = true;
    CopiesFresh = false;
}

bool TSDN::InArena(const TAgent* agent) const {
    const auto* p = reinterpret_cast<const std::byte*>(agent);
    return Arena && p >= Arena.get() && p < Arena.get() + ArenaBytes;
}

void TSDN::DestroyAgent(TAgent* agent) {
    if (InArena(agent))
        agent->~TAgent();
    else
        delete agent;
}

void TSDN::CreateAgents(std::int32_t n) {
    ClearAgents();
    if (n <= 0) return;
    const auto count = static_cast<std::size_t>(n);
    Agents.reserve(count);
    WithAgentClass(FAgentClass, [&]<class A>() {
        static_assert(alignof(A) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        ArenaBytes = count * sizeof(A);
        Arena = std::make_unique<std::byte[]>(ArenaBytes);
        for (std::size_t i = 0; i < count; ++i) Agents.push_back(new (Arena.get() + i * sizeof(A)) A(FSearchSpace));
    });
    SortedStale = true;
    CheckConfig();
}

void TSDN::ClearAgents() {
    // Cluster records refer to the agents, so they go first.
    ClearClusters();
    FSortedAgents.clear();
    for (TAgent* a : Agents) DestroyAgent(a);
    Agents.clear();
    Arena.reset();
    ArenaBytes = 0;
    ForeignAgents = 0;
    SortedStale = false;
    CopiesFresh = false;
    Arrays.Forget();
}

TAgent& TSDN::AgentAt(std::int32_t index) const {
    if (index < 0 || index >= Population())
        ThrowIndexError(index);
    EnterObjects();
    return *AgentPtr(index);
}

void TSDN::SetModel(TModel* model) {
    FModel = model;
    for (TAgent* a : Agents) a->SetModel(model);
    CheckConfig();
}

void TSDN::SetSearchSpace(TSearchSpace* searchSpace) {
    FSearchSpace = searchSpace;
    for (TAgent* a : Agents) a->SetSearchSpace(searchSpace);
    CheckConfig();
}

void TSDN::SetContextMode(TContextMode mode) {
    for (TAgent* a : Agents) a->ContextMode = mode;
    CheckConfig();
}

std::int32_t TSDN::FeatureCountForDraws() const {
    const std::int32_t m = FModel ? FModel->FeatureCount() : 0;
    if (m <= 0 && !Agents.empty()) throw EListIndexError("List index out of bounds (0): the model has no feature");
    return m;
}

void TSDN::Reset() {
    FActiveCount = 0;
    Iteration = 0;
    // The arrays hold the state: let them draw; else the objects.
    if (!Agents.empty() && EnterArrays()) {
        Arrays.Reset(*FModel, FeatureCountForDraws(), ReseedArguments(), Random());
    } else if (!Agents.empty()) {
        EnterObjects();
        const std::int32_t m = FeatureCountForDraws();
        // Draws alternate: feature, hypothesis, feature, hypothesis, ...
        for (TAgent* a : Agents) {
            a->SetFeature(FModel->FeatureAt(Random().RandomBelow(m)));
            a->RandomHypothesisFrom(Random());
        }
    }
    ClearHistory();
}

bool TSDN::PassiveCopiesUsable() const {
    return CopiesFresh && ActiveOf.size() == Agents.size() && HypothesisOf.size() == Agents.size();
}

void TSDN::Iterate() {
    ++Iteration;
    TestPhase();
    AnalyseClusters();
    DiffusionPhase();
}

void TSDN::TestPhase() {
    if (Agents.empty()) {
        FActiveCount = 0;
        return;
    }
    // The arrays hold the state: let them test (unless the model has
    // features of another kind); else the objects.
    if (EnterArrays()) {
        const std::int32_t m = FeatureCountForDraws();
        CopiesFresh = false;
        if (Arrays.Test(*FModel, m, static_cast<const TTextSearch&>(*FSearchSpace).Text, Random(), FActiveCount)) return;
    }
    EnterObjects();
    if (Uniform()) {
        WithAgentClass(FAgentClass, [this]<class A>() { TestPhaseOf<A>(); });
        return;
    }
    const std::int32_t m = FeatureCountForDraws();
    FActiveCount = 0;
    for (TAgent* a : Agents) {
        a->SetFeature(FModel->FeatureAt(Random().RandomBelow(m)));
        if (a->TestHypothesis()) ++FActiveCount;
    }
    CopiesFresh = false;
}

void TSDN::DiffusionPhase() {
    // The arrays hold the state: let them diffuse; else the objects.
    if (!Agents.empty() && EnterArrays()) {
        Arrays.Diffuse(FAgentClass, ReseedArguments(), Random());
        return;
    }
    EnterObjects();
    if (Uniform()) {
        WithAgentClass(FAgentClass, [this]<class A>() { ContactPassOf<A>(); });
    } else {
        const std::int32_t n = Population();
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t j = Random().RandomBelow(n);
            AgentPtr(i)->Interact(*AgentPtr(j));
        }
    }
    ReseedPass();
}

void TSDN::ReseedPass() {
    // The re-seed pass ends every diffusion phase; the test phase's copies
    // are valid only until then.
    CopiesFresh = false;
    EnterObjects();
    if (Uniform()) {
        WithAgentClass(FAgentClass, [this]<class A>() { ReseedPassOf<A>(); });
        return;
    }
    for (TAgent* a : Agents)
        if (a->NeedsNewHypothesis()) a->RandomHypothesisFrom(Random());
}

// ---------------------------------------------------------------------------
// Where the state lives.

void TSDN::CheckConfig() { Arrays.CheckConfig(Agents, FModel, FSearchSpace, Uniform()); }

bool TSDN::EnterArrays() {
    if (Arrays.Holds()) {
        if (Arrays.ConfigUniform()) return true;
        EnterObjects();
        return false;
    }
    // The objects may have been changed since they were handed out.
    CheckConfig();
    return Arrays.Enter(Agents);
}

void TSDN::EnterObjects() const {
    if (!Arrays.Holds()) return;
    MaterialiseClusters();
    Arrays.Leave(Agents);
}

TReseedArgs TSDN::ReseedArguments() const {
    const auto* text = dynamic_cast<const TTextSearch*>(FSearchSpace);
    return {text ? text->Length() : 0, FModel ? FModel->FeatureCount() : 0};
}

void TSDN::ThrowIndexError(std::int32_t index) const {
    throw EListIndexError("List index out of bounds (" + std::to_string(index) + ")");
}

std::int32_t TSDN::AgentHypothesis(std::int32_t index) const {
    if (Arrays.Holds()) return Arrays.Hypothesis(index);
    return static_cast<const TTextAgent&>(*AgentPtr(index)).Hypothesis;
}

double TSDN::ActivityPercent() const {
    return static_cast<double>(static_cast<long double>(WrapMul(FActiveCount, 100)) /
                               static_cast<long double>(Population()));
}

}  // namespace lexidrift
