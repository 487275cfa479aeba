// The agent arrays of a network: moving the state between the agent objects
// and the arrays, and the phases of the cycle on the arrays.

#include <algorithm>
#include <string>
#include <typeinfo>

#include "engine/KernelsCommon.h"
#include "engine/SDNCycle.h"

namespace lexidrift {

namespace {
const TTextSearch* TextSpace(TSearchSpace* space) { return dynamic_cast<const TTextSearch*>(space); }
}  // namespace

void TSDN::CheckConfig() {
    ConfigUniform = false;
    if (Agents.empty() || !Uniform() || !TextSpace(FSearchSpace)) return;
    const TContextMode mode = Agents.front()->ContextMode;
    for (const TAgent* a : Agents)
        if (a->Model != FModel || a->SearchSpace != FSearchSpace || a->ContextMode != mode) return;
    CommonMode = mode;
    ConfigUniform = true;
}

void TSDN::Gather() {
    const std::size_t n = Agents.size();
    AHypothesis.resize(n);
    ANext.resize(n);
    AContact.resize(n);
    APartner.resize(n);
    APusher.resize(n + 1);
    AKeep.resize(n);
    ARecruited.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& a = static_cast<const TTextAgent&>(*Agents[i]);
        AHypothesis[i] = a.Hypothesis;
        ANext[i] = a.NextHypothesis;
        AContact[i] = a.Active ? a.Hypothesis : NoContact;
        AKeep[i] = a.KeepHypothesis;
        ARecruited[i] = a.Recruited;
    }
    KeyRangeKnown = false;
    KeysCollected = false;
}

void TSDN::Scatter() const {
    const std::size_t n = Agents.size();
    // Agent i's feature came from draw stride * i + 1 of its phase.
    std::uint32_t seed = FeatureSeed;
    const auto m = static_cast<std::uint32_t>(FeatureSnapshot.size());
    const TRandomSource::TAffine stride = TRandomSource::Jump(static_cast<std::uint64_t>(FeatureStride));
    for (std::size_t i = 0; i < n; ++i) {
        auto& a = static_cast<TTextAgent&>(*Agents[i]);
        a.Hypothesis = AHypothesis[i];
        a.NextHypothesis = ANext[i];
        a.Active = AContact[i] != NoContact;
        a.KeepHypothesis = AKeep[i] != 0;
        a.Recruited = ARecruited[i] != 0;
        if (FeaturesPending) {
            seed = i == 0 ? TRandomSource::Step(seed) : stride.Apply(seed);
            a.Feature = FeatureSnapshot[kernels::ScaleU(seed, m)];
        }
    }
    FeaturesPending = false;
}

bool TSDN::EnterArrays() {
    if (Home == THome::Arrays) {
        if (ConfigUniform) return true;
        EnterObjects();
        return false;
    }
    CheckConfig();
    if (!ConfigUniform) return false;
    // A caller may have made an agent active at the one hypothesis that
    // marks inactive agents in the arrays; such a population stays general.
    for (const TAgent* a : Agents) {
        const auto& t = static_cast<const TTextAgent&>(*a);
        if (t.Active && t.Hypothesis == NoContact) return false;
    }
    Gather();
    Home = THome::Arrays;
    return true;
}

void TSDN::EnterObjects() const {
    if (Home != THome::Arrays) return;
    MaterialiseClusters();
    Scatter();
    Home = THome::Objects;
}

TAgentArrays TSDN::ArrayView() {
    return {AHypothesis.data(), ANext.data(),       AContact.data(), AKeep.data(),
            ARecruited.data(),  APartner.data(), APusher.data()};
}

TContextRule TSDN::ContextRule() const {
    return {CommonMode == cmFree, CommonMode != cmNone && CommonMode != cmFree};
}

TReseedArgs TSDN::ReseedArguments() const {
    const auto* text = TextSpace(FSearchSpace);
    return {text ? text->Length() : 0, FModel ? FModel->FeatureCount() : 0};
}

void TSDN::ThrowIndexError(std::int32_t index) const {
    throw EListIndexError("List index out of bounds (" + std::to_string(index) + ")");
}

std::int32_t TSDN::AgentHypothesis(std::int32_t index) const {
    if (Home == THome::Arrays) return AHypothesis[static_cast<std::size_t>(index)];
    return static_cast<const TTextAgent&>(*AgentPtr(index)).Hypothesis;
}

void TSDN::ArrayReset() {
    const std::int32_t m = FeatureCountForDraws();
    FeatureSnapshot.resize(static_cast<std::size_t>(m));
    for (std::int32_t k = 0; k < m; ++k) FeatureSnapshot[static_cast<std::size_t>(k)] = FModel->FeatureAt(k);
    const TReseedArgs r = ReseedArguments();
    const auto range = static_cast<std::uint32_t>(r.Length) + static_cast<std::uint32_t>(r.Features);
    const std::uint32_t shift = 1u - static_cast<std::uint32_t>(r.Features);
    std::uint32_t seed = Random().State();
    FeatureSeed = seed;
    FeatureStride = 2;
    FeaturesPending = true;
    // Draws alternate: feature, hypothesis, feature, hypothesis, ...
    for (std::int32_t& next : ANext) {
        seed = TRandomSource::Step(TRandomSource::Step(seed));
        next = static_cast<std::int32_t>(kernels::ScaleU(seed, range) + shift);
    }
    Random().SetState(seed);
}

bool TSDN::ArrayTestPhase() {
    const std::int32_t m = FeatureCountForDraws();
    TestOffsets.resize(static_cast<std::size_t>(m));
    TestCharacters.resize(static_cast<std::size_t>(m));
    std::int32_t lowOffset = INT32_MAX, highOffset = INT32_MIN;
    for (std::int32_t k = 0; k < m; ++k) {
        const auto* f = dynamic_cast<const TTextFeature*>(FModel->FeatureAt(k));
        if (!f) return false;
        TestOffsets[static_cast<std::size_t>(k)] = f->Offset;
        TestCharacters[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(f->Character);
        lowOffset = std::min(lowOffset, f->Offset);
        highOffset = std::max(highOffset, f->Offset);
    }
    // The records of the last analysis describe the hypotheses about to be
    // replaced: build them now, unless Iterate analyses again right after.
    const bool ownCycle = InIterate && (typeid(*this) == typeid(TSDN) || typeid(*this) == typeid(TLatticeSDN));
    if (ClustersPending && !ownCycle) MaterialiseClusters();
    FeatureSnapshot.resize(static_cast<std::size_t>(m));
    for (std::int32_t k = 0; k < m; ++k) FeatureSnapshot[static_cast<std::size_t>(k)] = FModel->FeatureAt(k);
    const std::string& text = TextSpace(FSearchSpace)->Text;
    std::uint32_t seed = Random().State();
    FeatureSeed = seed;
    FeatureStride = 1;
    FeaturesPending = true;
    const bool match = PrepareMatchTable(text, lowOffset, highOffset);
    // A passing position p = h + offset lies in 1 .. L.
    KeyLow = 1 - static_cast<std::int64_t>(highOffset);
    KeyHigh = static_cast<std::int64_t>(text.size()) - lowOffset;
    KeyRangeKnown = true;
    const TTestArgs args{seed,
                         Population(),
                         m,
                         TestOffsets.data(),
                         TestCharacters.data(),
                         text.data(),
                         text.size(),
                         match ? MatchTable.data() : nullptr,
                         MatchLow,
                         static_cast<std::uint32_t>(MatchTable.size()),
                         PrepareKeyCollection()};
    CopiesFresh = false;
    FActiveCount = CurrentKernels().Test(args, ArrayView(), seed);
    KeysCollected = args.Keys != nullptr;
    Random().SetState(seed);
    return true;
}

bool TSDN::PrepareMatchTable(const std::string& text, std::int32_t lowOffset, std::int32_t highOffset) {
    // Worth it for a short model over a document of moderate length; the
    // document and model are public and may change between iterations, so
    // the table is compared with the copies it was made from every time.
    constexpr std::size_t MaxText = 1 << 16;
    const std::size_t m = TestOffsets.size();
    if (m > 32 || text.size() > MaxText || lowOffset < 0 || highOffset > (1 << 16)) return false;
    if (!MatchTable.empty() && text == MatchText && TestOffsets == MatchOffsets && TestCharacters == MatchCharacters)
        return true;
    MatchText = text;
    MatchOffsets = TestOffsets;
    MatchCharacters = TestCharacters;
    // Hypotheses at which some feature lies on the document: 1 - highOffset .. L - lowOffset.
    const auto length = static_cast<std::int64_t>(text.size());
    MatchLow = static_cast<std::int32_t>(1 - static_cast<std::int64_t>(highOffset));
    const std::int64_t high = length - lowOffset;
    MatchTable.assign(static_cast<std::size_t>(std::max<std::int64_t>(high - MatchLow + 1, 1)), 0);
    for (std::size_t k = 0; k < m; ++k) {
        const std::int64_t offset = TestOffsets[k];
        const auto c = static_cast<char>(TestCharacters[k]);
        for (std::int64_t p = 1; p <= length; ++p)
            if (text[static_cast<std::size_t>(p - 1)] == c)
                MatchTable[static_cast<std::size_t>(p - offset - MatchLow)] |= std::uint32_t{1} << k;
    }
    return true;
}

void TSDN::ArrayDiffusionPhase() {
    const std::int32_t n = Population();
    const TAgentArrays a = ArrayView();
    const TKernelSet& k = CurrentKernels();
    std::uint32_t seed = Random().State();
    const int kind = FAgentClass == TAgentClass::Text ? 0 : FAgentClass == TAgentClass::Tandem ? 1 : 2;
    k.FullDiffusion(kind, n, ContextRule(), ReseedArguments(), a, seed);
    Random().SetState(seed);
}

void TLatticeSDN::ArrayContactPass() {
    const std::int32_t population = Population();
    const TAgentArrays a = ArrayView();
    const TKernelSet& k = CurrentKernels();
    const int kind = AgentClass() == TAgentClass::Text ? 0 : AgentClass() == TAgentClass::Tandem ? 1 : 2;
    // The wrap tables, made again when the shape or the population changed.
    const std::int64_t n = Radius;
    const std::int64_t rows = (static_cast<std::int64_t>(population) - 1) / LatticeWidth + 1;
    const bool tables = n >= 0 && n <= (1 << 20) && rows <= (1 << 24);
    const std::int64_t shape[4] = {population, LatticeWidth, LatticeHeight, Radius};
    if (tables && !std::equal(shape, shape + 4, WrapShape)) {
        std::copy(shape, shape + 4, WrapShape);
        const auto wrap = [](std::int64_t v, std::int64_t period) {
            const std::int64_t r = v % period;
            return static_cast<std::int32_t>(r < 0 ? r + period : r);
        };
        RowWrap.resize(static_cast<std::size_t>(rows + 2 * n));
        for (std::size_t v = 0; v < RowWrap.size(); ++v) RowWrap[v] = wrap(static_cast<std::int64_t>(v) - n, LatticeHeight);
        ColWrap.resize(static_cast<std::size_t>(LatticeWidth + 2 * n));
        for (std::size_t v = 0; v < ColWrap.size(); ++v) ColWrap[v] = wrap(static_cast<std::int64_t>(v) - n, LatticeWidth);
    }
    const TLatticeArgs lattice{population,  LatticeWidth, LatticeHeight, Radius, tables ? RowWrap.data() : nullptr,
                               tables ? ColWrap.data() : nullptr};
    std::uint32_t seed = Random().State();
    const std::int32_t reached = k.LatticeContacts(lattice, a, seed);
    if (reached < population) {
        // A contact on a cell without an agent: the agents before it have
        // had their turn, the phase ends with the index error.
        ContactPass(kind, reached, ContextRule(), a);
        Random().SetState(seed);
        ThrowIndexError(a.Partner[reached]);
    }
    if (kind == 0) {
        k.PassiveFused(population, ContextRule(), ReseedArguments(), a, seed);
    } else {
        k.ActiveFused(kind == 2, population, ContextRule(), ReseedArguments(), a, seed);
    }
    Random().SetState(seed);
}

}  // namespace lexidrift
