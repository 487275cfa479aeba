// lexidrift.run: one search as `lexidrift-cli run` performs it, the trace and
// the final agents as NumPy arrays.

#include <cstdint>
#include <optional>
#include <vector>

#include "run/SearchRun.h"
#include "cli/DocumentSource.h"
#include "common/DocumentLimit.h"
#include "common/Random.h"
#include "python/Commands.h"
#include "python/Interrupt.h"
#include "python/Keywords.h"
#include "python/Records.h"

namespace lexidrift::python {

namespace {

const cli::TOptionSpec SeedOption{"seed", "N", "starting random state"};
const cli::TOptionSpec LimitOption{"limit", "K", "halt after K iterations"};

struct TTrace {
    std::vector<std::int32_t> Iteration, ActiveCount, LargestCluster, ClusterCount;
    std::vector<double> ActivityPercent;
};

// The trace, a display of the run: one element per column after every
// iteration.
class TTraceColumns : public TRunDisplay {
public:
    void IterationDone(const TSDN& network) override {
        Network = &network;
        Trace.Iteration.push_back(network.Iteration);
        Trace.ActiveCount.push_back(network.ActiveCount());
        Trace.ActivityPercent.push_back(network.ActivityPercent());
        Trace.LargestCluster.push_back(network.LargestClusterSize());
        Trace.ClusterCount.push_back(network.ClusterCount());
    }
    const TSDN* Network = nullptr;
    TTrace Trace;
};

// The rest of the Python side of a run: its input, and in the event step the
// limit and Ctrl-C, as the command line has them; the errors and the match.
class TPythonRun : public TRunInput, public TRunEvents, public TRunErrors, public TRunResult {
public:
    TPythonRun(const cli::TDocumentSource& source, std::optional<std::int64_t> limit, TEngineCall& call,
               const TTraceColumns& trace)
        : Source(source), Limit(limit), Call(call), Trace(trace) {}

    std::string SearchString() const override { return Source.SearchString; }
    std::string MemoText() const override { return Source.Document; }
    void WarnAtEdit(TSettingEdit edit, const std::string& message) override {
        Warning = std::string(SettingEditName(edit)) + ": " + message;
    }
    void ProcessEvents() override {
        if (Call.InterruptRaised()) {
            Interrupted = true;
            Run->RequestHalt();
        }
        if (Limit && Trace.Network && Trace.Network->Iteration >= *Limit) Run->RequestHalt();
    }
    void ShowApplicationError(const std::string& detail) override { Error = detail; }
    void SelectInMemo(std::int32_t start, std::int32_t length) override { Selection = TSelection{start, length}; }

    const cli::TDocumentSource& Source;
    std::optional<std::int64_t> Limit;
    TEngineCall& Call;
    const TTraceColumns& Trace;
    TSearchRun* Run = nullptr;
    std::optional<TSelection> Selection;
    std::string Warning;
    std::string Error;
    bool Interrupted = false;
};

// What a finished run leaves, taken while the engine is still held.
struct TRunOutcome {
    std::int32_t Iterations = 0;
    std::string End;
    std::optional<std::int32_t> BestHypothesis;
    std::optional<TSelection> Selection;
    std::string Match;
    std::int32_t LargestCluster = 0, ClusterCount = 0, ActiveCount = 0, Population = 0;
    std::uint32_t StartingSeed = 0, FinalSeed = 0;
    std::string Error;
    TTrace Trace;
    std::vector<std::int32_t> Hypothesis, NextHypothesis;
    std::vector<std::uint8_t> Active;
};

py::object Optional(const std::optional<std::int32_t>& value) {
    return value ? py::object(py::int_(*value)) : py::object(py::none());
}

TRunRecord Record(TRunOutcome&& o) {
    TRunRecord r;
    auto& f = r.Fields;
    f["iterations"] = o.Iterations;
    f["end"] = o.End;
    f["best_hypothesis"] = Optional(o.BestHypothesis);
    f["selection_start"] = Optional(o.Selection ? std::optional(o.Selection->Start) : std::nullopt);
    f["selection_length"] = Optional(o.Selection ? std::optional(o.Selection->Length) : std::nullopt);
    f["match"] = o.BestHypothesis ? py::object(py::bytes(o.Match)) : py::object(py::none());
    f["largest_cluster"] = o.LargestCluster;
    f["cluster_count"] = o.ClusterCount;
    f["active_count"] = o.ActiveCount;
    f["population"] = o.Population;
    f["starting_seed"] = o.StartingSeed;
    f["final_seed"] = o.FinalSeed;
    f["error"] = o.Error.empty() ? py::object(py::none()) : py::object(py::str(o.Error));
    py::dict trace;
    trace["iteration"] = ToArray(std::move(o.Trace.Iteration));
    trace["active_count"] = ToArray(std::move(o.Trace.ActiveCount));
    trace["activity_percent"] = ToArray(std::move(o.Trace.ActivityPercent));
    trace["largest_cluster"] = ToArray(std::move(o.Trace.LargestCluster));
    trace["cluster_count"] = ToArray(std::move(o.Trace.ClusterCount));
    f["trace"] = trace;
    py::dict agents;
    agents["hypothesis"] = ToArray(std::move(o.Hypothesis));
    agents["next_hypothesis"] = ToArray(std::move(o.NextHypothesis));
    agents["active"] = ToBoolArray(std::move(o.Active));
    f["agents"] = agents;
    return r;
}

}  // namespace

std::vector<cli::TOptionSpec> RunKeywords() { return cli::Join({cli::NetworkOptions(), cli::GeneratorOptions()}); }

py::object Run(py::object document, py::object search, py::object seed, py::object limit, py::kwargs kwargs) {
    cli::TParsedOptions options = KeywordOptions("run", kwargs, RunKeywords());
    AddOption(options, SeedOption, seed);
    AddOption(options, LimitOption, limit);

    SearchSettings settings;
    cli::ApplySettingsFlags(options, settings);
    const auto limitValue = cli::PositiveIntOption(options, "limit");
    if (settings.TerminationMode == tmRunContinuously && !limitValue)
        throw py::value_error("termination 'continuous' runs until halted: give limit=K");
    const std::uint32_t startingSeed = cli::StartingSeed(options);

    // The document as the command line's --text, so that it is resolved by
    // the same rules (generated when absent, --search replacing the model).
    cli::TParsedOptions source;
    if (!document.is_none()) {
        std::string bytes = LatinBytes("document", document);
        if (bytes.size() > static_cast<std::size_t>(MaxDocumentLength))
            throw py::value_error("document: " + std::to_string(bytes.size()) + " characters are more than the " +
                                  std::to_string(MaxDocumentLength) + " a search takes");
        source.Given.emplace_back("text", std::move(bytes));
        if (search.is_none()) throw py::value_error("search is required with a document");
    }
    if (!search.is_none()) source.Given.emplace_back("search", LatinBytes("search", search));

    TRunOutcome outcome;
    bool interrupted = false;
    TEngineCall call;
    {
        ProcessRandom().SetState(startingSeed);
        const cli::TDocumentSource resolved = cli::ResolveDocument(source, settings);
        TTraceColumns trace;
        TPythonRun host(resolved, limitValue, call, trace);
        TSearchRun run(settings, host);
        run.AddDisplay(trace);
        run.AddEvents(host);
        run.AddErrors(host);
        run.AddResult(host);
        host.Run = &run;
        run.StartSearchClick();
        if (!host.Warning.empty()) throw cli::TUsageError(host.Warning);
        const TSDN* network = run.Network();

        switch (run.LastEnd()) {
            case TSearchRun::TEnd::Error: outcome.End = "error"; break;
            case TSearchRun::TEnd::Halted: outcome.End = "halted"; break;
            default: outcome.End = settings.TerminationMode == tmGoToMaxIterations ? "max-iterations" : "converged";
        }
        outcome.Iterations = network->Iteration;
        if (const auto* best = static_cast<const TTextAgent*>(network->BestAgent())) {
            outcome.BestHypothesis = best->Hypothesis;
            outcome.Selection = host.Selection;
            if (host.Selection)
                outcome.Match = resolved.Document.substr(static_cast<std::size_t>(host.Selection->Start),
                                                         static_cast<std::size_t>(host.Selection->Length));
        }
        outcome.LargestCluster = network->LargestClusterSize();
        outcome.ClusterCount = network->ClusterCount();
        outcome.ActiveCount = network->ActiveCount();
        outcome.Population = network->Population();
        outcome.StartingSeed = startingSeed;
        outcome.FinalSeed = ProcessRandom().State();
        outcome.Error = host.Error;
        outcome.Trace = std::move(trace.Trace);
        const auto n = static_cast<std::size_t>(network->Population());
        outcome.Hypothesis.resize(n);
        outcome.NextHypothesis.resize(n);
        outcome.Active.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const auto& agent = static_cast<const TTextAgent&>(network->AgentAt(static_cast<std::int32_t>(i)));
            outcome.Hypothesis[i] = agent.Hypothesis;
            outcome.NextHypothesis[i] = agent.NextHypothesis;
            outcome.Active[i] = agent.Active ? 1 : 0;
        }
        interrupted = host.Interrupted;
    }
    call.Finish();

    const std::int32_t iterations = outcome.Iterations;
    const std::string error = outcome.Error;
    py::object result = py::cast(Record(std::move(outcome)));
    if (interrupted) {
        if (!call.RaisedKeyboardInterrupt()) call.RaiseHandlerError();
        RaiseInterrupted("run halted after " + std::to_string(iterations) + " iterations", result);
    }
    if (!error.empty()) {
        const std::string warning = "the run ended with an error: " + error;
        if (PyErr_WarnEx(PyExc_RuntimeWarning, warning.c_str(), 1) != 0) throw py::error_already_set();
    }
    return result;
}

}  // namespace lexidrift::python
