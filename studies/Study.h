#pragma once
// A study: every cell of a factorial design run for a number of trials,
// each trial kept as its own record, and the spread of each cell's trials.
//
// Every cell x trial draws from seeds of its own, by the per-trial
// derivation of the experiments with the cell in the place of the point
// (TrialSeed(seed, cell, trial); a generated document from
// SearchSpaceSeed(seed, cell)). A trial therefore gives the same counts in
// whichever process and order it runs, and the records and summaries are
// the same for any number of workers and any split into shards.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/WorkAside.h"
#include "generator/Generator.h"
#include "settings/Settings.h"
#include "studies/Design.h"
#include "studies/Spread.h"
#include "studies/TrialMeasures.h"

namespace lexidrift {

// Studies are not held to the window's 1000-iteration cap.
inline constexpr std::int32_t StudyMaxIterations = 1000000;
inline constexpr std::int32_t StudyMaxTrials = 100000;

struct TStudyRequest {
    SearchSettings Base;
    TDesign Design;
    TDesignLimits Limits;
    std::int32_t Trials = 10;
    std::int32_t Iterations = 200;
    std::uint32_t Seed = 0;
    TConvergenceRule Rule;
    // A given document and search string for every cell; without them each
    // cell generates its own from its generator settings.
    std::optional<std::string> Document;
    std::optional<std::string> Search;
    std::optional<std::int32_t> TargetKept;  // for every cell, unless a factor sets it
    // The position whose first holder target_found reports (from 1), in
    // every cell; without it a generated document's target, and nothing
    // for a given document. WatchTarget: the generated target was named.
    std::optional<std::int32_t> WatchPosition;
    bool WatchTarget = false;
    std::int32_t Workers = 1;                // processes; 1 runs everything here
    bool KeepCurves = false;                 // keep each trial's counts per iteration
    // Only these global trials (cell x trials + trial), for a shard; all when empty.
    std::int32_t ShardIndex = 0;
    std::int32_t ShardCount = 1;
};

struct TStudyTrial {
    std::int32_t Cell = 0;
    std::int32_t Trial = 0;
    std::uint32_t Seed = 0;     // the trial's starting state
    std::uint32_t EndSeed = 0;  // the state it left
    bool Done = false;
    std::string Error;  // a trial that failed
    TTrialMeasure Measure;      // on the halting's measure (largest cluster or active count)
    std::optional<std::int32_t> TargetFound;  // first iteration an agent held the watched position or target
    std::vector<std::int32_t> Largest;  // per iteration, when curves are kept
    std::vector<std::int32_t> Active;
    // Per iteration, the agents holding the watched position or target,
    // when curves are kept and the cell has one.
    std::vector<std::int32_t> Watched;
};

struct TStudyCell {
    std::vector<TCellSetting> Settings;
    std::int32_t Population = 0;
    std::optional<TGroundTruth> Truth;  // a generated document's planted blocks
    std::uint32_t SearchSpaceSeed = 0;
    std::int32_t Finished = 0;  // trials done
    TSpread Level;        // tail level in share of the population, every finished trial
    TSpread Convergence;  // iterations, the converged trials; NotConverged counts the rest
};

struct TStudyProgress {
    virtual ~TStudyProgress() = default;
    virtual void Progress(std::int64_t /*done*/, std::int64_t /*total*/) {}
    virtual bool StopRequested() { return false; }
    // As TProgressSink::OfferAside: worker processes read on while a long
    // report is made between Begin() and End().
    virtual void OfferAside(TWorkAside* /*aside*/) {}
};

struct TStudyResult {
    std::vector<TStudyCell> Cells;
    std::vector<TStudyTrial> Trials;  // every trial of this run (all, or the shard's), in global order
    bool Stopped = false;
    std::string Error;  // the first failed trial's error
    bool Complete() const { return !Stopped && Error.empty(); }
};

// Checks the request (design, limits, trials, iterations, kept counts):
// EDesignError for a bad one.
void CheckStudy(const TStudyRequest& request);

TStudyResult RunStudy(const TStudyRequest& request, TStudyProgress& progress);

// Every cell's record (its settings, population, generated document's
// ground truth) without running a trial: what a merge of shards fills with
// the shards' trials.
TStudyResult PlanStudyCells(const TStudyRequest& request);

// Fills the cells' summaries from the trials (after a run or a merge).
void SummariseCells(TStudyResult& result, std::int32_t trialsPerCell);

}  // namespace lexidrift
