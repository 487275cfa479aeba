#pragma once
// The text search domain: the search string is the model (one feature per
// character), the document is the search space, and a hypothesis is the
// 1-based document position under which the search string's first character
// is supposed to lie. Also the three recruitment variants of text agents.

#include <cstdint>
#include <memory>
#include <string>

#include "common/Random.h"
#include "engine/AgentLib.h"

namespace lexidrift {

class TTextFeature : public TFeature {
public:
    TTextFeature(char character, std::int32_t offset) : Character(character), Offset(offset) {}
    char Character;
    std::int32_t Offset;
};

class TTextModel : public TModel {
public:
    explicit TTextModel(const std::string& searchString = std::string()) { SetText(searchString); }
    void SetText(const std::string& searchString);
    const TTextFeature& TextFeatureAt(std::int32_t index) const {
        return static_cast<const TTextFeature&>(*FeatureAt(index));
    }
};

class TTextSearch : public TSearchSpace {
public:
    explicit TTextSearch(std::string text = std::string()) : Text(std::move(text)) {}
    std::int32_t ColourIndex(const TAgent& agent) const override;
    std::int32_t Length() const { return static_cast<std::int32_t>(Text.size()); }

    // The document, characters numbered from 1 by the engine; replaceable by
    // its owner between engine operations.
    std::string Text;
};

// (|h| mod 255) + 1: the palette index of a hypothesis, 1..255.
inline std::int32_t HypothesisColour(std::int32_t hypothesis) {
    const std::int64_t magnitude = hypothesis < 0 ? -static_cast<std::int64_t>(hypothesis) : hypothesis;
    return static_cast<std::int32_t>(magnitude % 255) + 1;
}

// Passive diffusion: the standard SDS agent.
class TTextAgent : public TAgent {
public:
    explicit TTextAgent(TSearchSpace* searchSpace) : TAgent(searchSpace) {}

    void RandomHypothesis() override { RandomHypothesisFrom(ProcessRandom()); }
    // Uniform over the L + M positions 1 - M .. L, one draw.
    void RandomHypothesisFrom(TRandomSource& random) override {
        const std::int32_t l = Text().Length();
        const std::int32_t m = Model ? Model->FeatureCount() : 0;
        NextHypothesis = random.RandomBelow(l + m) + 1 - m;
    }
    void CopyHypothesis(const TAgent& other) override {
        NextHypothesis = static_cast<const TTextAgent&>(other).Hypothesis;
    }
    bool TestHypothesis() override {
        const auto& feature = static_cast<const TTextFeature&>(*Feature);
        const std::string& text = Text().Text;
        return TestAgainst(text.data(), text.size(), feature.Offset, feature.Character);
    }
    // The test with the document and the feature already at hand: the hot
    // loop reads them once per phase instead of through every agent.
    bool TestAgainst(const char* text, std::size_t length, std::int32_t offset, char character) {
        Hypothesis = NextHypothesis;
        // Branch-free: whether a character matches is a coin toss the
        // processor cannot predict. Outside the document the read falls on
        // the string's terminating null, and `inside` is false anyway.
        const auto index = static_cast<std::uint64_t>(static_cast<std::int64_t>(Hypothesis) + offset - 1);
        const bool inside = index < length;
        const char c = text[inside ? index : length];
        Active = inside & (c == character);
        Recruited = false;
        KeepHypothesis = Active;
        return Active;
    }
    bool SameHypothesis(const TAgent& other) const override {
        return static_cast<const TTextAgent&>(other).Hypothesis == Hypothesis;
    }
    std::int32_t HypothesisKey() const override { return NextHypothesis; }

    const TTextSearch& Text() const { return static_cast<const TTextSearch&>(*SearchSpace); }

    std::int32_t Hypothesis = 0;
    std::int32_t NextHypothesis = 0;
    bool Recruited = false;
};

// Active recruitment: active agents push their hypothesis onto inactive ones;
// inactive agents no longer pull.
class TTandemAgent : public TTextAgent {
public:
    using TTextAgent::TTextAgent;
    void InactiveMeetsActive(TAgent&) override {}
    void ActiveMeetsInactive(TAgent& other) override { Push(*this, static_cast<TTextAgent&>(other)); }

    // The first agent to push onto another in a diffusion phase wins.
    static void Push(const TTextAgent& pusher, TTextAgent& other) {
        if (other.Recruited) return;
        other.NextHypothesis = pusher.Hypothesis;
        other.Recruited = true;
        other.KeepHypothesis = true;
    }
};

// Both: push, and pull unless pushed onto earlier in the same phase.
class TCombinationAgent : public TTextAgent {
public:
    using TTextAgent::TTextAgent;
    void InactiveMeetsActive(TAgent& other) override {
        if (Recruited) return;
        CopyHypothesis(other);
        KeepHypothesis = true;
    }
    void ActiveMeetsInactive(TAgent& other) override {
        TTandemAgent::Push(*this, static_cast<TTextAgent&>(other));
    }
};

// The agent kind a network creates its population with.
enum class TAgentClass { Text, Tandem, Combination };

std::unique_ptr<TTextAgent> CreateAgent(TAgentClass agentClass, TSearchSpace* searchSpace);
const char* AgentClassName(TAgentClass agentClass);

}  // namespace lexidrift
