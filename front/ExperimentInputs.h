#pragma once
// What an experiment asks the window for, answered without one: the sweep's
// bounds from arguments instead of the "Boundary conditions" prompts, the
// main form's document and search string from arguments, the messages kept
// as text. The command line and the Python module both run experiments
// through these.

#include <cstdint>
#include <string>
#include <vector>

#include "front/OptionParser.h"
#include "experiments/Experiment.h"

namespace lexidrift::front {

// The three bounds as options: --initial, --step and --points.
std::vector<TOptionSpec> BoundOptions();

// The bounds given (each checked as its prompt checks it, refused with a
// TUsageError that says why), the prompts' defaults for those not given.
TSweepBounds ReadSweepBounds(const TParsedOptions& options, TParameterToVary kind);

// One bound given as a number (from Python), checked as its prompt checks it.
std::int32_t CheckSweepBound(const std::string& flag, std::int64_t value, TParameterToVary kind);
// One bound given as a text, read as its prompt reads it.
std::int32_t ReadSweepBound(const std::string& flag, const std::string& text, TParameterToVary kind);
// The defaults: the prompts'.
TSweepBounds DefaultSweepBounds();

// Refuses (TUsageError naming --parameter) a sweep whose points the selected
// network cannot hold: a population sweep on a lattice.
void CheckSweepFitsNetwork(const SearchSettings& settings, const TSweepBounds& bounds);

// The experiment's end as the command line and the module name it.
const char* EndName(TExperimentResult::TEnd end);

// The prompts answered from the bounds, recognised by their texts.
class TBoundsAnswers : public TBoundsPrompt {
public:
    TBoundsAnswers(TParameterToVary kind, TSweepBounds bounds) : Kind(kind), Bounds(bounds) {}
    std::optional<std::int32_t> AskBoundaryCondition(const std::string& prompt, std::int32_t defaultValue,
                                                     std::int32_t minimum, std::int32_t maximum) override;

private:
    TParameterToVary Kind;
    TSweepBounds Bounds;
};

class TCollectedMessages : public TMessageSink {
public:
    void ShowInformation(const std::string& message) override { Lines.push_back(message); }
    std::vector<std::string> Lines;
};

class TGivenMainForm : public TMainFormSource {
public:
    TGivenMainForm(std::string document, std::string search)
        : Document(std::move(document)), Search(std::move(search)) {}
    std::string DocumentText() const override { return Document; }
    std::string SearchString() const override { return Search; }

private:
    std::string Document;
    std::string Search;
};

// One worker process's experiment: the same steps from the same starting
// seed with silent sinks, its trials drawn from `streams`. Returns "" when
// it completed, else how it ended.
std::string RunWorkerExperiment(const SearchSettings& settings, std::uint32_t seed, TParameterToVary kind,
                                TSweepBounds bounds, const std::string& document, const std::string& search,
                                TTrialStreams& streams);

}  // namespace lexidrift::front
