#include "front/ExperimentInputs.h"

#include "common/Random.h"
#include "settings/Settings.h"

namespace lexidrift::front {

namespace {

std::string BoundHelp(const char* what, const TBoundLimit& limit) {
    return std::string(what) + ", " + std::to_string(limit.Minimum) + ".." + std::to_string(limit.Maximum) +
           " (default " + std::to_string(limit.Default) + ")";
}

// What one flag stands for: the prompt to name in messages, the limits to check against, and the
// member of TSweepBounds to set, so that reading and checking need no case for each flag.
struct TBoundOf {
    const char* Prompt;
    const TBoundLimit* Limit;
    std::int32_t TSweepBounds::*Field;
};

// A flag that is neither "initial" nor "step" is taken as the points, with no check, so callers
// must pass one of the three names. Kinds that are no sweep get the plain names "Initial" and
// "Step" in place of the kind's prompts.
TBoundOf BoundOf(const std::string& flag, TParameterToVary kind) {
    const TExperimentKindText& text = KindText(kind);
    if (flag == "initial") return {IsSweep(kind) ? text.InitialPrompt : "Initial", &InitialLimit, &TSweepBounds::Initial};
    if (flag == "step") return {IsSweep(kind) ? text.StepPrompt : "Step", &StepLimit, &TSweepBounds::Step};
    return {PointsPrompt, &PointsLimit, &TSweepBounds::Points};
}

}  // namespace

std::vector<TOptionSpec> BoundOptions() {
    return {
        {"initial", "N", BoundHelp("first swept value", InitialLimit)},
        {"step", "N", BoundHelp("step between swept values", StepLimit)},
        {"points", "N", BoundHelp("points to plot", PointsLimit)},
    };
}

std::int32_t CheckSweepBound(const std::string& flag, std::int64_t value, TParameterToVary kind) {
    // A bound checked as the prompt "Boundary conditions" checks it; this
    // says why it refuses, where the window silently does nothing.
    const TBoundOf bound = BoundOf(flag, kind);
    if (value < bound.Limit->Minimum || value > bound.Limit->Maximum)
        throw TUsageError("--" + flag + ": " + std::to_string(value) + " is outside the limits " +
                          std::to_string(bound.Limit->Minimum) + " to " + std::to_string(bound.Limit->Maximum) +
                          " of \"" + bound.Prompt + "\"");
    // Narrowed only after the full 64-bit value has passed the limits; narrowing first could wrap
    // a huge number into the range.
    return static_cast<std::int32_t>(value);
}

std::int32_t ReadSweepBound(const std::string& flag, const std::string& text, TParameterToVary kind) {
    const auto value = TryParseInt(text);
    if (!value)
        throw TUsageError("--" + flag + ": Boundary condition error: " + Escaped(text) + " is an invalid integer number.");
    return CheckSweepBound(flag, *value, kind);
}

TSweepBounds DefaultSweepBounds() {
    return TSweepBounds{InitialLimit.Default, StepLimit.Default, PointsLimit.Default};
}

void CheckSweepFitsNetwork(const SearchSettings& settings, const TSweepBounds& bounds) {
    // The problem comes back as a text, and an empty optional means that the sweep fits.
    if (const auto problem = SweepPopulationProblem(settings, settings.ParameterToVary, bounds))
        throw TUsageError("--parameter population: " + *problem);
}

TSweepBounds ReadSweepBounds(const TParsedOptions& options, TParameterToVary kind) {
    TSweepBounds bounds = DefaultSweepBounds();
    // The call and `.Field` bind tighter than `.*`, so this assigns to the member of `bounds` that
    // BoundOf selects. A flag not given leaves its default in place, and one given twice counts
    // with its last value.
    for (const char* flag : {"initial", "step", "points"})
        if (const auto text = options.Value(flag)) bounds.*BoundOf(flag, kind).Field = ReadSweepBound(flag, *text, kind);
    return bounds;
}

const char* EndName(TExperimentResult::TEnd end) {
    switch (end) {
        case TExperimentResult::TEnd::Completed: return "completed";
        case TExperimentResult::TEnd::NoSearchSpace: return "no-search-space";
        case TExperimentResult::TEnd::BoundsRefused: return "bounds-refused";
        case TExperimentResult::TEnd::Stopped: return "interrupted";
        case TExperimentResult::TEnd::Error: return "error";
    }
    // Reached only by a value that is none of the enumerators.
    return "error";
}

// The offered default is ignored, since `Bounds` already holds a value for each bound. An unknown
// prompt, or a value outside the limits passed with the question, gives nullopt instead of an
// adjusted number.
std::optional<std::int32_t> TBoundsAnswers::AskBoundaryCondition(const std::string& prompt, std::int32_t,
                                                                 std::int32_t minimum, std::int32_t maximum) {
    std::int32_t value;
    if (prompt == PointsPrompt)
        value = Bounds.Points;
    else if (prompt == KindText(Kind).InitialPrompt)
        value = Bounds.Initial;
    else if (prompt == KindText(Kind).StepPrompt)
        value = Bounds.Step;
    else
        return std::nullopt;
    if (value < minimum || value > maximum) return std::nullopt;
    return value;
}

std::string RunWorkerExperiment(const SearchSettings& settings, std::uint32_t seed, TParameterToVary kind,
                                TSweepBounds bounds, const std::string& document, const std::string& search,
                                TTrialStreams& streams) {
    TChartSink silentChart;
    TProgressSink silentProgress;
    TBoundsAnswers prompt(kind, bounds);
    TCollectedMessages messages;
    TGivenMainForm form(document, search);
    // Sets the process-wide random source, so whatever state it had in this process is
    // overwritten. It is the same starting seed that TExperimentSession::Run sets on its own
    // source.
    ProcessRandom().SetState(seed);
    // The sinks are declared before `run`, and so are destroyed after it.
    TExperiment run(settings, TExperimentSinks{silentChart, silentProgress, prompt, messages, form});
    run.SetTrialStreams(&streams);
    const TExperimentResult& r = run.DoStatsClick();
    // An empty string means completed. Otherwise the name of the end comes first and the error
    // text, if there is one, follows: "interrupted" alone, or "error: " and the text.
    return r.Completed() ? std::string() : std::string(EndName(r.End)) + (r.Error.empty() ? "" : ": " + r.Error);
}

}  // namespace lexidrift::front
