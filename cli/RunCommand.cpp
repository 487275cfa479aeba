// lexidrift-cli run: one search, exactly as the desktop application's "Run"
// performs it, with a trace and the final agents as CSV.

#include <chrono>
#include <memory>
#include <sstream>

#include "run/SearchRun.h"
#include "cli/CliOptions.h"
#include "cli/Commands.h"
#include "cli/CsvHeader.h"
#include "cli/DocumentSource.h"
#include "common/Random.h"

namespace lexidrift::cli {

namespace {

std::vector<TOptionSpec> RunOptions() {
    return Join({DocumentOptions(), NetworkOptions(), GeneratorOptions(),
                 {
                     {"seed", "N", "starting random state, decimal or 0x hex (default: the desktop's first-run state)"},
                     {"limit", "K", "halt after K iterations (required with --termination continuous)"},
                     {"trace", "FILE|-", "write one CSV row per iteration (-: standard output, the summary then "
                                         "goes to standard error)"},
                     {"agents", "FILE|-", "write every agent after the run as CSV (-: standard output)"},
                     {"json", nullptr, "print the summary as one JSON object"},
                 }});
}

// The trace: one CSV row per iteration, a display of the run as the window's
// images and graph are.
class TCliTrace : public TRunDisplay {
public:
    explicit TCliTrace(TOutputFile& file) : File(file) {}
    void IterationDone(const TSDN& network) override {
        std::ostream& row = File.Stream();
        row << network.Iteration << ',' << network.ActiveCount() << ',' << ShortestDouble(network.ActivityPercent())
            << ',' << network.LargestClusterSize() << ',' << network.ClusterCount() << '\n';
        // A reader of standard output sees the rows as they are made, and a
        // reader that goes away ends the run at once; written out every
        // FlushInterval rather than every row, because for a small network
        // one write costs more than an iteration.
        if (!File.IsStandardOutput()) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - LastFlush < FlushInterval) return;
        LastFlush = now;
        row.flush();
    }

private:
    static constexpr auto FlushInterval = std::chrono::milliseconds(20);
    TOutputFile& File;
    std::chrono::steady_clock::time_point LastFlush{};
};

// The rest of the command line's side of a run: the document and search
// string, the event processing that polls for Ctrl-C, a failed trace and the
// iteration limit, and what the run reports.
class TCliRunHost : public TRunInput, public TRunEvents, public TRunErrors, public TRunResult {
public:
    TCliRunHost(const TDocumentSource& source, std::optional<std::int64_t> limit, TOutputFile* trace)
        : Source(source), Limit(limit), Trace(trace) {}

    std::string SearchString() const override { return Source.SearchString; }
    std::string MemoText() const override { return Source.Document; }
    void WarnAtEdit(TSettingEdit edit, const std::string& message) override {
        Warning = std::string(SettingEditName(edit)) + ": " + message;
    }
    void ProcessEvents() override {
        if (InterruptRequested()) {
            Interrupted = true;
            Run->RequestHalt();
        }
        if (Trace && Trace->Failed()) Run->RequestHalt();  // Commit() reports it
        if (Limit && Run->Network() && Run->Network()->Iteration >= *Limit) {
            LimitReached = true;
            Run->RequestHalt();
        }
    }
    void ShowApplicationError(const std::string& detail) override { Error = detail; }
    void SelectInMemo(std::int32_t start, std::int32_t length) override {
        Selection = TSelection{start, length};
    }

    const TDocumentSource& Source;
    std::optional<std::int64_t> Limit;
    TOutputFile* Trace;
    TSearchRun* Run = nullptr;
    std::optional<TSelection> Selection;
    std::string Warning;
    std::string Error;
    bool Interrupted = false;
    bool LimitReached = false;
};

void WriteAgents(std::ostream& out, const TSDN& network) {
    out << "index,hypothesis,next_hypothesis,active\n";
    for (std::int32_t i = 0; i < network.Population(); ++i) {
        const auto& agent = static_cast<const TTextAgent&>(network.AgentAt(i));
        out << i << ',' << agent.Hypothesis << ',' << agent.NextHypothesis << ',' << (agent.Active ? 1 : 0) << '\n';
    }
}

}  // namespace

int RunCommand(const TArgs& args, std::ostream& out, std::ostream& err) {
    const auto table = RunOptions();
    TParsedOptions options = ParseOptions(args, table);
    if (options.Help) {
        PrintUsage(out, "lexidrift-cli run [--document FILE | --text STRING] --search STRING [settings] [--seed N] "
                        "[--limit K] [--trace FILE|-] [--agents FILE|-] [--json]",
                   "Runs one stochastic diffusion search, iteration by iteration, until its stop rule holds,\n"
                   "--limit is reached or Ctrl-C halts it. Without --document or --text the document and the\n"
                   "search string are generated with the search-space settings.",
                   table);
        return ExitOk;
    }
    SearchSettings settings;
    ApplySettingsFlags(options, settings);
    const auto limit = PositiveIntOption(options, "limit");
    if (settings.TerminationMode == tmRunContinuously && !limit)
        throw TUsageError("--termination continuous runs until halted: give --limit K");

    const std::uint32_t seed = StartingSeed(options);
    const auto tracePath = options.Value("trace");
    const auto agentsPath = options.Value("agents");
    std::vector<TNamedPath> outputs;
    if (tracePath) outputs.emplace_back("trace", *tracePath);
    if (agentsPath) outputs.emplace_back("agents", *agentsPath);
    std::vector<TNamedPath> inputs;
    if (const auto document = options.Value("document")) inputs.emplace_back("document", *document);
    RefuseCoincidingPaths(outputs, inputs);

    ProcessRandom().SetState(seed);
    const TDocumentSource source = ResolveDocument(options, settings);

    TReproduction repro{"run", args, settings, source.Description, static_cast<std::int64_t>(source.Document.size()),
                        source.SearchString, seed, {}};

    // Every check is done; only now are the outputs opened (each is a
    // temporary file until the run has ended well).
    std::unique_ptr<TOutputFile> trace, agents;
    if (tracePath) trace = std::make_unique<TOutputFile>(*tracePath, out);
    if (agentsPath) agents = std::make_unique<TOutputFile>(*agentsPath, out);
    if (trace) {
        WriteReproductionHeader(trace->Stream(), repro);
        trace->Stream() << "iteration,active_count,activity_percent,largest_cluster,cluster_count\n";
    }
    // With a table on standard output the summary goes to standard error.
    std::ostream& summary = (trace && trace->IsStandardOutput()) || (agents && agents->IsStandardOutput()) ? err : out;

    TCliRunHost host(source, limit, trace.get());
    TSearchRun run(settings, host);
    host.Run = &run;
    run.AddEvents(host);
    run.AddErrors(host);
    run.AddResult(host);
    std::optional<TCliTrace> traceRows;
    if (trace) run.AddDisplay(traceRows.emplace(*trace));
    InstallInterruptHandler();
    run.StartSearchClick();
    if (!host.Warning.empty()) throw TUsageError(host.Warning);
    const TSDN* network = run.Network();
    const bool failed = run.LastEnd() == TSearchRun::TEnd::Error;

    // What was finished, and whether that is all.
    const std::string mark = host.Interrupted ? "# incomplete: interrupted\n" : "# complete\n";
    if (agents) {
        WriteReproductionHeader(agents->Stream(), repro);
        WriteAgents(agents->Stream(), *network);
        agents->Stream() << mark;
    }
    if (trace) trace->Stream() << mark;
    // A failed run leaves the earlier files as they were.
    if (!failed) TOutputFile::CommitAll({trace.get(), agents.get()});

    std::string end;
    switch (run.LastEnd()) {
        case TSearchRun::TEnd::Error: end = "error"; break;
        case TSearchRun::TEnd::Halted: end = host.Interrupted ? "interrupted" : "limit"; break;
        default: end = settings.TerminationMode == tmGoToMaxIterations ? "max-iterations" : "converged"; break;
    }
    const TTextAgent* best = static_cast<const TTextAgent*>(network->BestAgent());
    std::string match;
    if (host.Selection)
        match = source.Document.substr(static_cast<std::size_t>(host.Selection->Start),
                                       static_cast<std::size_t>(host.Selection->Length));
    const std::uint32_t finalSeed = ProcessRandom().State();

    if (options.Has("json")) {
        summary << "{\"iterations\": " << network->Iteration << ", \"end\": " << JsonString(end)
                << ", \"converged\": " << (end == "converged" ? "true" : "false");
        if (best) {
            summary << ", \"best_hypothesis\": " << best->Hypothesis << ", \"selection_start\": "
                    << host.Selection->Start << ", \"selection_length\": " << host.Selection->Length
                    << ", \"match\": " << JsonString(match);
        } else {
            summary << ", \"best_hypothesis\": null, \"selection_start\": null, \"selection_length\": null, "
                       "\"match\": null";
        }
        summary << ", \"largest_cluster\": " << network->LargestClusterSize()
                << ", \"cluster_count\": " << network->ClusterCount() << ", \"active_count\": "
                << network->ActiveCount() << ", \"population\": " << network->Population()
                << ", \"starting_seed\": " << seed << ", \"final_seed\": " << finalSeed;
        if (!host.Error.empty()) summary << ", \"error\": " << JsonString(host.Error);
        summary << "}\n";
    } else {
        summary << "iterations:      " << network->Iteration << "\n";
        summary << "end:             " << end << (host.Error.empty() ? "" : " (" + host.Error + ")") << "\n";
        if (best) {
            summary << "best hypothesis: " << best->Hypothesis << "\n";
            summary << "selection:       start " << host.Selection->Start << ", length " << host.Selection->Length
                    << "\n";
            summary << "match:           " << QuotedText(match) << "\n";
        } else {
            summary << "best hypothesis: none (no agent was active in the last iteration): no match found\n";
        }
        summary << "largest cluster: " << network->LargestClusterSize() << " of " << network->Population()
                << " agents (" << network->ClusterCount() << " clusters)\n";
        summary << "starting seed:   " << seed << "\n";
        summary << "final seed:      " << finalSeed << "\n";
    }
    if (failed) {
        err << "lexidrift-cli run: " << host.Error << "\n";
        return ExitFailure;
    }
    return host.Interrupted ? InterruptedExitCode(InterruptSignal()) : ExitOk;
}

}  // namespace lexidrift::cli
