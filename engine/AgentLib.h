#pragma once
// Domain-free vocabulary of stochastic diffusion search: features, models,
// search spaces and agents. Nothing here knows about text or displays.

#include <cstdint>
#include <memory>
#include <vector>

#include "common/Random.h"

namespace lexidrift {

enum TContextMode : std::uint8_t { cmNone = 0, cmFree = 1, cmSensitive = 2 };

class TFeature {
public:
    virtual ~TFeature() = default;
};

class TModel {
public:
    TModel() = default;
    virtual ~TModel() = default;
    TModel(const TModel&) = delete;
    TModel& operator=(const TModel&) = delete;

    // Appends and takes ownership; returns the new index.
    std::int32_t AddFeature(std::unique_ptr<TFeature> feature);
    std::int32_t FeatureCount() const { return static_cast<std::int32_t>(Features.size()); }
    TFeature* FeatureAt(std::int32_t index) const { return Features[static_cast<std::size_t>(index)].get(); }
    void ClearFeatures();

protected:
    std::vector<std::unique_ptr<TFeature>> Features;
};

class TAgent;

class TSearchSpace {
public:
    virtual ~TSearchSpace() = default;
    // Palette index under which displays show an agent's hypothesis; 0 is the
    // colour of inactive agents, so concrete spaces return 1 upward.
    virtual std::int32_t ColourIndex(const TAgent& agent) const;
};

class TAgent {
public:
    explicit TAgent(TSearchSpace* searchSpace) : SearchSpace(searchSpace) {}
    virtual ~TAgent() = default;
    TAgent(const TAgent&) = delete;
    TAgent& operator=(const TAgent&) = delete;

    // A new hypothesis drawn from the process-wide source.
    virtual void RandomHypothesis() = 0;
    // The same drawn from `random`: networks on a source of their own ask
    // their agents through this one. An agent class that knows only the
    // process-wide source keeps drawing from it.
    virtual void RandomHypothesisFrom(TRandomSource& random) {
        (void)random;
        RandomHypothesis();
    }
    virtual void CopyHypothesis(const TAgent& other) = 0;
    virtual bool TestHypothesis() { return false; }
    virtual bool SameHypothesis(const TAgent& other) const = 0;
    virtual std::int32_t HypothesisKey() const = 0;
    virtual void Interact(TAgent& other);
    virtual void InactiveMeetsInactive(TAgent& /*other*/) {}
    virtual void InactiveMeetsActive(TAgent& other) {
        // Passive recruitment: take the active agent's current hypothesis.
        CopyHypothesis(other);
        KeepHypothesis = true;
    }
    virtual void ActiveMeetsInactive(TAgent& /*other*/) {}
    virtual void ActiveMeetsActive(TAgent& other) {
        // The context rule. It never clears Active: an agent that gives up
        // its hypothesis still looks active to later contacts in this phase.
        switch (ContextMode) {
            case cmNone: break;
            case cmFree: KeepHypothesis = false; break;
            default:
                if (SameHypothesis(other)) KeepHypothesis = false;
                break;
        }
    }
    virtual void SetModel(TModel* model) { Model = model; }
    virtual void SetFeature(TFeature* feature) { Feature = feature; }
    virtual void SetSearchSpace(TSearchSpace* searchSpace) { SearchSpace = searchSpace; }

    bool NeedsNewHypothesis() const { return !KeepHypothesis; }

    TModel* Model = nullptr;
    TFeature* Feature = nullptr;
    TSearchSpace* SearchSpace = nullptr;
    bool Active = false;
    bool KeepHypothesis = false;
    TContextMode ContextMode = cmNone;
};

}  // namespace lexidrift
