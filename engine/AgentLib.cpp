#include "engine/AgentLib.h"

namespace lexidrift {

std::int32_t TModel::AddFeature(std::unique_ptr<TFeature> feature) {
    Features.push_back(std::move(feature));
    return FeatureCount() - 1;
}

void TModel::ClearFeatures() {
    // Free first to last, as the features were added.
    for (auto& f : Features) f.reset();
    Features.clear();
}

std::int32_t TSearchSpace::ColourIndex(const TAgent&) const { return 0; }

void TAgent::Interact(TAgent& other) {
    // The states are the Active flags of the last test phase; nothing in the
    // diffusion phase changes them.
    if (Active) {
        if (other.Active)
            ActiveMeetsActive(other);
        else
            ActiveMeetsInactive(other);
    } else {
        if (other.Active)
            InactiveMeetsActive(other);
        else
            InactiveMeetsInactive(other);
    }
}

}  // namespace lexidrift
