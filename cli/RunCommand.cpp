// lexidrift-cli run: one search, exactly as the desktop application's "Run"
// performs it, with a trace and the final agents as CSV.

#include <chrono>
#include <memory>
#include <optional>

#include "cli/Commands.h"
#include "cli/CsvHeader.h"
#include "front/RunSession.h"

namespace lexidrift::cli {


namespace {

// The same table goes to ParseOptions() and PrintUsage(), so an entry added here reaches the
// parser and the help together; RunCommand() must still read its value.
std::vector<TOptionSpec> RunOptions() {
    return Join({DocumentOptions(), NetworkOptions(), GeneratorOptions(),
                 {
                     SeedOption(),
                     {"limit", "K", "halt after K iterations (required with --termination continuous)"},
                     {"trace", "FILE|-", "write one CSV row per iteration (-: standard output, the summary then "
                                         "goes to standard error)"},
                     {"agents", "FILE|-", "write every agent after the run as CSV (-: standard output)"},
                     {"watch-position", "P",
                      "count the agents holding position P (from 1; target: the generated document's target) "
                      "in a target_cluster column of the trace, and report the first iteration an agent held it"},
                     {"json", nullptr, "print the summary as one JSON object"},
                 }});
}

// The trace: one CSV row per iteration, a display of the run as the window's
// images and graph are.
class TCsvTrace : public TTraceListener {
public:
    // Keeps a reference, so the file must outlive this listener; RunCommand() declares the
    // listener after the file for that reason.
    explicit TCsvTrace(TOutputFile& file) : File(file) {}
    void Row(const TTraceRow& r) override {
        std::ostream& row = File.Stream();
        // The column order must match the header line that RunCommand() writes before the run.
        row << r.Iteration << ',' << r.ActiveCount << ',' << ShortestDouble(r.ActivityPercent) << ','
            << r.LargestCluster << ',' << r.ClusterCount;
        // RunCommand() names the target_cluster column when the session has a watch position, so
        // Watched must be set in exactly those runs, or rows and header would differ in width.
        if (r.Watched) row << ',' << *r.Watched;
        row << '\n';
        // A reader of standard output sees the rows as they are made, and a
        // reader that goes away ends the run at once; written out every
        // FlushInterval rather than every row, because for a small network
        // one write costs more than an iteration.
        if (!File.IsStandardOutput()) return;
        // The steady clock cannot be set back, so a change of the system time does not hold rows
        // up.
        const auto now = std::chrono::steady_clock::now();
        // With rows 5, 12 and 21 ms after a flush, the first two stay in the buffer and the third
        // sends all three. Rows still held when a run ends well go out with the flush in
        // CommitAll().
        if (now - LastFlush < FlushInterval) return;
        LastFlush = now;
        row.flush();
    }

private:
    static constexpr auto FlushInterval = std::chrono::milliseconds(20);
    TOutputFile& File;
    // Starts at the clock's epoch, so the first row is flushed at once as soon as that clock reads
    // 20 ms or more.
    std::chrono::steady_clock::time_point LastFlush{};
};

// The three vectors run in parallel, one element per agent: the length of Hypothesis bounds the
// loop, so the other two must be at least as long. Active is cast so that it prints as a number
// even if it is stored in a character-sized type.
void WriteAgents(std::ostream& out, const TFinalAgents& agents) {
    out << "index,hypothesis,next_hypothesis,active\n";
    for (std::size_t i = 0; i < agents.Hypothesis.size(); ++i)
        out << i << ',' << agents.Hypothesis[i] << ',' << agents.NextHypothesis[i] << ','
            << static_cast<int>(agents.Active[i]) << '\n';
}

void WriteSummary(std::ostream& summary, const TRunOutcome& o, const TReproduction& repro, bool json) {
    const std::string end = RunEndName(o.End);
    if (json) {
        summary << "{\"iterations\": " << o.Iterations << ", \"end\": " << JsonString(end)
                << ", \"converged\": " << (o.End == TRunEnd::Converged ? "true" : "false");
        // Selection is read without a check of its own, so it must be set whenever BestHypothesis
        // is.
        if (o.BestHypothesis) {
            summary << ", \"best_hypothesis\": " << *o.BestHypothesis << ", \"selection_start\": "
                    << o.Selection->Start << ", \"selection_length\": " << o.Selection->Length
                    << ", \"match\": " << JsonString(o.Match);
        } else {
            // Without a match the four keys stay, as null, so a reader of the JSON finds the same
            // keys after either result.
            summary << ", \"best_hypothesis\": null, \"selection_start\": null, \"selection_length\": null, "
                       "\"match\": null";
        }
        summary << ", \"largest_cluster\": " << o.LargestCluster << ", \"cluster_count\": " << o.ClusterCount
                << ", \"active_count\": " << o.ActiveCount << ", \"population\": " << o.Population
                << ", \"starting_seed\": " << o.StartingSeed << ", \"final_seed\": " << o.FinalSeed;
        if (!o.Error.empty()) summary << ", \"error\": " << JsonString(o.Error);
        // These two keys appear only when a position was watched; target_found is then the first
        // iteration that had an agent there, or null when none did.
        if (o.WatchPosition) {
            summary << ", \"watch_position\": " << *o.WatchPosition << ", \"target_found\": ";
            if (o.WatchFound)
                summary << *o.WatchFound;
            else
                summary << "null";
        }
        // What it ran with, as the trace's header records it.
        summary << ", ";
        // Adds its members to the object opened above, hence the separator before it and the
        // closing brace after it.
        WriteJsonReproduction(summary, repro);
        summary << "}\n";
        return;
    }
    summary << "iterations:      " << o.Iterations << "\n";
    summary << "end:             " << end << (o.Error.empty() ? "" : " (" + o.Error + ")") << "\n";
    if (o.BestHypothesis) {
        summary << "best hypothesis: " << *o.BestHypothesis << "\n";
        summary << "selection:       start " << o.Selection->Start << ", length " << o.Selection->Length << "\n";
        summary << "match:           " << QuotedText(o.Match) << "\n";
    } else {
        summary << "best hypothesis: none (no agent was active in the last iteration): no match found\n";
    }
    summary << "largest cluster: " << o.LargestCluster << " of " << o.Population << " agents (" << o.ClusterCount
            << " clusters)\n";
    if (o.WatchPosition)
        summary << "target found:    "
                << (o.WatchFound ? "after iteration " + std::to_string(*o.WatchFound) : std::string("never"))
                << " (position " << *o.WatchPosition << ")\n";
    summary << "starting seed:   " << o.StartingSeed << "\n";
    summary << "final seed:      " << o.FinalSeed << "\n";
}

}  // namespace

int RunCommand(const TArgs& args, std::ostream& out, std::ostream& err) {
    const auto table = RunOptions();
    TParsedOptions options = ParseOptions(args, table);
    if (options.Help) {
        PrintUsage(out, "lexidrift-cli run [--document FILE | --text STRING] --search STRING [settings] [--seed N] "
                        "[--limit K] [--trace FILE|-] [--agents FILE|-] [--watch-position P|target] [--json]",
                   "Runs one stochastic diffusion search, iteration by iteration, until its stop rule holds,\n"
                   "--limit is reached or Ctrl-C halts it. Without --document or --text the document and the\n"
                   "search string are generated with the search-space settings.",
                   table);
        return ExitOk;
    }
    // Declared ahead of the request because its Interrupt callback refers to trace, and the
    // session that takes the request over must be gone before trace is. Leaving early, by a return
    // or an exception, lets the destructors remove temporary files that were not committed.
    std::unique_ptr<TOutputFile> trace, agents;
    TRunRequest request;
    ApplySettingsFlags(options, request.Settings);
    request.Limit = CountOption(options, "limit", PositiveCount);
    request.Seed = StartingSeed(options);
    const auto tracePath = options.Value("trace");
    const auto agentsPath = options.Value("agents");
    std::vector<TNamedPath> outputs;
    if (tracePath) outputs.emplace_back("trace", *tracePath);
    if (agentsPath) outputs.emplace_back("agents", *agentsPath);
    std::vector<TNamedPath> inputs;
    if (const auto document = options.Value("document")) inputs.emplace_back("document", *document);
    // Has to come before the outputs are opened and the search prepared, so that a refused command
    // has written nothing.
    RefuseCoincidingPaths(outputs, inputs);
    request.Document = GivenDocument(options);
    request.Search = options.Value("search");
    if (const auto watch = options.Value("watch-position")) {
        // A Watch that is present but has no position set here stands for "target"; no Watch at
        // all means nothing is watched.
        request.Watch.emplace();
        if (*watch != "target") {
            const auto position = TryParseInt(*watch);
            if (!position)
                throw TUsageError("--watch-position: " + Escaped(*watch) +
                                  " is neither a position (an integer from 1) nor target");
            request.Watch->Position = *position;
        }
    }
    // Ctrl-C halts the run, and so does a trace that cannot be written
    // (Commit() reports it).
    request.Interrupt = [&] { return InterruptRequested() || (trace && trace->Failed()); };
    // The request is moved from here on, so later code reads it through session.Request(). The
    // callback still works because it refers to trace, which is null until the outputs are opened,
    // and not to the request.
    TRunSession session(std::move(request));

    // Every check is done and the document is there; only now are the
    // outputs opened (each is a temporary file until the run has ended well).
    const TDocumentSource& source = session.Source();
    // Built once and used for the trace header, the agents header and the JSON summary, so all
    // three record the same settings and seed.
    const TReproduction repro{"run", args, session.Request().Settings, source.Description,
                              static_cast<std::int64_t>(source.Document.size()), source.SearchString,
                              session.Request().Seed, {}};
    if (tracePath) trace = std::make_unique<TOutputFile>(*tracePath, out);
    if (agentsPath) agents = std::make_unique<TOutputFile>(*agentsPath, out);
    // Stays empty without a trace. The session is given a reference to the listener inside, so it
    // must stay in place until Run() has returned.
    std::optional<TCsvTrace> traceRows;
    if (trace) {
        // The headers must be in the stream before Run() starts, since the listener appends its
        // rows straight after them.
        WriteReproductionHeader(trace->Stream(), repro);
        trace->Stream() << "iteration,active_count,activity_percent,largest_cluster,cluster_count"
                        << (session.WatchPosition() ? ",target_cluster\n" : "\n");
        session.AddDisplay(traceRows.emplace(*trace));
    }
    // With a table on standard output the summary goes to standard error.
    std::ostream& summary = (trace && trace->IsStandardOutput()) || (agents && agents->IsStandardOutput()) ? err : out;

    // From here the first halt signal only sets the flag that request.Interrupt polls, so Run()
    // can return and the results so far can be written.
    InstallInterruptHandler();
    const TRunOutcome outcome = session.Run();
    const bool failed = outcome.End == TRunEnd::Error;
    // A trace that cannot be written also halts the run through request.Interrupt, so the end
    // alone does not prove a signal came. In that case CommitAll() throws for the failed trace.
    const bool interrupted = outcome.End == TRunEnd::Interrupted && InterruptRequested();

    // What was finished, and whether that is all.
    const std::string mark = interrupted ? "# incomplete: interrupted\n" : "# complete\n";
    if (agents) {
        WriteReproductionHeader(agents->Stream(), repro);
        WriteAgents(agents->Stream(), outcome.Agents);
        agents->Stream() << mark;
    }
    if (trace) trace->Stream() << mark;
    // A failed run leaves the earlier files as they were.
    if (!failed) TOutputFile::CommitAll({trace.get(), agents.get()});

    // Comes after the commit, so a summary is not printed for files that could not be put in
    // place.
    WriteSummary(summary, outcome, repro, options.Has("json"));
    if (failed) {
        err << "lexidrift-cli run: " << outcome.Error << "\n";
        return ExitFailure;
    }
    // An interrupted run has still committed its files, marked incomplete; only the exit code
    // differs, for example 128 + 2 = 130 after Ctrl-C.
    return interrupted ? InterruptedExitCode(InterruptSignal()) : ExitOk;
}

}  // namespace lexidrift::cli
