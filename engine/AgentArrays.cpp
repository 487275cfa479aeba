// The array path: moving the state between the agent objects and the
// arrays, and the phases of the cycle on the arrays.

#include "engine/AgentArrays.h"

#include <algorithm>
#include <climits>

#include "engine/KernelsCommon.h"

namespace lexidrift {

namespace {
const TTextSearch* TextSpace(const TSearchSpace* space) { return dynamic_cast<const TTextSearch*>(space); }
}  // namespace

void TPopulationArrays::CheckConfig(const std::vector<TAgent*>& agents, const TModel* model, const TSearchSpace* space,
                                    bool uniform) {
    FConfigUniform = false;
    if (agents.empty() || !uniform || !TextSpace(space)) return;
    const TContextMode mode = agents.front()->ContextMode;
    for (const TAgent* a : agents)
        if (a->Model != model || a->SearchSpace != space || a->ContextMode != mode) return;
    CommonMode = mode;
    FConfigUniform = true;
}

bool TPopulationArrays::Enter(const std::vector<TAgent*>& agents) {
    if (Home) return FConfigUniform;
    if (!FConfigUniform) return false;
    // A caller may have made an agent active at the one hypothesis that
    // marks inactive agents in the arrays; such a population stays general.
    for (const TAgent* a : agents) {
        const auto& t = static_cast<const TTextAgent&>(*a);
        if (t.Active && t.Hypothesis == NoContact) return false;
    }
    Gather(agents);
    Home = true;
    return true;
}

void TPopulationArrays::Gather(const std::vector<TAgent*>& agents) {
    const std::size_t n = agents.size();
    AHypothesis.resize(n);
    ANext.resize(n);
    AContact.resize(n);
    APartner.resize(n);
    APusher.resize(n + 1);
    AKeep.resize(n);
    ARecruited.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& a = static_cast<const TTextAgent&>(*agents[i]);
        AHypothesis[i] = a.Hypothesis;
        ANext[i] = a.NextHypothesis;
        AContact[i] = a.Active ? a.Hypothesis : NoContact;
        AKeep[i] = a.KeepHypothesis;
        ARecruited[i] = a.Recruited;
    }
    KeyRangeKnown = false;
    KeysCollected = false;
}

void TPopulationArrays::Leave(const std::vector<TAgent*>& agents) {
    if (!Home) return;
    const std::size_t n = agents.size();
    // Agent i's feature came from draw stride * i + 1 of its phase.
    std::uint32_t seed = FeatureSeed;
    const auto m = static_cast<std::uint32_t>(FeatureSnapshot.size());
    const TRandomSource::TAffine stride = TRandomSource::Jump(static_cast<std::uint64_t>(FeatureStride));
    for (std::size_t i = 0; i < n; ++i) {
        auto& a = static_cast<TTextAgent&>(*agents[i]);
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
    Home = false;
}

void TPopulationArrays::Forget() {
    Home = false;
    FConfigUniform = false;
    FeaturesPending = false;
    DropAnalysis();
}

TAgentArrays TPopulationArrays::View() {
    return {AHypothesis.data(), ANext.data(),    AContact.data(), AKeep.data(),
            ARecruited.data(),  APartner.data(), APusher.data()};
}

void TPopulationArrays::SnapshotFeatures(const TModel& model, std::int32_t m, std::uint32_t seed, std::int32_t stride) {
    FeatureSnapshot.resize(static_cast<std::size_t>(m));
    for (std::int32_t k = 0; k < m; ++k) FeatureSnapshot[static_cast<std::size_t>(k)] = model.FeatureAt(k);
    FeatureSeed = seed;
    FeatureStride = stride;
    FeaturesPending = true;
}

void TPopulationArrays::Reset(const TModel& model, std::int32_t m, TReseedArgs reseed, TRandomSource& random) {
    const auto range = static_cast<std::uint32_t>(reseed.Length) + static_cast<std::uint32_t>(reseed.Features);
    const std::uint32_t shift = 1u - static_cast<std::uint32_t>(reseed.Features);
    std::uint32_t seed = random.State();
    SnapshotFeatures(model, m, seed, 2);
    // Draws alternate: feature, hypothesis, feature, hypothesis, ...
    for (std::int32_t& next : ANext) {
        seed = TRandomSource::Step(TRandomSource::Step(seed));
        next = static_cast<std::int32_t>(kernels::ScaleU(seed, range) + shift);
    }
    random.SetState(seed);
}

bool TPopulationArrays::Test(const TModel& model, std::int32_t m, const std::string& text, TRandomSource& random,
                             std::int32_t& active) {
    TestOffsets.resize(static_cast<std::size_t>(m));
    TestCharacters.resize(static_cast<std::size_t>(m));
    std::int32_t lowOffset = INT32_MAX, highOffset = INT32_MIN;
    for (std::int32_t k = 0; k < m; ++k) {
        const auto* f = dynamic_cast<const TTextFeature*>(model.FeatureAt(k));
        if (!f) return false;
        TestOffsets[static_cast<std::size_t>(k)] = f->Offset;
        TestCharacters[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(f->Character);
        lowOffset = std::min(lowOffset, f->Offset);
        highOffset = std::max(highOffset, f->Offset);
    }
    // The records of a counted analysis describe the hypotheses about to be
    // replaced: keep those (and the flags) aside until the next analysis, in
    // case someone asks for the records in between.
    if (FClustersPending && !SnapshotHeld) {
        AnalysedHypothesis.swap(AHypothesis);
        AnalysedContact.swap(AContact);
        AHypothesis.resize(ANext.size());
        AContact.resize(ANext.size());
        SnapshotHeld = true;
    }
    std::uint32_t seed = random.State();
    SnapshotFeatures(model, m, seed, 1);
    const bool match = PrepareMatchTable(text, lowOffset, highOffset);
    // A passing position p = h + offset lies in 1 .. L.
    KeyLow = 1 - static_cast<std::int64_t>(highOffset);
    KeyHigh = static_cast<std::int64_t>(text.size()) - lowOffset;
    KeyRangeKnown = true;
    const TTestArgs args{seed,
                         static_cast<std::int32_t>(ANext.size()),
                         m,
                         TestOffsets.data(),
                         TestCharacters.data(),
                         text.data(),
                         text.size(),
                         match ? MatchTable.data() : nullptr,
                         MatchLow,
                         static_cast<std::uint32_t>(MatchTable.size()),
                         PrepareKeyCollection()};
    active = CurrentKernels().Test(args, View(), seed);
    KeysCollected = args.Keys != nullptr;
    random.SetState(seed);
    return true;
}

bool TPopulationArrays::PrepareMatchTable(const std::string& text, std::int32_t lowOffset, std::int32_t highOffset) {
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

void TPopulationArrays::Diffuse(TAgentClass kind, TReseedArgs reseed, TRandomSource& random) {
    const auto n = static_cast<std::int32_t>(ANext.size());
    const TAgentArrays a = View();
    const TKernelSet& k = CurrentKernels();
    std::uint32_t seed = random.State();
    const int kernelKind = kind == TAgentClass::Text ? 0 : kind == TAgentClass::Tandem ? 1 : 2;
    k.FullDiffusion(kernelKind, n, Rule(), reseed, a, seed);
    random.SetState(seed);
}

std::int32_t TPopulationArrays::LatticeDiffuse(TAgentClass kind, TLatticeShape shape, TReseedArgs reseed,
                                               TRandomSource& random) {
    const auto population = static_cast<std::int32_t>(ANext.size());
    const TAgentArrays a = View();
    const TKernelSet& k = CurrentKernels();
    const int kernelKind = kind == TAgentClass::Text ? 0 : kind == TAgentClass::Tandem ? 1 : 2;
    // The wrap tables, made again when the shape or the population changed.
    const std::int64_t n = shape.Radius;
    const std::int64_t rows = (static_cast<std::int64_t>(population) - 1) / shape.Width + 1;
    const bool tables = n >= 0 && n <= (1 << 20) && rows <= (1 << 24);
    const std::int64_t key[4] = {population, shape.Width, shape.Height, shape.Radius};
    if (tables && !std::equal(key, key + 4, WrapShape)) {
        std::copy(key, key + 4, WrapShape);
        const auto wrap = [](std::int64_t v, std::int64_t period) {
            const std::int64_t r = v % period;
            return static_cast<std::int32_t>(r < 0 ? r + period : r);
        };
        RowWrap.resize(static_cast<std::size_t>(rows + 2 * n));
        for (std::size_t v = 0; v < RowWrap.size(); ++v) RowWrap[v] = wrap(static_cast<std::int64_t>(v) - n, shape.Height);
        ColWrap.resize(static_cast<std::size_t>(shape.Width + 2 * n));
        for (std::size_t v = 0; v < ColWrap.size(); ++v) ColWrap[v] = wrap(static_cast<std::int64_t>(v) - n, shape.Width);
    }
    const TLatticeArgs lattice{population,   shape.Width, shape.Height, shape.Radius, tables ? RowWrap.data() : nullptr,
                               tables ? ColWrap.data() : nullptr};
    std::uint32_t seed = random.State();
    const std::int32_t reached = k.LatticeContacts(lattice, a, seed);
    if (reached < population) {
        // A contact on a cell without an agent: the agents before it have
        // had their turn, the phase ends with the index error.
        ContactPass(kernelKind, reached, Rule(), a);
        random.SetState(seed);
        return a.Partner[reached];
    }
    if (kernelKind == 0) {
        k.PassiveFused(population, Rule(), reseed, a, seed);
    } else {
        k.ActiveFused(kernelKind == 2, population, Rule(), reseed, a, seed);
    }
    random.SetState(seed);
    return -1;
}

void TPopulationArrays::DropAnalysis() {
    FClustersPending = false;
    SnapshotHeld = false;
}

bool TPopulationArrays::Materialise(std::vector<std::int32_t>& keys, std::vector<std::uint8_t>& active) {
    if (!FClustersPending) return false;
    const std::vector<std::int32_t>& hypothesis = SnapshotHeld ? AnalysedHypothesis : AHypothesis;
    const std::vector<std::int32_t>& contact = SnapshotHeld ? AnalysedContact : AContact;
    keys.assign(hypothesis.begin(), hypothesis.end());
    active.resize(contact.size());
    for (std::size_t i = 0; i < contact.size(); ++i) active[i] = contact[i] != NoContact;
    DropAnalysis();
    return true;
}

void TPopulationArrays::Count() {
    // Only the active agents' keys are counted; the analysis replaces the
    // one whose hypotheses a test phase may have moved aside.
    SnapshotHeld = false;
    const std::size_t n = AContact.size();
    const std::int32_t* contact = AContact.data();
    std::int64_t low = KeyLow, high = KeyHigh;
    if (!KeyRangeKnown) {
        low = INT32_MAX;
        high = INT32_MIN;
        for (std::size_t i = 0; i < n; ++i) {
            if (contact[i] == NoContact) continue;
            low = std::min<std::int64_t>(low, contact[i]);
            high = std::max<std::int64_t>(high, contact[i]);
        }
    }
    FPendingClusterCount = 0;
    FPendingLargest = 0;
    FClustersPending = true;
    if (high < low) return;
    const std::int64_t range = high - low + 1;
    if (range > static_cast<std::int64_t>(analysis::CountingBucketsPerAgent * n + analysis::CountingKeyFloor)) {
        // Far more possible keys than agents: sort the active keys.
        TouchedKeys.clear();
        for (std::size_t i = 0; i < n; ++i)
            if (contact[i] != NoContact) TouchedKeys.push_back(contact[i]);
        std::sort(TouchedKeys.begin(), TouchedKeys.end());
        for (std::size_t i = 0; i < TouchedKeys.size();) {
            std::size_t j = i;
            while (j < TouchedKeys.size() && TouchedKeys[j] == TouchedKeys[i]) ++j;
            ++FPendingClusterCount;
            FPendingLargest = std::max(FPendingLargest, static_cast<std::int32_t>(j - i));
            i = j;
        }
        return;
    }
    // Eight interleaved tables keep the agents of one key from forming a
    // chain of dependent increments; a wide range, whose keys rarely repeat
    // within a few agents, gets one table (4 bytes a key, not 32).
    const std::size_t Ways = range <= static_cast<std::int64_t>(analysis::CountingBucketsPerAgent * n + analysis::GroupingBucketFloor) ? 8 : 1;
    const auto stride = static_cast<std::size_t>(range);
    if (CountTable.size() < Ways * stride) CountTable.assign(Ways * stride, 0);
    TouchedKeys.resize(2 * n + 17);
    std::int32_t* __restrict table = CountTable.data();
    std::int32_t* __restrict others = TouchedKeys.data();
    std::int32_t* __restrict touched = others + n + 16;
    const auto base = static_cast<std::uint32_t>(low);
    // The key of the last largest cluster is counted in a register (once a
    // search converges most active agents hold it); the other active keys
    // are gathered into a list without a branch and counted in the table,
    // by the test kernel when it could.
    const auto usual = static_cast<std::uint32_t>(UsualKey);
    std::int32_t usualCount = 0;
    std::size_t otherCount;
    if (KeysCollected && KeyRangeKnown && CollectedKeys.Out == others) {
        otherCount = CollectedKeys.Written;
        usualCount = CollectedKeys.UsualCount;
    } else {
        const bool usualValid =
            usual != static_cast<std::uint32_t>(NoContact) && usual - base < static_cast<std::uint32_t>(range);
        otherCount = CurrentKernels().CompactKeys(contact, static_cast<std::int32_t>(n), usual, usualValid, base, others,
                                                  usualCount);
    }
    KeysCollected = false;
    std::size_t touchedCount = 0;
    // A wide range's table outgrows the caches: ask for the entries a few
    // keys ahead (the list of keys is known).
    const bool ahead = Ways == 1 && stride > (std::size_t{1} << 16);
    for (std::size_t t = 0; t < otherCount; ++t) {
#if defined(__GNUC__)
        if (ahead && t + 16 < otherCount) __builtin_prefetch(table + static_cast<std::uint32_t>(others[t + 16]), 1);
#endif
        const auto slot = static_cast<std::uint32_t>(others[t]);
        std::int32_t* cell = table + (t & (Ways - 1)) * stride + slot;
        const std::int32_t before = *cell;
        *cell = before + 1;
        touched[touchedCount] = static_cast<std::int32_t>(slot);
        touchedCount += static_cast<std::size_t>(before == 0);
    }
    if (usualCount > 0) {
        const std::uint32_t slot = usual - base;
        table[slot] += usualCount;
        touched[touchedCount++] = static_cast<std::int32_t>(slot);
    }
    std::int32_t clusters = 0, largest = 0;
    std::uint32_t largestSlot = 0;
    for (std::size_t t = 0; t < touchedCount; ++t) {
        const auto slot = static_cast<std::size_t>(touched[t]);
        std::int32_t total = 0;
        for (std::size_t w = 0; w < Ways; ++w) {
            total += table[w * stride + slot];
            table[w * stride + slot] = 0;
        }
        clusters += total > 0;
        if (total > largest) {
            largest = total;
            largestSlot = static_cast<std::uint32_t>(slot);
        }
    }
    FPendingClusterCount = clusters;
    FPendingLargest = largest;
    UsualKey = largest > 0 ? static_cast<std::int32_t>(largestSlot + base) : NoContact;
}

TKeyCollection* TPopulationArrays::PrepareKeyCollection() {
    // Only for the counting pass Count will take, with the same range, base
    // and usual key.
    KeysCollected = false;
    const std::size_t n = ANext.size();
    const std::int64_t range = KeyHigh - KeyLow + 1;
    if (!KeyRangeKnown || range < 1 ||
        range > static_cast<std::int64_t>(analysis::CountingBucketsPerAgent * n + analysis::CountingKeyFloor))
        return nullptr;
    TouchedKeys.resize(2 * n + 17);
    const auto base = static_cast<std::uint32_t>(KeyLow);
    const auto usual = static_cast<std::uint32_t>(UsualKey);
    const bool usualValid =
        usual != static_cast<std::uint32_t>(NoContact) && usual - base < static_cast<std::uint32_t>(range);
    CollectedKeys = {usual, usualValid, base, TouchedKeys.data(), 0, 0};
    return &CollectedKeys;
}

}  // namespace lexidrift
