#pragma once
// Stochastic diffusion networks: the fully connected TSDN and the toroidal
// TLatticeSDN. A network owns its agents and cluster records, runs the SDS
// cycle (test phase, cluster analysis, diffusion phase) and answers the
// halting test. It never owns its model or search space.

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/BlitzLib.h"
#include "engine/AgentLib.h"
#include "engine/TextLib.h"

namespace lexidrift {

// An index outside a list: a programming error, reported as an exception so
// that callers (the lattice population sweep) can end cleanly.
class EListIndexError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

struct TAgentCluster {
    TAgent* Agent = nullptr;  // representative, not owned; may be inactive
    std::int32_t Count = 0;   // active agents at the cluster's hypothesis
};

class TSDN {
public:
    static constexpr std::int32_t HistorySize = 13;

    TSDN(TAgentClass agentClass, std::int32_t population, TSearchSpace* searchSpace);
    virtual ~TSDN();
    TSDN(const TSDN&) = delete;
    TSDN& operator=(const TSDN&) = delete;

    // Population
    void AddAgent(std::unique_ptr<TAgent> agent);
    void CreateAgents(std::int32_t n);
    void ClearAgents();
    TAgent& AgentAt(std::int32_t index) const;
    std::int32_t Population() const { return static_cast<std::int32_t>(Agents.size()); }
    TAgentClass AgentClass() const { return FAgentClass; }

    void SetModel(TModel* model);
    void SetSearchSpace(TSearchSpace* searchSpace);
    void SetContextMode(TContextMode mode);
    TModel* Model() const { return FModel; }
    TSearchSpace* SearchSpace() const { return FSearchSpace; }

    // The cycle
    void Reset();
    void Iterate();
    virtual void TestPhase();
    virtual void DiffusionPhase();
    std::int32_t ActiveCount() const { return FActiveCount; }
    double ActivityPercent() const;

    // Displays: writes one cell per agent into an 8-bit buffer whose image
    // area is areaWidth x areaHeight pixels, each cell `pitch` pixels wide.
    virtual void DrawAgents(const TBitmap8& buffer, std::int32_t areaWidth, std::int32_t areaHeight,
                            std::int32_t pitch) const;

    // Cluster analysis
    virtual void AnalyseClusters();
    void ClearClusters();
    std::int32_t ClusterCount() const { return static_cast<std::int32_t>(Clusters.size()); }
    const TAgentCluster* ClusterAt(std::int32_t index) const;
    TAgent* BestAgent() const;
    virtual std::int32_t LargestClusterSize() const;
    // The population grouped by hypothesis key as the last analysis left it
    // (built when asked: the analysis itself needs only the groups).
    const std::vector<TAgent*>& SortedAgents() const;

    // Halting
    bool HasConverged();
    void ClearHistory();
    void SetThreshold(std::int32_t percent) { Threshold = percent; }
    void SetTolerance(std::int32_t percent) { Tolerance = percent; }
    void SetSteadyState(std::int32_t percent) { SteadyState = percent; }
    std::int32_t GetThreshold() const { return Threshold; }
    std::int32_t GetTolerance() const { return Tolerance; }
    std::int32_t GetSteadyState() const { return SteadyState; }
    const std::array<std::int32_t, HistorySize>& History() const { return FHistory; }
    std::int32_t HistoryCursor() const { return FHistoryCursor; }

    std::int32_t Iteration = 0;
    bool AutoDetect = true;
    bool WeakHalting = false;

protected:
    TAgent* AgentPtr(std::int32_t index) const { return Agents[static_cast<std::size_t>(index)]; }
    TAgent* const* AgentData() const { return Agents.data(); }
    void ReseedPass();
    // True when every agent is of the network's own agent class, which lets
    // the hot loops call the agents' operations without virtual dispatch.
    bool Uniform() const { return ForeignAgents == 0; }

    template <class A> void TestPhaseOf();
    template <class A> void ContactPassOf();
    template <class A> void ReseedPassOf();

private:
    void GroupByKey();
    void SortClustersByCount();
    bool InArena(const TAgent* agent) const;
    void DestroyAgent(TAgent* agent);
    // The model's feature count, which the draws of Reset and the test phase
    // need to be at least 1 when there are agents (an index error otherwise).
    std::int32_t FeatureCountForDraws() const;

    std::array<std::int32_t, HistorySize> FHistory{};
    std::int32_t FHistoryCursor = 0;
    std::int32_t Threshold = 20;
    std::int32_t Tolerance = 2;
    std::int32_t SteadyState = 100;
    std::vector<TAgentCluster> Clusters;
    // The population in population order. Agents made by CreateAgents live
    // side by side in one block (the hot loops walk them in order); agents
    // handed to AddAgent are owned one by one.
    std::vector<TAgent*> Agents;
    std::unique_ptr<std::byte[]> Arena;
    std::size_t ArenaBytes = 0;
    mutable std::vector<TAgent*> FSortedAgents;
    mutable bool SortedStale = false;
    TModel* FModel = nullptr;
    TSearchSpace* FSearchSpace = nullptr;
    TAgentClass FAgentClass;
    std::int32_t FActiveCount = 0;
    std::int32_t ForeignAgents = 0;

    // Scratch space of the cluster analysis, kept between iterations so that
    // an iteration allocates nothing once the sizes have settled.
    std::vector<std::int32_t> Keys;
    std::vector<std::int32_t> Buckets;
    std::vector<std::int32_t> FirstOfKey;
    std::vector<std::uint64_t> TouchedBits;
    std::vector<std::int32_t> CountBuckets;
    std::vector<TAgentCluster> ClusterScratch;

protected:
    // Copies of every agent's Active flag and current hypothesis in
    // population order, written by the test phase. Neither changes during a
    // diffusion phase, so the passive contact pass reads the contacted agent
    // here instead of in its object (a cache miss per contact otherwise).
    struct TFeatureEntry {
        TFeature* Feature;
        std::int32_t Offset;
        char Character;
    };
    std::vector<TFeatureEntry> FeatureTable;
    std::vector<std::uint8_t> ActiveOf;
    std::vector<std::int32_t> HypothesisOf;
    bool CopiesFresh = false;
    bool PassiveCopiesUsable() const;
};

class TLatticeSDN : public TSDN {
public:
    TLatticeSDN(TAgentClass agentClass, std::int32_t latticeWidth, std::int32_t latticeHeight,
                std::int32_t radius, TSearchSpace* searchSpace);

    void DiffusionPhase() override;
    void DrawAgents(const TBitmap8& buffer, std::int32_t areaWidth, std::int32_t areaHeight,
                    std::int32_t pitch) const override;

    std::int32_t LatticeWidth;
    std::int32_t LatticeHeight;
    std::int32_t Radius;

private:
    template <class A> void ContactPassOf();
    std::int32_t ContactOf(std::int32_t row, std::int32_t col, TRandomSource& random) const;
};

// 32-bit two's-complement arithmetic without undefined behaviour: the halting
// settings accept any integer, so N x percent may leave the 32-bit range.
inline std::int32_t WrapMul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
inline std::int32_t WrapAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t WrapSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace lexidrift
