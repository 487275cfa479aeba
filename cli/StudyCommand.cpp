// lexidrift-cli study: a factorial design (--vary, one per factor) run for a
// number of trials a cell, every trial recorded on its own, and each cell's
// spread: the tail level and the per-trial convergence time with their
// intervals. The runs themselves are the windowless studies library's; this
// file reads the flags into a request and writes what comes back.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "cli/Front.h"
#include "cli/Commands.h"
#include "cli/CsvHeader.h"
#include "front/DocumentSource.h"
#include "front/ParallelTrials.h"
#include "front/SettingsFlags.h"
#include "experiments/TrialStreams.h"
#include "cli/PlotOutput.h"
#include "cli/Shards.h"
#include "cli/StudyFile.h"
#include "studies/StudyOptions.h"
#include "studies/StudyPlot.h"

namespace lexidrift::cli {

namespace {

// The same table feeds ParseOptions and PrintUsage in RunStudyCommand, so an option added here is
// both accepted and listed in the help; what it does still has to be written there. A null value
// text, as for json, marks a switch that takes no value.
std::vector<TOptionSpec> StudyCommandOptions() {
    return Join({StudyOptions(), DocumentOptions(),
                 {
                     {"output", "FILE|-", "the cells' summaries as CSV (or JSON); - or none: standard output"},
                     {"trials-output", "FILE|-", "every trial, one row each (long format)"},
                     {"json", nullptr, "write JSON instead of CSV"},
                     {"from", "FILE", "the flags from FILE: one a line, TOML (.toml), or a study's output (its header)"},
                     {"shard", "K/M", "run only the trials whose index cell x trials + trial is K modulo M and write "
                                      "a shard file (--output) for lexidrift-cli merge"},
                     {"plot", "FILE", "also draw the cells into FILE.png or FILE.svg: a line (with its 95 % interval) "
                                      "per value of the second factor, or a heat map"},
                     {"plot-kind", "auto|lines|heatmap",
                      "the picture (default auto: lines for one factor, or for two when the second has at most 8 "
                      "values, else a heat map)"},
                     {"plot-measure", "level|convergence",
                      "what the plot shows: the tail level or the convergence iteration (default level)"},
                 }});
}

// What the cells before each one cost, in agent-iterations a trial: a cell
// of 5000 agents takes five times one of 1000, so the time left is judged by
// the work done, not by the count of trials.
std::vector<double> CellWorkBefore(const TStudyRequest& request) {
    // Holds one entry more than there are cells: entry c is the sum before cell c and the last is
    // the whole. A lattice cell of 50 x 20 followed by a cell of 5000 agents gives 0, 1000, 6000.
    // WorkShare relies on that extra entry to read both ends of a cell. Iterations are left out
    // because they are the same for every cell and cancel in a share.
    std::vector<double> before{0.0};
    for (std::int64_t c = 0; c < request.Design.CellCount(); ++c) {
        std::optional<std::int32_t> kept;
        const SearchSettings s = CellSettings(request.Base, request.Design.Cell(c), kept);
        // A lattice's size comes from its width and height, not from Population. The width is made
        // a double first, so the product is formed in floating point.
        const double agents = s.NetworkKind == nkLattice
                                  ? static_cast<double>(IntSetting(s.LatticeWidth)) * IntSetting(s.LatticeHeight)
                                  : static_cast<double>(IntSetting(s.Population));
        // At least 1 a cell, so that a setting of zero agents cannot make the total zero or leave
        // a cell without weight in the estimate.
        before.push_back(before.back() + std::max(agents, 1.0));
    }
    return before;
}

// One line on a terminal: trials done of all, time, an estimate of what is left.
class TStudyBar : public TStudyProgress {
public:
    // The cells' work is summed only for a bar that will be shown. A disabled one keeps the single
    // entry 0, which is enough because Progress returns before WorkShare is reached.
    TStudyBar(bool enabled, const TStudyRequest& request)
        : Enabled(enabled), Trials(request.Trials), Shards(request.ShardCount),
          WorkBefore(enabled ? CellWorkBefore(request) : std::vector<double>{0.0}) {}
    // Wipes the line also when RunStudy leaves by an exception, so that the error message does not
    // start behind a half-drawn bar. After an explicit Clear this does nothing, since Shown is
    // false by then.
    ~TStudyBar() override { Clear(); }
    void Progress(std::int64_t done, std::int64_t total) override {
        if (!Enabled) return;
        const auto now = TClock::now();
        // Redraws at most ten times a second, except for the last trial, which is drawn whatever
        // the interval so that the bar ends full.
        if (done < total && now - Last < std::chrono::milliseconds(100)) return;
        Last = now;
        const double elapsed = std::chrono::duration<double>(now - Start).count();
        // Two different shares: this one, of trials, fills the bar, while the share of work below
        // drives the time left. With 15 of 20 trials done the bar has 18 of its 24 marks, even if
        // the cells still to come are the expensive ones.
        const double share = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
        const double work = total > 0 ? WorkShare(done, total) : 1.0;
        std::string bar(static_cast<std::size_t>(share * 24), '#');
        bar.resize(24, '.');
        // The time left assumes that work goes on at the rate so far: 10 s for a quarter of the
        // work gives 10 x 0.75 / 0.25 = 30 s. Before any work is done it prints 0 instead of
        // dividing by zero. The line starts with a carriage return and clears to its end, so a
        // shorter text leaves nothing of a longer one.
        std::fprintf(stderr, "\r[%s] trial %lld/%lld, %.1f s, about %.1f s left\033[K", bar.c_str(),
                     static_cast<long long>(done), static_cast<long long>(total), elapsed,
                     work > 0 ? elapsed * (1 - work) / work : 0.0);
        std::fflush(stderr);
        Shown = true;
    }
    // This is how Ctrl-C reaches the run: the handler installed in RunStudyCommand records the
    // signal, and the study asks here whether to stop.
    bool StopRequested() override { return InterruptRequested(); }
    void Clear() {
        if (!Shown) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        Shown = false;
    }

private:
    using TClock = std::chrono::steady_clock;

    // The share of the work in the first `done` of `total` trials; trials go
    // out cell by cell (a shard's every Shards-th of them).
    double WorkShare(std::int64_t done, std::int64_t total) const {
        // Turns a count of trials into work: whole cells from WorkBefore, plus the started cell in
        // proportion. With entries 0, 1000, 6000 and 10 trials a cell, 15 trials are cell 0 and
        // half of cell 1, so 1000 + 2500 = 3500 of 6000. Trials must be at least 1, as it divides
        // here.
        const auto workUpTo = [&](std::int64_t trials) {
            const std::int64_t cells = static_cast<std::int64_t>(WorkBefore.size()) - 1;
            // A shard's count is scaled up to a position in the whole study: 5 trials of a shard
            // of 4 stand for about 20. Shards of uneven size can overshoot the end, hence the
            // limit to the last trial.
            const std::int64_t global = std::min(trials * Shards, cells * Trials);
            const std::int64_t c = global / Trials;
            const double whole = WorkBefore[static_cast<std::size_t>(c)];
            // At the very end c equals the number of cells and there is no next entry to read, so
            // this return must come before the line that reads c + 1.
            if (c >= cells) return whole;
            const double cell = WorkBefore[static_cast<std::size_t>(c) + 1] - whole;
            return whole + cell * static_cast<double>(global % Trials) / Trials;
        };
        const double all = workUpTo(total);
        return all > 0 ? workUpTo(done) / all : static_cast<double>(done) / static_cast<double>(total);
    }

    // The constructor's initialiser list follows the order of these members; keep the two in step
    // when adding one.
    bool Enabled;
    std::int64_t Trials;
    std::int64_t Shards;
    std::vector<double> WorkBefore;
    bool Shown = false;
    TClock::time_point Start = TClock::now();
    TClock::time_point Last{};
};

// NaN stands for a cell without a known target. The CSV and JSON writers all take the quality from
// here, so they agree on which cells have one.
double Quality(const TStudyCell& cell) { return cell.Truth ? cell.Truth->TargetQuality() : std::nan(""); }

// One row a cell, its number being its index in result.Cells. The factor columns are named from
// the design but filled from each cell's own settings, so both must list the factors in the same
// order.
void WriteCells(std::ostream& out, const TStudyRequest& request, const TStudyResult& result) {
    out << "cell";
    for (const TFactor& f : request.Design.Factors()) out << ',' << f.Name;
    out << ",agents,target_position,target_kept,target_quality,trials";
    WriteSpreadColumnNames(out);
    out << '\n';
    for (std::size_t c = 0; c < result.Cells.size(); ++c) {
        const TStudyCell& cell = result.Cells[c];
        out << c;
        for (const TCellSetting& s : cell.Settings) out << ',' << s.Value;
        out << ',' << cell.Population << ',';
        // Without a target the two fields stay empty, but their comma is still written; otherwise
        // every later column of the row would shift by one.
        if (cell.Truth) out << cell.Truth->Target.Position << ',' << cell.Truth->Target.Kept;
        else out << ',';
        out << ',' << CsvNumber(Quality(cell)) << ',' << cell.Finished;
        WriteSpreadColumns(out, cell.Level, cell.Convergence);
        out << '\n';
    }
}

// The long format repeats the cell's settings on each trial's row, so the table can be read
// without the cells' table. Convergence and target_found are left empty when the trial has no
// value, and the converged column says so in words.
void WriteTrials(std::ostream& out, const TStudyRequest& request, const TStudyResult& result) {
    out << "cell";
    for (const TFactor& f : request.Design.Factors()) out << ',' << f.Name;
    out << ",trial,trial_seed,target_quality,converged,convergence,final_level,target_found\n";
    for (const TStudyTrial& t : result.Trials) {
        const TStudyCell& cell = result.Cells[static_cast<std::size_t>(t.Cell)];
        out << t.Cell;
        for (const TCellSetting& s : cell.Settings) out << ',' << s.Value;
        out << ',' << t.Trial << ',' << t.Seed << ',' << CsvNumber(Quality(cell)) << ','
            << (t.Measure.Convergence ? "yes" : "no") << ',';
        if (t.Measure.Convergence) out << *t.Measure.Convergence;
        // The measured level counts agents; it is written as a share of the cell's population, so
        // 250 in a cell of 1000 becomes 0.25. An empty population gives 0 rather than a division
        // by zero. Shards keep the undivided level instead.
        out << ',' << CsvNumber(cell.Population > 0 ? t.Measure.Level / cell.Population : 0.0) << ',';
        if (t.TargetFound) out << *t.TargetFound;
        out << '\n';
    }
}

// The closing mark lets a reader tell a whole table from a partial one. A partial one first lists
// the finished trials of each cell in cell order, such as 10,10,3 for a study that stopped in its
// third cell.
void WriteEnd(std::ostream& out, const TStudyResult& result) {
    if (result.Complete()) {
        out << "# complete\n";
        return;
    }
    std::string finished;
    for (std::size_t c = 0; c < result.Cells.size(); ++c) {
        if (c) finished += ',';
        finished += std::to_string(result.Cells[c].Finished);
    }
    out << "# finished_trials=" << finished << '\n';
    out << "# incomplete: " << (result.Error.empty() ? "interrupted" : "error: " + result.Error) << '\n';
}

// Writes one whole JSON document. The cells are in it either way; the trials flag adds the single
// trials after them, so the trials file can be used on its own. Completeness and the error stand
// at the front, where the CSV has them in its last lines.
void WriteJson(std::ostream& out, const TReproduction& repro, const TStudyRequest& request,
               const TStudyResult& result, bool trials) {
    out << "{\"command\": \"study\", \"version\": " << JsonString(LEXIDRIFT_VERSION)
        << ", \"complete\": " << (result.Complete() ? "true" : "false")
        << ", \"error\": " << (result.Error.empty() ? "null" : JsonString(result.Error)) << ", ";
    WriteJsonReproduction(out, repro);
    out << ", \"factors\": {";
    for (std::size_t i = 0; i < request.Design.Factors().size(); ++i) {
        const TFactor& f = request.Design.Factors()[i];
        out << (i ? ", " : "") << JsonString(f.Name) << ": [";
        for (std::size_t k = 0; k < f.Values.size(); ++k) out << (k ? ", " : "") << JsonString(f.Values[k]);
        out << "]";
    }
    out << "}, \"trials_per_cell\": " << request.Trials << ", \"iterations\": " << request.Iterations
        << ", \"starting_seed\": " << request.Seed << ", \"cells\": [";
    for (std::size_t c = 0; c < result.Cells.size(); ++c) {
        const TStudyCell& cell = result.Cells[c];
        out << (c ? ", " : "") << "{\"cell\": " << c << ", \"settings\": {";
        for (std::size_t i = 0; i < cell.Settings.size(); ++i)
            out << (i ? ", " : "") << JsonString(cell.Settings[i].Name) << ": " << JsonString(cell.Settings[i].Value);
        out << "}, \"agents\": " << cell.Population << ", \"target_position\": "
            << (cell.Truth ? std::to_string(cell.Truth->Target.Position) : "null") << ", \"target_kept\": "
            << (cell.Truth ? std::to_string(cell.Truth->Target.Kept) : "null")
            << ", \"target_quality\": " << JsonNumber(Quality(cell))
            << ", \"trials\": " << cell.Finished;
        // Both spreads have the same type and share one loop. The count of trials that did not
        // converge has a meaning for the convergence only, so it follows the loop as a field of
        // the cell.
        for (const auto& [name, spread] : {std::pair{"level", &cell.Level}, std::pair{"convergence", &cell.Convergence}}) {
            out << ", \"" << name << "\": ";
            WriteJsonSpread(out, *spread);
        }
        out << ", \"not_converged\": " << cell.Convergence.NotConverged << "}";
    }
    out << "]";
    if (trials) {
        out << ", \"trials\": [";
        for (std::size_t i = 0; i < result.Trials.size(); ++i) {
            const TStudyTrial& t = result.Trials[i];
            const TStudyCell& cell = result.Cells[static_cast<std::size_t>(t.Cell)];
            out << (i ? ", " : "") << "{\"cell\": " << t.Cell << ", \"trial\": " << t.Trial
                << ", \"trial_seed\": " << t.Seed << ", \"convergence\": "
                << (t.Measure.Convergence ? std::to_string(*t.Measure.Convergence) : "null")
                << ", \"final_level\": " << JsonNumber(cell.Population > 0 ? t.Measure.Level / cell.Population : 0.0)
                << ", \"target_found\": " << (t.TargetFound ? std::to_string(*t.TargetFound) : "null") << "}";
        }
        out << "]";
    }
    out << "}\n";
}

// ---- shards -------------------------------------------------------------

constexpr const char* ShardColumns = "cell,trial,end_seed,level,convergence,target_found";

// Searching backwards from position 0 can match only at the start, so a long line is not scanned
// for the prefix.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// An overload for studies, beside the experiment shards' WriteShard that Shards.h declares.
// ReadStudyShard is its counterpart: a change to a line's prefix, the columns or their order must
// be made in both.
void WriteShard(std::ostream& target, const TReproduction& repro, const TShardId& shard, const TStudyRequest& request,
                const std::optional<std::string>& documentBytes, const TStudyResult& result) {
    // The text is gathered in memory first because SealShard needs all of it to compute the
    // checksum that goes on the last line.
    std::ostringstream out;
    out << "# lexidrift-cli " << LEXIDRIFT_VERSION << " study shard\n# shard=" << shard.Text() << '\n';
    // Apart from the shard and end lines, every '#' line written here becomes part of the identity
    // that CheckStudyShards compares. Anything that differs between the shards of one study, such
    // as a path or a worker count, would make them refuse each other.
    WriteReproductionHeader(out, repro);
    for (const auto& a : repro.Arguments) out << "# argument=" << QuotedText(a) << '\n';
    if (documentBytes) out << "# document_bytes=" << QuotedText(*documentBytes) << '\n';
    // The trials per cell must come before the rows: the reader refuses a row as long as it has
    // not seen a count of at least 1.
    out << "# cells=" << result.Cells.size() << "\n# trials_per_cell=" << request.Trials << '\n' << ShardColumns
        << '\n';
    // The level exactly (shortest text that reads back as the same double),
    // so the merge summarises the very numbers the shard measured.
    for (const TStudyTrial& t : result.Trials) {
        // Both optional values may be missing, so a row can end in one or two empty fields, as in
        // "0,3,77,250.5,,". The reader counts on six fields all the same.
        out << t.Cell << ',' << t.Trial << ',' << t.EndSeed << ',' << ShortestDouble(t.Measure.Level) << ',';
        if (t.Measure.Convergence) out << *t.Measure.Convergence;
        out << ',';
        if (t.TargetFound) out << *t.TargetFound;
        out << '\n';
    }
    out << "# end: " << (result.Complete() ? "complete" : result.Error.empty() ? "interrupted" : "error: " + result.Error)
        << '\n';
    target << SealShard(out.str());
}

struct TStudyShard {
    std::string Path;
    TShardId Shard;
    std::vector<std::string> Identity;  // the '#' lines every shard of a set shares
    TArgs Arguments;
    std::optional<std::string> Document;
    std::int64_t Cells = 0;
    std::int32_t TrialsPerCell = 0;
    std::vector<TStudyTrial> Trials;
    std::string End;
};

// A count exactly as a shard writes it: digits only (no sign, no space, no
// leading zero), within 32 bits.
std::int64_t ShardNumber(const std::string& path, const std::string& text) {
    // At most ten digits keep the value far inside 64 bits, so the limit of 32 bits can be tested
    // after the loop without overflow. "0" and "4294967295" pass; "", "007", "+5" and "4294967296"
    // do not. The full unsigned range is needed for the seeds.
    bool canonical = !text.empty() && text.size() <= 10 && (text.size() == 1 || text[0] != '0');
    std::int64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') canonical = false;
        if (canonical) v = v * 10 + (c - '0');
    }
    if (canonical && v <= std::int64_t{0xffffffff}) return v;
    throw TRunFailure(Escaped(path) + ": not a whole study shard (" + Quoted(text) + " is no count)");
}

}  // namespace

// Stands outside the unnamed namespaces so that other source files can call it. It looks at the
// title line only; a file that passes here can still be refused by ReadStudyShard.
bool IsStudyShard(const std::string& firstLine) {
    // A line end of a shard that passed through an editor's CRLF is no part of it.
    const std::size_t n = firstLine.size() - (!firstLine.empty() && firstLine.back() == '\r' ? 1 : 0);
    // The length test keeps n - 12 from wrapping below zero. What lies between the two fixed
    // parts, the version, is not checked here; CheckStudyShards compares it, since the title line
    // belongs to the identity.
    return StartsWith(firstLine, "# lexidrift-cli ") && n > 13 && firstLine.compare(n - 12, 12, " study shard") == 0;
}

namespace {

// Reads line by line in three stages: header lines, then rows after the column line, then only the
// checksum and blank lines once the end line has set End. Every departure raises TRunFailure
// naming the file. Whether the trials fit the shard's number is left to CheckStudyShards, which
// sees the whole set.
TStudyShard ReadStudyShard(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TRunFailure(Escaped(path) + ": cannot be read");
    // The first line before any other: a device of endless bytes or a large
    // binary file has no line end for gigabytes.
    {
        std::string start(128, '\0');
        // At most 128 bytes are looked at, so the title line has to fit in them. A shorter file is
        // no error yet: only the bytes that were read are kept.
        in.read(start.data(), static_cast<std::streamsize>(start.size()));
        start.resize(static_cast<std::size_t>(in.gcount()));
        if (!IsStudyShard(start.substr(0, start.find('\n')))) throw TRunFailure(Escaped(path) + ": not a study shard");
        // Reading a file shorter than 128 bytes sets the stream's end and fail flags, and with
        // those set the reads below would return nothing. They are cleared before going back to
        // the start.
        in.clear();
        in.seekg(0);
    }
    TStudyShard s;
    s.Path = path;
    bool columns = false, shardLine = false;
    TShardChecksum sum;
    std::optional<std::string> sealed;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A non-empty End is what marks the last stage. An end line with no text after it leaves
        // End empty, and the file is refused by the check after the loop.
        if (!s.End.empty()) {
            // After the end: its checksum, and the blank lines editors add.
            if (line.empty()) continue;
            if (sealed || !StartsWith(line, ShardChecksumLine.c_str()))
                throw TRunFailure(Escaped(path) + ": not a whole study shard (lines after its end)");
            sealed = line.substr(ShardChecksumLine.size());
            continue;
        }
        // Summed after the carriage return is gone, so CRLF copies give the same checksum. The end
        // line is still included, because End is set further down; the checksum line and blank
        // lines after the end never get here.
        sum.Add(line);
        if (StartsWith(line, "#")) {
            if (StartsWith(line, "# shard=")) {
                s.Shard = ReadShardId(line.substr(8));
                shardLine = true;
            } else if (StartsWith(line, "# end: ")) {
                s.End = line.substr(7);
            } else {
                // The shard and end lines are kept out of the identity because they differ within
                // a set. All other header lines go in, even those this reader does not interpret,
                // so a difference in any of them counts as another study.
                s.Identity.push_back(line);
                if (StartsWith(line, "# argument=")) s.Arguments.push_back(UnquoteText(line.substr(11)));
                if (StartsWith(line, "# document_bytes=")) s.Document = UnquoteText(line.substr(17));
                if (StartsWith(line, "# cells=")) s.Cells = ShardNumber(path, line.substr(8));
                if (StartsWith(line, "# trials_per_cell="))
                    s.TrialsPerCell = static_cast<std::int32_t>(ShardNumber(path, line.substr(18)));
            }
            continue;
        }
        if (line == ShardColumns) {
            columns = true;
            continue;
        }
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
        // getline yields no field after a final comma: "0,1,77,3.5,12," gives five, and this adds
        // the empty sixth. A row with both optional values missing also comes to six that way.
        if (!line.empty() && line.back() == ',') f.emplace_back();
        // Refuses rows before the column line or before the trials per cell are known. A blank
        // line among the rows splits into no fields and is refused here too; blank lines are
        // allowed only after the end.
        if (!columns || f.size() != 6 || s.TrialsPerCell < 1)
            throw TRunFailure(Escaped(path) + ": not a whole study shard (a row that is no trial)");
        TStudyTrial t;
        t.Cell = static_cast<std::int32_t>(ShardNumber(path, f[0]));
        t.Trial = static_cast<std::int32_t>(ShardNumber(path, f[1]));
        t.EndSeed = static_cast<std::uint32_t>(ShardNumber(path, f[2]));
        char* end = nullptr;
        t.Measure.Level = std::strtod(f[3].c_str(), &end);
        // The whole field must be consumed, so "3.5x" is refused. The test for an empty field is
        // separate because strtod would stop at its terminator at once and look successful.
        if (f[3].empty() || *end != '\0') throw TRunFailure(Escaped(path) + ": not a whole study shard (a level that is no number)");
        if (!f[4].empty()) t.Measure.Convergence = static_cast<std::int32_t>(ShardNumber(path, f[4]));
        if (!f[5].empty()) t.TargetFound = static_cast<std::int32_t>(ShardNumber(path, f[5]));
        t.Done = true;
        s.Trials.push_back(std::move(t));
    }
    if (!shardLine || !columns || s.End.empty() || s.Identity.empty() || !IsStudyShard(s.Identity.front()))
        throw TRunFailure(Escaped(path) + ": not a whole study shard");
    // Tells two cases apart for the user: an end without a checksum is a file cut short, while a
    // checksum that does not match means that some line before it changed.
    if (!sealed) throw TRunFailure(Escaped(path) + ": cut short (no checksum line after its end): run its shard again");
    if (*sealed != sum.Text())
        throw TRunFailure(Escaped(path) + ": changed after its run (its lines do not match its checksum): run its shard again");
    return s;
}

// One complete set of one study's shards: every trial once, in global order.
std::vector<TStudyTrial> CheckStudyShards(std::vector<TStudyShard>& shards) {
    const TStudyShard& first = shards.front();
    std::vector<const TStudyShard*> byIndex(static_cast<std::size_t>(first.Shard.Count), nullptr);
    for (const TStudyShard& s : shards) {
        // Comparing the identity covers the version, arguments, document and counts at once. After
        // this, the first shard's Cells and TrialsPerCell hold for all of them.
        if (s.Identity != first.Identity || s.Shard.Count != first.Shard.Count)
            throw TRunFailure(s.Path + ": a shard of another study than " + first.Path);
        // Has to come before the slot is looked up, since the index is used directly in a vector
        // of Count entries.
        if (s.Shard.Index >= s.Shard.Count) throw TRunFailure(s.Path + ": shard " + s.Shard.Text() + " does not exist");
        if (s.End != "complete") throw TRunFailure(s.Path + ": an unfinished shard (" + s.End + ")");
        const TStudyShard*& slot = byIndex[static_cast<std::size_t>(s.Shard.Index)];
        if (slot) throw TRunFailure(s.Path + ": shard " + s.Shard.Text() + " given twice (also " + slot->Path + ")");
        slot = &s;
    }
    for (std::size_t k = 0; k < byIndex.size(); ++k)
        if (!byIndex[k])
            throw TRunFailure("shard " + std::to_string(k) + "/" + std::to_string(first.Shard.Count) + " is missing");
    const std::int64_t total = first.Cells * first.TrialsPerCell;
    std::vector<TStudyTrial> trials(static_cast<std::size_t>(total));
    std::vector<bool> seen(static_cast<std::size_t>(total), false);
    for (TStudyShard& s : shards)
        for (TStudyTrial& t : s.Trials) {
            // The index over the whole study, cell by cell: with 10 trials a cell, trial 3 of cell
            // 2 is 23. In a set of 4 shards it belongs to shard 3, as 23 modulo 4 is 3.
            const std::int64_t g = static_cast<std::int64_t>(t.Cell) * first.TrialsPerCell + t.Trial;
            // The trial is checked on its own because a too large one would pass for another
            // cell's: with 10 trials a cell, trial 12 of cell 0 also gives 12, which is trial 2 of
            // cell 1. The index is compared with the total before it is used in seen, which
            // catches a repeated row.
            if (t.Trial >= first.TrialsPerCell || g >= total || !s.Shard.Holds(g) || seen[static_cast<std::size_t>(g)])
                throw TRunFailure(s.Path + ": trial " + std::to_string(t.Trial) + " of cell " + std::to_string(t.Cell) +
                                  " does not belong to shard " + s.Shard.Text());
            seen[static_cast<std::size_t>(g)] = true;
            trials[static_cast<std::size_t>(g)] = std::move(t);
        }
    // A shard can be marked complete and still lack a row, so each index must have been filled.
    // Otherwise a default trial would enter the cell's summary as if it had been measured.
    for (std::int64_t g = 0; g < total; ++g)
        if (!seen[static_cast<std::size_t>(g)])
            throw TRunFailure("trial " + std::to_string(g % first.TrialsPerCell) + " of cell " +
                              std::to_string(g / first.TrialsPerCell) + " is in none of the shards");
    return trials;
}

// A pointer to this tells RunStudyCommand to summarise these trials instead of running any; null
// means a real run. Document is set only when the shards carry the bytes of a document file.
struct TStudyMerge {
    std::vector<TStudyTrial> Trials;
    std::optional<std::string> Document;
};

// Shared by study and merge, so merged shards go through the same checks and writers as a direct
// run. Mistakes in the options are raised before any output file is opened; then come the trials,
// the tables, the plot and last the commit.
int RunStudyCommand(const TArgs& args, std::ostream& out, std::ostream& err, const TStudyMerge* merged) {
    const auto table = StudyCommandOptions();
    const TParsedOptions options = ParseOptions(args, table);
    if (options.Help) {
        PrintUsage(out,
                   "lexidrift-cli study --vary SETTING=VALUES [--vary ...] [--trials N] [--iterations N] "
                   "[--convergence band|passage] [settings flags] [--document FILE | --text STRING --search STRING] "
                   "[--seed N] [--jobs N] [--output FILE|-] [--trials-output FILE|-] [--json] [--from FILE] "
                   "[--plot FILE.png|FILE.svg [--plot-kind auto|lines|heatmap] [--plot-measure level|convergence]]",
                   "Runs every combination of the factors' values (a cell) for --trials trials of --iterations\n"
                   "iterations. Trial t of cell c starts from the per-trial seed of (--seed, c, t), a generated\n"
                   "document of cell c from its search space seed (as experiment --streams per-trial derives\n"
                   "them), so the output is the same for any --jobs. Each trial's level is the mean of its\n"
                   "measure (the largest cluster, or with --halting weak all active agents) over its tail, in\n"
                   "share of the population; each cell gets the spread of the levels and of the converged\n"
                   "trials' convergence iterations (n, mean, sd, standard error, 95 % interval by Student's t,\n"
                   "median, quartiles) and the count of trials that did not converge. Ctrl-C stops after the\n"
                   "trials under way and writes the finished cells, marked incomplete. --from FILE reads the\n"
                   "flags from FILE, one a line (blank lines and # comments ignored), from TOML (FILE.toml: keys\n"
                   "are flags without dashes, the factors under [vary]), or from the header of a study's own\n"
                   "output, so that the study reruns to the same bytes; where the results go\n"
                   "(--output, --jobs, ...) is given on the command line, never in the file. As experiments do,\n"
                   "a study ignores the context sensitivity and the stop rule: every trial runs --iterations.\n"
                   "\n"
                   "--plot draws the mean of --plot-measure (default level) of every cell with its 95 % interval:\n"
                   "one factor, a line against it; two, a line per value of the second (at most 8) or, with\n"
                   "--plot-kind heatmap or more values, a heat map of the mean. A factor whose values are\n"
                   "numbers stands at them (a log-spaced one on a log axis) with a band; others are categories\n"
                   "with bars. A study of more factors has no plot.",
                   table);
        return ExitOk;
    }
    TStudyRequest request = ReadStudyRequest(options);
    if (options.Has("document") || options.Has("text")) {
        // Merged shards carry the document they searched.
        auto document = merged && merged->Document && !options.Has("text") ? std::optional<TGivenDocument>()
                                                                            : GivenDocument(options);
        // Prefers the text read through the options and falls back to the shards' copy. A merge
        // therefore does not need the document file, which may not exist on the machine that
        // merges.
        std::string text = document ? document->Text : merged && merged->Document ? *merged->Document : std::string();
        GiveStudyDocument(request, std::move(text), options.Value("search").value_or(""));
    } else if (options.Has("search")) {
        throw TUsageError("--search needs --document or --text (a generated document has its own search string)");
    }
    std::optional<TShardId> shard;
    if (const auto text = options.Value("shard")) {
        shard = ReadShardId(*text);
        if (shard->Index >= shard->Count)
            throw TUsageError("--shard: " + shard->Text() + " names no shard (K from 0 to M-1)");
        if (options.Has("trials-output")) throw TUsageError("--trials-output: a shard has its trials; give it to merge");
        if (merged) throw TUsageError("--shard: the shards are merged already");
        // From here on the request itself limits the run to this shard's trials, and the bar takes
        // its scale from the same count.
        request.ShardIndex = shard->Index;
        request.ShardCount = shard->Count;
    }
    CheckStudyRequest(request);

    // The plot's choices are checked with the design, before anything runs.
    const auto plotPath = options.Value("plot");
    if (!plotPath)
        for (const char* flag : {"plot-kind", "plot-measure"})
            if (options.Has(flag)) throw TUsageError(std::string("--") + flag + ": needs --plot FILE");
    TStudyPlotKind plotKind = TStudyPlotKind::Auto;
    TStudyPlotMeasure plotMeasure = TStudyPlotMeasure::Level;
    if (plotPath) {
        if (*plotPath == "-") throw TUsageError("--plot: needs a file name ending in .png or .svg, not -");
        if (shard) throw TUsageError("--plot: a shard has no chart; give --plot to merge");
        // A design that cannot be drawn, or an unknown kind or measure, is reported as a usage
        // error now instead of after a long run.
        try {
            plotKind = ChooseStudyPlot(request.Design, ReadStudyPlotKind(options.Value("plot-kind").value_or("auto")));
            plotMeasure = ReadStudyPlotMeasure(options.Value("plot-measure").value_or("level"));
        } catch (const EDesignError& e) {
            throw TUsageError(e.what());
        }
    }

    const auto outputPath = options.Value("output");
    const auto trialsPath = options.Value("trials-output");
    // Two tables one after the other on standard output would read as one
    // malformed CSV (or two JSON documents): one of them needs a file.
    if (trialsPath && *trialsPath == "-" && (!outputPath || *outputPath == "-"))
        throw TUsageError("--trials-output -: the cells go to standard output; give --output FILE");
    std::vector<TNamedPath> outputs;
    if (outputPath) outputs.emplace_back("output", *outputPath);
    if (trialsPath) outputs.emplace_back("trials-output", *trialsPath);
    if (plotPath) outputs.emplace_back("plot", *plotPath);
    std::vector<TNamedPath> inputs;
    if (const auto file = options.Value("document")) inputs.emplace_back("document", *file);
    RefuseCoincidingPaths(outputs, inputs);

    // The plot's file name is checked now; its chart (and the chart's
    // application object) is made only after the run, whose workers must
    // be forked from a process without one.
    if (plotPath) CheckPlotPath(*plotPath);

    // A null pointer means that the table goes to standard output or was not asked for; the
    // writers below choose their stream by it.
    std::unique_ptr<TOutputFile> outputFile, trialsFile, plotFile;
    if (outputPath && *outputPath != "-") outputFile = std::make_unique<TOutputFile>(*outputPath, out);
    if (trialsPath && *trialsPath != "-") trialsFile = std::make_unique<TOutputFile>(*trialsPath, out);
    if (plotPath) plotFile = std::make_unique<TOutputFile>(*plotPath, out);

    TStudyResult result;
    if (merged) {
        result = PlanStudyCells(request);
        result.Trials = merged->Trials;
        // Shard rows carry the end seed but not the starting seed. It is derived again from the
        // study's seed, the cell and the trial, so that the trial_seed column is filled as in a
        // direct run.
        for (TStudyTrial& t : result.Trials) t.Seed = TrialSeed(request.Seed, t.Cell, t.Trial);
        SummariseCells(result, request.Trials);
    } else {
        InstallInterruptHandler();
        // The bar writes to the process's stderr, not to err. It is shown only when err is that
        // very stream and a terminal, so redirected or captured output gets no control characters.
        TStudyBar bar(&err == &std::cerr && isatty(STDERR_FILENO) != 0, request);
        result = RunStudy(request, bar);
        bar.Clear();
    }

    TReproduction repro;
    repro.Command = "study";
    // The arguments as passed in, with a --from file already expanded by StudyCommand, so the
    // header does not depend on that file. A shard repeats them as argument lines, from which a
    // merge starts.
    repro.Arguments = RecordedArguments(args);
    repro.Settings = request.Base;
    repro.DocumentSource = request.Document ? "given" : "generated, one a cell";
    repro.DocumentLength = request.Document ? static_cast<std::int64_t>(request.Document->size()) : -1;
    repro.SearchString = request.Search.value_or("");
    repro.StartingSeed = request.Seed;
    repro.Extra = {{"trials", std::to_string(request.Trials)},
                   {"iterations", std::to_string(request.Iterations)},
                   {"convergence", RuleName(request.Rule.Kind)},
                   {"tail", ShortestDouble(request.Rule.TailShare)},
                   {"streams", "per-trial"}};
    if (request.Rule.Kind == TConvergenceRule::Passage)
        repro.Extra.emplace_back("passage_share", ShortestDouble(request.Rule.Share));

    const bool json = options.Has("json");
    std::ostream& main = outputFile ? outputFile->Stream() : out;
    if (shard) {
        std::optional<std::string> bytes;
        // Only a document read from a file is copied into the shard; one given by --text is
        // already among the recorded arguments.
        if (options.Has("document") && !options.Has("text")) bytes = request.Document;
        WriteShard(main, repro, *shard, request, bytes, result);
    } else if (json) {
        WriteJson(main, repro, request, result, false);
    } else {
        WriteReproductionHeader(main, repro);
        WriteCells(main, request, result);
        WriteEnd(main, result);
    }
    if (trialsPath) {
        std::ostream& t = trialsFile ? trialsFile->Stream() : out;
        if (json) {
            WriteJson(t, repro, request, result, true);
        } else {
            WriteReproductionHeader(t, repro);
            WriteTrials(t, request, result);
            WriteEnd(t, result);
        }
    }
    // An error returns before the plot and CommitAll. The tables have been written to their
    // streams by then, with the error in their closing lines.
    if (!result.Error.empty()) {
        err << "lexidrift-cli study: " << result.Error << "\n";
        return ExitFailure;
    }
    // Only errors end the command before this point, so an interrupted study still gets its
    // picture, drawn from the trials that finished.
    if (plotPath) {
        TChartSink noWindow;
        TPlotOutput plot(plotPath, noWindow);
        DrawStudy(request, result, plotKind, plotMeasure, plot.Chart());
        plot.Write(*plotFile);
    }
    // One call for all the files, after everything has been written, so a failure in drawing the
    // plot also comes before the first commit. Outputs without a file of their own are passed as
    // null.
    TOutputFile::CommitAll({outputFile.get(), trialsFile.get(), plotFile.get()});
    if (!result.Stopped) return ExitOk;
    std::int64_t finished = 0;
    // Counts only cells with all their trials. With 10 trials a cell and 10, 10, 3 finished, the
    // message says 2 of 3 cells.
    for (const TStudyCell& c : result.Cells) finished += c.Finished == request.Trials ? 1 : 0;
    err << "lexidrift-cli study: interrupted; " << finished << " of " << result.Cells.size()
        << " cells finished, written marked incomplete\n";
    return InterruptedExitCode(InterruptSignal());
}

}  // namespace

int StudyCommand(const TArgs& args, std::ostream& out, std::ostream& err) {
    return RunStudyCommand(ExpandStudyFile(args), out, err, nullptr);
}

// Rebuilds the command from the first shard's recorded arguments, with the merge's own output
// options appended. The order matters: the arguments may be taken from the first shard only
// because CheckStudyShards has found the others identical. The paths must not be empty.
int MergeStudyShards(const std::vector<std::string>& paths, const TArgs& outputs, std::ostream& out,
                     std::ostream& err) {
    std::vector<TStudyShard> shards;
    for (const auto& path : paths) shards.push_back(ReadStudyShard(path));
    TStudyMerge merge;
    merge.Trials = CheckStudyShards(shards);
    merge.Document = shards.front().Document;
    TArgs args = shards.front().Arguments;
    args.insert(args.end(), outputs.begin(), outputs.end());
    return RunStudyCommand(args, out, err, &merge);
}

}  // namespace lexidrift::cli
