#pragma once
// The convergence experiments of the options window's "Statistics" page:
// four sweeps (agent population, search space size, model size, model
// instantiation) that plot the averaged convergence point against the swept
// value, and "Average Activity", which plots the averaged curve of one
// configuration with its final value.
//
// TExperiment holds the experiment context (network, search space, model)
// and talks to the outside only through the sinks of ExperimentSinks.h. The
// desktop passes its chart, progress window, input box, message boxes and
// main window; the command line and the tests pass their own. Usage:
//
//     TExperiment experiment(settings, {chart, progress, prompt, messages, mainForm});
//     const TExperimentResult& result = experiment.DoStatsClick();
//
// DoStatsClick never lets an error escape: a setting that does not convert,
// a generator refusal or
// a stop request ends the experiment, is reported through the message sink
// (errors only) and is described in the result, which also keeps every point
// computed before the end. The chart keeps those points too.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/SDNLib.h"
#include "engine/TextLib.h"
#include "experiments/Averaging.h"
#include "experiments/ExperimentSinks.h"
#include "generator/Generator.h"
#include "settings/Settings.h"

namespace lexidrift {

class TTrialStreams;

inline constexpr const char* NoSearchSpaceMessage = "There is no current search space or document on the main form";
// Opens the line that says why a population sweep was refused.
inline constexpr const char* LatticeSweepRefusal = "Agent Population sweep refused: ";
inline constexpr const char* PointsPrompt = "Points to plot";
inline constexpr const char* SweepLeftCaption = "Average Convergence Iterations";
inline constexpr const char* ActivityLeftCaption = "Maximal Cluster size (% of agents)";
inline constexpr const char* ActivityFirstTitle = "Average Agent activity over time";
inline constexpr const char* ActivityFinalTitle = "Agent Activity Graph";
inline constexpr const char* ActivityBottomCaption = "Algorithm Iteration";
// What the series hold, for the chart's data (the axis captions are the
// chart's own and stay the same under weak halting).
inline constexpr const char* SweepHeading = "Average convergence iterations";
inline constexpr const char* ClusterActivityHeading = "Largest cluster (% of agents)";
inline constexpr const char* TotalActivityHeading = "Active agents (% of agents)";
inline constexpr const char* FinalValueHeading = "Final convergence value (%)";

// Default and limits of one of the three prompts "Boundary conditions".
struct TBoundLimit {
    std::int32_t Default;
    std::int32_t Minimum;
    std::int32_t Maximum;
    bool Allows(std::int32_t value) const { return Minimum <= value && value <= Maximum; }
};
inline constexpr TBoundLimit InitialLimit{10, 1, 10000};
inline constexpr TBoundLimit StepLimit{100, 1, 1000};
inline constexpr TBoundLimit PointsLimit{10, 2, 50};

// The texts of one experiment kind. The sweeps have prompts; Average
// Activity has none (empty strings) and changes its title at the end.
struct TExperimentKindText {
    const char* Title;
    const char* BottomCaption;
    const char* InitialPrompt;
    const char* StepPrompt;
};
const TExperimentKindText& KindText(TParameterToVary kind);
inline bool IsSweep(TParameterToVary kind) { return kind != pvAverageActivity; }

struct TSweepBounds {
    std::int32_t Initial = 0;
    std::int32_t Step = 0;
    std::int32_t Points = 0;
    // Point i (from 0) uses this value.
    std::int32_t ValueAt(std::int32_t i) const { return Initial + i * Step; }
};

// Why a network of these settings cannot hold `population` agents, or
// nothing when it can. A lattice network has one agent per cell: a
// population other than width x height leaves cells without an agent (a
// contact on one ends the iteration with an index error) or agents that no
// one ever contacts. Widths or heights that do not convert are left to the
// settings' own reads.
std::optional<std::string> LatticePopulationProblem(const SearchSettings& settings, std::int32_t population);

// Why a sweep over `bounds` cannot run on the network the settings select,
// or nothing when it can: an Agent Population sweep on a lattice whose
// points the lattice cannot hold, named by the first such point. Asked
// before any point runs, so that a refused sweep starts nothing.
std::optional<std::string> SweepPopulationProblem(const SearchSettings& settings, TParameterToVary kind,
                                                  const TSweepBounds& bounds);

struct TExperimentSinks {
    TChartSink& Chart;
    TProgressSink& Progress;
    TBoundsPrompt& Prompt;
    TMessageSink& Messages;
    TMainFormSource& MainForm;
};

// What one click did, for reports and files. The chart fields repeat what
// was sent to the chart sink.
struct TExperimentResult {
    enum class TEnd {
        Completed,      // every point computed
        NoSearchSpace,  // no document or search string on the main form: nothing plotted
        BoundsRefused,  // a prompt cancelled or answered outside its limits, or bounds
                        // the network cannot hold (Error says why): no point
        Stopped,        // the progress sink asked to stop; finished points kept
        Error           // a conversion, index or generator error; finished points kept
    };
    struct TSweepPoint {
        std::int32_t Value = 0;    // the swept value v
        float Convergence = 0.0f;  // its averaged convergence point
    };

    TEnd End = TEnd::Completed;
    std::string Error;  // the error's text when End is Error, or why the bounds were refused
    TParameterToVary Kind = pvAverageActivity;

    std::vector<std::string> TitleLines;
    std::string LeftCaption;
    bool LeftAutomatic = false;
    std::string BottomCaption;

    // Sweeps.
    std::optional<TSweepBounds> Bounds;  // set once all three prompts answered
    std::vector<TSweepPoint> Points;

    // Average Activity: the averaged measure (unscaled), its convergence
    // point and final value P in percent, with P's text as the title shows it.
    TDataArray Data;
    std::int32_t Population = 0;
    std::optional<std::int32_t> Convergence;
    long double FinalValue = 0.0L;
    std::string FinalValueText;
    // How many trials Data averages: all of them, or those finished before a stop.
    std::int32_t FinishedTrials = 0;

    // Where the generated document's target is and what it keeps: one per
    // point of Points (a sweep), or one (Average Activity) once its document
    // is made; none for the main form's document.
    std::vector<std::optional<TGroundTruth>> Targets;

    bool Completed() const { return End == TEnd::Completed; }
};

class TExperiment {
public:
    // The experiment's networks and generated search spaces draw from
    // `random`; per-trial streams handed to it should seed the same source.
    TExperiment(const SearchSettings& settings, TExperimentSinks sinks, TRandomSource& random = ProcessRandom());
    ~TExperiment();
    TExperiment(const TExperiment&) = delete;
    TExperiment& operator=(const TExperiment&) = delete;

    // The click of "Draw Me a &Graph!": the selected kind from start to end.
    const TExperimentResult& DoStatsClick();

    // The steps of a click, public so that they can be driven one by one.
    // Both may raise the setting's EConvertError or the generator's error.
    // The network is the one the settings select, with its population.
    void BuildExperimentNetwork();
    bool PrepareExperimentSearch(std::int32_t searchSpaceSize, std::int32_t modelSize, float instantiation,
                                 float noiseLevel, float noiseFrequency);
    void ReleaseNetwork() { FNetwork.reset(); }

    // Where the trials draw from (TrialStreams.h); the window's sequential
    // streams unless set. The streams must outlive the experiment's clicks.
    void SetTrialStreams(TTrialStreams* streams);

    TSDN* ExperimentNetwork() const { return FNetwork.get(); }
    TTextSearch* ExperimentSearch() const { return FSearch.get(); }
    TTextModel* ExperimentModel() const { return FModel.get(); }
    const TExperimentResult& Result() const { return FResult; }

private:
    void RunKind();
    void RunSweep(TParameterToVary kind);
    void RunAverageActivity();
    // The chart of an average of `finished` of `trials` trials (fewer when stopped).
    void PlotAverageActivity(std::int32_t finished, std::int32_t trials);
    bool PrepareForPoint(TParameterToVary kind, std::int32_t v);
    std::optional<std::int32_t> Ask(const char* prompt, const TBoundLimit& limit);

    // Chart calls that are also recorded in the result.
    void SetTitle(const std::string& title);
    void AddTitleLine(const std::string& line);
    void SetLeftAxis(bool automatic, const std::string& caption);
    void SetBottomCaption(const std::string& caption);

    const SearchSettings& FSettings;
    TExperimentSinks FSinks;
    std::unique_ptr<TSDN> FNetwork;
    std::unique_ptr<TTextSearch> FSearch;
    std::unique_ptr<TTextModel> FModel;
    // The target of the search space prepared last, when it was generated.
    std::optional<TGroundTruth> FTruth;
    TExperimentResult FResult;
    TTrialStreams* FStreams;
    TRandomSource& FRandom;
};

}  // namespace lexidrift
