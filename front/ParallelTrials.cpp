/*
 * Turns the options for parallel trials into a checked plan, lists the seeds, and runs an
 * experiment's trials in this process or on worker processes. The plan fixes the shard and the
 * number of workers for TCommandStreams; its AverageTrials then works through one point per call,
 * and its first call lays out the tasks of the whole experiment. Every outcome goes into Results
 * under its global index, and the sums are made from there in index order. Workers may run ahead
 * into later points, so Results can hold more than the current point needs. Finish ends the
 * workers but keeps the outcomes.
 */
#include "front/ParallelTrials.h"

#include <exception>
#include <iostream>
#include <stdexcept>

#include "common/Random.h"
#include "front/AsideThread.h"

namespace lexidrift::front {

std::vector<TOptionSpec> ParallelOptions() {
    // ReadParallelPlan looks these options up by the same names, so a name changed here has to
    // change there too.
    return {
        {"streams", ChoiceNames(StreamsChoices),
         "random streams: one generator through all trials as the window runs them, or a seed of its own per "
         "trial (default sequential)"},
        {"jobs", "N", "run the trials in N worker processes, 0 for every core (default 1; needs per-trial)"},
        {"shard", "K/M", "run only the trials whose global index is K modulo M and write a shard file for merge "
                         "(needs per-trial)"},
        {"list-seeds", nullptr, "list the seeds of every point and trial instead of running (needs per-trial)"},
    };
}

const char* StreamsName(TStreamsMode mode) { return ChoiceName(StreamsChoices, static_cast<int>(mode)); }

TStreamsMode StreamsMode(const std::string& text) {
    return static_cast<TStreamsMode>(ReadChoice("streams", StreamsChoices, text));
}

// The checks run in the order jobs, shard, seed list, and the first that fails is the one the user
// reads.
TParallelPlan CheckParallelPlan(TStreamsMode mode, std::optional<std::int64_t> jobs, std::optional<TShardId> shard,
                                bool listSeeds) {
    TParallelPlan plan;
    plan.Mode = mode;
    const bool sequential = plan.Mode == TStreamsMode::Sequential;
    if (jobs) {
        // CheckCount refuses a negative count before the cast below. With the sequential streams
        // only 1 passes: 0 and 4 are both refused.
        const std::int64_t n = CheckCount("jobs", *jobs, NaturalCount);
        // 0 means more than one worker on any machine worth asking, so it
        // is refused with the sequential streams everywhere alike.
        if (sequential && n != 1)
            throw TUsageError("--jobs " + std::to_string(n) +
                              ": the sequential streams run every trial after the last in one process; give "
                              "--streams per-trial to run the trials in parallel");
        plan.Jobs = n == 0 ? CoreCount() : static_cast<std::int32_t>(n);
    }
    if (shard) {
        if (sequential)
            throw TUsageError("--shard: the sequential streams cannot be split; give --streams per-trial");
        // With K equal to M or above, no remainder could match and the shard would hold no trial.
        // For 3/3 the message gives the range 0 to 2.
        if (shard->Index >= shard->Count)
            throw TUsageError("--shard " + shard->Text() + ": K counts from 0 and must be below M (0 to " +
                              std::to_string(shard->Count - 1) + ")");
        plan.Shard = shard;
    }
    plan.ListSeeds = listSeeds;
    if (plan.ListSeeds && sequential)
        throw TUsageError("--list-seeds: the sequential streams have no seeds of their own; give --streams per-trial");
    return plan;
}

// Splits at the first slash, so "1/2/3" leaves "2/3" for M, which is refused because it is not all
// digits. Both rules end at 2147483647, so the casts lose nothing.
TShardId ReadShardId(const std::string& text) {
    const auto slash = text.find('/');
    if (slash == std::string::npos) throw TUsageError("--shard: " + Quoted(text) + " is not of the form K/M");
    TShardId id;
    id.Index = static_cast<std::int32_t>(ReadCount("shard", text.substr(0, slash), NaturalCount));
    id.Count = static_cast<std::int32_t>(ReadCount("shard", text.substr(slash + 1), PositiveCount));
    return id;
}

// Without --streams the mode is sequential, so --jobs 4 alone is refused. A malformed shard is
// reported before the other options are checked.
TParallelPlan ReadParallelPlan(const TParsedOptions& options) {
    const auto streams = options.Value("streams");
    std::optional<TShardId> shard;
    if (const auto text = options.Value("shard")) shard = ReadShardId(*text);
    return CheckParallelPlan(streams ? StreamsMode(*streams) : TStreamsMode::Sequential,
                             CountOption(options, "jobs", NaturalCount), shard, options.Has("list-seeds"));
}

void WriteSeedList(std::ostream& out, std::uint32_t start, TParameterToVary kind, const TSweepBounds& bounds,
                   std::int32_t trials, bool generated) {
    out << "point,value,search_space_seed,trial,trial_seed\n";
    const bool sweep = IsSweep(kind);
    // Outside a sweep there is a single point 0 with an empty value, and the bounds are not read.
    // Two points of three trials give six rows under the header.
    const std::int32_t points = sweep ? bounds.Points : 1;
    for (std::int32_t p = 0; p < points; ++p) {
        const std::string value = sweep ? std::to_string(bounds.ValueAt(p)) : "";
        // The population sweep searches one search space, the first preparation's.
        const std::string space =
            generated ? std::to_string(SearchSpaceSeed(start, kind == pvAgentPopulation ? 0 : p)) : "";
        for (std::int32_t t = 0; t < trials; ++t)
            out << p << ',' << value << ',' << space << ',' << t << ',' << TrialSeed(start, p, t) << '\n';
    }
}

TCommandStreams::TCommandStreams(std::uint32_t start, std::int32_t points, std::int32_t trials,
                                 const TParallelPlan& plan, const TWorkerFlow& flow, TRandomSource& random)
    : TPerTrialStreams(start, random), PointCount(points), Trials(trials), Shard(plan.Shard), WorkerCount(plan.Jobs),
      Flow(flow) {
    // More workers than trials would only wait.
    std::int64_t total = static_cast<std::int64_t>(points) * trials;
    // The number of indices below the total that leave remainder K. For 10 trials, shard 1/4 gets
    // (10 + 4 - 1 - 1) / 4 = 3 (indices 1, 5, 9) and shard 3/4 gets 10 / 4 = 2 (indices 3, 7).
    if (Shard) total = (total + Shard->Count - 1 - Shard->Index) / Shard->Count;
    if (WorkerCount > total) WorkerCount = static_cast<std::int32_t>(total < 1 ? 1 : total);
    // With one worker Pool stays null, and that is how AverageTrials knows to run the trials here.
    if (WorkerCount > 1) Pool = std::make_unique<TWorkerPool>(WorkerCount, start, Flow);
}

TCommandStreams::~TCommandStreams() = default;

void TCommandStreams::Finish() { Pool.reset(); }

// Runs once, at the first AverageTrials. Trials has to be set before the tasks are laid out, since
// an index means a point and a trial only together with it. Two points of 4 trials under shard 1/3
// give the tasks 1, 4 and 7, that is trial 1 of point 0 and trials 0 and 3 of point 1.
void TCommandStreams::Plan(std::int32_t t, std::int32_t m) {
    Planned = true;
    Trials = t;
    IterationCount = m;
    const std::int64_t total = static_cast<std::int64_t>(PointCount) * Trials;
    for (std::int64_t g = 0; g < total; ++g)
        if (!Shard || Shard->Holds(g)) Tasks.push_back(g);
}

// A failed trial is stored and counted in the progress like any other; AverageTrials turns it into
// an error later.
void TCommandStreams::Store(TTrialOutcome&& outcome, TProgressSink& progress) {
    const std::int64_t g = Global(outcome.Point, outcome.Trial);
    Results[g] = std::move(outcome);
    progress.SetOverallProgress(static_cast<std::int64_t>(Results.size()), static_cast<std::int64_t>(Tasks.size()));
}

// Runs the point's trials one after the other and ends at the first failure without throwing, so
// that AverageTrials reports errors alike for both ways of running.
void TCommandStreams::RunHere(TSDN& network, bool weakHalting, const std::vector<std::int64_t>& mine,
                              TProgressSink& progress) {
    for (std::size_t i = 0; i < mine.size(); ++i) {
        // As the sequential average: a stop is looked at between trials.
        if (i > 0 && progress.StopRequested()) throw EExperimentStopped();
        TTrialOutcome outcome;
        outcome.Point = static_cast<std::int32_t>(mine[i] / Trials);
        outcome.Trial = static_cast<std::int32_t>(mine[i] % Trials);
        try {
            outcome.Curve = RunSeededTrial(network, weakHalting, StartingSeed(), outcome.Point, outcome.Trial,
                                           IterationCount);
        } catch (const std::exception& e) {
            // The generator's state is kept with the error, because AverageTrials puts it back
            // before it throws.
            outcome.Failed = true;
            outcome.Error = e.what();
            outcome.Curve.EndSeed = network.Random().State();
        }
        const bool failed = outcome.Failed;
        Store(std::move(outcome), progress);
        progress.SetProgress(static_cast<std::int32_t>(i + 1));
        if (failed) return;
    }
}

// Loops until all trials of the point are in: store what arrived, report, look for a stop, hand
// out more, wait. A failed trial does not end the loop early, so the failure reported is the
// lowest in trial order, not the first to arrive.
void TCommandStreams::RunOnWorkers(const std::vector<std::int64_t>& mine, TProgressSink& progress) {
    auto finished = [&] {
        std::int32_t n = 0;
        // Results may also hold trials of later points, so its size would not tell whether this
        // point is complete.
        for (const std::int64_t g : mine) n += Results.count(g) ? 1 : 0;
        return n;
    };
    const auto handOut = [&] {
        // Next moves on only when Dispatch accepts the task; a refused one is offered again next
        // time. The tasks run past the current point, which keeps workers busy while its last
        // trials finish.
        while (Next < Tasks.size() && Pool->Dispatch(static_cast<std::int32_t>(Tasks[Next] / Trials),
                                                     static_cast<std::int32_t>(Tasks[Next] % Trials)))
            ++Next;
    };
    // A stopped worker never answers by itself: the user hears which one,
    // and a halt does not wait for it.
    const auto lookForStopped = [&] {
        for (const std::string& notice : Pool->LookForStopped()) std::cerr << "lexidrift: " << notice << std::endl;
    };
    // Trials in, not yet stored and told.
    std::vector<TTrialOutcome> arrived;
    // While a report takes long, the workers are served from another
    // thread: each gets its next trial as soon as it answers.
    TAsideThread aside([&](int wake) {
        if (!Stopping) handOut();
        for (TTrialOutcome& o : Pool->Collect(100, wake)) arrived.push_back(std::move(o));
        lookForStopped();
    });
    struct TOffer {
        TProgressSink& Sink;
        // Takes the offer back on every way out, exceptions included. Being declared after the
        // aside thread, it is destroyed first, so the sink is not left with a pointer to a dead
        // object.
        ~TOffer() { Sink.OfferAside(nullptr); }
    } offer{progress};
    progress.OfferAside(&aside);
    // After every report, before anything more is handed out: a worker
    // that died beside it, and a stop asked in it.
    const auto heard = [&] {
        try {
            aside.Rethrow();
        } catch (const EWorkerDied&) {
            Pool->Abandon();
            throw;
        }
        // Stopping is not reset, so no further trial is handed out for the rest of the experiment.
        if (!Stopping && progress.StopRequested()) Stopping = true;
    };
    for (;;) {
        // One report for all that came in, also beside the last report.
        while (!arrived.empty()) {
            for (TTrialOutcome& o : arrived) Results[Global(o.Point, o.Trial)] = std::move(o);
            // Emptied before the report, because more trials may be added while the report runs;
            // the loop then takes those up.
            arrived.clear();
            progress.SetOverallProgress(static_cast<std::int64_t>(Results.size()),
                                        static_cast<std::int64_t>(Tasks.size()));
            heard();
        }
        const std::int32_t done = finished();
        progress.SetProgress(done);
        heard();
        // Must come before the return below: the list is local, and its trials, perhaps of later
        // points, would be lost although Next has already passed them.
        if (!arrived.empty()) continue;
        // A point whose trials are all in returns normally, even after a stop was asked.
        if (done == static_cast<std::int32_t>(mine.size())) return;
        if (!Stopping) handOut();
        if (Pool->Busy() == 0) {
            // Stopped with every worker's current trial in: the point stays unfinished.
            if (Stopping) throw EExperimentStopped();
            throw std::logic_error("a trial of the point was never handed out");
        }
        try {
            arrived = Pool->Collect(100);
        } catch (const EWorkerDied&) {
            Pool->Abandon();
            throw;
        }
        lookForStopped();
        // When all the workers still busy are stopped ones, no answer would come, so the pool is
        // given up instead of waited for.
        if (Stopping && Pool->BusyAllStopped()) {
            Pool->Abandon();
            throw EExperimentStopped();
        }
    }
}

TDataArray TCommandStreams::AverageTrials(TSDN& network, const SearchSettings& settings, TProgressSink& progress,
                                          std::int32_t point, std::int32_t t, std::int32_t m) {
    if (!Planned) Plan(t, m);
    // The tasks and the keys of Results are built on these numbers; another trial count would make
    // the same index mean a different trial.
    if (t != Trials || m != IterationCount)
        throw std::logic_error("the trials or the iterations changed during the experiment");
    // The point's trials that belong to this run, in ascending order. It can be empty: with 2
    // trials per point, shard 2/5 holds nothing of point 0.
    std::vector<std::int64_t> mine;
    for (std::int32_t trial = 0; trial < t; ++trial)
        if (!Shard || Shard->Holds(Global(point, trial))) mine.push_back(Global(point, trial));

    progress.ShowProgress();
    progress.ResetProgress();
    progress.SetProgressMax(static_cast<std::int32_t>(mine.size()));
    try {
        if (Pool)
            RunOnWorkers(mine, progress);
        else
            RunHere(network, settings.WeakHalting, mine, progress);
    } catch (const EExperimentStopped&) {
        // As the sequential average: the trials finished so far, averaged
        // (summed in trial order, whichever of them finished).
        TDataArray finished(static_cast<std::size_t>(m > 0 ? m : 0), 0.0L);
        std::int32_t count = 0;
        for (const std::int64_t g : mine) {
            const auto found = Results.find(g);
            if (found == Results.end() || found->second.Failed) continue;
            AddCurve(finished, found->second.Curve);
            ++count;
        }
        // A shard averages nothing itself: its trials are merged elsewhere.
        if (Shard) throw EExperimentStopped(TDataArray(finished.size(), 0.0L), 0);
        throw EExperimentStopped(Averaged(std::move(finished), count), count);
    }

    // Summed in trial order, whichever order the trials came in.
    TDataArray data(static_cast<std::size_t>(m > 0 ? m : 0), 0.0L);
    for (const std::int64_t g : mine) {
        // A run in this process leaves no outcomes after a failed trial, but the loop throws at
        // that trial before it would look them up.
        const TTrialOutcome& outcome = Results.at(g);
        // Set before the failure check, so that Recorded includes the failing trial itself.
        UsedUpTo = g;
        if (outcome.Failed) {
            if (Pool) Pool->Abandon();
            // The generator as the failing trial left it, as in one process.
            Random().SetState(outcome.Curve.EndSeed);
            throw std::runtime_error(outcome.Error);
        }
        AddCurve(data, outcome.Curve);
    }
    // A point without trials for this shard still counts as used, up to its last index: point 0
    // with 2 trials gives 1.
    if (mine.empty()) UsedUpTo = Global(point, t) - 1;
    // Leaves before the counts are released below, since the shard file needs them. It also keeps
    // t - 1 from becoming a negative trial.
    if (Shard || t < 1) return TDataArray(data.size(), 0.0L);
    data = Averaged(std::move(data), t);
    // Where the last trial of the point left the generator, as in one process.
    Random().SetState(Results.at(Global(point, t - 1)).Curve.EndSeed);
    if (AveragedTrial)
        for (const std::int64_t g : mine) {
            const TTrialOutcome& outcome = Results.at(g);
            AveragedTrial(outcome.Point, outcome.Trial, outcome.Curve.Counts, network.Population());
        }
    // The point's counts are summed: a large study need not keep them all,
    // unless every trial is asked for.
    if (!KeepAll) {
        for (const std::int64_t g : mine) {
            TTrialCurve& curve = Results.at(g).Curve;
            // Only the counts go. The entry stays, because progress and FinishedTrials count it,
            // and shrink_to_fit is there because clear alone keeps the memory.
            curve.Counts.clear();
            curve.Counts.shrink_to_fit();
            curve.Companion.clear();
            curve.Companion.shrink_to_fit();
        }
    }
    return data;
}

std::vector<std::int32_t> TCommandStreams::FinishedTrials() const {
    std::vector<std::int32_t> counts(static_cast<std::size_t>(PointCount > 0 ? PointCount : 0), 0);
    // With a shard these are the finished trials of this run's share, not of the whole point.
    for (const auto& [g, outcome] : Results)
        if (!outcome.Failed && outcome.Point >= 0 && outcome.Point < PointCount)
            ++counts[static_cast<std::size_t>(outcome.Point)];
    return counts;
}

std::vector<TTrialOutcome> TCommandStreams::Recorded(bool stopped) const {
    std::vector<TTrialOutcome> recorded;
    // Workers may have finished trials beyond the last one used: with UsedUpTo 5, trials 6 and 7
    // are left out unless the run was stopped. The map's order gives the global order.
    for (const auto& [g, outcome] : Results)
        if (stopped || g <= UsedUpTo) recorded.push_back(outcome);
    return recorded;
}

}  // namespace lexidrift::front
