#pragma once
// What every output file of the command line starts with: '#' lines that say
// how to reproduce it. Also small formatting helpers shared by the commands.

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "settings/Settings.h"
#include "cli/Front.h"
#include "studies/Spread.h"

namespace lexidrift::cli {

struct TReproduction {
    std::string Command;                     // "run", "experiment", ...
    std::vector<std::string> Arguments;      // as given
    SearchSettings Settings;                 // every setting as read
    std::string DocumentSource;              // "file doc500.txt", "text", "generated"
    std::int64_t DocumentLength = 0;         // below 0: a document of its own in every cell
    std::string SearchString;
    std::uint32_t StartingSeed = 0;
    std::vector<std::pair<std::string, std::string>> Extra;  // e.g. the sweep bounds
};

void WriteReproductionHeader(std::ostream& out, const TReproduction& r);

// The reproduction as JSON members: "arguments": [...], "settings": {...}
// (no comma before or after), shared by the commands' --json outputs.
void WriteJsonReproduction(std::ostream& out, const TReproduction& r);

// A JSON string literal (bytes above 0x7F are taken as Latin-1 characters).
std::string JsonString(const std::string& bytes);
// A C-like quoted form for '#' lines: printable ASCII kept, the rest escaped.
std::string QuotedText(const std::string& bytes);
// The arguments as an output file records them: without the flags that only
// say where the work runs and where the results go (--jobs, --shard,
// --output, --trials-output, --plot), so that the same experiment or study
// gives the same file however it was computed.
std::vector<std::string> RecordedArguments(const std::vector<std::string>& args);

// Shortest text that reads back as the same double.
std::string ShortestDouble(double value);
// ShortestDouble, with nothing (CSV) or null (JSON) for a figure that a
// sample too small has not got (NaN).
std::string CsvNumber(double value);
std::string JsonNumber(double value);

// The spread of per-trial values, the same layout in every table that has
// one (experiment --spread, study): the levels' mean, sd, se, ci_low,
// ci_high, median, q1, q3, then converged and not_converged, then the same
// eight figures of the converged trials' convergence iterations. Column
// names and values each begin with a comma.
void WriteSpreadColumnNames(std::ostream& out);
void WriteSpreadColumns(std::ostream& out, const TSpread& level, const TSpread& convergence);
// One spread as a JSON object: {"n": N, "mean": ..., ..., "q3": ...}.
void WriteJsonSpread(std::ostream& out, const TSpread& spread);

}  // namespace lexidrift::cli
