#include "experiments/Experiment.h"

#include <exception>

#include "generator/Generator.h"
#include "experiments/TrialStreams.h"

namespace lexidrift {

namespace {

const TExperimentKindText KindTexts[] = {
    // pvAverageActivity
    {ActivityFirstTitle, ActivityBottomCaption, "", ""},
    // pvAgentPopulation
    {"Average convergence time against agent population", "Agent population", "Initial agent population",
     "Population step"},
    // pvSearchSpaceSize
    {"Average convergence time against size of search space", "Search space size", "Initial search size",
     "Search size step"},
    // pvModelSize
    {"Average convergence time against size of model", "Model size", "Initial model size", "Model step size"},
    // pvModelInstantiation
    {"Average convergence time model instantiation", "Model instantiation %", "Initial model instantiation %",
     "Instantiation step"},
};

}  // namespace

const TExperimentKindText& KindText(TParameterToVary kind) {
    const auto index = static_cast<unsigned>(kind);
    return KindTexts[index < std::size(KindTexts) ? index : 0];
}

std::optional<std::string> LatticePopulationProblem(const SearchSettings& settings, std::int32_t population) {
    if (settings.NetworkKind != nkLattice) return std::nullopt;
    const auto width = TryParseInt(settings.LatticeWidth), height = TryParseInt(settings.LatticeHeight);
    if (!width || !height) return std::nullopt;
    const std::int64_t cells = static_cast<std::int64_t>(*width) * *height;
    if (cells == population) return std::nullopt;
    const std::string lattice = std::to_string(*width) + " x " + std::to_string(*height) + " lattice";
    if (population > cells)
        return std::to_string(population) + " agents do not fit a " + lattice + " (at most " +
               std::to_string(cells) + ", one a cell)";
    return std::to_string(population) + " agents leave cells of a " + lattice + " without an agent (it needs " +
           std::to_string(cells) + ", one a cell)";
}

std::optional<std::string> SweepPopulationProblem(const SearchSettings& settings, TParameterToVary kind,
                                                  const TSweepBounds& bounds) {
    if (kind != pvAgentPopulation) return std::nullopt;
    for (std::int32_t i = 0; i < bounds.Points; ++i)
        if (const auto problem = LatticePopulationProblem(settings, bounds.ValueAt(i)))
            return *problem + "; a lattice's population is its width x height";
    return std::nullopt;
}

TExperiment::TExperiment(const SearchSettings& settings, TExperimentSinks sinks, TRandomSource& random)
    : FSettings(settings), FSinks(sinks), FStreams(&SequentialStreams()), FRandom(random) {}

void TExperiment::SetTrialStreams(TTrialStreams* streams) { FStreams = streams ? streams : &SequentialStreams(); }

TExperiment::~TExperiment() {
    // The network refers to the search space and the model: it goes first.
    FNetwork.reset();
}

void TExperiment::BuildExperimentNetwork() {
    FNetwork.reset();
    FNetwork = CreateNetwork(FSettings, FRandom);
}

bool TExperiment::PrepareExperimentSearch(std::int32_t searchSpaceSize, std::int32_t modelSize, float instantiation,
                                          float noiseLevel, float noiseFrequency) {
    // The old search space and model are about to be replaced: the network
    // must not refer to them any more, whatever happens below.
    if (FNetwork) {
        FNetwork->SetSearchSpace(nullptr);
        FNetwork->SetModel(nullptr);
    }
    if (FSettings.GenerateSearchSpace) {
        TSearchSpaceText generated =
            CreateSearchSpace(searchSpaceSize, modelSize, instantiation, noiseLevel, noiseFrequency, FRandom);
        // Read from the text alone: no draw.
        FTruth = GroundTruthOf(generated, {searchSpaceSize, modelSize, instantiation, noiseLevel, noiseFrequency});
        FSearch = std::make_unique<TTextSearch>(std::move(generated.Document));
        FModel = std::make_unique<TTextModel>(generated.Model);
    } else {
        FTruth.reset();
        std::string document = FSinks.MainForm.DocumentText();
        const std::string searchString = FSinks.MainForm.SearchString();
        if (document.empty() || searchString.empty()) {
            FSinks.MainForm.ShowMainNormal();
            FSinks.Messages.ShowInformation(NoSearchSpaceMessage);
            return false;
        }
        FSearch = std::make_unique<TTextSearch>(std::move(document));
        FModel = std::make_unique<TTextModel>(searchString);
    }
    if (FNetwork) {
        FNetwork->SetSearchSpace(FSearch.get());
        FNetwork->SetModel(FModel.get());
    }
    return true;
}

const TExperimentResult& TExperiment::DoStatsClick() {
    FResult = TExperimentResult{};
    FResult.Kind = FSettings.ParameterToVary;
    try {
        BuildExperimentNetwork();
        const TGeneratorArguments a = GeneratorArguments(FSettings);
        FStreams->BeforeSearchSpace(0);
        if (!PrepareExperimentSearch(a.SearchSpaceSize, a.ModelSize, a.Instantiation, a.NoiseLevel,
                                     a.NoiseFrequency)) {
            FResult.End = TExperimentResult::TEnd::NoSearchSpace;
        } else {
            RunKind();
        }
    } catch (const EExperimentStopped&) {
        FResult.End = TExperimentResult::TEnd::Stopped;
        FSinks.Progress.HideProgress();
    } catch (const std::exception& e) {
        // The experiment ends where it is; what was plotted stays plotted.
        FResult.End = TExperimentResult::TEnd::Error;
        FResult.Error = e.what();
        FSinks.Progress.HideProgress();
        FSinks.Messages.ShowError(FResult.Error);
    }
    ReleaseNetwork();
    return FResult;
}

void TExperiment::RunKind() {
    if (IsSweep(FSettings.ParameterToVary))
        RunSweep(FSettings.ParameterToVary);
    else
        RunAverageActivity();
}

std::optional<std::int32_t> TExperiment::Ask(const char* prompt, const TBoundLimit& limit) {
    const auto value = FSinks.Prompt.AskBoundaryCondition(prompt, limit.Default, limit.Minimum, limit.Maximum);
    // A prompt is trusted to keep its limits, but the points computed from
    // the bounds must never leave them.
    if (!value || !limit.Allows(*value)) return std::nullopt;
    return value;
}

bool TExperiment::PrepareForPoint(TParameterToVary kind, std::int32_t v) {
    if (kind == pvAgentPopulation) {
        // Every point searches the same search space for the same model.
        FNetwork->CreateAgents(v);
        FNetwork->SetModel(FModel.get());
        FNetwork->SetSearchSpace(FSearch.get());
        return true;
    }
    const TGeneratorArguments a = GeneratorArguments(FSettings);
    switch (kind) {
        case pvSearchSpaceSize:
            return PrepareExperimentSearch(v, a.ModelSize, a.Instantiation, a.NoiseLevel, a.NoiseFrequency);
        case pvModelSize:
            return PrepareExperimentSearch(a.SearchSpaceSize, v, a.Instantiation, a.NoiseLevel, a.NoiseFrequency);
        case pvModelInstantiation: {
            // v is a percentage; the generator takes the fraction in single
            // precision, as the setting's edit gives it.
            const auto fraction = static_cast<float>(static_cast<long double>(v) / 100.0L);
            return PrepareExperimentSearch(a.SearchSpaceSize, a.ModelSize, fraction, a.NoiseLevel, a.NoiseFrequency);
        }
        case pvAgentPopulation:
        case pvAverageActivity:
            break;
    }
    return true;
}

void TExperiment::RunSweep(TParameterToVary kind) {
    const TExperimentKindText& text = KindText(kind);
    // The bounds first: a prompt cancelled or refused leaves the chart of
    // the last experiment as it was, instead of an empty one in its place.
    TSweepBounds bounds;
    const auto initial = Ask(text.InitialPrompt, InitialLimit);
    const auto step = initial ? Ask(text.StepPrompt, StepLimit) : std::nullopt;
    const auto points = step ? Ask(PointsPrompt, PointsLimit) : std::nullopt;
    if (!points) {
        FResult.End = TExperimentResult::TEnd::BoundsRefused;
        return;
    }
    FSinks.Chart.ClearSeries();
    SetTitle(text.Title);
    SetLeftAxis(true, SweepLeftCaption);
    SetBottomCaption(text.BottomCaption);
    FSinks.Chart.SetSeriesHeading(0, SweepHeading);
    FSinks.Chart.SetSeriesHeading(1, "");
    bounds.Initial = *initial;
    bounds.Step = *step;
    bounds.Points = *points;
    FResult.Bounds = bounds;
    // A lattice holds one agent a cell: a population sweep over it would end
    // with an index error part way, or measure agents no one contacts.
    // Refused before the chart shows or any trial runs.
    if (const auto problem = SweepPopulationProblem(FSettings, kind, bounds)) {
        FResult.End = TExperimentResult::TEnd::BoundsRefused;
        FResult.Error = LatticeSweepRefusal + *problem;
        FSinks.Messages.ShowInformation(FResult.Error);
        return;
    }

    if (kind == pvModelInstantiation)
        FSinks.Chart.ShowBeside();
    else
        FSinks.Chart.ShowNormal();

    FResult.Points.reserve(static_cast<std::size_t>(bounds.Points));
    for (std::int32_t i = 0; i < bounds.Points; ++i) {
        if (FSinks.Progress.StopRequested()) throw EExperimentStopped();
        const std::int32_t v = bounds.ValueAt(i);
        // The population sweep searches the first preparation's search space at every point.
        if (kind != pvAgentPopulation) FStreams->BeforeSearchSpace(i);
        if (!PrepareForPoint(kind, v)) {
            // Cannot happen with the source that served the click's first
            // preparation; without a search space no trial could run.
            FResult.End = TExperimentResult::TEnd::NoSearchSpace;
            FSinks.Progress.HideProgress();
            return;
        }
        const std::int32_t m = IntSetting(FSettings.ExperimentMaxIterations);
        const std::int32_t t = IntSetting(FSettings.Trials);
        const float y = static_cast<float>(
            ConvergencePoint(FStreams->AverageTrials(*FNetwork, FSettings, FSinks.Progress, i, t, m), FSettings));
        FResult.Points.push_back({v, y});
        FResult.Targets.push_back(FTruth);
        FSinks.Chart.AddPoint(0, std::to_string(v), static_cast<double>(y), TSeriesColour::Red);
        FSinks.Chart.Repaint();
    }
    FSinks.Progress.HideProgress();
}

void TExperiment::RunAverageActivity() {
    FSinks.Chart.ClearSeries();
    SetTitle(ActivityFirstTitle);
    SetLeftAxis(false, ActivityLeftCaption);
    SetBottomCaption(ActivityBottomCaption);
    FSinks.Chart.SetSeriesHeading(0, FSettings.WeakHalting ? TotalActivityHeading : ClusterActivityHeading);
    FSinks.Chart.SetSeriesHeading(1, FinalValueHeading);

    // A fresh document when the search space is generated.
    const TGeneratorArguments a = GeneratorArguments(FSettings);
    FStreams->BeforeSearchSpace(0);
    if (!PrepareExperimentSearch(a.SearchSpaceSize, a.ModelSize, a.Instantiation, a.NoiseLevel, a.NoiseFrequency)) {
        FResult.End = TExperimentResult::TEnd::NoSearchSpace;
        return;
    }
    const std::int32_t t = IntSetting(FSettings.Trials);
    const std::int32_t m = IntSetting(FSettings.ExperimentMaxIterations);
    FResult.Population = FNetwork->Population();
    FResult.Targets = {FTruth};
    try {
        FResult.Data = FStreams->AverageTrials(*FNetwork, FSettings, FSinks.Progress, 0, t, m);
    } catch (EExperimentStopped& stopped) {
        // Stopped between trials: the trials finished so far are shown,
        // averaged, and the title says how many they are.
        FResult.Data = std::move(stopped.Finished);
        FResult.FinishedTrials = stopped.FinishedTrials;
        if (stopped.FinishedTrials > 0 && !FResult.Data.empty()) PlotAverageActivity(stopped.FinishedTrials, t);
        throw;
    }
    FResult.FinishedTrials = t;
    PlotAverageActivity(t, t);
}

void TExperiment::PlotAverageActivity(std::int32_t finished, std::int32_t trials) {
    const TDataArray& data = FResult.Data;
    const std::int32_t c = ConvergencePoint(data, FSettings);
    const float f = TailMean(data, c);
    const std::int32_t population = FNetwork->Population();
    // A population of 0 (a population text of 0 left in its edit) measures
    // nothing; its share is 0 rather than 0 / 0.
    const long double p =
        population > 0 ? static_cast<long double>(f) / static_cast<long double>(population) * 100.0L : 0.0L;
    FResult.Population = population;
    FResult.Convergence = c;
    FResult.FinalValue = p;
    FResult.FinalValueText = FormatGeneral(p, 6);

    SetTitle(ActivityFinalTitle);
    if (finished < trials)
        AddTitleLine("Cancelled: the average of the " + std::to_string(finished) + " of " + std::to_string(trials) +
                     " trials finished");
    AddTitleLine("Final convergence value is " + FResult.FinalValueText + "%");
    AddTitleLine("Converges using strong halting at " + std::to_string(c) + " Iterations");
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::string label = std::to_string(i + 1);
        const long double percent =
            population > 0 ? data[i] * 100.0L / static_cast<long double>(population) : 0.0L;
        FSinks.Chart.AddPoint(1, label, static_cast<double>(p), TSeriesColour::Blue);
        FSinks.Chart.AddPoint(0, label, static_cast<double>(percent), TSeriesColour::Red);
    }
    FSinks.Chart.Repaint();
    FSinks.Chart.ShowNormal();
    FSinks.Progress.HideProgress();
}

void TExperiment::SetTitle(const std::string& title) {
    FResult.TitleLines.assign(1, title);
    FSinks.Chart.SetTitle(title);
}

void TExperiment::AddTitleLine(const std::string& line) {
    FResult.TitleLines.push_back(line);
    FSinks.Chart.AddTitleLine(line);
}

void TExperiment::SetLeftAxis(bool automatic, const std::string& caption) {
    FResult.LeftAutomatic = automatic;
    FResult.LeftCaption = caption;
    FSinks.Chart.SetLeftAxis(automatic, caption, 0.0, 100.0);
}

void TExperiment::SetBottomCaption(const std::string& caption) {
    FResult.BottomCaption = caption;
    FSinks.Chart.SetBottomCaption(caption);
}

}  // namespace lexidrift
