#pragma once
// `experiment --streams per-trial` and what it allows: trials in worker
// processes (--jobs), one share of the trials per run (--shard K/M), and the
// list of the seeds that every point and trial starts from (--list-seeds).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <ostream>
#include <string>
#include <vector>

#include "front/SettingsFlags.h"
#include "front/Workers.h"
#include "experiments/Experiment.h"
#include "experiments/TrialStreams.h"

namespace lexidrift::front {

// Shard K of M holds the trials whose global index (point x trials + trial)
// is K modulo M.
struct TShardId {
    std::int32_t Index = 0;
    std::int32_t Count = 1;
    bool Holds(std::int64_t global) const { return global % Count == Index; }
    std::string Text() const { return std::to_string(Index) + "/" + std::to_string(Count); }
};

struct TParallelPlan {
    TStreamsMode Mode = TStreamsMode::Sequential;
    std::int32_t Jobs = 1;  // worker processes; 1 runs the trials in the command itself
    std::optional<TShardId> Shard;
    bool ListSeeds = false;
};

// The random streams of an experiment, a choice as the settings' choices are.
inline constexpr TChoiceName StreamsChoices[] = {{"sequential", static_cast<int>(TStreamsMode::Sequential)},
                                                 {"per-trial", static_cast<int>(TStreamsMode::PerTrial)}};
const char* StreamsName(TStreamsMode mode);
// The mode named `text`; throws TUsageError naming --streams.
TStreamsMode StreamsMode(const std::string& text);

std::vector<TOptionSpec> ParallelOptions();
// The plan checked: refuses what the sequential streams cannot do. `jobs`
// 0 means every core.
// --shard K/M as given: digits only, K from 0, M from 1 (K < M is the
// caller's check, with its own message).
TShardId ReadShardId(const std::string& text);
TParallelPlan CheckParallelPlan(TStreamsMode mode, std::optional<std::int64_t> jobs, std::optional<TShardId> shard,
                                bool listSeeds);
// Reads --streams, --jobs, --shard and --list-seeds into a checked plan.
TParallelPlan ReadParallelPlan(const TParsedOptions& options);

// The seeds of every point and trial: point,value,search_space_seed,trial,trial_seed.
// The search space seed is empty unless the search space is `generated`; a
// population sweep searches one search space, so its points share the first
// point's seed.
void WriteSeedList(std::ostream& out, std::uint32_t start, TParameterToVary kind, const TSweepBounds& bounds,
                   std::int32_t trials, bool generated);

// The per-trial streams of the command: the trials of this run (all, or the
// shard's) computed in the command or by worker processes, kept per trial
// and summed in trial order, so that the averages are the same for any
// number of workers. With a shard, the averages are not made (zeros go to
// the experiment) and the trials are kept for the shard file.
class TCommandStreams : public TPerTrialStreams {
public:
    // The trials computed here draw from `random`, the experiment's source.
    TCommandStreams(std::uint32_t start, std::int32_t points, std::int32_t trials, const TParallelPlan& plan,
                    const TWorkerFlow& flow, TRandomSource& random = ProcessRandom());
    ~TCommandStreams() override;

    TDataArray AverageTrials(TSDN& network, const SearchSettings& settings, TProgressSink& progress,
                             std::int32_t point, std::int32_t t, std::int32_t m) override;

    // Keep every trial's counts after its point is averaged (Recorded).
    void KeepCurves(bool keep) { KeepAll = keep; }
    // Called for each trial of a point after the point is averaged, in
    // trial order, with its counts and its network's population, before the
    // counts are let go.
    using TAveragedTrial =
        std::function<void(std::int32_t point, std::int32_t trial, std::span<const std::int32_t> counts,
                           std::int32_t population)>;
    void OnAveraged(TAveragedTrial averaged) { AveragedTrial = std::move(averaged); }

    // Ends the workers (after the experiment).
    void Finish();

    std::int32_t Workers() const { return WorkerCount; }
    std::int32_t Points() const { return PointCount; }
    std::int32_t TrialsPerPoint() const { return Trials; }
    std::int32_t Iterations() const { return IterationCount; }
    // Trials handed to worker processes so far: after a stop, every one of
    // them finishes and none is added.
    std::int64_t HandedOut() const { return static_cast<std::int64_t>(Next); }
    // Finished trials of each point (errors not counted).
    std::vector<std::int32_t> FinishedTrials() const;
    // The trials that the experiment used, in global order: every trial of
    // the points it finished, and of the point that failed those up to the
    // failing one. After a stop, also every other finished trial.
    std::vector<TTrialOutcome> Recorded(bool stopped) const;

private:
    std::int64_t Global(std::int32_t point, std::int32_t trial) const {
        return static_cast<std::int64_t>(point) * Trials + trial;
    }
    void Plan(std::int32_t t, std::int32_t m);
    void RunHere(TSDN& network, bool weakHalting, const std::vector<std::int64_t>& mine, TProgressSink& progress);
    void RunOnWorkers(const std::vector<std::int64_t>& mine, TProgressSink& progress);
    void Store(TTrialOutcome&& outcome, TProgressSink& progress);

    std::int32_t PointCount;
    std::int32_t Trials;
    std::int32_t IterationCount = 0;
    std::optional<TShardId> Shard;
    std::int32_t WorkerCount;
    TWorkerFlow Flow;
    std::unique_ptr<TWorkerPool> Pool;
    bool Planned = false;
    bool Stopping = false;
    bool KeepAll = false;
    TAveragedTrial AveragedTrial;
    std::vector<std::int64_t> Tasks;  // this run's trials, in global order
    std::size_t Next = 0;             // the next task to hand out
    std::map<std::int64_t, TTrialOutcome> Results;
    std::int64_t UsedUpTo = -1;       // the last global index the experiment used
};

}  // namespace lexidrift::front
