#include "cli/CsvHeader.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "front/SettingsFlags.h"

namespace lexidrift::cli {

namespace {
// Quotes bytes, escaping quotes, backslashes, line breaks and tabs; any other
// byte outside printable ASCII is written with `hexEscape` (a \u escape for
// JSON, where bytes read as Latin-1 characters; a \x escape for # lines).
std::string Quote(const std::string& bytes, const char* hexEscape) {
    std::string out = "\"";
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, hexEscape, c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}
}  // namespace

std::string JsonString(const std::string& bytes) { return Quote(bytes, "\\u%04x"); }

std::string QuotedText(const std::string& bytes) { return Quote(bytes, "\\x%02x"); }

std::string ShortestDouble(double value) {
    if (std::isnan(value)) return "nan";
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

std::string CsvNumber(double value) { return std::isnan(value) ? std::string() : ShortestDouble(value); }
std::string JsonNumber(double value) { return std::isnan(value) ? std::string("null") : ShortestDouble(value); }

namespace {
const char* const SpreadNames[] = {"mean", "sd", "se", "ci_low", "ci_high", "median", "q1", "q3"};
std::vector<double> SpreadFigures(const TSpread& s) {
    return {s.Mean, s.StdDev, s.StdError, s.Lower, s.Upper, s.Median, s.Q1, s.Q3};
}
}  // namespace

void WriteSpreadColumnNames(std::ostream& out) {
    for (const char* c : SpreadNames) out << ",level_" << c;
    out << ",converged,not_converged";
    for (const char* c : SpreadNames) out << ",convergence_" << c;
}

void WriteSpreadColumns(std::ostream& out, const TSpread& level, const TSpread& convergence) {
    for (const double v : SpreadFigures(level)) out << ',' << CsvNumber(v);
    out << ',' << convergence.N << ',' << convergence.NotConverged;
    for (const double v : SpreadFigures(convergence)) out << ',' << CsvNumber(v);
}

void WriteJsonSpread(std::ostream& out, const TSpread& spread) {
    out << "{\"n\": " << spread.N;
    const auto figures = SpreadFigures(spread);
    for (std::size_t k = 0; k < figures.size(); ++k) out << ", \"" << SpreadNames[k] << "\": " << JsonNumber(figures[k]);
    out << "}";
}

void WriteReproductionHeader(std::ostream& out, const TReproduction& r) {
    out << "# lexidrift-cli " << LEXIDRIFT_VERSION << " " << r.Command << "\n";
    out << "# command: lexidrift-cli " << r.Command;
    for (const auto& a : r.Arguments) out << " " << QuotedText(a);
    out << "\n";
    for (const auto& [name, value] : DescribeSettings(r.Settings)) out << "# setting " << name << "=" << value << "\n";
    for (const auto& [name, value] : r.Extra) out << "# " << name << "=" << value << "\n";
    if (r.DocumentLength >= 0) {
        out << "# document: " << r.DocumentSource << ", " << r.DocumentLength << " characters\n";
        out << "# search: " << QuotedText(r.SearchString) << "\n";
    } else {
        // A document and search string of their own in every cell: no one length or text to record.
        out << "# document: " << r.DocumentSource << "\n# search: " << r.DocumentSource << "\n";
    }
    out << "# starting_seed=" << r.StartingSeed << "\n";
}

// The arguments as an output file records them: without the flags that only
// say where the work runs and where the results go (--jobs, --shard,
// --output, --trials-output, --plot and how the plot is drawn), so that the
// same experiment gives the same file however it was computed.
std::vector<std::string> RecordedArguments(const std::vector<std::string>& args) {
    static const char* const routing[] = {"jobs", "shard", "output", "trials-output", "plot", "plot-kind", "plot-measure"};
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < args.size(); ++i) {
        bool skip = false;
        for (const char* name : routing) {
            const std::string flag = std::string("--") + name;
            if (args[i] == flag) {
                skip = true;
                ++i;  // its value
                break;
            }
            if (args[i].rfind(flag + "=", 0) == 0) {
                skip = true;
                break;
            }
        }
        if (!skip) kept.push_back(args[i]);
    }
    return kept;
}

void WriteJsonReproduction(std::ostream& out, const TReproduction& r) {
    out << "\"arguments\": [";
    for (std::size_t i = 0; i < r.Arguments.size(); ++i) out << (i ? ", " : "") << JsonString(r.Arguments[i]);
    out << "], \"settings\": {";
    bool first = true;
    for (const auto& [name, value] : DescribeSettings(r.Settings)) {
        out << (first ? "" : ", ") << JsonString(name) << ": " << JsonString(value);
        first = false;
    }
    out << "}";
}

}  // namespace lexidrift::cli
