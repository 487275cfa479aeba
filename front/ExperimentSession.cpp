/*
 * Runs one experiment from a request and collects its outcome. The constructor fixes the settings
 * and prepares the trial streams: given ones, per-trial ones with their workers, or none for the
 * sequential way. Run seeds the session's random source, builds the experiment and lets it draw
 * its trials through those streams. When trials are to be kept, a TKeepingStreams sits between the
 * two, and KeptTrials later joins its notes with the recorded trials, so it has something to
 * return only after Run.
 */
#include "front/ExperimentSession.h"

#include <algorithm>

namespace lexidrift::front {

namespace {

std::string ModelText(const TTextModel* model) {
    std::string text;
    if (!model) return text;
    for (std::int32_t i = 0; i < model->FeatureCount(); ++i) text += model->TextFeatureAt(i).Character;
    return text;
}

}  // namespace

// Between the experiment and its streams: notes each point's network size
// and, standing in for the sequential streams, runs their trials itself with
// the same steps, keeping each curve. Summing the kept integer counts in
// trial order gives exactly the sum the sequential average makes in place.
class TKeepingStreams : public TTrialStreams {
public:
    // `inner` may be null, which makes this class run the trials itself. The request is held by
    // reference and must outlive this object; the session owns both.
    TKeepingStreams(TTrialStreams* inner, const TExperimentRequest& request) : Inner(inner), Request(request) {}

    void BeforeSearchSpace(std::int32_t point) override {
        if (Inner) Inner->BeforeSearchSpace(point);
    }
    TDataArray AverageTrials(TSDN& network, const SearchSettings& settings, TProgressSink& progress,
                             std::int32_t point, std::int32_t t, std::int32_t m) override {
        // Noted before the trials are handed on, because KeptTrials needs the population of each
        // point also when `Inner` supplies the trials.
        Populations[point] = network.Population();
        if (Inner) return Inner->AverageTrials(network, settings, progress, point, t, m);
        // A negative iteration count becomes an empty curve; cast directly, it would turn into an
        // enormous length.
        const std::size_t length = static_cast<std::size_t>(m > 0 ? m : 0);
        TDataArray data(length, 0.0L);
        progress.ShowProgress();
        progress.ResetProgress();
        progress.SetProgressMax(t);
        for (std::int32_t trial = 0; trial < t; ++trial) {
            TKeptTrial kept;
            kept.Point = point;
            kept.Trial = trial;
            // Must be read before RunTrial, which draws from this source: it is the state from
            // which the trial can be repeated.
            kept.Seed = network.Random().State();
            kept.Population = network.Population();
            // A fresh curve for each trial, so that its counts can be kept apart from the running
            // sum in `data`.
            TDataArray one(length, 0.0L);
            kept.Companion.assign(length, 0);
            RunTrial(network, settings.WeakHalting, one, m, &kept.Companion);
            kept.Counts.reserve(length);
            for (std::size_t i = 0; i < length; ++i) {
                data[i] += one[i];
                kept.Counts.push_back(static_cast<std::int32_t>(one[i]));
            }
            // The judge sees the counts here, before they may be dropped below.
            if (Request.Judge) Request.Judge(point, trial, kept.Counts, kept.Population);
            if (!Request.KeepCurves) {
                // Swapping with an empty temporary gives the memory back, whereas clear() would
                // keep the capacity for each trial of a long sweep.
                std::vector<std::int32_t>().swap(kept.Counts);
                std::vector<std::int32_t>().swap(kept.Companion);
            }
            Kept.push_back(std::move(kept));
            progress.SetProgress(trial + 1);
            // A stop is noticed only between trials, and not after the last one, when the point is
            // complete anyway. With t = 10 and a stop asked during the third trial, trial is 2 and
            // the exception carries the average over 3 trials.
            if (trial + 1 < t && progress.StopRequested())
                throw EExperimentStopped(Averaged(data, trial + 1), trial + 1);
        }
        return Averaged(std::move(data), t);
    }

    TTrialStreams* Inner;
    const TExperimentRequest& Request;
    std::map<std::int32_t, std::int32_t> Populations;
    std::vector<TKeptTrial> Kept;  // sequential only
};

// Both conflicts depend on GenerateSearchSpace being on in the settings. With it off, a search
// string without a document is no conflict here.
TSourceConflict SourceConflict(bool documentGiven, bool searchGiven, bool generateGiven,
                               const SearchSettings& settings) {
    if (documentGiven && generateGiven && settings.GenerateSearchSpace) return TSourceConflict::GenerateWithDocument;
    if (!documentGiven && searchGiven && settings.GenerateSearchSpace) return TSourceConflict::SearchWithoutDocument;
    return TSourceConflict::None;
}

// A measure of 25 in a population of 200 gives 25 * 100 / 200 = 12.5. A population of 0, which
// KeptTrials uses for a point it has no note of, gives 0 instead of a division by zero.
long double PercentOfPopulation(long double measure, std::int32_t population) {
    return population > 0 ? measure * 100.0L / static_cast<long double>(population) : 0.0L;
}

TExperimentSession::TExperimentSession(TExperimentRequest request) : FRequest(std::move(request)) {
    // Settled first, so that the worker flow and the experiment in Run see the same setting, with
    // generation off whenever a document is given.
    FRequest.Settings.GenerateSearchSpace = FRequest.GeneratesSearchSpace();
    if (FRequest.Document) FDocument = FRequest.Document->Text;
    // Given trials take precedence: the plan is then not looked at and no per-trial streams are
    // made.
    if (FRequest.GivenTrials) {
        FGivenTrials = FRequest.GivenTrials(FRandom);
    } else if (FRequest.Plan.Mode == TStreamsMode::PerTrial) {
        // The experiment as a worker process runs it: the same steps, silent
        // sinks. Workers are children forked here, which run only this.
        const TWorkerFlow flow = [this](TTrialStreams& streams) {
            // Reads the request through `this`, so the session must stay where it was built; its
            // copying is deleted.
            return RunWorkerExperiment(FRequest.Settings, FRequest.Seed, Kind(), FRequest.Bounds, FDocument,
                                       FRequest.Search, streams);
        };
        FStreams = std::make_unique<TCommandStreams>(FRequest.Seed, Points(), IntSetting(FRequest.Settings.Trials),
                                                     FRequest.Plan, flow, FRandom);
        FStreams->KeepCurves(FRequest.KeepTrials && FRequest.KeepCurves);
        if (FRequest.KeepTrials && FRequest.Judge) FStreams->OnAveraged(FRequest.Judge);
    }
}

// Defined here because destroying the unique_ptr to TKeepingStreams needs the complete type, which
// the header only declares.
TExperimentSession::~TExperimentSession() = default;

std::int32_t TExperimentSession::Points() const { return IsSweep(Kind()) ? FRequest.Bounds.Points : 1; }

const TExperimentOutcome& TExperimentSession::Run(TChartSink& chart, TProgressSink& progress) {
    // The streams made in the constructor share this source, so it is set to the seed here, just
    // before the experiment is built on it.
    FRandom.SetState(FRequest.Seed);
    TBoundsAnswers prompt(Kind(), FRequest.Bounds);
    TCollectedMessages messages;
    TGivenMainForm mainForm(FDocument, FRequest.Search);
    FExperiment = std::make_unique<TExperiment>(FRequest.Settings,
                                                TExperimentSinks{chart, progress, prompt, messages, mainForm}, FRandom);
    // Null when there are neither given nor per-trial streams, which leaves the trials to run
    // sequentially.
    TTrialStreams* streams = FGivenTrials ? FGivenTrials.get() : FStreams.get();
    if (FRequest.KeepTrials) {
        FKeeping = std::make_unique<TKeepingStreams>(streams, FRequest);
        streams = FKeeping.get();
    }
    FExperiment->SetTrialStreams(streams);
    // A pointer to what DoStatsClick returned, not a copy, which is why the experiment is kept as
    // a member after Run.
    FOutcome.Result = &FExperiment->DoStatsClick();
    progress.HideProgress();
    if (FStreams) FStreams->Finish();
    FOutcome.StartingSeed = FRequest.Seed;
    FOutcome.FinalSeed = FRandom.State();
    FOutcome.Messages = std::move(messages.Lines);
    // The constructor has already switched this setting off for a given document, so the first
    // case means that the experiment generated its own search space.
    FOutcome.DocumentDescription = FRequest.Settings.GenerateSearchSpace ? "generated, the last of the experiment"
                                   : FRequest.Document                   ? FRequest.Document->Description
                                                                         : "generated";
    if (const TTextSearch* space = FExperiment->ExperimentSearch()) FOutcome.DocumentLength = space->Length();
    FOutcome.SearchString = ModelText(FExperiment->ExperimentModel());
    return FOutcome;
}

// Empty without KeepTrials or before Run. Recorded and given trials pass through `take`; those run
// by TKeepingStreams are already complete and are copied as they are.
std::vector<TKeptTrial> TExperimentSession::KeptTrials() const {
    std::vector<TKeptTrial> trials;
    if (!FKeeping || !FOutcome.Result) return trials;
    const TExperimentResult& result = *FOutcome.Result;
    // A halted sweep shows only the points it finished.
    const auto shown = [&](std::int32_t point) {
        // With 3 finished points, points 0, 1 and 2 are shown and a halted point 3 is left out. An
        // experiment that is no sweep shows its single point even when halted.
        return !IsSweep(Kind()) || point < static_cast<std::int32_t>(result.Points.size());
    };
    const auto population = [&](std::int32_t point) {
        const auto found = FKeeping->Populations.find(point);
        return found == FKeeping->Populations.end() ? 0 : found->second;
    };
    // Trials not judged yet (a halted point's, merged shards') are judged
    // here, one at a time, so that their curves are not copied.
    const bool curves = FRequest.KeepCurves || !FRequest.Judge;
    const auto take = [&](const TTrialOutcome& o) {
        if (o.Failed || !shown(o.Point)) return;
        // May repeat a call made while the experiment ran, so a judge has to bear seeing the same
        // trial twice.
        if (FRequest.Judge) FRequest.Judge(o.Point, o.Trial, o.Curve.Counts, population(o.Point));
        TKeptTrial kept{o.Point, o.Trial, TrialSeed(FRequest.Seed, o.Point, o.Trial), population(o.Point), {}, {}};
        if (curves) {
            kept.Counts = o.Curve.Counts;
            kept.Companion = o.Curve.Companion;
        }
        trials.push_back(std::move(kept));
    };
    if (FStreams) {
        for (const TTrialOutcome& o : FStreams->Recorded(result.End == TExperimentResult::TEnd::Stopped)) take(o);
    } else if (FGivenTrials) {
        if (FRequest.GivenRecords)
            for (const auto& [global, o] : *FRequest.GivenRecords) take(o);
    } else {
        // These were judged as they ran and carry the seed they really started from, so TrialSeed
        // must not be applied to them.
        for (const TKeptTrial& k : FKeeping->Kept)
            if (shown(k.Point)) trials.push_back(k);
    }
    // Points run one after the other, but say so rather than rely on it.
    std::stable_sort(trials.begin(), trials.end(), [](const TKeptTrial& a, const TKeptTrial& b) {
        // Orders by point and then by trial: trial 4 of point 0 comes before trial 0 of point 1.
        return a.Point != b.Point ? a.Point < b.Point : a.Trial < b.Trial;
    });
    return trials;
}

}  // namespace lexidrift::front
