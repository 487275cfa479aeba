/*
 * Fills the text model, colours agents by hypothesis, and turns an agent kind into an agent or its
 * name.
 */
#include "engine/TextLib.h"

namespace lexidrift {

void TTextModel::SetText(const std::string& searchString) {
    ClearFeatures();
    // Offsets count from 0 but document positions from 1: under hypothesis 5, the feature at
    // offset 2 is tested at position 7, index 6 of the text.
    for (std::size_t k = 0; k < searchString.size(); ++k)
        AddFeature(std::make_unique<TTextFeature>(searchString[k], static_cast<std::int32_t>(k)));
}

std::int32_t TTextSearch::ColourIndex(const TAgent& agent) const {
    return HypothesisColour(static_cast<const TTextAgent&>(agent).Hypothesis);
}

std::unique_ptr<TTextAgent> CreateAgent(TAgentClass agentClass, TSearchSpace* searchSpace) {
    switch (agentClass) {
        case TAgentClass::Tandem: return std::make_unique<TTandemAgent>(searchSpace);
        case TAgentClass::Combination: return std::make_unique<TCombinationAgent>(searchSpace);
        case TAgentClass::Text: break;
    }
    // Text and a value outside the enumeration both end here.
    return std::make_unique<TTextAgent>(searchSpace);
}

const char* AgentClassName(TAgentClass agentClass) {
    switch (agentClass) {
        case TAgentClass::Tandem: return "TTandemAgent";
        case TAgentClass::Combination: return "TCombinationAgent";
        case TAgentClass::Text: break;
    }
    return "TTextAgent";
}

}  // namespace lexidrift
