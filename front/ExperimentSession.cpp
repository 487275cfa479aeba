#include "front/ExperimentSession.h"

namespace lexidrift::front {

namespace {

std::string ModelText(const TTextModel* model) {
    std::string text;
    if (!model) return text;
    for (std::int32_t i = 0; i < model->FeatureCount(); ++i) text += model->TextFeatureAt(i).Character;
    return text;
}

}  // namespace

TSourceConflict SourceConflict(bool documentGiven, bool searchGiven, bool generateGiven,
                               const SearchSettings& settings) {
    if (documentGiven && generateGiven && settings.GenerateSearchSpace) return TSourceConflict::GenerateWithDocument;
    if (!documentGiven && searchGiven && settings.GenerateSearchSpace) return TSourceConflict::SearchWithoutDocument;
    return TSourceConflict::None;
}

long double PercentOfPopulation(long double measure, std::int32_t population) {
    return population > 0 ? measure * 100.0L / static_cast<long double>(population) : 0.0L;
}

TExperimentSession::TExperimentSession(TExperimentRequest request) : FRequest(std::move(request)) {
    FRequest.Settings.GenerateSearchSpace = FRequest.GeneratesSearchSpace();
    if (FRequest.Document) FDocument = FRequest.Document->Text;
    if (FRequest.GivenTrials) {
        FGivenTrials = FRequest.GivenTrials(FRandom);
    } else if (FRequest.Plan.Mode == TStreamsMode::PerTrial) {
        // The experiment as a worker process runs it: the same steps, silent
        // sinks. Workers are children forked here, which run only this.
        const TWorkerFlow flow = [this](TTrialStreams& streams) {
            return RunWorkerExperiment(FRequest.Settings, FRequest.Seed, Kind(), FRequest.Bounds, FDocument,
                                       FRequest.Search, streams);
        };
        FStreams = std::make_unique<TCommandStreams>(FRequest.Seed, Points(), IntSetting(FRequest.Settings.Trials),
                                                     FRequest.Plan, flow, FRandom);
    }
}

TExperimentSession::~TExperimentSession() = default;

std::int32_t TExperimentSession::Points() const { return IsSweep(Kind()) ? FRequest.Bounds.Points : 1; }

const TExperimentOutcome& TExperimentSession::Run(TChartSink& chart, TProgressSink& progress) {
    FRandom.SetState(FRequest.Seed);
    TBoundsAnswers prompt(Kind(), FRequest.Bounds);
    TCollectedMessages messages;
    TGivenMainForm mainForm(FDocument, FRequest.Search);
    FExperiment = std::make_unique<TExperiment>(FRequest.Settings,
                                                TExperimentSinks{chart, progress, prompt, messages, mainForm}, FRandom);
    FExperiment->SetTrialStreams(FGivenTrials ? FGivenTrials.get() : FStreams.get());
    FOutcome.Result = &FExperiment->DoStatsClick();
    progress.HideProgress();
    if (FStreams) FStreams->Finish();
    FOutcome.StartingSeed = FRequest.Seed;
    FOutcome.FinalSeed = FRandom.State();
    FOutcome.Messages = std::move(messages.Lines);
    FOutcome.DocumentDescription = FRequest.Settings.GenerateSearchSpace ? "generated, the last of the experiment"
                                   : FRequest.Document                   ? FRequest.Document->Description
                                                                         : "generated";
    if (const TTextSearch* space = FExperiment->ExperimentSearch()) FOutcome.DocumentLength = space->Length();
    FOutcome.SearchString = ModelText(FExperiment->ExperimentModel());
    return FOutcome;
}

}  // namespace lexidrift::front
