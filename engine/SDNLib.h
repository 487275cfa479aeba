#pragma once
// Stochastic diffusion networks: the fully connected TSDN and the toroidal
// TLatticeSDN. A network owns its agents and cluster records, runs the SDS
// cycle (test phase, cluster analysis, diffusion phase) and answers the
// halting test. It never owns its model or search space.

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/BlitzLib.h"
#include "engine/AgentArrays.h"
#include "engine/AgentLib.h"
#include "engine/Kernels.h"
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

    // Every draw of the network (and of its agents when the network asks
    // them for a hypothesis) comes from `random`, which must outlive it.
    TSDN(TAgentClass agentClass, std::int32_t population, TSearchSpace* searchSpace,
         TRandomSource& random = ProcessRandom());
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
    // The source the network draws from: the process-wide one unless another
    // was handed in. Networks on sources of their own may run side by side.
    TRandomSource& Random() const { return *FRandom; }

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
    std::int32_t ClusterCount() const {
        return Arrays.ClustersPending() ? Arrays.PendingClusterCount() : static_cast<std::int32_t>(Clusters.size());
    }
    const TAgentCluster* ClusterAt(std::int32_t index) const;
    TAgent* BestAgent() const;
    virtual std::int32_t LargestClusterSize() const;
    // The population grouped by hypothesis key as the last analysis left it
    // (built when asked: the analysis itself needs only the groups).
    const std::vector<TAgent*>& SortedAgents() const;

    // The current hypothesis of agent `index` (0 .. Population - 1), read
    // where the state lives: the cluster image reads every agent per frame
    // and needs no agent objects for it.
    std::int32_t AgentHypothesis(std::int32_t index) const;
    // True while the agents' state lives in the network's arrays and the
    // kernels run (a population of the network's own class sharing its
    // model, document and context mode); false on the general path.
    //
    // Deriving a network: the kernels run for a derived class as for this
    // one. A phase overridden without calling this class's phase runs the
    // override's own code; one that asks for agents (AgentAt, ClusterAt,
    // SortedAgents, BestAgent) gets them filled from the arrays, and the
    // next phase of this class reads them back. Records asked for between a
    // test phase and the next analysis are those of the last analysis.
    bool RunsKernels() const { return Arrays.Holds(); }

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
    // Where the state lives. EnterArrays makes the arrays hold it (reading
    // the agent objects back when someone has been handed them) and says
    // whether the kernels may run; EnterObjects fills the agent objects from
    // the arrays, building the records of a counted analysis first.
    bool EnterArrays();
    void EnterObjects() const;
    // After an error in a kernel phase: the arrays stay the home of the state.
    [[noreturn]] void ThrowIndexError(std::int32_t index) const;
    TReseedArgs ReseedArguments() const;
    // The agent image's palette index of agent `index`, after PrepareCells.
    void PrepareCells() const;
    std::uint8_t CellColour(std::int32_t index) const;
    TAgent* const* AgentData() const { return Agents.data(); }
    void ReseedPass();
    // True when every agent is of the network's own agent class, which lets
    // the hot loops call the agents' operations without virtual dispatch.
    bool Uniform() const { return ForeignAgents == 0; }

    template <class A> void TestPhaseOf();
    template <class A> void ContactPassOf();
    template <class A> void ReseedPassOf();

private:
    friend class TLatticeSDN;
    // The array path (AgentArrays.h); every phase reads "the arrays hold the
    // state: let them do it, else the objects". Moving the state between the
    // representations changes nothing a caller can see, hence mutable.
    mutable TPopulationArrays Arrays;

    void GroupByKey();
    void GroupKeys(std::int64_t low, std::int64_t high, const std::uint8_t* active) const;
    void MaterialiseClusters() const;
    void CheckConfig();
    void SortClustersByCount() const;
    bool InArena(const TAgent* agent) const;
    void DestroyAgent(TAgent* agent);
    // The model's feature count, which the draws of Reset and the test phase
    // need to be at least 1 when there are agents (an index error otherwise).
    std::int32_t FeatureCountForDraws() const;

    // Halting.
    std::array<std::int32_t, HistorySize> FHistory{};
    std::int32_t FHistoryCursor = 0;
    std::int32_t Threshold = 20;
    std::int32_t Tolerance = 2;
    std::int32_t SteadyState = 100;

    // The population in population order. Agents made by CreateAgents live
    // side by side in one block (the hot loops walk them in order); agents
    // handed to AddAgent are owned one by one.
    std::vector<TAgent*> Agents;
    std::unique_ptr<std::byte[]> Arena;
    std::size_t ArenaBytes = 0;
    TModel* FModel = nullptr;
    TSearchSpace* FSearchSpace = nullptr;
    TRandomSource* FRandom;
    TAgentClass FAgentClass;
    std::int32_t FActiveCount = 0;
    std::int32_t ForeignAgents = 0;

    // The records of the last analysis (built on demand from a counted
    // one), and the grouped list, stale until asked for after an analysis.
    mutable std::vector<TAgentCluster> Clusters;
    mutable std::vector<TAgent*> FSortedAgents;
    mutable bool SortedStale = false;
    // Scratch space of the grouping, kept between iterations so that an
    // iteration allocates nothing once the sizes have settled.
    mutable std::vector<std::int32_t> Keys;
    mutable std::vector<std::int32_t> Buckets;
    mutable std::vector<std::int32_t> FirstOfKey;
    mutable std::vector<std::uint64_t> TouchedBits;
    mutable std::vector<std::int32_t> CountBuckets;
    mutable std::vector<TAgentCluster> ClusterScratch;
    mutable std::vector<std::uint8_t> ActiveScratch;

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
                std::int32_t radius, TSearchSpace* searchSpace, TRandomSource& random = ProcessRandom());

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

}  // namespace lexidrift
