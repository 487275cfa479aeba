// lexidrift-cli run: one search, exactly as the desktop application's "Run"
// performs it, with a trace and the final agents as CSV.

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "app/SearchRun.h"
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
                     {"trace", "FILE|-", "write one CSV row per iteration"},
                     {"agents", "FILE", "write every agent after the run as CSV"},
                     {"json", nullptr, "print the summary as one JSON object"},
                 }});
}

// The command line's side of a run: no windows; the event processing polls
// for Ctrl-C and the iteration limit.
class TCliRunHost : public TRunHost {
public:
    TCliRunHost(const TDocumentSource& source, std::optional<std::int64_t> limit, std::ostream* trace)
        : Source(source), Limit(limit), Trace(trace) {}

    std::string SearchString() const override { return Source.SearchString; }
    std::string MemoText() const override { return Source.Document; }
    void WarnAtEdit(TSettingEdit edit, const std::string& message) override {
        Warning = std::string(SettingEditName(edit)) + ": " + message;
    }
    void IterationDone(const TSDN& network) override {
        Network = &network;
        if (!Trace) return;
        *Trace << network.Iteration << ',' << network.ActiveCount() << ',' << ShortestDouble(network.ActivityPercent())
               << ',' << network.LargestClusterSize() << ',' << network.ClusterCount() << '\n';
    }
    void ProcessEvents() override {
        if (InterruptRequested()) {
            Interrupted = true;
            Run->RequestHalt();
        }
        if (Limit && Network && Network->Iteration >= *Limit) {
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
    std::ostream* Trace;
    TSearchRun* Run = nullptr;
    const TSDN* Network = nullptr;
    std::optional<TSelection> Selection;
    std::string Warning;
    std::string Error;
    bool Interrupted = false;
    bool LimitReached = false;
};

std::unique_ptr<std::ofstream> OpenOutput(const std::string& path) {
    auto file = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
    if (!*file) throw TRunFailure("cannot write '" + path + "'");
    return file;
}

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
                        "[--limit K] [--trace FILE|-] [--agents FILE] [--json]",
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
    ProcessRandom().SetState(seed);
    const TDocumentSource source = ResolveDocument(options, settings);

    TReproduction repro{"run", args, settings, source.Description, static_cast<std::int64_t>(source.Document.size()),
                        source.SearchString, seed, {}};

    std::unique_ptr<std::ofstream> traceFile;
    std::ostream* trace = nullptr;
    const auto tracePath = options.Value("trace");
    if (tracePath) {
        if (*tracePath == "-") {
            trace = &out;
        } else {
            traceFile = OpenOutput(*tracePath);
            trace = traceFile.get();
        }
        WriteReproductionHeader(*trace, repro);
        *trace << "iteration,active_count,activity_percent,largest_cluster,cluster_count\n";
    }
    std::unique_ptr<std::ofstream> agentsFile;
    if (const auto agentsPath = options.Value("agents")) agentsFile = OpenOutput(*agentsPath);
    // With the trace on standard output the summary goes to standard error.
    std::ostream& summary = trace == &out ? err : out;

    TCliRunHost host(source, limit, trace);
    TSearchRun run(settings, host);
    host.Run = &run;
    ClearInterrupt();
    InstallInterruptHandler();
    run.StartSearchClick();
    if (!host.Warning.empty()) throw TUsageError(host.Warning);
    const TSDN* network = run.Network();

    if (trace) trace->flush();
    if (agentsFile) {
        WriteReproductionHeader(*agentsFile, repro);
        WriteAgents(*agentsFile, *network);
        agentsFile->flush();
        if (!*agentsFile) throw TRunFailure("cannot write '" + *options.Value("agents") + "'");
    }
    if (traceFile && !*traceFile) throw TRunFailure("cannot write '" + *tracePath + "'");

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
    return run.LastEnd() == TSearchRun::TEnd::Error ? ExitFailure : ExitOk;
}

}  // namespace lexidrift::cli
