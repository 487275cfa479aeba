// lexidrift-cli experiment: a convergence experiment exactly as the options
// window's "Draw Me a &Graph!" runs it, with the bounds given as flags instead
// of prompts, and the chart's content written as CSV or JSON.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <iostream>
#include <sstream>

#include "cli/Commands.h"
#include "cli/CsvHeader.h"
#include "cli/PlotOutput.h"
#include "cli/Shards.h"
#include "front/ExperimentSession.h"
#include "studies/ExperimentBands.h"
#include "studies/ExperimentTrials.h"

namespace lexidrift::cli {


namespace {

// The one table behind the parser, the help text and ExperimentArgumentsByMeaning, so a flag added
// here is known to all three at once. Of the entries spelled out here, those with nullptr are
// asked for with Has, the others are read with Value.
std::vector<TOptionSpec> ExperimentOptions() {
    return Join({{SettingOption("parameter")},
                 BoundOptions(),
                 {
                     SettingOption("trials"),
                     SettingOption("experiment-max-iterations"),
                     SettingOption("generate"),
                 },
                 GeneratorOptions(), DocumentOptions(), NetworkOptions(), ParallelOptions(),
                 {
                     SeedOption(),
                     {"output", "FILE|-", "write the CSV (or JSON) to FILE; - or no --output: standard output"},
                     {"json", nullptr, "write one JSON object instead of CSV"},
                     {"spread", nullptr,
                      "also judge every trial on its own and give the table its spread: for each point the trials' "
                      "levels and convergence iterations (n, mean, sd, se, 95 % Student's t interval, median, "
                      "quartiles, how many converged and how many did not) and its generated target (position, "
                      "letters kept, quality); for Average Activity each iteration's standard deviation and n"},
                     {"trials-output", "FILE|-",
                      "also write every trial, one CSV row per point and trial: its seed, whether and when it "
                      "converged (within the noise tolerance's band of agents for its whole second half) and its "
                      "level (the second half's mean measure, in share of the population)"},
                     {"plot", "FILE", "also draw the chart as the statistics graph shows it, into FILE.png or "
                                      "FILE.svg (a file, not -); with --spread or --trials-output also the "
                                      "trials' 95 % intervals"},
                 }});
}

const char* ParameterName(TParameterToVary kind) { return ChoiceName(ParameterChoices, kind); }

// A one-line progress bar on a terminal: points and trials done, elapsed time
// and an estimate of the time left. Redrawn at most ten times a second so
// that drawing never costs more than the work it reports.
class TTerminalProgress : public TProgressSink {
public:
    // At least one point, because Draw divides by Points.
    TTerminalProgress(bool enabled, std::int32_t points) : Enabled(enabled), Points(points < 1 ? 1 : points) {}
    // Wipes the bar also when an exception leaves RunExperiment, so that an error message does not
    // start in the middle of it.
    ~TTerminalProgress() override { Clear(); }

    // Begins the next point, so it has to come before that point's SetProgressMax. It draws
    // nothing itself: Trials still holds the previous point's count until SetProgressMax replaces
    // it and draws.
    void ResetProgress() override {
        ++Point;
        Trial = 0;
    }
    // Keeps Trials at 1 or more, as Draw divides by it, and forces a redraw so that a new point
    // shows at once even within the tenth of a second.
    void SetProgressMax(std::int32_t max) override {
        Trials = max < 1 ? 1 : max;
        Draw(true);
    }
    // The last trial of a point is drawn whatever the time since the last redraw; otherwise the
    // bar could stay one or more trials short.
    void SetProgress(std::int32_t position) override {
        Trial = position;
        Draw(position >= Trials);
    }
    void HideProgress() override { Clear(); }
    // Where the halt signal reaches the experiment: the handler installed in RunExperiment is
    // polled through this method, and a true answer asks the run to stop.
    bool StopRequested() const override { return InterruptRequested(); }
    // With worker processes the bar counts the trials of all points.
    void SetOverallProgress(std::int64_t done, std::int64_t total) override {
        Done = done;
        // A Total above 0 also switches Draw from the point and trial form to the overall form.
        // Nothing sets it back to 0, so the bar stays in that form.
        Total = total < 1 ? 1 : total;
        Draw(done >= Total);
    }

private:
    using TClock = std::chrono::steady_clock;

    // Redraws the line in place from the counters. Without force a call within 100 ms of the last
    // drawing is dropped, and its numbers show up with the next one.
    void Draw(bool force) {
        if (!Enabled) return;
        const auto now = TClock::now();
        if (!force && now - LastDraw < std::chrono::milliseconds(100)) return;
        LastDraw = now;
        const double elapsed = std::chrono::duration<double>(now - Start).count();
        // The share of the work done, from 0 to 1. With the overall count it is Done / Total;
        // otherwise the finished points plus the current point's share. Point 3 of 5 with 10 of 40
        // trials done gives (2 + 0.25) / 5 = 0.45, and 0.45 * 24 = 10.8 fills 10 places of the
        // bar.
        const double done = Total > 0 ? static_cast<double>(Done) / static_cast<double>(Total)
                                      : (static_cast<double>(Point - 1) + static_cast<double>(Trial) / Trials) / Points;
        constexpr int width = 24;
        const int filled = static_cast<int>(done * width);
        // The clamp matters because the string's length is unsigned. Before the first
        // ResetProgress, Point is 0 and the share is negative: with 5 points it is -0.2, so filled
        // is -4, which unclamped would become a huge length.
        std::string bar(static_cast<std::size_t>(filled < 0 ? 0 : filled > width ? width : filled), '#');
        bar.resize(width, '.');
        char line[160];
        if (Total > 0) {
            // Assumes the rest goes at the pace so far: 30 s for a quarter of the work leaves 30 *
            // 0.75 / 0.25 = 90 s. With nothing done there is no pace to go by, and the guard
            // avoids dividing by zero.
            const double left = done > 0.0 ? elapsed * (1.0 - done) / done : 0.0;
            // The carriage return goes back to the start of the line and the closing escape erases
            // to its end, so a shorter text leaves nothing of a longer one behind.
            std::snprintf(line, sizeof line, "\r[%s] trial %lld/%lld of all points, %.1f s, about %.1f s left\033[K",
                          bar.c_str(), static_cast<long long>(Done), static_cast<long long>(Total), elapsed, left);
        } else if (done > 0.0) {
            std::snprintf(line, sizeof line, "\r[%s] point %d/%d, trial %d/%d, %.1f s, about %.1f s left\033[K",
                          bar.c_str(), Point, Points, Trial, Trials, elapsed, elapsed * (1.0 - done) / done);
        } else {
            // No estimate while nothing is done, since the formula above would divide by zero.
            std::snprintf(line, sizeof line, "\r[%s] point %d/%d, trial %d/%d, %.1f s\033[K", bar.c_str(), Point,
                          Points, Trial, Trials, elapsed);
        }
        std::fputs(line, stderr);
        std::fflush(stderr);
        Shown = true;
    }
    // Does nothing unless a bar is on the screen. That makes HideProgress followed by the
    // destructor harmless, and keeps the escape codes out of a stderr for which the bar is
    // disabled.
    void Clear() {
        if (!Shown) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        Shown = false;
    }

    bool Enabled;
    std::int32_t Points;
    // Counts from 1 once ResetProgress has been called; 0 means that no point has begun.
    std::int32_t Point = 0;
    std::int32_t Trial = 0;
    // Starts at 1 so that Draw can divide by it before SetProgressMax has been called.
    std::int32_t Trials = 1;
    std::int64_t Done = 0;
    // 0 as long as no overall count was reported, which is how Draw tells its two forms apart.
    std::int64_t Total = 0;
    bool Shown = false;
    // Taken at construction, so the elapsed time also covers whatever comes before the first
    // trial.
    TClock::time_point Start = TClock::now();
    TClock::time_point LastDraw{};
};

// 17 significant digits of the value rounded to double, which a reader
// parses back to exactly the double that the chart is given.
std::string Extended(long double value) {
    // Room enough: sign, 17 digits, point and an exponent such as e-308 take 24 characters.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", static_cast<double>(value));
    return buffer;
}

// The spread of one point's trials, or of one iteration's, where --spread
// asked for it and the trials are there.
const TSpread* Nth(const std::vector<TSpread>* spreads, std::size_t i) {
    // Null both when there are no spreads at all and when index i is beyond them, so callers need
    // a single test. The pointer leads into the vector and is good only while that stays
    // unchanged.
    return spreads && i < spreads->size() ? &(*spreads)[i] : nullptr;
}

// The generated target of point i, as a study's cell gives it: position,
// letters kept and quality; empty for the main form's document.
const TGroundTruth* TargetOf(const TExperimentResult& r, std::size_t i) {
    // Checks the index before the entry, because a result may have fewer targets than points or
    // none. The pointer leads into r.
    return i < r.Targets.size() && r.Targets[i] ? &*r.Targets[i] : nullptr;
}

void WriteTargetColumns(std::ostream& out, const TGroundTruth* truth) {
    if (!truth) {
        // Three empty cells, each with its leading comma as in the full case below, so the row
        // keeps its width.
        out << ",,,";
        return;
    }
    out << ',' << truth->Target.Position << ',' << truth->Target.Kept << ',' << CsvNumber(truth->TargetQuality());
}

// Writes a member with a comma in front, so the caller must already have written another member of
// the same object.
void WriteJsonTarget(std::ostream& out, const TGroundTruth* truth) {
    out << ", \"target\": ";
    if (!truth) {
        out << "null";
        return;
    }
    out << "{\"position\": " << truth->Target.Position << ", \"kept\": " << truth->Target.Kept
        << ", \"quality\": " << JsonNumber(truth->TargetQuality()) << "}";
}

// With `spread`, a sweep's rows gain each point's spread of its trials and
// its generated target, and Average Activity's rows each iteration's
// standard deviation and n.
void WriteCsv(std::ostream& out, const TReproduction& repro, const TExperimentResult& r, std::uint32_t finalSeed,
              const std::vector<std::string>& notes, const TExperimentTrials* spread) {
    WriteReproductionHeader(out, repro);
    // The two kinds of experiment give different tables: a sweep has one row per point, Average
    // Activity one row per iteration. The closing # lines further down are common to both.
    if (IsSweep(r.Kind)) {
        out << "value,convergence";
        if (spread) {
            out << ",trials";
            WriteSpreadColumnNames(out);
            out << ",target_position,target_kept,target_quality";
        }
        out << '\n';
        for (std::size_t i = 0; i < r.Points.size(); ++i) {
            const auto& p = r.Points[i];
            out << p.Value << ',' << ShortestDouble(p.Convergence);
            // The header above names these columns in the same order: trials, the spread columns,
            // then the target's three. Only Level's index is checked; Convergence is read at the
            // same i and must be as long as Level.
            if (const TSpread* level = Nth(spread ? &spread->Level : nullptr, i)) {
                out << ',' << level->N;
                WriteSpreadColumns(out, *level, spread->Convergence[i]);
                WriteTargetColumns(out, TargetOf(r, i));
            }
            out << '\n';
        }
    } else {
        out << "iteration,average,percent" << (spread ? ",sd,n" : "") << '\n';
        for (std::size_t i = 0; i < r.Data.size(); ++i) {
            // Data counts from 0 but iterations from 1, so Data[0] is written as iteration 1.
            out << (i + 1) << ',' << Extended(r.Data[i]) << ',' << Extended(PercentOfPopulation(r.Data[i], r.Population));
            if (spread) {
                const TSpread* at = Nth(&spread->Iterations, i);
                // An iteration without a spread gets an empty sd and an n of 0, which keeps the
                // row at five columns.
                out << ',' << (at ? CsvNumber(at->StdDev) : "") << ',' << (at ? at->N : 0);
            }
            out << '\n';
        }
        // The title and the convergence point belong to the whole curve and not to a row, so they
        // follow the table as # lines that leave its columns alone.
        for (const auto& line : r.TitleLines) out << "# title: " << line << '\n';
        if (r.Convergence) {
            out << "# convergence_point=" << *r.Convergence << '\n';
            out << "# final_value=" << r.FinalValueText << '\n';
        }
        // Average Activity has a single point, so its target is the one at index 0. It is written
        // only where --spread was asked for, like a sweep's target columns.
        if (const TGroundTruth* truth = spread ? TargetOf(r, 0) : nullptr)
            out << "# target_position=" << truth->Target.Position << "\n# target_kept=" << truth->Target.Kept
                << "\n# target_quality=" << CsvNumber(truth->TargetQuality()) << '\n';
    }
    for (const auto& note : notes) out << "# " << note << '\n';
    out << "# final_seed=" << finalSeed << '\n';
    // The mark comes last, after all rows, so a table that breaks off early carries neither of the
    // two.
    if (r.Completed())
        out << "# complete\n";
    else
        out << "# incomplete: " << EndName(r.End) << (r.Error.empty() ? "" : ": " + r.Error) << '\n';
}

// A point's trials judged one by one: how many, their levels, and the
// convergence iterations of those that converged.
void WriteJsonTrialSpread(std::ostream& out, const TSpread& level, const TSpread& convergence) {
    // The count of trials is taken from the levels, because the convergence figures cover the
    // converged trials only. With 40 trials of which 33 converged it writes trials 40, converged
    // 33 and not_converged 7, and the n inside convergence is 33 too.
    out << "{\"trials\": " << level.N << ", \"level\": ";
    WriteJsonSpread(out, level);
    out << ", \"converged\": " << convergence.N << ", \"not_converged\": " << convergence.NotConverged
        << ", \"convergence\": ";
    WriteJsonSpread(out, convergence);
    out << "}";
}

void WriteJson(std::ostream& out, const TReproduction& repro, const TExperimentResult& r, std::uint32_t finalSeed,
               TStreamsMode streams, const std::vector<std::int32_t>& finishedTrials, const TExperimentTrials* spread) {
    // Builds the object by hand in one pass, so each part has to take care of its own commas. Text
    // goes through JsonString, which escapes quotes, line breaks and bytes outside ASCII; names
    // and error texts must not be written without it.
    out << "{\"command\": \"experiment\", \"version\": " << JsonString(LEXIDRIFT_VERSION)
        << ", \"streams\": " << JsonString(StreamsName(streams))
        << ", \"parameter\": " << JsonString(ParameterName(r.Kind)) << ", \"complete\": "
        << (r.Completed() ? "true" : "false") << ", \"end\": " << JsonString(EndName(r.End))
        << ", \"error\": " << (r.Error.empty() ? "null" : JsonString(r.Error));
    out << ", ";
    WriteJsonReproduction(out, repro);
    out << ", \"bounds\": ";
    // The bounds member is present either way, as null where the result has none.
    if (r.Bounds)
        out << "{\"initial\": " << r.Bounds->Initial << ", \"step\": " << r.Bounds->Step
            << ", \"points\": " << r.Bounds->Points << "}";
    else
        out << "null";
    out << ", \"document\": {\"source\": " << JsonString(repro.DocumentSource) << ", \"length\": "
        << repro.DocumentLength << "}, \"search\": " << JsonString(repro.SearchString);
    out << ", \"title\": [";
    for (std::size_t i = 0; i < r.TitleLines.size(); ++i) out << (i ? ", " : "") << JsonString(r.TitleLines[i]);
    out << "], \"left_axis\": {\"caption\": " << JsonString(r.LeftCaption)
        << ", \"automatic\": " << (r.LeftAutomatic ? "true" : "false") << ", \"min\": 0, \"max\": 100}"
        << ", \"bottom_caption\": " << JsonString(r.BottomCaption);
    if (IsSweep(r.Kind)) {
        out << ", \"points\": [";
        for (std::size_t i = 0; i < r.Points.size(); ++i) {
            out << (i ? ", " : "") << "{\"value\": " << r.Points[i].Value
                << ", \"convergence\": " << ShortestDouble(r.Points[i].Convergence);
            // The spread and target members are left out of the point when there is no spread,
            // while a point with a spread but no generated target gets "target": null.
            if (const TSpread* level = Nth(spread ? &spread->Level : nullptr, i)) {
                out << ", \"spread\": ";
                WriteJsonTrialSpread(out, *level, spread->Convergence[i]);
                WriteJsonTarget(out, TargetOf(r, i));
            }
            out << "}";
        }
        out << "]";
    } else {
        out << ", \"rows\": [";
        for (std::size_t i = 0; i < r.Data.size(); ++i) {
            out << (i ? ", " : "") << "{\"iteration\": " << (i + 1) << ", \"average\": " << Extended(r.Data[i])
                << ", \"percent\": " << Extended(PercentOfPopulation(r.Data[i], r.Population));
            if (spread) {
                const TSpread* at = Nth(&spread->Iterations, i);
                out << ", \"sd\": " << (at ? JsonNumber(at->StdDev) : "null") << ", \"n\": " << (at ? at->N : 0);
            }
            out << "}";
        }
        out << "], \"population\": " << r.Population;
        // Average Activity has one spread of its trials for the whole curve, at index 0, so it
        // stands beside the rows. The sd and n inside each row are those of the single iteration
        // across the trials.
        if (const TSpread* level = Nth(spread ? &spread->Level : nullptr, 0)) {
            out << ", \"spread\": ";
            WriteJsonTrialSpread(out, *level, spread->Convergence[0]);
        }
        if (spread) WriteJsonTarget(out, TargetOf(r, 0));
        // The same three members are written with or without a convergence point, so a reader
        // finds them in both cases and tests for null.
        if (r.Convergence)
            out << ", \"convergence_point\": " << *r.Convergence << ", \"final_value\": " << Extended(r.FinalValue)
                << ", \"final_value_text\": " << JsonString(r.FinalValueText);
        else
            out << ", \"convergence_point\": null, \"final_value\": null, \"final_value_text\": null";
    }
    // WriteOutcome fills this list only after a halt with per-trial streams; in all other cases
    // the member is left out.
    if (!finishedTrials.empty()) {
        out << ", \"finished_trials\": [";
        for (std::size_t i = 0; i < finishedTrials.size(); ++i) out << (i ? ", " : "") << finishedTrials[i];
        out << "]";
    }
    out << ", \"starting_seed\": " << repro.StartingSeed << ", \"final_seed\": " << finalSeed << "}\n";
}

// Every trial the result is made of, in long format. Each is judged on its
// own (see TrialMeasures): unlike the averaged curve's convergence point,
// its convergence and level do not depend on how many trials there are.
void WriteTrialsCsv(std::ostream& out, const TReproduction& repro, const TExperimentTrials& trials,
                    const TExperimentResult& r) {
    WriteReproductionHeader(out, repro);
    out << "point,value,trial,trial_seed,converged,convergence,final_level\n";
    // Trials, Measures and Levels run in parallel: index i is the same trial in all three.
    for (std::size_t i = 0; i < trials.Trials.size(); ++i) {
        const TKeptTrial& t = trials.Trials[i];
        const TTrialMeasure& measure = trials.Measures[i];
        out << t.Point << ',';
        // The value stays empty for Average Activity, and for a trial whose point is not in the
        // result. If a result holds 2 points, a trial of point 2 (counted from 0) fails 2 < 2 and
        // gets no value, while its point number, trial and seed are still written.
        if (IsSweep(r.Kind) && t.Point < static_cast<std::int32_t>(r.Points.size()))
            out << r.Points[static_cast<std::size_t>(t.Point)].Value;
        out << ',' << t.Trial << ',' << t.Seed << ',' << (measure.Convergence ? "yes" : "no") << ',';
        // A trial that did not converge has "no" and an empty cell here, never a 0 that could be
        // taken for an iteration.
        if (measure.Convergence) out << *measure.Convergence;
        out << ',' << ShortestDouble(trials.Levels[i]) << '\n';
    }
    if (r.Completed())
        out << "# complete\n";
    else
        out << "# incomplete: " << EndName(r.End) << (r.Error.empty() ? "" : ": " + r.Error) << '\n';
}

// The flags as the session's request: the settings in command-line order, the
// plan, the document (from the merged shards when they carry it), the bounds
// and the seed.
TExperimentRequest ExperimentRequest(const TParsedOptions& options, const TMergeInput* merged) {
    TExperimentRequest request;
    SearchSettings& settings = request.Settings;
    // Has to come first: the source check, the sweep bounds and the network check below all read
    // the settings that the flags change here.
    ApplySettingsFlags(options, settings);
    request.Plan = ReadParallelPlan(options);
    const auto file = options.Value("document");
    // Settles contradictory flags before a document is read. A given document and a search space
    // generated by the experiment exclude each other, and a search string only makes sense along
    // with a given document.
    switch (SourceConflict(file || options.Has("text"), options.Has("search"), options.Has("generate"), settings)) {
        case TSourceConflict::GenerateWithDocument:
            throw TUsageError(
                "--generate yes makes its own search space: leave out --document/--text or give --generate no");
        case TSourceConflict::SearchWithoutDocument:
            throw TUsageError(
                "--search needs --document or --text (a generated search space has its own search string)");
        case TSourceConflict::None: break;
    }
    if (file || options.Has("text")) {
        // Merged shards carry the document they searched.
        if (file && !options.Has("text") && merged && merged->Document)
            request.Document = TGivenDocument{*merged->Document, "file " + *file};
        else
            request.Document = GivenDocument(options);
        request.Search = options.Value("search").value_or("");
    }

    request.Bounds = ReadSweepBounds(options, settings.ParameterToVary);
    // Needs both the settings and the bounds, so it follows the reading of both, and it comes
    // before any trial is run.
    CheckSweepFitsNetwork(settings, request.Bounds);
    request.Seed = StartingSeed(options);
    return request;
}

// What the output file says of how to reproduce it.
TReproduction Reproduction(const TArgs& args, const TExperimentSession& session, const TExperimentOutcome& outcome) {
    // Read from the session, because RunExperiment has moved its own request into it by now.
    const TExperimentRequest& request = session.Request();
    TReproduction repro;
    repro.Command = "experiment";
    repro.Arguments = RecordedArguments(args);
    repro.Settings = request.Settings;
    // The document's details come from the outcome and not from the request, which holds no text
    // or search string when the search space is generated.
    repro.DocumentSource = outcome.DocumentDescription;
    repro.DocumentLength = outcome.DocumentLength;
    repro.SearchString = outcome.SearchString;
    repro.StartingSeed = request.Seed;
    // The bounds mean something for a sweep only, so Average Activity's header does not list them.
    if (IsSweep(session.Kind())) {
        repro.Extra = {{"initial", std::to_string(request.Bounds.Initial)},
                       {"step", std::to_string(request.Bounds.Step)},
                       {"points", std::to_string(request.Bounds.Points)}};
    }
    // Has to follow the assignment above, which replaces the whole list and would drop this entry.
    repro.Extra.emplace_back("streams", StreamsName(request.Plan.Mode));
    return repro;
}

// The outcome as the command writes it: a shard file, or the CSV or JSON
// table with, after a halt, how far each point got.
// A shard of a --document carries the document, for the merge.
void WriteOutcome(std::ostream& target, const TReproduction& repro, const TExperimentSession& session,
                  const TExperimentOutcome& outcome, bool documentFile, bool json, const TExperimentTrials* spread) {
    const TExperimentResult& result = *outcome.Result;
    // May be null, so each use below tests it first.
    const TCommandStreams* streams = session.Streams();
    const TParallelPlan& plan = session.Request().Plan;
    const bool halted = result.End == TExperimentResult::TEnd::Stopped;
    // A shard file replaces the table altogether: --json has no effect on it, and the function
    // returns before any table is written.
    if (plan.Shard && streams) {
        TShardContent shard;
        shard.Shard = *plan.Shard;
        shard.Arguments = repro.Arguments;
        // documentFile says that --document was given, in which case ExperimentRequest has set
        // Document. Without it the optional must not be dereferenced.
        if (documentFile) shard.Document = session.Request().Document->Text;
        shard.Points = session.Points();
        shard.TrialsPerPoint = streams->TrialsPerPoint();
        shard.Iterations = streams->Iterations();
        shard.Trials = streams->Recorded(halted);
        // Three ways to end: completed, halted, or failed with the error's text after "error: ".
        shard.End = result.Completed() ? "complete" : halted ? "interrupted" : "error: " + result.Error;
        WriteShard(target, repro, shard);
        return;
    }
    std::vector<std::int32_t> finished;
    std::vector<std::string> notes;
    if (streams && halted) {
        finished = streams->FinishedTrials();
        // Builds one note for the CSV, for example "finished_trials=40,12,0 of 40 per point": the
        // first point is done, the second has 12 trials and the third none. JSON gets the same
        // numbers as a list.
        std::string line = "finished_trials=";
        for (std::size_t i = 0; i < finished.size(); ++i) {
            if (i) line += ',';
            line += std::to_string(finished[i]);
        }
        notes.push_back(line + " of " + std::to_string(streams->TrialsPerPoint()) + " per point");
    }
    if (json)
        WriteJson(target, repro, result, outcome.FinalSeed, plan.Mode, finished, spread);
    else
        WriteCsv(target, repro, result, outcome.FinalSeed, notes, spread);
}

// Serves both the command itself and the merge. With merged null the trials are run; otherwise the
// recorded ones take their place, and the judging, tables and chart go the same way. The order is:
// parse, check, set up the session, open the outputs, run, write, commit. A new check of the flags
// belongs before the session, so that a usage error costs no work and touches no file.
int RunExperiment(const TArgs& args, std::ostream& out, std::ostream& err, const TMergeInput* merged) {
    const auto table = ExperimentOptions();
    const TParsedOptions options = ParseOptions(args, table);
    // Help is answered before the flags are checked against each other.
    if (options.Help) {
        PrintUsage(out,
                   "lexidrift-cli experiment --parameter KIND [--initial N --step N --points N] [--trials N] "
                   "[--experiment-max-iterations N] [--generate yes|no] [generator flags] "
                   "[--document FILE | --text STRING] [--search STRING] [network flags] [--seed N] "
                   "[--streams sequential|per-trial [--jobs N] [--shard K/M] [--list-seeds]] "
                   "[--output FILE|-] [--json] [--spread] [--trials-output FILE|-] [--plot FILE.png|FILE.svg]",
                   "Runs a convergence experiment as the options window's \"Draw Me a Graph!\" does: Average\n"
                   "Activity averages the largest cluster (or, with --halting weak, all activity) over the trials\n"
                   "and finds its convergence point; the sweeps plot the averaged convergence point for each of\n"
                   "--points values from --initial in steps of --step. Ctrl-C stops after the current trial and\n"
                   "writes the points finished so far, marked incomplete. As in the window, experiments\n"
                   "ignore the context sensitivity, the stop rule and the run's maximum iterations.\n"
                   "\n"
                   "--streams per-trial gives every trial a seed of its own, derived from --seed, the point and\n"
                   "the trial, so the trials can run in worker processes (--jobs) or as shards on other machines\n"
                   "(--shard K/M, then lexidrift-cli merge) with the same output as one process.\n"
                   "\n"
                   "--spread judges every trial on its own as --trials-output does and adds the spread of the\n"
                   "trials to the table: a sweep's rows gain the trials' levels and convergence iterations\n"
                   "(mean, sd, se, 95 % t interval, median, quartiles; converged and not converged) and the\n"
                   "point's generated target (target_position, target_kept, target_quality), Average\n"
                   "Activity's rows each iteration's standard deviation (sd, in agents) and number of trials (n).",
                   table);
        return ExitOk;
    }

    TExperimentRequest request = ExperimentRequest(options, merged);
    const SearchSettings& settings = request.Settings;
    const TParallelPlan& plan = request.Plan;
    // A copy, because request is moved into the session further down and the kind is still asked
    // for after the run.
    const TParameterToVary kind = settings.ParameterToVary;
    const TSweepBounds& bounds = request.Bounds;
    // Copied for the same reason: the GivenTrials function below holds it by reference and can be
    // called after the move.
    const std::uint32_t seed = request.Seed;
    const auto file = options.Value("document");

    const auto outputPath = options.Value("output");
    const auto plotPath = options.Value("plot");
    if (plotPath && *plotPath == "-") throw TUsageError("--plot: needs a file name ending in .png or .svg, not -");
    const auto trialsPath = options.Value("trials-output");
    // Without --output the table goes to standard output just as with --output -, so both cases
    // would mix two tables in one stream.
    if (trialsPath && *trialsPath == "-" && (!outputPath || *outputPath == "-"))
        throw TUsageError("--trials-output -: the table goes to standard output; give --output FILE");
    // Collects the paths under their flags' names, so that a clash between two outputs, or of an
    // output with the document, can be refused before a file is opened.
    std::vector<TNamedPath> outputs;
    if (outputPath) outputs.emplace_back("output", *outputPath);
    if (trialsPath) outputs.emplace_back("trials-output", *trialsPath);
    if (plotPath) outputs.emplace_back("plot", *plotPath);
    std::vector<TNamedPath> inputs;
    if (file) inputs.emplace_back("document", *file);
    RefuseCoincidingPaths(outputs, inputs);
    if (plan.Shard && plotPath) throw TUsageError("--plot: a shard has no chart; give --plot to merge");
    if (plan.Shard && trialsPath)
        throw TUsageError("--trials-output: a shard has its trials; give --trials-output to merge");
    if (plan.ListSeeds && trialsPath) throw TUsageError("--trials-output: --list-seeds runs no trials");
    const bool spread = options.Has("spread");
    if (plan.ListSeeds && spread) throw TUsageError("--spread: --list-seeds runs no trials");
    // A shard keeps its trials anyway; the spread is made where they meet.
    request.KeepTrials = trialsPath.has_value() || (spread && !plan.Shard);

    // Returns before the session exists, so listing the seeds runs no trial and starts no worker.
    if (plan.ListSeeds) {
        std::unique_ptr<TOutputFile> listFile;
        if (outputPath && *outputPath != "-") listFile = std::make_unique<TOutputFile>(*outputPath, out);
        std::ostream& target = listFile ? listFile->Stream() : out;
        target << "# lexidrift-cli " << LEXIDRIFT_VERSION << " experiment --list-seeds\n"
               << "# streams=per-trial\n# starting_seed=" << seed << '\n';
        WriteSeedList(target, seed, kind, bounds, IntSetting(settings.Trials), request.GeneratesSearchSpace());
        TOutputFile::CommitAll({listFile.get()});
        return ExitOk;
    }

    if (merged) {
        // Captures by reference, so seed and merged have to live until the session has run. Both
        // do: seed is a local of this function and merged belongs to the caller.
        request.GivenTrials = [&](TRandomSource& random) -> std::unique_ptr<TTrialStreams> {
            return std::make_unique<TShardStreams>(seed, merged->Trials, random);
        };
        // Only borrowed: the caller keeps the records alive and unchanged until this function
        // returns.
        request.GivenRecords = &merged->Trials;
    }
    // The trials are judged as they finish: a long sweep's curves, kept to
    // the end, would not fit in memory.
    std::optional<TTrialJudge> judge;
    if (request.KeepTrials) {
        // Average Activity counts as one point, whatever the bounds say.
        judge.emplace(IsSweep(kind) ? bounds.Points : 1, IntSetting(settings.Trials),
                      IntSetting(settings.NoiseTolerance));
        // Has to happen before request is moved into the session. The judge is declared ahead of
        // the session and so is destroyed after it.
        judge->Install(request);
    }
    // Workers are forked here, before the chart's application object and
    // before any output file exists.
    TExperimentSession session(std::move(request));

    // The result keeps what the chart shows; a plot file draws it as well.
    TChartSink chart;
    TPlotOutput plot(plotPath, chart);

    // Every check is done; only now are the outputs opened (each is a
    // temporary file until the experiment has ended well or was halted).
    std::unique_ptr<TOutputFile> outputFile;
    // With - or no --output the pointer stays null, and the table goes straight to out further
    // down.
    if (outputPath && *outputPath != "-") outputFile = std::make_unique<TOutputFile>(*outputPath, out);
    std::unique_ptr<TOutputFile> plotFile;
    if (plotPath) plotFile = std::make_unique<TOutputFile>(*plotPath, out);
    std::unique_ptr<TOutputFile> trialsFile;
    if (trialsPath && *trialsPath != "-") trialsFile = std::make_unique<TOutputFile>(*trialsPath, out);

    // The bar is written to stderr itself and not to err. It is therefore enabled only when err is
    // the process's own std::cerr and that is a terminal; a caller that passes another stream, or
    // a redirected stderr, gets no bar.
    TTerminalProgress progress(&err == &std::cerr && isatty(STDERR_FILENO) != 0, session.Points());
    // Installed before Run, which learns of a signal through the progress sink's StopRequested.
    InstallInterruptHandler();
    const TExperimentOutcome& outcome = session.Run(plot.Chart(), progress);
    const TExperimentResult& result = *outcome.Result;

    for (const auto& m : outcome.Messages) err << "lexidrift-cli experiment: " << m << "\n";
    // Without a search space there is nothing to write. Returning here skips CommitAll, so no
    // output file is put in place.
    if (result.End == TExperimentResult::TEnd::NoSearchSpace) return ExitFailure;

    std::ostream& target = outputFile ? outputFile->Stream() : out;
    const TReproduction repro = Reproduction(args, session, outcome);
    std::optional<TExperimentTrials> trials;
    // Looks at the session's request, since the local one has been moved from.
    if (session.Request().KeepTrials) trials = MeasureExperimentTrials(session, result, judge ? &*judge : nullptr);
    // The spread is passed on only if --spread was given. Trials kept for --trials-output alone
    // leave the main table as it would be without them.
    WriteOutcome(target, repro, session, outcome, file.has_value(), options.Has("json"),
                 spread && trials ? &*trials : nullptr);
    // Dereferencing trials holds because a trials path sets KeepTrials above, and KeepTrials fills
    // trials.
    if (trialsPath) WriteTrialsCsv(trialsFile ? trialsFile->Stream() : out, repro, *trials, result);
    const bool halted = result.End == TExperimentResult::TEnd::Stopped;
    // A halt does not count as a failure: what it finished is committed below, marked incomplete,
    // and only the exit code differs.
    if (!result.Completed() && !halted) {
        // A failed experiment leaves the earlier files as they were; the
        // table on standard output still shows how far it came.
        return ExitFailure;
    }
    // The chart as far as the experiment drew it, and with the trials kept
    // (--spread or --trials-output) their spread.
    if (plotFile && trials) DrawExperimentBands(result, *trials, plot.Chart());
    if (plotFile) plot.Write(*plotFile);
    // One call for all files, made after the last of them is written, so an exception on the way
    // commits none of them. Outputs that were not asked for are passed as null.
    TOutputFile::CommitAll({outputFile.get(), plotFile.get(), trialsFile.get()});
    if (!halted) return ExitOk;
    if (IsSweep(kind))
        err << "lexidrift-cli experiment: interrupted; " << result.Points.size() << " of " << bounds.Points
            << " points written, marked incomplete\n";
    else
        err << "lexidrift-cli experiment: interrupted; the trials finished so far averaged, marked incomplete\n";
    // Follows the 128 + N rule in cli/Commands.h: Ctrl-C sends SIGINT, signal 2, which makes 130.
    return InterruptedExitCode(InterruptSignal());
}

}  // namespace

int ExperimentCommand(const TArgs& args, std::ostream& out, std::ostream& err) {
    return RunExperiment(args, out, err, nullptr);
}

// The arguments pass through the same parsing and checks as on the command line. merged must stay
// alive for the whole call, because the run works on its trials in place.
int ExperimentFromShards(const TArgs& args, std::ostream& out, std::ostream& err, const TMergeInput& merged) {
    return RunExperiment(args, out, err, &merged);
}

// Reduces an argument list to a map from flag to value, so that two lists can be compared whatever
// the order of their flags: "--trials 40 --seed 7" and "--seed 7 --trials 40" give equal maps.
// Arguments that do not parse, or that ask for help, describe no experiment and give nullopt
// instead of an exception.
std::optional<std::map<std::string, std::string>> ExperimentArgumentsByMeaning(const TArgs& args) {
    TParsedOptions options;
    try {
        options = ParseOptions(args, ExperimentOptions());
    } catch (const TUsageError&) {
        return std::nullopt;
    }
    if (options.Help) return std::nullopt;
    // The settings are applied one after the other, so the last value of
    // each is the one the run used.
    std::map<std::string, std::string> meaning;
    for (const auto& [name, value] : options.Given) meaning[name] = value;
    return meaning;
}

}  // namespace lexidrift::cli
