#pragma once
// A convergence experiment, as the options window's "Draw Me a &Graph!" runs
// it, for the command line and the Python module alike: a request (settings,
// a given document or a generated search space, the sweep's bounds, seed,
// streams and workers) in; the chart and the progress sinks during the work;
// an outcome (the result, seeds, messages, what was searched) out.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "front/DocumentSource.h"
#include "front/ExperimentInputs.h"
#include "front/ParallelTrials.h"
#include "front/Workers.h"
#include "experiments/Experiment.h"

namespace lexidrift::front {

struct TExperimentRequest {
    // The experiment's kind is Settings.ParameterToVary.
    SearchSettings Settings;
    // Searched at every point instead of a generated search space (which it
    // switches off), with Search as the search string.
    std::optional<TGivenDocument> Document;
    std::string Search;
    TSweepBounds Bounds;
    std::uint32_t Seed = DefaultSeed();
    TParallelPlan Plan;
    // Trials computed elsewhere (merged shards), taken instead of computed:
    // streams made on the experiment's random source.
    std::function<std::unique_ptr<TTrialStreams>(TRandomSource& random)> GivenTrials;
    // The given trials themselves, in global order, for KeepTrials.
    const std::map<std::int64_t, TTrialOutcome>* GivenRecords = nullptr;
    // Keep every trial (KeptTrials) besides the averages.
    bool KeepTrials = false;
    // With KeepTrials: each trial the result may be made of is handed here
    // with its measure's curve (`counts[i]` after iteration i + 1) once it
    // is final (the trials of a point after it is averaged, in trial order;
    // the others when KeptTrials is asked), perhaps more than once; the
    // first call is the one to keep. Unless KeepCurves, the kept trials
    // then come without their curves: what a long sweep needs of its trials
    // is a few measures each, and its curves would not fit in memory.
    std::function<void(std::int32_t point, std::int32_t trial, std::span<const std::int32_t> counts,
                       std::int32_t population)>
        Judge;
    bool KeepCurves = true;

    // A given document switches the generated search space off.
    bool GeneratesSearchSpace() const { return Settings.GenerateSearchSpace && !Document; }
};

struct TExperimentOutcome {
    const TExperimentResult* Result = nullptr;
    std::uint32_t StartingSeed = 0;
    std::uint32_t FinalSeed = 0;
    // The window's information boxes, as text.
    std::vector<std::string> Messages;
    // What was searched: for reproduction headers.
    std::string DocumentDescription;
    std::int64_t DocumentLength = 0;
    std::string SearchString;
};

// Where a request's document, search string and "generate" say against each
// other: a generated search space has its own search string, and a document
// of one's own is no generated search space. Each caller words it in its own
// terms (flags, keywords).
enum class TSourceConflict { None, GenerateWithDocument, SearchWithoutDocument };
TSourceConflict SourceConflict(bool documentGiven, bool searchGiven, bool generateGiven,
                               const SearchSettings& settings);

// The averaged measure as a percentage of the population, as the chart's
// left axis shows it.
long double PercentOfPopulation(long double measure, std::int32_t population);

// One trial of an experiment as it went into the averages.
struct TKeptTrial {
    std::int32_t Point = 0;
    std::int32_t Trial = 0;
    // The state its network's random source started from: the per-trial
    // seed, or with sequential streams the state the trial before left.
    std::uint32_t Seed = 0;
    std::int32_t Population = 0;       // the network the trial ran on
    std::vector<std::int32_t> Counts;  // the measure after each iteration
    // The other count after each iteration (TTrialCurve::Companion); empty
    // for trials read from shard files.
    std::vector<std::int32_t> Companion;
};

class TKeepingStreams;

class TExperimentSession {
public:
    // With per-trial streams and jobs, forks the worker processes here:
    // before the caller opens any output file or makes a window object.
    explicit TExperimentSession(TExperimentRequest request);
    ~TExperimentSession();
    TExperimentSession(const TExperimentSession&) = delete;
    TExperimentSession& operator=(const TExperimentSession&) = delete;

    const TExperimentRequest& Request() const { return FRequest; }
    TParameterToVary Kind() const { return FRequest.Settings.ParameterToVary; }
    // Points of the experiment: the sweep's, or 1.
    std::int32_t Points() const;

    // Runs the experiment once; the progress sink's stop question halts it
    // after the trial under way. Ends the workers.
    const TExperimentOutcome& Run(TChartSink& chart, TProgressSink& progress);

    // This process's per-trial streams; nullptr for the sequential streams
    // and for given trials.
    const TCommandStreams* Streams() const { return FStreams.get(); }

    // With KeepTrials, after Run: the trials the result is made of, in point
    // and trial order (the finished points of a halted sweep; every finished
    // trial of a halted Average Activity). Failed trials are left out. With a
    // Judge and without KeepCurves, their curves are empty.
    std::vector<TKeptTrial> KeptTrials() const;

private:
    TExperimentRequest FRequest;
    // The experiment's own random source: experiments of one process go on
    // side by side.
    TRandomSource FRandom;
    std::string FDocument;
    std::unique_ptr<TCommandStreams> FStreams;
    std::unique_ptr<TTrialStreams> FGivenTrials;
    std::unique_ptr<TKeepingStreams> FKeeping;
    std::unique_ptr<TExperiment> FExperiment;
    TExperimentOutcome FOutcome;
};

}  // namespace lexidrift::front
