#pragma once
// The array path of a network: the agents' state in population order, one
// array per field, run by the kernels (Kernels.h). While the arrays hold the
// state, the agent objects are views, filled when someone asks for an agent
// (Leave) and read back before the next engine operation (Enter). Model,
// search space and context mode always live in the objects; the arrays keep
// what the kernels need of them for as long as they stay the same.
//
// Every flag here sits beside the state it guards:
//   Home            the arrays hold the truth (else the objects do)
//   ConfigUniform   the population may live here at all
//   FeaturesPending the features the last phase handed out are not yet in the objects
//   KeyRangeKnown   the key range of the last test is known without a pass
//   KeysCollected   the test kernel has already made the count's first pass
//   ClustersPending the last analysis was only counted; its records are built on demand
//   SnapshotHeld    the hypotheses that analysis saw were moved aside by a test phase
// The network owns the agents and asks; nothing here knows about networks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Random.h"
#include "engine/AgentLib.h"
#include "engine/Kernels.h"
#include "engine/TextLib.h"

namespace lexidrift {

// How large a key range the cluster analysis counts in buckets (else it
// sorts). Counting keeps a bucket per possible key, and the buckets stay
// allocated between iterations; only those of keys that occur are touched,
// so the range costs memory, not time. It is counted while it spans at most
// this many buckets per agent plus a floor that even a small population may
// use; a wider range (a document replaced mid-run) is sorted instead.
namespace analysis {
inline constexpr std::size_t CountingBucketsPerAgent = 4;
// The full analysis: 65536 buckets of a count and a first agent, 512 KiB.
inline constexpr std::size_t GroupingBucketFloor = std::size_t{1} << 16;
// The counting-only pass: 2^21 keys, of one 32-bit count in each of its
// interleaved tables.
inline constexpr std::size_t CountingKeyFloor = std::size_t{1} << 21;
}  // namespace analysis

// A lattice as the contact kernel needs it.
struct TLatticeShape {
    std::int32_t Width;
    std::int32_t Height;
    std::int32_t Radius;
};

class TPopulationArrays {
public:
    // --- Where the state lives.
    bool Holds() const { return Home; }
    // Whether a population may live in the arrays: every agent of the
    // network's own class (`uniform`), on the network's model and text
    // document, all with one context mode. Called whenever one of these
    // changes; a population that may not stays with the objects.
    void CheckConfig(const std::vector<TAgent*>& agents, const TModel* model, const TSearchSpace* space, bool uniform);
    bool ConfigUniform() const { return FConfigUniform; }
    // With the objects holding the state, reads them into the arrays, which
    // hold it afterwards; false (nothing changes) when the last CheckConfig
    // refused the population or an agent's state has no array form.
    bool Enter(const std::vector<TAgent*>& agents);
    // Writes the state into the objects, which hold it afterwards. The
    // records of a counted analysis must have been materialised before.
    void Leave(const std::vector<TAgent*>& agents);
    // The population was dropped.
    void Forget();

    // --- The phases. Each draws from `random` exactly what the objects'
    // loops would draw, in the same order.
    // Reset: a feature and a hypothesis per agent; `m` >= 1 features.
    void Reset(const TModel& model, std::int32_t m, TReseedArgs reseed, TRandomSource& random);
    // The test phase; false (nothing changed) when a feature is no text
    // feature. `active` receives the number of agents that passed.
    bool Test(const TModel& model, std::int32_t m, const std::string& text, TRandomSource& random,
              std::int32_t& active);
    // The fully connected diffusion phase: contacts, then the re-seed pass.
    void Diffuse(TAgentClass kind, TReseedArgs reseed, TRandomSource& random);
    // The lattice's diffusion phase. Returns -1, or the cell without an
    // agent that some agent contacted: the agents before it have had their
    // turn and the phase ends there (the network reports the index error).
    std::int32_t LatticeDiffuse(TAgentClass kind, TLatticeShape shape, TReseedArgs reseed, TRandomSource& random);

    // --- The counted analysis: cluster count and largest size only.
    void Count();
    bool ClustersPending() const { return FClustersPending; }
    std::int32_t PendingClusterCount() const { return FPendingClusterCount; }
    std::int32_t PendingLargest() const { return FPendingLargest; }
    // Hands out what the counted analysis saw, every agent's hypothesis
    // (`keys`) and whether it was active, so the records can be built;
    // false when no counted analysis is pending. The analysis is then done.
    bool Materialise(std::vector<std::int32_t>& keys, std::vector<std::uint8_t>& active);
    void DropAnalysis();

    // --- Reading one agent while the arrays hold the state.
    std::int32_t Hypothesis(std::int32_t index) const { return AHypothesis[static_cast<std::size_t>(index)]; }
    // The hypothesis when active, else NoContact.
    std::int32_t Contact(std::int32_t index) const { return AContact[static_cast<std::size_t>(index)]; }

private:
    void Gather(const std::vector<TAgent*>& agents);
    TAgentArrays View();
    TContextRule Rule() const { return {CommonMode == cmFree, CommonMode != cmNone && CommonMode != cmFree}; }
    void SnapshotFeatures(const TModel& model, std::int32_t m, std::uint32_t seed, std::int32_t stride);
    bool PrepareMatchTable(const std::string& text, std::int32_t lowOffset, std::int32_t highOffset);

    // Where the state lives, and whether it may live here.
    bool Home = false;
    bool FConfigUniform = false;
    TContextMode CommonMode = cmNone;

    // The agents' fields; Partner and Pusher are the kernels' scratch.
    std::vector<std::int32_t> AHypothesis, ANext, AContact, APartner, APusher;
    std::vector<std::uint8_t> AKeep, ARecruited;

    // The features handed out by the last phase that gave features,
    // regenerated from its starting state when the objects are filled:
    // agent i's came from draw Stride * i + 1 of that phase.
    bool FeaturesPending = false;
    std::uint32_t FeatureSeed = 0;
    std::int32_t FeatureStride = 1;
    std::vector<TFeature*> FeatureSnapshot;
    std::vector<std::int32_t> TestOffsets;
    std::vector<std::uint8_t> TestCharacters;

    // The match table and the document and features it was made from (the
    // document and model are public and may change between iterations).
    std::vector<std::uint32_t> MatchTable;
    std::string MatchText;
    std::vector<std::int32_t> MatchOffsets;
    std::vector<std::uint8_t> MatchCharacters;
    std::int32_t MatchLow = 0;

    // The counted analysis. Until the next test phase the arrays still hold
    // the hypotheses and flags it saw; a test phase moves them aside (a swap,
    // not a copy) so that the records can still be built afterwards.
    bool FClustersPending = false;
    std::int32_t FPendingClusterCount = 0;
    std::int32_t FPendingLargest = 0;
    bool SnapshotHeld = false;
    std::vector<std::int32_t> AnalysedHypothesis, AnalysedContact;
    // The range of the contact words the last test phase can have written.
    bool KeyRangeKnown = false;
    std::int64_t KeyLow = 0, KeyHigh = 0;
    std::vector<std::int32_t> CountTable;
    std::int32_t UsualKey = NoContact;
    std::vector<std::int32_t> TouchedKeys;
    // The count's first pass, made by the test kernel of this iteration
    // (KeysCollected until the count has used it or the arrays are read again).
    TKeyCollection* PrepareKeyCollection();
    TKeyCollection CollectedKeys{};
    bool KeysCollected = false;

    // The lattice's wrap tables and the shape and population they were made for.
    std::vector<std::int32_t> RowWrap, ColWrap;
    std::int64_t WrapShape[4] = {-1, -1, -1, -1};
};

}  // namespace lexidrift
