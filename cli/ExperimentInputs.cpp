/*
 * Turns command-line flags into the starting value, step and point count of a sweep, and runs one
 * experiment with no window behind it. ReadSweepBounds checks the numbers before a run begins.
 * TBoundsAnswers later gives them back when the experiment asks for its boundary conditions,
 * finding the right one by the text of the question. RunWorkerExperiment joins the pieces and
 * reports the ending as a string, empty on completion.
 */
#include "cli/ExperimentInputs.h"

#include "common/Random.h"
#include "settings/Settings.h"

namespace lexidrift::cli {

namespace {

std::string BoundHelp(const char* what, const TBoundLimit& limit) {
    return std::string(what) + ", " + std::to_string(limit.Minimum) + ".." + std::to_string(limit.Maximum) +
           " (default " + std::to_string(limit.Default) + ")";
}

// A bound checked as the prompt "Boundary conditions" checks it; this says
// why it refuses, where the window silently does nothing.
std::int32_t ReadBound(const TParsedOptions& options, const std::string& flag, const char* prompt,
                       const TBoundLimit& limit) {
    // An absent flag yields the limit's default, which is not itself checked against Minimum and
    // Maximum.
    const auto text = options.Value(flag);
    if (!text) return limit.Default;
    const auto value = TryParseInt(*text);
    if (!value)
        throw TUsageError("--" + flag + ": Boundary condition error: " + Escaped(*text) + " is an invalid integer number.");
    if (!limit.Allows(*value))
        throw TUsageError("--" + flag + ": " + std::to_string(*value) + " is outside the limits " +
                          std::to_string(limit.Minimum) + " to " + std::to_string(limit.Maximum) + " of \"" + prompt +
                          "\"");
    return *value;
}

}  // namespace

std::vector<TOptionSpec> BoundOptions() {
    return {
        {"initial", "N", BoundHelp("first swept value", InitialLimit)},
        {"step", "N", BoundHelp("step between swept values", StepLimit)},
        {"points", "N", BoundHelp("points to plot", PointsLimit)},
    };
}

TSweepBounds ReadSweepBounds(const TParsedOptions& options, TParameterToVary kind) {
    const TExperimentKindText& text = KindText(kind);
    TSweepBounds bounds;
    // The prompt only words the refusal. All three flags are read and checked even when the kind
    // is no sweep, so a bad --step is refused there too.
    bounds.Initial = ReadBound(options, "initial", IsSweep(kind) ? text.InitialPrompt : "Initial", InitialLimit);
    bounds.Step = ReadBound(options, "step", IsSweep(kind) ? text.StepPrompt : "Step", StepLimit);
    bounds.Points = ReadBound(options, "points", PointsPrompt, PointsLimit);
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
    return "error";
}

std::optional<std::int32_t> TBoundsAnswers::AskBoundaryCondition(const std::string& prompt, std::int32_t,
                                                                 std::int32_t minimum, std::int32_t maximum) {
    std::int32_t value;
    // Matching is on the exact text, so the flags' bounds arrive only if the experiment asks with
    // these same prompts. The default it offers is ignored.
    if (prompt == PointsPrompt)
        value = Bounds.Points;
    else if (prompt == KindText(Kind).InitialPrompt)
        value = Bounds.Initial;
    else if (prompt == KindText(Kind).StepPrompt)
        value = Bounds.Step;
    else
        return std::nullopt;
    // The range is the one the question brings. A value outside it gets the same empty answer as
    // an unknown question.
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
    // The process-wide generator is set before the experiment is constructed, so that construction
    // already draws from this seed.
    ProcessRandom().SetState(seed);
    TExperiment run(settings, TExperimentSinks{silentChart, silentProgress, prompt, messages, form});
    run.SetTrialStreams(&streams);
    const TExperimentResult& r = run.DoStatsClick();
    // Stopped with no error text gives "interrupted"; an Error with text gives "error: " and that
    // text.
    return r.Completed() ? std::string() : std::string(EndName(r.End)) + (r.Error.empty() ? "" : ": " + r.Error);
}

}  // namespace lexidrift::cli
